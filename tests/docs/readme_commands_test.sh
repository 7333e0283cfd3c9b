#!/usr/bin/env bash
# Runs the README's shell blocks that use the command line, as a newcomer would type them, on a demo bench
# in a folder of their own: every command must work as written. Left out: blocks that install, build or
# need root (sudo, apt, scripts/, cmake), the lines that start a window, and a block's optional parts
# written in brackets ([--osc ...]). A bare `quorin7box-cli` (the installed program) is the built one, on the
# demo bench unless the line names another.
#   readme_commands_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build" "$work/path" "$work/tmp" "$work/state"
ln -s "$build/bin" "$work/build/bin"
cat >"$work/path/quorin7box-cli" <<WRAPPER
#!/usr/bin/env bash
for a in "\$@"; do case "\$a" in --bench | --bench=* | bench) exec "$build/bin/quorin7box-cli" "\$@" ;; esac; done
exec "$build/bin/quorin7box-cli" --bench "$work/demo-bench" "\$@"
WRAPPER
chmod +x "$work/path/quorin7box-cli"
"$build/bin/quorin7box-cli" bench init "$work/demo-bench" >/dev/null || exit 1
export PATH="$work/path:$PATH" XDG_STATE_HOME="$work/state"

# The blocks, one file each.
awk -v dir="$work" '/^```sh$/ { n++; on = 1; next } /^```$/ { on = 0; next }
  on { print > (dir "/block-" sprintf("%02d", n) ".sh") }' "$root/README.md"

failed=0
ran=0
for block in "$work"/block-*.sh; do
  if grep -qE '(^|[^a-z])(sudo|apt|apt-get|cmake|jq|fill)([^a-z]|$)|scripts/' "$block" ||
    ! grep -q 'quorin7box-cli' "$block"; then
    continue
  fi
  # Lines that start a window stay out; optional parts in brackets go; /tmp is the test's own.
  sed -E -e '/build\/bin\/(quorin7box|ulvenstack) /d' -e 's/ *\[--[^]]*\]//g' -e "s#/tmp/#$work/tmp/#g" \
    "$block" >"$block.run"
  ran=$((ran + 1))
  if ! (cd "$work" && bash -e "$block.run" >"$block.out" 2>&1 </dev/null); then
    echo "FAIL: README block $(basename "$block" .sh) exits with an error:" >&2
    sed 's/^/    /' "$block.run" >&2
    echo "  its output:" >&2
    tail -20 "$block.out" | sed 's/^/    /' >&2
    failed=1
  elif grep -q '^ERROR' "$block.out"; then
    echo "FAIL: README block $(basename "$block" .sh) prints an ERROR line although it succeeds:" >&2
    grep '^ERROR' "$block.out" | sed 's/^/    /' >&2
    failed=1
  fi
done
[ "$ran" -gt 0 ] || { echo "FAIL: no README block was run" >&2; exit 1; }
[ "$failed" -eq 0 ] && echo "the README's $ran command-line blocks work as written"
exit "$failed"
