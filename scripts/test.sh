#!/usr/bin/env bash
# Builds and tests Tamberlo on this machine: every preset below, each with the
# Debian packages it needs (installed when missing and run as root).
#
#   scripts/test.sh            all presets
#   scripts/test.sh native     only the named ones
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}

# preset: Debian packages it needs. The cross builds compile GoogleTest from
# its sources (googletest) for their target and replay the vectors that the
# native build writes, so native runs first.
declare -A packages=(
    [native]="cmake ninja-build g++ libgtest-dev libmpfr-dev valgrind libbenchmark-dev python3"
    [asan]="cmake ninja-build g++ libgtest-dev libmpfr-dev"
    [tsan]="cmake ninja-build g++ libgtest-dev libmpfr-dev"
    [fuzz]="cmake ninja-build clang-14 libclang-rt-14-dev libmpfr-dev"
    [windows-x86]="cmake ninja-build googletest g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386"
    [linux-x86]="cmake ninja-build googletest g++-i686-linux-gnu libc6:i386"
    [linux-arm64]="cmake ninja-build googletest g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user"
    [windows-x64]="cmake ninja-build googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64"
    [x86-64-v3]="cmake ninja-build g++ libgtest-dev"
    [proofs]="gappa sollya python3"
    [release]="cmake ninja-build g++ git zip unzip file g++-mingw-w64-i686-posix binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 g++-i686-linux-gnu libc6:i386 g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user wine wine32:i386 wine64"
    [newcomer]="cmake ninja-build g++ git debootstrap wget"
)
order=(native proofs windows-x86 linux-x86 linux-arm64 windows-x64 x86-64-v3 asan tsan fuzz release newcomer)

[ $# -gt 0 ] && order=("$@")

# A build other than native needs the native build's vectors (the release
# and the newcomer's path run no test suite).
if { [ ! -f build/native/vectors/model.vec ] || [ ! -f build/native/vectors/precision.vec ]; } &&
    [[ " ${order[*]} " != *" native "* ]] &&
    [ -n "$(printf '%s\n' "${order[@]}" | grep -vx -e release -e newcomer)" ]; then
    order=(native "${order[@]}")
fi

missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# Each package once, in the order the presets name them.
wanted=()
declare -A named=()
for preset in "${order[@]}"; do
    [ -n "${packages[$preset]+x}" ] || { echo "unknown preset: $preset" >&2; exit 2; }
    for p in ${packages[$preset]}; do
        [ -n "${named[$p]+x}" ] || { named[$p]=1; wanted+=("$p"); }
    done
done
need=()
# shellcheck disable=SC2207
need=($(missing "${wanted[@]}"))
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing: ${need[*]}"
        export DEBIAN_FRONTEND=noninteractive
        # Wine's 32-bit loader and the i386 C library come from the i386
        # architecture.
        if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            dpkg --add-architecture i386
        fi
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
    else
        echo "missing Debian packages (run as root to install): ${need[*]}" >&2
        exit 1
    fi
fi

for preset in "${order[@]}"; do
    echo "== $preset"
    # The proofs of the error bounds and the bands (proofs/run.sh), on the
    # native build's plug-in and model.
    if [ "$preset" = proofs ]; then
        cmake --build --preset native -j "$jobs" --target Tamberlo band_check
        JOBS=$jobs bash proofs/run.sh build/native
        continue
    fi
    # The release archives of every platform, built twice in two folders and
    # compared, then unpacked and run (tests/release/release_test.sh).
    if [ "$preset" = release ]; then
        JOBS=$jobs bash tests/release/release_test.sh
        continue
    fi
    # The README's quick start here and, as root with the package archive
    # in reach, a newcomer's whole path on a bare Debian 12
    # (tests/newcomer/newcomer_test.sh; it says so when it cannot).
    if [ "$preset" = newcomer ]; then
        JOBS=$jobs bash tests/newcomer/newcomer_test.sh
        continue
    fi
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    if [ "$preset" = x86-64-v3 ] &&
        ! /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q "x86-64-v3 (supported"; then
        echo "x86-64-v3: this processor cannot run x86-64-v3 code (AVX2, FMA, ...)" >&2
        exit 1
    fi
    ctest --preset "$preset" -j "$jobs"
done
