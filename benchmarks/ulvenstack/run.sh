#!/usr/bin/env bash
# Prints Ulvenstack's start-up time (process launch to the first paint of the main form, offscreen, on the
# demo bench with its first device search) and its peak memory, over several runs.
# Goals: start-up under 300 ms, peak memory under 60 MB.
#   benchmarks/ulvenstack/run.sh [RUNS]          (default 10; BUILD_DIR=... picks the build, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-10}"
build="${BUILD_DIR:-build}"
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" --target ulvenstack-startup quorin7box-cli -j2 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/quorin7box-cli" bench init "$work/bench" >/dev/null
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

"$build/bin/ulvenstack-startup" "$(date +%s%N)" --bench "$work/bench" >/dev/null 2>&1 || true  # warm the caches
for ((i = 0; i < runs; i++)); do
  "$build/bin/ulvenstack-startup" "$(date +%s%N)" --bench "$work/bench" 2>/dev/null
done >"$work/runs.txt"
n=$(wc -l <"$work/runs.txt")
if [ "$n" -eq 0 ]; then
  echo "no run finished" >&2
  exit 1
fi
# column N of the runs, sorted: median and maximum
stat() { awk -v c="$1" '{ print $c }' "$work/runs.txt" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f", v[int((NR + 1) / 2)], v[NR] }'; }
read -r startMed startMax <<<"$(stat 2)"
read -r procMed _ <<<"$(stat 4)"
read -r memMed memMax <<<"$(stat 6)"
echo "ulvenstack start-up to shown form ($n runs): median $startMed ms, max $startMax ms (from main(): median $procMed ms)"
echo "ulvenstack peak memory: median $memMed MB, max $memMax MB"
met() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g ? "met" : "MISSED") }'; }
echo "goals: start-up under 300 ms: $(met "$startMax" 300); peak memory under 60 MB: $(met "$memMax" 60)"
