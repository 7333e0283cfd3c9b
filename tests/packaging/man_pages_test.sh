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
# The exit codes the help texts name ("Exit codes: 0 ...; 1 ...; 130/143/129 ..."), each paragraph joined.
exit_codes_of() {
  awk '/^Exit codes:/{on=1} on&&/^$/{on=0} on{printf "%s ", $0} END{print ""}' |
    grep -oE '(^|[ ;(/,])[0-9]{1,3}\b' | grep -oE '[0-9]+' | sort -u
}

# The help texts of quorin7box-cli, one after the other: its own and that of every command and
# subcommand under it.
cli_helps() {  # WORDS...
  local cli=$build/bin/quorin7box-cli help sub
  help=$("$cli" "$@" --help 2>&1) || fail "quorin7box-cli $* --help failed"
  printf '%s\n\n' "$help"
  for sub in $(subcommands_of <<<"$help"); do
    cli_helps "$@" "$sub"
  done
}

check_page() {  # PAGE HELPS: every long option and exit code of HELPS in PAGE
  local page=$1 helps=$2 text option code
  text=$(page_text "$page")
  for option in $(options_of <<<"$helps"); do
    [ "$option" = --help ] && continue
    grep -qF -- "$option" <<<"$text" || fail "$page.1 lacks $option"
  done
  local status
  status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [A-Z]/p' <<<"$text")
  for code in $(exit_codes_of <<<"$helps"); do
    grep -qE "(^|[^0-9])$code([^0-9]|$)" <<<"$status" || fail "$page.1 lacks exit code $code"
  done
  for command in ${3:-}; do
    grep -qE "(^|[^a-z-])$command([^a-z-]|$)" <<<"$text" || fail "$page.1 lacks the command $command"
  done
}

cli_help_texts=$(cli_helps)
commands=$(awk '/^Subcommands:/,/^$/' <<<"$cli_help_texts" | subcommands_of | sort -u)
check_page quorin7box-cli "$cli_help_texts" "$commands"
for program in quorin7box ulvenstack; do
  check_page "$program" "$("$build/bin/$program" --help 2>&1)"
done
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "manual pages cover every command, option and exit code of --help"
