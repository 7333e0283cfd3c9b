#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix puts every file where a Linux desktop looks for it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
# shellcheck source=tests/packaging/layout.sh
source "$(dirname "$0")/layout.sh"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in "${layout[@]}"; do
  if [ ! -s "$prefix/$f" ]; then echo "missing after install: $f" >&2; status=1; fi
done
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p" >&2; status=1; }
done
# The rule covers the BM/AM and FT2232C ids and lets the person at the seat in.
rule="$prefix/lib/udev/rules.d/70-quorin7box-ftdi.rules"
for id in 6001 6010; do
  grep -q "ATTR{idProduct}==\"$id\".*TAG+=\"uaccess\"" "$rule" || { echo "rule lacks 0403:$id" >&2; status=1; }
done
exit $status
