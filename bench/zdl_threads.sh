#!/usr/bin/env bash
# Batch mode on one thread against eight, from a file and from a pipe, timed
# side by side in one run on any build with zdl; prints the times and the
# ratios (above 1: the threads help).
#
#   bench/zdl_threads.sh [BUILD_DIR] [LINES]    BUILD_DIR defaults to build/native
#
# A Windows build runs under Wine (its start-up is in every time, the same
# for both). Each case is run three times and its best time kept.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
lines=${2:-4000000}
run=()
if [ -f "$build/zdl.exe" ]; then
    zdl="$build/zdl.exe"; plugin="$build/Tamberlo.dll"; run=(wine)
    export WINEDEBUG=-all
else
    zdl="$build/zdl"; plugin="$build/Tamberlo.so"
fi
[ -f "$zdl" ] && [ -f "$plugin" ] || { echo "build $build first (no $zdl or $plugin)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n="$lines" 'BEGIN { srand(1); for (i = 0; i < n; i++) printf "%.3f\n", rand() * 250 - 60 }' > "$work/input"

# Best of three wall-clock times, in nanoseconds: $1 threads, $2 file|pipe.
best() {
    local best="" t s e
    for _ in 1 2 3; do
        s=$(date +%s%N)
        if [ "$2" = file ]; then
            ZDL_THREADS=$1 "${run[@]}" "$zdl" call "$plugin" KEX_Far2Cel < "$work/input" > "$work/out"
        else
            cat "$work/input" | ZDL_THREADS=$1 "${run[@]}" "$zdl" call "$plugin" KEX_Far2Cel > "$work/out"
        fi
        e=$(date +%s%N)
        t=$((e - s))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    [ "$(wc -l < "$work/out")" -eq "$lines" ] || { echo "zdl wrote the wrong number of lines" >&2; exit 1; }
    echo "$best"
}

echo "lines: $lines ($build)"
for source in file pipe; do
    one=$(best 1 "$source")
    eight=$(best 8 "$source")
    awk -v a="$one" -v b="$eight" -v s="$source" 'BEGIN {
        printf "%s: 1 thread %.3f s, 8 threads %.3f s, ratio %.2f\n", s, a / 1e9, b / 1e9, a / b }'
done
