#!/usr/bin/env bash
# Runs a benchmark on this machine: a measurement, not a test.
#
#   scripts/bench.sh windows-x86 [RUNS]   KEX_PolarTheta of the 32-bit DLL under Wine
#                                         against fpatan and msvcrt.dll's atan2
#                                         (bench/windows_bench.cpp, RUNS runs, 9 by
#                                         default); prints a Markdown table
#   scripts/bench.sh angle [RUNS]         KEX_PolarTheta of the native plug-in against
#                                         the C library's atan2 (bench/angle_bench.cpp)
#   scripts/bench.sh native [FLAGS...]    the Google Benchmark programs
#                                         (bench/callbacks_bench.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}

case "${1:-}" in
windows-x86)
    runs=${2:-9}
    # The hard points come from the native build, which has the MPFR model.
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs" --target bench_hard_point_set >&2
    cmake --preset windows-x86 >/dev/null
    cmake --build --preset windows-x86 -j "$jobs" --target tamberlo_windows_bench >&2
    exec sh cmake/wine-run.sh "$PWD/build/windows-x86/wineprefix" win32 \
        build/windows-x86/bench/tamberlo_windows_bench.exe --runs "$runs"
    ;;
angle)
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs" --target tamberlo_angle_bench >&2
    exec build/native/bench/tamberlo_angle_bench --runs "${2:-9}"
    ;;
native)
    shift
    cmake --preset native >/dev/null
    cmake --build --preset native -j "$jobs" --target tamberlo_bench >&2
    exec build/native/bench/tamberlo_bench "$@"
    ;;
*)
    echo "usage: scripts/bench.sh windows-x86 [RUNS] | angle [RUNS] | native [BENCHMARK FLAGS...]" >&2
    exit 2
    ;;
esac
