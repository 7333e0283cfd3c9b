#!/usr/bin/env bash
# quorin7box-cli bench init / list / bench vcd on a real bench directory: their output and exit codes.
#   cli_bench_test.sh PATH-TO-quorin7box-cli
set -uo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check NAME EXPECTED-RC ACTUAL-RC [CONDITION-RESULT]
  local name="$1" expected="$2" actual="$3" condition="${4:-0}"
  if [ "$actual" -eq "$expected" ] && [ "$condition" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name (exit $actual, expected $expected; condition $condition)" >&2
    [ -f "$work/out" ] && sed 's/^/  | /' "$work/out" >&2
  fi
}

bench="$work/bench"
"$cli" bench init "$bench" >"$work/out" 2>&1
check "bench init creates the demo bench" 0 $? "$([ -f "$bench/bench.json" ] && [ -f "$bench/demo-program.bin" ]; echo $?)"

"$cli" bench init "$bench" >"$work/out" 2>&1
check "bench init refuses an existing bench" 1 $? "$(grep -q -- --force "$work/out"; echo $?)"

"$cli" bench init "$bench" --force --trace >"$work/out" 2>&1
check "bench init --force --trace replaces it" 0 $? "$(grep -q '"trace": true' "$bench/01-dlp-usb232m/adapter.json"; echo $?)"

"$cli" --bench "$bench" list >"$work/out" 2>/dev/null
rc=$?
expected="$(printf '%s\n' \
  '#   Description     Serial     Type      Programmer' \
  '0   DLP USB232M     DP000001   BM        yes' \
  '1   DLP USB2232M A  DP000002A  FT2232C   no' \
  '2   DLP USB2232M B  DP000002B  FT2232C   no')"
check "list shows the three entries" 0 $rc "$([ "$(cat "$work/out")" = "$expected" ]; echo $?)"

# list opened and closed every channel; with the trace on, each left an open/close pair.
"$cli" bench vcd "$bench/01-dlp-usb232m/trace.txt" "$work/trace.vcd" >"$work/out" 2>&1
check "bench vcd converts a trace" 0 $? "$(grep -q '\$var wire 1 ( D7 \$end' "$work/trace.vcd"; echo $?)"

printf '0 O\n1 Q\n' >"$work/bad.txt"
"$cli" bench vcd "$work/bad.txt" "$work/bad.vcd" >"$work/out" 2>&1
check "bench vcd refuses a malformed trace" 1 $? "$(grep -q 'line 2' "$work/out" && [ ! -e "$work/bad.vcd" ]; echo $?)"

printf '{"listing": {"status": 4}}' >"$bench/bench.json"
"$cli" --bench "$bench" list >"$work/out" 2>&1
check "list reports a failing listing" 1 $? "$(grep -q FT_IO_ERROR "$work/out"; echo $?)"

"$cli" --bench "$work/nowhere" list >"$work/out" 2>&1
check "list on a missing bench is a usage error" 2 $? "$(grep -q nowhere "$work/out"; echo $?)"

"$cli" bench init >"$work/out" 2>&1
check "bench init without DIR is a usage error" 2 $?

# A workshop bench: eight programmers, BM adapters and FT2232C channels, each with its own serial number.
"$cli" bench init "$work/shop" --programmers 8 >"$work/out" 2>&1
check "bench init --programmers 8 creates a workshop bench" 0 $? "$(grep -q '8 programmers' "$work/out"; echo $?)"
"$cli" --bench "$work/shop" list >"$work/out" 2>/dev/null
rc=$?
check "list on the workshop bench shows eight programmers" 0 $rc \
  "$([ "$(awk 'NR > 1 && $NF == "yes"' "$work/out" | wc -l)" -eq 8 ] &&
     [ "$(awk 'NR > 1' "$work/out" | wc -l)" -eq 8 ] &&
     grep -q 'DLP USB2232M 03 B' "$work/out" && grep -q 'DP000004 ' "$work/out"; echo $?)"
for n in 0 17 x; do
  "$cli" bench init "$work/shop-$n" --programmers "$n" >"$work/out" 2>&1
  check "bench init --programmers $n is a usage error" 2 $? "$([ ! -e "$work/shop-$n" ]; echo $?)"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
