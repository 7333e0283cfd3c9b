#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix puts every file where a Linux desktop looks for it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(
  bin/quorin7box bin/ulvenstack bin/quorin7box-cli
  lib/udev/rules.d/70-quorin7box-ftdi.rules
  share/applications/quorin7box.desktop share/applications/ulvenstack.desktop
  share/icons/hicolor/16x16/apps/quorin7box.png share/icons/hicolor/32x32/apps/quorin7box.png
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/ulvenstack.png"); done
status=0
for f in "${expected[@]}"; do
  if [ ! -s "$prefix/$f" ]; then echo "missing after install: $f" >&2; status=1; fi
done
for p in quorin7box ulvenstack quorin7box-cli; do
  [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p" >&2; status=1; }
done
# The rule covers the BM/AM and FT2232C ids and lets the person at the seat in.
rule="$prefix/lib/udev/rules.d/70-quorin7box-ftdi.rules"
for id in 6001 6010; do
  grep -q "ATTR{idProduct}==\"$id\".*TAG+=\"uaccess\"" "$rule" || { echo "rule lacks 0403:$id" >&2; status=1; }
done
exit $status
