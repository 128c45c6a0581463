#!/usr/bin/env bash
# Builds the release of every platform (or the named ones) and writes to dist/
# only: one archive per platform and SHA256SUMS over them.
#
#   scripts/release.sh                  windows-x86 windows-x64 linux-x86-64 linux-x86 linux-arm64
#   scripts/release.sh linux-x86-64     only the named platforms
#   scripts/release.sh --check [...]    only check that the tools they need are here
#
# It needs only the tools of the platforms named: CMake, Ninja, GNU tar,
# gzip and sha256sum always, git for the commit's time (unless
# SOURCE_DATE_EPOCH is set), zip for a Windows archive, and each platform's
# compiler. A missing one is named with the Debian package that has it.
#
# Each platform is configured afresh with its preset release-<platform>
# (no tests: CMake, Ninja and the compiler are all it needs), built, and
# installed with `cmake --install` into Tamberlo-<version>-<platform>/,
# which is then archived. The same commit gives the same bytes wherever,
# whenever and by whom it is built: the archives' dates are the commit's
# (SOURCE_DATE_EPOCH, unless already set), their entries are sorted, owned by
# 0:0 and carry normalised modes, and no build path or link time goes into a
# binary (cmake/Reproducible.cmake).
#
# The archives are written by GNU tar and gzip -n (.tar.gz) and by zip -X
# (.zip), not by CPack: CMake 3.25's archive writer stores the current user's
# uid and gid, adds the files in directory order and writes a zip's dates in
# local time. `cpack --preset release-<platform>` gives the same layout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all=(windows-x86 windows-x64 linux-x86-64 linux-x86 linux-arm64)
check_only=0
if [ "${1:-}" = --check ]; then
    check_only=1
    shift
fi
platforms=("${all[@]}")
[ $# -gt 0 ] && platforms=("$@")
for p in "${platforms[@]}"; do
    [[ " ${all[*]} " == *" $p "* ]] || { echo "release.sh: unknown platform: $p (one of ${all[*]})" >&2; exit 2; }
done
jobs=${JOBS:-$(nproc)}

# The tools the named platforms need: "command:Debian package (what for)".
tools=("cmake:cmake" "ninja:ninja-build" "tar:tar" "gzip:gzip" "sha256sum:coreutils")
[ -n "${SOURCE_DATE_EPOCH:-}" ] || tools+=("git:git (the commit's time dates the archives; or set SOURCE_DATE_EPOCH)")
for p in "${platforms[@]}"; do
    case $p in
    windows-x86) tools+=("zip:zip (the Windows archives)"
                         "i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix (the $p compiler)"
                         "i686-w64-mingw32-windres:binutils-mingw-w64-i686 (the $p resource compiler)") ;;
    windows-x64) tools+=("zip:zip (the Windows archives)"
                         "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix (the $p compiler)"
                         "x86_64-w64-mingw32-windres:binutils-mingw-w64-x86-64 (the $p resource compiler)") ;;
    linux-x86-64) tools+=("g++:g++ (the $p compiler)") ;;
    linux-x86) tools+=("i686-linux-gnu-g++:g++-i686-linux-gnu (the $p cross compiler)") ;;
    linux-arm64) tools+=("aarch64-linux-gnu-g++:g++-aarch64-linux-gnu (the $p cross compiler)") ;;
    esac
done
missing=() packages=()
declare -A seen=()
for t in "${tools[@]}"; do
    command=${t%%:*} package=${t#*:}
    [ -z "${seen[$command]+x}" ] || continue
    seen[$command]=1
    command -v "$command" >/dev/null && continue
    missing+=("$command, from Debian's package $package")
    packages+=("${package%% *}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "release.sh: the release of ${platforms[*]} needs tools that are not installed:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "release.sh: install them (as root): apt-get install ${packages[*]}" >&2
    exit 1
fi
if [ $check_only -eq 1 ]; then
    echo "release.sh: every tool the release of ${platforms[*]} needs is installed"
    exit 0
fi

version=$(sed -n 's/^project(Tamberlo VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no project(Tamberlo VERSION ...) in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    git rev-parse --git-dir >/dev/null 2>&1 ||
        { echo "release.sh: $root is not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)" >&2; exit 1; }
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
fi
if command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1 &&
    [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: warning: the tree differs from its commit; the archives will not be the commit's" >&2
fi
export SOURCE_DATE_EPOCH
# The zip format stores local time; the archives' is UTC.
export TZ=UTC LC_ALL=C
umask 022

rm -rf dist
mkdir -p dist build
made=()
for p in "${platforms[@]}"; do
    name="Tamberlo-$version-$p"
    build="build/release-$p"
    echo "== $name"
    cmake --preset "release-$p" --fresh >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log" >&2; exit 1; }
    cmake --build --preset "release-$p" -j "$jobs" >"$build.build.log" 2>&1 ||
        { cat "$build.build.log" >&2; exit 1; }
    rm -f "$build.configure.log" "$build.build.log"

    stage="$build/stage"
    rm -rf "$stage"
    cmake --install "$build" --prefix "$stage/$name" >/dev/null
    chmod -R u=rwX,go=rX "$stage/$name"
    find "$stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    case $p in
    windows-*)
        archive="$name.zip"
        # A zip's dates have two-second steps, and zip rounds an odd second
        # up: date the entries at the even second before the commit instead.
        find "$stage/$name" -exec touch -h -d "@$((SOURCE_DATE_EPOCH - SOURCE_DATE_EPOCH % 2))" {} +
        (cd "$stage" && find "$name" | sort | zip -X -q -9 -@ "$root/dist/$archive")
        ;;
    *)
        archive="$name.tar.gz"
        tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
            --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n >"dist/$archive"
        ;;
    esac
    made+=("$archive")
done

(cd dist && printf '%s\n' "${made[@]}" | sort | xargs sha256sum >SHA256SUMS)
echo "== dist/ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
(cd dist && for a in $(printf '%s\n' "${made[@]}" | sort); do
    printf '%9d  %s\n' "$(stat -c %s "$a")" "$a"
done)
cat dist/SHA256SUMS
