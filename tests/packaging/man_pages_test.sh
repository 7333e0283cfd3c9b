#!/usr/bin/env bash
# The manual pages cannot drift from --help: every command, every long option and every exit code that a
# program's --help names (for quorin7box-cli, the help of every command and subcommand) must appear in
# its page under packaging/man.
#   man_pages_test.sh BUILD_DIR
set -uo pipefail
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
man_dir=$here/../../packaging/man
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The page as plain words: troff's escaped dashes as dashes, font changes dropped.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\e/\\/g' "$man_dir/$1.1"; }

# The long options a help text lists in its option table (an indented line starting with an option).
options_of() { grep -oE '^  (-[a-zA-Z],)?--[a-z0-9][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u; }
# The subcommands a help text lists.
subcommands_of() { sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][a-z0-9-]*' | tr -d ' '; }
# The exit codes a help text names ("Exit codes: 0 ...; 1 ...; 130/143/129 ...").
exit_codes_of() { tr '\n' ' ' | grep -oE 'Exit codes:.*' | grep -oE '(^|[ ;(/,])[0-9]{1,3}\b' | grep -oE '[0-9]+' | sort -u; }

check_help() {  # PAGE TEXT-OF-PAGE COMMAND... : the command's --help against the page
  local page=$1 text=$2
  shift 2
  local help
  help=$("$@" --help 2>&1) || { fail "$* --help failed"; return; }
  local option
  for option in $(options_of <<<"$help"); do
    [ "$option" = --help ] && continue
    grep -qF -- "$option" <<<"$text" || fail "$page.1 lacks $option (from: ${*:2} --help)"
  done
  local code
  for code in $(exit_codes_of <<<"$help"); do
    sed -n '/^\.SH EXIT STATUS/,/^\.SH [A-Z]/p' <<<"$text" | grep -qE "^\.?B? ?$code\b|\b$code\b" ||
      fail "$page.1 lacks exit code $code (from: ${*:2} --help)"
  done
}

walk_cli() {  # WORDS...: the command line's help for the command WORDS and everything under it
  local text=$1
  shift
  local cli=$build/bin/quorin7box-cli
  check_help quorin7box-cli "$text" "$cli" "$@"
  local sub
  for sub in $("$cli" "$@" --help 2>&1 | subcommands_of); do
    grep -qE "(^|[^a-z-])$sub([^a-z-]|$)" <<<"$text" || fail "quorin7box-cli.1 lacks the command ${*} $sub"
    walk_cli "$text" "$@" "$sub"
  done
}

walk_cli "$(page_text quorin7box-cli)"
for program in quorin7box ulvenstack; do
  check_help "$program" "$(page_text "$program")" "$build/bin/$program"
done
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "manual pages cover every command, option and exit code of --help"
