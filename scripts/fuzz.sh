#!/usr/bin/env bash
# Runs every fuzzer for MINUTES (default 30) at once on this machine's cores,
# from the corpus kept in fuzz/corpus, then merges what they found back into
# fuzz/corpus (minimized with -merge=1), ready to commit.
#
#   scripts/fuzz.sh [MINUTES]
#
# FUZZ_WORKERS sets the processes per fuzzer (default: a third of the cores each).
# A failing input is kept in build/fuzz/fuzz-run/artifacts/ and named at the
# end; the run goes on after it (-ignore_crashes=1) and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-30}
workers=${FUZZ_WORKERS:-$(( $(nproc) / 3 > 0 ? $(nproc) / 3 : 1 ))}
fuzzers=(fuzz_functions fuzz_zdl_input fuzz_zdl_channel)
seeds_fuzz_zdl_input=fuzz/seeds/zdl_input

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$workers"

run=build/fuzz/fuzz-run
rm -rf "$run"
mkdir -p "$run/artifacts"
for f in "${fuzzers[@]}"; do
    mkdir -p "$run/$f" "fuzz/corpus/$f"
    mapfile -t options <"build/fuzz/fuzz/$f.options"
    seeds_var="seeds_$f"
    # shellcheck disable=SC2086
    build/fuzz/fuzz/"$f" -fork="$workers" -ignore_crashes=1 -max_total_time=$((minutes * 60)) \
        -print_final_stats=1 -artifact_prefix="$run/artifacts/$f-" "${options[@]}" \
        "$run/$f" "fuzz/corpus/$f" ${!seeds_var:-} >"$run/$f.log" 2>&1 &
done
echo "fuzzing for $minutes minutes, $workers processes per fuzzer; logs in $run"
status=0
wait || status=$?

for f in "${fuzzers[@]}"; do
    before=$(find "fuzz/corpus/$f" -type f | wc -l)
    mapfile -t options <"build/fuzz/fuzz/$f.options"
    rm -rf "$run/$f.merged"
    mkdir "$run/$f.merged"
    build/fuzz/fuzz/"$f" -merge=1 "${options[@]}" "$run/$f.merged" "fuzz/corpus/$f" "$run/$f" \
        >"$run/$f.merge.log" 2>&1
    rm -rf "fuzz/corpus/$f"
    mv "$run/$f.merged" "fuzz/corpus/$f"
    after=$(find "fuzz/corpus/$f" -type f | wc -l)
    runs=$(grep -o '^#[0-9]*' "$run/$f.log" | tail -1 || true)
    echo "$f: ${runs#\#} runs; corpus $before -> $after inputs ($(cat "fuzz/corpus/$f"/* | wc -c) bytes)"
done
if compgen -G "$run/artifacts/*" >/dev/null; then
    echo "failing inputs:"
    ls -1 "$run/artifacts"
    status=1
fi
exit "$status"
