#!/usr/bin/env bash
# Builds and tests Tamberlo on this machine: every preset below, each with the
# Debian packages it needs (installed when missing and run as root).
#
#   scripts/test.sh            all presets
#   scripts/test.sh native     only the named ones
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

# preset: Debian packages it needs
declare -A packages=(
    [native]="cmake ninja-build g++ libgtest-dev libmpfr-dev libbenchmark-dev"
)
order=(native)

[ $# -gt 0 ] && order=("$@")

missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

need=()
for preset in "${order[@]}"; do
    [ -n "${packages[$preset]+x}" ] || { echo "unknown preset: $preset" >&2; exit 2; }
    # shellcheck disable=SC2086
    need+=($(missing ${packages[$preset]}))
done
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing: ${need[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
    else
        echo "missing Debian packages (run as root to install): ${need[*]}" >&2
        exit 1
    fi
fi

for preset in "${order[@]}"; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
