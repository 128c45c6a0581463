#!/usr/bin/env bash
# The quick start: from a bare Debian 12, build the plug-in and zdl, then load
# the plug-in as the host does, list its table and call a function.
#
#   scripts/quickstart.sh
#
# As root it installs the Debian packages it needs when they are missing
# (cmake, ninja-build, g++); as another user it names the missing ones and
# stops. The build is the preset release-linux-x86-64 (no tests, so no test
# package), in build/release-linux-x86-64. What it prints is shown in the
# README; tests/newcomer/newcomer_test.sh compares the two, on this machine
# and on a bare Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++)
preset=release-linux-x86-64
build=build/$preset

command -v dpkg-query >/dev/null ||
    { echo "quickstart.sh: this is not a Debian system (no dpkg-query); install CMake, Ninja and g++, then run: cmake --preset $preset && cmake --build --preset $preset" >&2; exit 1; }
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "quickstart.sh: missing Debian packages: ${missing[*]}" >&2
        echo "quickstart.sh: install them as root (apt-get install ${missing[*]}), or run this script as root" >&2
        exit 1
    fi
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== building the plug-in and zdl (preset $preset, in $build/)"
mkdir -p build
cmake --preset "$preset" >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}" >"$build.build.log" 2>&1 ||
    { cat "$build.build.log" >&2; exit 1; }
rm -f "$build.configure.log" "$build.build.log"

# Each command is shown before its output, as bash -x shows it.
show() {
    echo "+ $*"
    "$@"
}
show "$build/zdl" list "$build/Tamberlo.so"
show "$build/zdl" call "$build/Tamberlo.so" KEX_Far2Cel 212
