#!/usr/bin/env bash
# The bash completion of quorin7box-cli offers the commands, subcommands, options and option values of the
# built program (read from its --help), files after file options.
#   completion_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$here/../../packaging/completion/quorin7box-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch demo-program.bin && mkdir demo-bench
failed=0
complete_line() {  # WORDS... : COMPREPLY for the last word of the line, sorted, one line
  COMP_WORDS=("$build/bin/quorin7box-cli" "$@")
  COMP_CWORD=$#
  _quorin7box_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {  # EXPECTED WORDS...
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$expected" ] || {
    echo "FAIL: quorin7box-cli $* <TAB>: got '$got', expected '$expected'" >&2
    failed=1
  }
}
expect "eeprom " "ee"
expect "list " "--bench" "demo-bench" "l"
expect "clear read write " "--bench" "demo-bench" "ua" ""
expect "backup dump erase read restore write " "eeprom" ""
expect "--adapter --help --json --yes " "eeprom" "read" "--"
expect "--repeat " "program" "--rep"
expect "xtal-high xtal-low " "program" "--osc" "x"
expect "demo-program.bin " "program" "--program" "demo-p"
expect "demo-bench " "--bench" "demo"
expect "off on " "eeprom" "write" "--pnp" ""
[ "$failed" -eq 0 ] && echo "the completion offers what quorin7box-cli takes"
exit "$failed"
