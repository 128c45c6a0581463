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

# Under load Wine sometimes fails to start a program at all and says only
# "ShellExecuteEx failed: Internal error." on standard error; the program never
# ran, so it is started again (twice at most). Standard error is held until the
# program ends so that such a line can be told apart; where it is closed, the
# program gets it closed, as it was given.
if ! { : >&2; } 2>/dev/null; then
    exec wine "$@"
fi
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$err"' EXIT
attempt=1
while :; do
    status=0
    wine "$@" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ] &&
        head -c 200 "$err" | grep -q '^ShellExecuteEx failed'; then
        attempt=$((attempt + 1))
        sleep 1
        continue
    fi
    cat "$err" >&2
    exit "$status"
done
