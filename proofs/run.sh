#!/usr/bin/env bash
# Runs every proof and check in proofs/ (README.md says what each covers).
# Every step runs; any failure, or a constant of the code that no longer
# matches what its proof reads, makes the exit status 1.
#
#   proofs/run.sh [BUILD]      BUILD: the native build (default build/native),
#                              whose band_check and plug-in the band tests use
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/native}" 2>/dev/null && pwd) || build=${1:-$here/../build/native}
cd "$here"
export PYTHONDONTWRITEBYTECODE=1  # nothing written into the tree

failed=()
step() {
    local name=$1
    shift
    echo "== proofs: $name"
    local start=$SECONDS
    if "$@"; then
        echo "-- $name: ok ($((SECONDS - start)) s)"
    else
        echo "-- $name: FAILED" >&2
        failed+=("$name")
    fi
}

for tool in gappa sollya python3; do
    command -v "$tool" >/dev/null || { echo "proofs: $tool is not installed" >&2; exit 1; }
done

step tables python3 tables.py
step polynomial python3 polynomial.py
step stage1 python3 stage1.py
step stage2 python3 stage2.py
step accurate python3 accurate.py
step deep python3 deep.py
step tiny python3 tiny.py
step bands python3 bands.py "$build/tests/band_check"

if [ ${#failed[@]} -gt 0 ]; then
    echo "proofs: FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "proofs: all passed"
