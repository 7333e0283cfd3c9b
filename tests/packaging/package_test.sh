#!/usr/bin/env bash
# The Debian package made from this build by the package rules (`cpack -G DEB`, as scripts/package does
# from a release build): unpacked into a scratch root, it holds exactly the installed layout under /usr,
# its control data names the version and the libraries the programs need, its maintainer scripts reload
# udev only where udev runs and never fail the installation, its menu entries point at files it carries,
# and the unpacked programs run: --version without a display, `quorin7box-cli list` on a bench.
# Usage: package_test.sh BUILD_DIR
set -uo pipefail
build="$1"
# shellcheck source=tests/packaging/layout.sh
source "$(dirname "$0")/layout.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  sed 's/^/  | /' "$work/cpack.log" >&2
  fail "cpack -G DEB"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "one .deb expected, found: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
root="$work/root"
dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$work/DEBIAN" || { fail "dpkg-deb cannot unpack $deb"; exit 1; }

# Exactly the installed layout, under /usr: nothing missing, nothing elsewhere (no /usr/usr, /usr/local).
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/files"
printf 'usr/%s\n' "${layout[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/files" >"$work/diff"; then
  sed 's/^/  | /' "$work/diff" >&2
  fail "package contents differ from the layout (- missing, + unexpected)"
fi
for f in "${layout[@]}"; do
  if [ -e "$root/usr/$f" ] && [ ! -s "$root/usr/$f" ]; then fail "empty file /usr/$f"; fi
done
for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
  # Debian ships stripped programs (lintian: unstripped-binary-or-object).
  if readelf -S "$root/usr/bin/$p" 2>/dev/null | grep -q '\.symtab'; then fail "/usr/bin/$p is not stripped"; fi
  gzip -t "$root/usr/share/man/man1/$p.1.gz" 2>/dev/null || fail "manual page of $p is not valid gzip"
done
gzip -t "$root/usr/share/doc/quorin7box/changelog.Debian.gz" 2>/dev/null || fail "changelog.Debian.gz is not valid gzip"

# Control data: version, and dependencies computed from the programs.
field() { sed -n "s/^$1: //p" "$work/DEBIAN/control"; }
[ "$(field Package)" = quorin7box ] || fail "Package: $(field Package)"
version="$(field Version)"
upstream="${version%-*}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+-[0-9]+$ ]] || fail "Version: $version"
zcat "$root/usr/share/doc/quorin7box/changelog.Debian.gz" | head -1 | grep -qF "quorin7box ($version)" ||
  fail "changelog.Debian does not start with version $version"
depends="$(field Depends)"
for lib in libqt6widgets6 libftdi1-2 libusb-1.0-0 libc6 libstdc++6 qt6-translations-l10n; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
for f in Section Maintainer Homepage; do [ -n "$(field "$f")" ] || fail "control lacks $f"; done

# Maintainer scripts: executable; with a stand-in udevadm on PATH and the udev run folder (/run/udev)
# moved to a scratch path, they reload and trigger exactly when that folder exists (it does not in
# containers and chroots), and succeed even when udevadm fails.
mkdir -p "$work/fakebin"
cat >"$work/fakebin/udevadm" <<'FAKE'
#!/bin/sh
echo "udevadm $*" >>"$UDEVADM_LOG"
[ "$1" != "$UDEVADM_FAIL" ]
FAKE
chmod +x "$work/fakebin/udevadm"
reload="udevadm control --reload-rules"
trigger="udevadm trigger --subsystem-match=usb --attr-match=idVendor=0403"
# script argument | udev running | the udevadm command that fails | expected calls
cases=(
  "postinst configure|yes||$reload;$trigger"
  "postinst configure|yes|control|$reload"
  "postinst configure|yes|trigger|$reload;$trigger"
  "postinst configure|no||"
  "postinst abort-upgrade|yes||"
  "postrm remove|yes||$reload;$trigger"
  "postrm purge|yes|trigger|$reload;$trigger"
  "postrm remove|no||"
  "postrm upgrade|yes||"
)
for script in postinst postrm; do
  [ -x "$work/DEBIAN/$script" ] || fail "$script missing or not executable"
  grep -q '\[ -d /run/udev \]' "$work/DEBIAN/$script" || fail "$script does not check for /run/udev"
  sed "s|/run/udev|$work/run-udev|g" "$work/DEBIAN/$script" >"$work/$script"
done
for c in "${cases[@]}"; do
  IFS='|' read -r invocation running failing expected <<<"$c"
  read -r script argument <<<"$invocation"
  rm -rf "$work/run-udev" "$work/udevadm.log"
  [ "$running" = no ] || mkdir "$work/run-udev"
  PATH="$work/fakebin:$PATH" UDEVADM_LOG="$work/udevadm.log" UDEVADM_FAIL="$failing" \
    sh -e "$work/$script" "$argument" >/dev/null 2>&1 || fail "$invocation exits non-zero (udev $running, failing: $failing)"
  calls="$( (cat "$work/udevadm.log" 2>/dev/null || true) | paste -sd ';')"
  [ "$calls" = "$expected" ] || fail "$invocation (udev $running, failing: $failing) called [$calls], expected [$expected]"
done

# Menu entries and metadata point at what the package carries.
for desktop in "$root"/usr/share/applications/*.desktop; do
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
  icon="$(sed -n 's/^Icon=//p' "$desktop")"
  [ -x "$root/usr/bin/$exec_name" ] || fail "$(basename "$desktop"): Exec=$exec_name is not in /usr/bin"
  for size in 16 32 48 64 128 256; do
    [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
      fail "$(basename "$desktop"): no ${size}x${size} icon $icon.png"
  done
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
  fi
done
for meta in "$root"/usr/share/metainfo/*.metainfo.xml; do
  launchable="$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$meta")"
  [ -f "$root/usr/share/applications/$launchable" ] || fail "$(basename "$meta"): launchable $launchable missing"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$meta" >"$work/as.log" 2>&1 ||
      { sed 's/^/  | /' "$work/as.log" >&2; fail "appstreamcli validate $(basename "$meta")"; }
  fi
done

# The unpacked programs run. --version is answered before any window or backend starts: no display.
for p in "${programs[@]}"; do
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$p" --version 2>&1)"
  rc=$?
  [ $rc -eq 0 ] && [ "$out" = "$p $upstream" ] || fail "$p --version: exit $rc, '$out' (expected '$p $upstream')"
done
cli="$root/usr/bin/quorin7box-cli"
if "$cli" bench init "$work/bench" >"$work/out.txt" 2>&1 && "$cli" --bench "$work/bench" list >"$work/out.txt" 2>&1; then
  grep -Eq '^0 +DLP USB232M +DP000001 +BM +yes$' "$work/out.txt" || { sed 's/^/  | /' "$work/out.txt" >&2; fail "list output"; }
else
  sed 's/^/  | /' "$work/out.txt" >&2
  fail "unpacked quorin7box-cli bench init / list"
fi

[ $failed -eq 0 ] && echo "package $(basename "$deb") checked"
exit $failed
