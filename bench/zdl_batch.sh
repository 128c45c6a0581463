#!/usr/bin/env bash
# Batch-mode throughput of zdl against mawk on the same two million lines,
# timed side by side in one run; prints both times and the ratio.
#
#   bench/zdl_batch.sh [BUILD_DIR] [LINES]      BUILD_DIR defaults to build/native
#
# The input is temperatures in degrees Fahrenheit with three decimals, one a
# line; both programs convert them to Celsius, mawk with
# printf "%.17g" of (x-32)*0.5555555555555556, zdl through KEX_Far2Cel.
# Each is run three times and its best time kept. With ZDL_BENCH_MIN_RATIO
# set, exits 1 when the ratio is below it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
lines=${2:-2000000}
zdl="$build/zdl"
plugin="$build/Tamberlo.so"
[ -x "$zdl" ] && [ -f "$plugin" ] || { echo "build $build first (no $zdl or $plugin)" >&2; exit 2; }
command -v mawk >/dev/null || { echo "mawk is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mawk -v n="$lines" 'BEGIN { srand(1); for (i = 0; i < n; i++) printf "%.3f\n", rand() * 250 - 60 }' \
    > "$work/input"

# Best of three wall-clock times, in seconds.
best() {
    local best="" t s e
    for _ in 1 2 3; do
        s=$(date +%s%N)
        "$@" < "$work/input" > "$work/output"
        e=$(date +%s%N)
        t=$((e - s))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

awk_ns=$(best mawk '{printf "%.17g\n", ($1-32)*0.5555555555555556}')
zdl_ns=$(best "$zdl" call "$plugin" KEX_Far2Cel)
[ "$(wc -l < "$work/output")" -eq "$lines" ] || { echo "zdl wrote the wrong number of lines" >&2; exit 1; }

mawk -v a="$awk_ns" -v z="$zdl_ns" -v n="$lines" 'BEGIN {
    printf "lines: %d\nmawk:  %.3f s\nzdl:   %.3f s\nratio: %.1f (zdl throughput / mawk throughput)\n",
           n, a / 1e9, z / 1e9, a / z }'
if [ -n "${ZDL_BENCH_MIN_RATIO:-}" ]; then
    mawk -v a="$awk_ns" -v z="$zdl_ns" -v m="$ZDL_BENCH_MIN_RATIO" 'BEGIN { exit !(a / z >= m) }' ||
        { echo "ratio below $ZDL_BENCH_MIN_RATIO" >&2; exit 1; }
fi
