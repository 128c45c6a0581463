#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own: the emulator of
# the Windows builds (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   wine-run.sh <prefix> <win32|win64> <program.exe> [arguments...]
#
# The prefix is created on first use, once, even when several tests start at
# the same moment; later runs find it ready. No window system is needed.
set -eu
prefix=$1
arch=$2
shift 2

export WINEPREFIX="$prefix"
export WINEARCH="$arch"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

ready="$prefix/.ready"
if [ ! -f "$ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$ready" ]; then
            rm -rf "$prefix"
            echo "wine-run.sh: creating the Wine prefix $prefix ($arch)" >&2
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$ready"
        fi
    ) 9>"$prefix.lock"
fi

exec wine "$@"
