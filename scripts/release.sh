#!/usr/bin/env bash
# Builds the release of every platform (or the named ones) and writes to dist/
# only: one archive per platform and SHA256SUMS over them.
#
#   scripts/release.sh                  windows-x86 windows-x64 linux-x86-64 linux-x86 linux-arm64
#   scripts/release.sh linux-x86-64     only the named platforms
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
platforms=("${all[@]}")
[ $# -gt 0 ] && platforms=("$@")
for p in "${platforms[@]}"; do
    [[ " ${all[*]} " == *" $p "* ]] || { echo "release.sh: unknown platform: $p (one of ${all[*]})" >&2; exit 2; }
done
jobs=${JOBS:-$(nproc)}

version=$(sed -n 's/^project(Tamberlo VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no project(Tamberlo VERSION ...) in CMakeLists.txt" >&2; exit 1; }
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: warning: the tree differs from its commit; the archives will not be the commit's" >&2
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD) ||
        { echo "release.sh: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# The zip format stores local time; the archives' is UTC.
export TZ=UTC LC_ALL=C
umask 022

for tool in cmake ninja tar gzip zip sha256sum; do
    command -v "$tool" >/dev/null || { echo "release.sh: needs $tool" >&2; exit 1; }
done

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
