#!/usr/bin/env bash
# scripts/release.sh asks for the tools of the platforms it is given, and
# only those, and names a missing one with the Debian package that has it.
#
#   tests/release/prerequisites_test.sh
#
# Each case runs `release.sh --check PLATFORM...` with a PATH from which the
# case's tools are taken away (a folder of links to every other program), and
# one case runs the release from a copy of the tree that is not a git
# checkout. Nothing is built.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tamberlo-prerequisites.XXXXXX)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

failures=0
bash_path=$(command -v bash)

# A PATH with every program of this one but the named ones.
path_without() {
    local farm="$work/path-$(echo "$*" | tr -c 'a-z0-9\n' _)" d f dirs
    if [ ! -d "$farm" ]; then
        mkdir "$farm"
        IFS=: read -ra dirs <<<"$PATH"
        for d in "${dirs[@]}"; do
            # The first of a name on PATH wins; ln refuses the later ones.
            [ -d "$d" ] && ln -s "$d"/* "$farm/" 2>/dev/null
        done
        for f in "$@"; do rm -f "$farm/$f"; done
    fi
    echo "$farm"
}

# case: tools taken away | SOURCE_DATE_EPOCH | platforms | exit status | text the messages must hold
cases=(
    "zip i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix|-|linux-x86-64|0|every tool the release of linux-x86-64 needs is installed"
    "zip|-|linux-x86-64 linux-arm64|0|every tool the release of linux-x86-64 linux-arm64 needs is installed"
    "zip|-|windows-x86|1|zip, from Debian's package zip (the Windows archives)"
    "zip|-|linux-x86 windows-x64|1|apt-get install zip"
    "git|-|linux-x86-64|1|git, from Debian's package git (the commit's time dates the archives; or set SOURCE_DATE_EPOCH)"
    "git|1700000000|linux-x86-64|0|needs is installed"
    "aarch64-linux-gnu-g++|-|linux-arm64|1|aarch64-linux-gnu-g++, from Debian's package g++-aarch64-linux-gnu (the linux-arm64 cross compiler)"
    "aarch64-linux-gnu-g++|-|linux-x86-64 linux-x86|0|needs is installed"
    "i686-w64-mingw32-g++-posix cmake|-|windows-x86|1|apt-get install cmake g++-mingw-w64-i686-posix"
    "ninja|-|linux-x86-64|1|ninja, from Debian's package ninja-build"
)
for c in "${cases[@]}"; do
    IFS='|' read -r hidden epoch platforms want text <<<"$c"
    # shellcheck disable=SC2086
    farm=$(path_without $hidden)
    env=(env -u SOURCE_DATE_EPOCH PATH="$farm")
    [ "$epoch" = - ] || env+=(SOURCE_DATE_EPOCH="$epoch")
    # shellcheck disable=SC2086
    out=$("${env[@]}" "$bash_path" "$root/scripts/release.sh" --check $platforms 2>&1)
    status=$?
    if [ "$status" = "$want" ] && grep -qF -- "$text" <<<"$out"; then
        echo "ok    without $hidden: release.sh --check $platforms: exit $status, \"$text\""
    else
        echo "FAILED: without $hidden: release.sh --check $platforms: exit $status (expected $want, saying \"$text\"):"
        sed 's/^/      | /' <<<"$out"
        failures=$((failures + 1))
    fi
done

# A folder that is not a git checkout, with git installed: the release asks
# for SOURCE_DATE_EPOCH and says why, before it builds anything.
copy="$work/not-a-checkout"
mkdir -p "$copy/scripts"
cp "$root/scripts/release.sh" "$copy/scripts/"
cp "$root/CMakeLists.txt" "$copy/"
out=$(cd "$copy" && env -u SOURCE_DATE_EPOCH GIT_CEILING_DIRECTORIES="$work" "$bash_path" scripts/release.sh linux-x86-64 2>&1)
status=$?
if [ $status -eq 1 ] && grep -qF "is not a git checkout: set SOURCE_DATE_EPOCH" <<<"$out" && [ ! -e "$copy/dist" ]; then
    echo "ok    outside a git checkout: exit 1, \"$(head -1 <<<"$out")\""
else
    echo "FAILED: outside a git checkout: exit $status:"
    sed 's/^/      | /' <<<"$out"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ]
