#!/usr/bin/env bash
# The release archives, as a user gets them.
#
#   tests/release/release_test.sh [platform...]     (default: all five)
#
# Clones the repository's HEAD twice, into two unrelated folders, and runs
# scripts/release.sh in both at once: one in UTC with umask 022 and the
# files as cloned, the other in a time zone 13:45 ahead with umask 077,
# every file dated 2001 and, when this runs as root, as the user nobody. The two SHA256SUMS must be the same. Then each
# archive of the first is unpacked into an empty folder and checked from
# there: its one folder and exact contents, its dates (the commit's), stripped
# binaries without a build path, the Windows images (no link time, version
# resource, imports as both READMEs name them, size), what the Linux programs
# need (libraries, the oldest glibc: at most 2.34, as the READMEs say; no
# word of Wine in their README), and zdl check and zdl call on its own
# plug-in; Windows under a new Wine prefix, arm64 under qemu. The shipped
# example host is compiled against the shipped header and run on the shipped
# plug-in, and every command the archive's README shows is run as its user
# would, beside the archive and in its folder, its output compared with the
# README's (tests/release/readme_commands.sh). First, release.sh's
# prerequisites (tests/release/prerequisites_test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(windows-x86 windows-x64 linux-x86-64 linux-x86 linux-arm64)
jobs=${JOBS:-$(nproc)}
half=$(( jobs > 1 ? jobs / 2 : 1 ))

work=$(mktemp -d /tmp/tamberlo-release.XXXXXX)
# Wine's server outlives the programs it ran and may still write into its
# prefix: stop each one and wait for it before the folder goes.
cleanup() {
    local prefix
    for prefix in "$work"/wine-*; do
        [ -d "$prefix" ] || continue
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    done
    rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; } || echo "warning: could not remove $work" >&2
    return 0
}
trap cleanup EXIT
export LC_ALL=C

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok    $*"; }

echo "== release.sh's prerequisites"
bash "$root/tests/release/prerequisites_test.sh" || fail "release.sh's prerequisites"

commit=$(git -C "$root" rev-parse HEAD)
echo "== release of $commit (${platforms[*]})"
one="$work/one/Tamberlo"
two="$work/elsewhere/deeper/second-copy"
git clone -q --no-hardlinks "$root" "$one"
git clone -q --no-hardlinks "$root" "$two"
find "$two" -path "$two/.git" -prune -o -exec touch -h -d '2001-02-03 04:05:06' {} +

(cd "$one" && umask 022 && TZ=UTC JOBS=$half scripts/release.sh "${platforms[@]}") >"$work/one.log" 2>&1 &
first=$!
as_other=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    chmod 755 "$work"
    mkdir "$work/home"
    chown -R nobody: "$two" "$work/home"
    as_other=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME="$work/home")
fi
(cd "$two" && umask 077 && TZ=XYZ-13:45 JOBS=$half "${as_other[@]}" scripts/release.sh "${platforms[@]}") \
    >"$work/two.log" 2>&1 &
second=$!
wait $first || { cat "$work/one.log"; echo "FAILED: release.sh in $one"; exit 1; }
wait $second || { cat "$work/two.log"; echo "FAILED: release.sh in $two"; exit 1; }
sed -n '/^== dist/,$p' "$work/one.log"
echo "      the second build ran as $(stat -c %U "$two/dist/SHA256SUMS") in $two"

# Reproducible: the same bytes from both folders.
if cmp -s "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"; then
    ok "both builds give the same SHA256SUMS ($(wc -l <"$one/dist/SHA256SUMS") archives)"
else
    fail "the two builds differ:"
    diff "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS" || true
    for a in "$one"/dist/*.zip "$one"/dist/*.tar.gz; do
        [ -e "$a" ] || continue
        b="$two/dist/$(basename "$a")"
        cmp -s "$a" "$b" && continue
        mkdir -p "$work/diff/1" "$work/diff/2"
        case $a in
        *.zip) unzip -q -o "$a" -d "$work/diff/1"; unzip -q -o "$b" -d "$work/diff/2"
               zipinfo -l "$a" >"$work/diff/1.list"; zipinfo -l "$b" >"$work/diff/2.list" ;;
        *) tar -xzf "$a" -C "$work/diff/1"; tar -xzf "$b" -C "$work/diff/2"
           tar -tvzf "$a" >"$work/diff/1.list"; tar -tvzf "$b" >"$work/diff/2.list" ;;
        esac
        diff "$work/diff/1.list" "$work/diff/2.list" | sed "s|^|  $(basename "$a") entries: |" || true
        diff -rq "$work/diff/1" "$work/diff/2" | sed "s|^|  $(basename "$a"): |" || true
    done
fi
(cd "$one/dist" && sha256sum --quiet -c SHA256SUMS) && ok "sha256sum -c SHA256SUMS" || fail "sha256sum -c SHA256SUMS"
extra=$(cd "$one/dist" && ls | grep -v -x -e SHA256SUMS -e 'Tamberlo-.*\.zip' -e 'Tamberlo-.*\.tar\.gz' || true)
[ -z "$extra" ] && ok "dist/ holds the archives and SHA256SUMS only" || fail "dist/ also holds: $extra"

# The release configure looked for no test-only package.
for p in "${platforms[@]}"; do
    found=$(grep -E '^(benchmark_DIR|GTest_DIR|GTEST_[A-Z_]*|MPFR_[A-Z_]*|GMP_[A-Z_]*|VALGRIND)[:=]' \
        "$one/build/release-$p/CMakeCache.txt" || true)
    [ -z "$found" ] && ok "$p: no lookup of GoogleTest, Google Benchmark, MPFR or valgrind" ||
        fail "$p: the release configure looked for a test package: $found"
done

version=$(sed -n 's/^project(Tamberlo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
epoch=$(git -C "$root" log -1 --format=%ct HEAD)

# The platform's name in the title of its README.
title() {
    case $1 in
    windows-x86) echo "32-bit Windows on x86" ;;
    windows-x64) echo "64-bit Windows" ;;
    linux-x86-64) echo "Linux on x86-64" ;;
    linux-x86) echo "32-bit Linux on x86" ;;
    linux-arm64) echo "64-bit Arm Linux (aarch64)" ;;
    esac
}

# Runs a program of the platform from the current folder.
run() {
    local p=$1
    shift
    case $p in
    windows-x86) "$root/cmake/wine-run.sh" "$work/wine-$p" win32 "$@" ;;
    windows-x64) "$root/cmake/wine-run.sh" "$work/wine-$p" win64 "$@" ;;
    linux-arm64) qemu-aarch64 -L /usr/aarch64-linux-gnu "$@" ;;
    *) "$@" ;;
    esac
}

# What a Linux binary needs: its shared libraries and the oldest glibc, the
# newest GLIBC_ symbol version it imports. The plug-in needs no library at
# all; zdl only glibc and libgcc_s (the C++ runtime is linked in), and glibc
# 2.34 at most, the glibc the READMEs name (a newer symbol, such as 2.36's
# arc4random from libstdc++'s random device, fails here).
floor=2.34
linux_needs() {
    local p=$1 dir=$2 f libs glibc gcc shown other
    for f in Tamberlo.so zdl; do
        libs=$(readelf -d "$dir/$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
        glibc=$(readelf -V -W "$dir/$f" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -V | tail -1)
        if [ "$f" = Tamberlo.so ]; then
            [ -z "$libs$glibc" ] && ok "$f needs no shared library, no glibc" ||
                fail "$p: $f needs ${libs}glibc ${glibc:-none}"
            continue
        fi
        other=$(tr ' ' '\n' <<<"$libs" | grep -v -x -e '' -e libc.so.6 -e libm.so.6 -e libgcc_s.so.1 \
            -e 'ld-linux[-a-z0-9_.]*\.so\.[0-9]' | tr '\n' ' ' || true)
        gcc=$(readelf -V -W "$dir/$f" | sed -n 's/.*Name: GCC_\([0-9.]*\).*/\1/p' | sort -V | tail -1)
        [ -z "$other" ] && ok "$f needs $libs(libgcc_s up to GCC_${gcc:-none})" ||
            fail "$p: $f needs $other besides glibc and libgcc_s"
        if [ -n "$glibc" ] && [ "$(printf '%s\n' "$glibc" "$floor" | sort -V | tail -1)" = "$floor" ]; then
            ok "$f needs glibc $glibc or later (its newest GLIBC_ symbol version), at most $floor"
        else
            fail "$p: $f needs glibc ${glibc:-none}, above $floor: $(readelf -V -W "$dir/$f" |
                sed -n "s/.*Name: GLIBC_\([0-9.]*\).*/\1/p" | sort -uV | tr '\n' ' ')"
        fi
        shown=$(tr '\n' ' ' <"$dir/README.md" | grep -o 'glibc [0-9.]* or later' | head -1)
        [ "$shown" = "glibc $glibc or later" ] && ok "README.md says: $shown" ||
            fail "$p: README.md says ${shown:-nothing of glibc}, zdl needs glibc $glibc"
        grep -qxF "| \`$p\` | glibc $glibc or later |" "$one/README.md" &&
            ok "the repository's README gives it too" ||
            fail "$p: the repository's README does not give zdl's glibc $glibc"
    done
    # What holds only under Wine is not the Linux user's concern.
    grep -qi wine "$dir/README.md" && fail "$p: README.md speaks of Wine: $(grep -i wine "$dir/README.md")" ||
        ok "README.md says nothing of Wine"
}

# The DLLs a README says zdl.exe imports: the names after "`zdl.exe`" and
# "imports only", sorted.
stated_imports() {
    tr '\n' ' ' <"$1" | grep -o '`zdl\.exe`[^`]*imports only\( *\(and \)\?`[A-Za-z0-9_]*\.dll`,\?\)*' | head -1 |
        grep -o '[A-Za-z0-9_]*\.dll' | sort -f | tr '\n' ' '
}

# The README's commands, run as its user runs them: beside the archive and
# SHA256SUMS first, then in the unpacked folder. The platform's programs run
# under its emulator, and the cross compiler stands in for the README's.
readme_commands() {
    local p=$1 download="$work/download-$p" options=()
    mkdir "$download"
    cp "$archive" "$download/"
    cp "$one/dist/SHA256SUMS" "$download/"
    case $p in
    windows-x86) options=(--emulator "$root/cmake/wine-run.sh $work/wine-$p win32" --compiler gcc=i686-w64-mingw32-gcc) ;;
    windows-x64) options=(--emulator "$root/cmake/wine-run.sh $work/wine-$p win64" --compiler gcc=x86_64-w64-mingw32-gcc) ;;
    linux-x86) options=(--compiler cc=i686-linux-gnu-gcc) ;;
    linux-arm64) options=(--emulator "qemu-aarch64 -L /usr/aarch64-linux-gnu" --compiler cc=aarch64-linux-gnu-gcc) ;;
    esac
    # bench's figures are this machine's: compared by their shape.
    options+=(--figures "./$zdl bench ")
    if out=$(bash "$root/tests/release/readme_commands.sh" "${options[@]}" "$dir/README.md" "$download"); then
        ok "README.md: every command, from beside the archive and in its folder, prints what it shows ($(grep -c '^ok ' <<<"$out") commands)"
    else
        fail "$p: README.md's commands:"
    fi
    sed 's/^/      /' <<<"$out"
}

for p in "${platforms[@]}"; do
    name="Tamberlo-$version-$p"
    echo "== $name"
    empty="$work/unpack-$p"
    mkdir "$empty"
    case $p in
    windows-*) archive="$one/dist/$name.zip"; plugin=Tamberlo.dll; zdl=zdl.exe
               (cd "$empty" && unzip -q "$archive") ;;
    *) archive="$one/dist/$name.tar.gz"; plugin=Tamberlo.so; zdl=zdl
       tar -xzf "$archive" -C "$empty" ;;
    esac
    top=$(ls -A "$empty")
    [ "$top" = "$name" ] && ok "unpacks into the one folder $name/" || fail "$p: unpacks into: $top"
    dir="$empty/$name"
    [ -d "$dir" ] || continue

    files=$(cd "$dir" && find . -mindepth 1 | sort | tr '\n' ' ')
    expected=$(printf '%s\n' . ./LICENSE ./README.md "./$plugin" "./$zdl" ./examples ./examples/host.c ./examples/plugin.c \
        ./examples/plain.c ./include ./include/zdl.h | sed 1d | sort | tr '\n' ' ')
    [ "$files" = "$expected" ] && ok "contents: $files" || fail "$p: contents $files, expected $expected"
    for f in LICENSE include/zdl.h examples/host.c examples/plugin.c examples/plain.c; do
        cmp -s "$dir/$f" "$one/$f" || fail "$p: $f differs from the commit's"
    done
    # The README is the user's, for this platform, not the developer's.
    [ "$(head -1 "$dir/README.md")" = "# Tamberlo $version for $(title "$p")" ] &&
        ok "README.md is the user's: $(head -1 "$dir/README.md")" || fail "$p: README.md starts $(head -1 "$dir/README.md")"
    head -1 "$dir/LICENSE" | grep -qx "MIT License" || fail "$p: LICENSE is not the MIT license"

    # Every entry is dated at the commit (a zip's dates have two-second steps).
    want=$epoch
    [[ $p == windows-* ]] && want=$((epoch - epoch % 2))
    dates=$(TZ=UTC find "$dir" -printf '%T@\n' | sed 's/\..*//' | sort -u | tr '\n' ' ')
    [ "$dates" = "$want " ] && ok "every entry dated at the commit ($(TZ=UTC date -d "@$want" '+%F %T') UTC)" ||
        fail "$p: entry dates $dates, the commit's $want"

    if grep -rlF -e "$work" -e "$root" "$dir" >/dev/null; then
        fail "$p: a build path in $(grep -rlF -e "$work" -e "$root" "$dir" | tr '\n' ' ')"
    else
        ok "no build path in any file"
    fi

    case $p in
    windows-*)
        for f in "$plugin" "$zdl"; do
            dump=$(objdump -p "$dir/$f")
            debug=$(objdump -h "$dir/$f" | grep -o '\.debug[_a-z]*' | tr '\n' ' ' || true)
            [ -z "$debug" ] && ok "$f: no debug sections" || fail "$p: $f has $debug"
            grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970$" <<<"$(TZ=UTC objdump -p "$dir/$f")" &&
                ok "$f: no link time (Time/Date zero)" || fail "$p: $f: $(grep '^Time/Date' <<<"$dump")"
            # The plug-in names no DLL at all (grep finds nothing there).
            imports=$({ grep -o 'DLL Name: .*' <<<"$dump" || true; } | sed 's/DLL Name: //' | tr '\n' ' ')
            if grep -qiE 'libstdc|libgcc|winpthread' <<<"$imports"; then
                fail "$p: $f imports $imports"
            elif [ "$f" = "$plugin" ] && [ -n "$imports" ]; then
                fail "$p: $f imports $imports"
            else
                ok "$f imports ${imports:-nothing}"
            fi
        done
        # Both READMEs name zdl.exe's imports as objdump shows them.
        imports=$(objdump -p "$dir/$zdl" | sed -n 's/.*DLL Name: //p' | sort -f | tr '\n' ' ')
        for readme in archive:"$dir/README.md" repository:"$one/README.md"; do
            shown=$(stated_imports "${readme#*:}")
            [ "$shown" = "$imports" ] && ok "the ${readme%%:*}'s README.md names zdl.exe's imports: $shown" ||
                fail "$p: the ${readme%%:*}'s README.md says zdl.exe imports ${shown:-nothing it names}, objdump shows $imports"
        done
        strings -el "$dir/$plugin" >"$work/strings-$p"
        grep -A1 -x FileDescription "$work/strings-$p" | grep -qx "Zindrel Tamberlo KEX" &&
            ok "version resource: FileDescription Zindrel Tamberlo KEX" || fail "$p: no FileDescription Zindrel Tamberlo KEX"
        grep -A1 -x FileVersion "$work/strings-$p" | grep -qx "$version" &&
            ok "version resource: FileVersion $version" || fail "$p: no FileVersion $version"
        ;;
    *)
        for f in "$plugin" "$zdl"; do
            description=$(file -b "$dir/$f")
            [[ $description == *", stripped"* ]] && ok "$f: file says stripped" || fail "$p: $f: $description"
        done
        linux_needs "$p" "$dir"
        ;;
    esac
    size=$(stat -c %s "$dir/$plugin")
    if [ "$p" = windows-x86 ]; then
        [ "$size" -le 65536 ] && ok "$plugin: $size bytes (at most 64 KiB)" ||
            fail "$p: $plugin is $size bytes, more than 64 KiB"
    else
        echo "      $plugin: $size bytes"
    fi

    # zdl and the example host from the unpacked folder, on its own plug-in.
    out=$(cd "$dir" && run "$p" "./$zdl" check "$plugin" 2>&1) &&
        ok "zdl check $plugin ($(grep -c '^ok ' <<<"$out") rules hold)" || { fail "$p: zdl check:"; echo "$out"; }
    out=$(cd "$dir" && run "$p" "./$zdl" call "$plugin" KEX_Far2Cel 212 2>&1) && [ "$out" = 100 ] &&
        ok "zdl call $plugin KEX_Far2Cel 212: $out" || fail "$p: zdl call $plugin KEX_Far2Cel 212: $out"
    case $p in
    windows-x86) cc=i686-w64-mingw32-gcc-posix; host="$work/host-$p.exe" ;;
    windows-x64) cc=x86_64-w64-mingw32-gcc-posix; host="$work/host-$p.exe" ;;
    linux-x86) cc=i686-linux-gnu-gcc; host="$work/host-$p" ;;
    linux-arm64) cc=aarch64-linux-gnu-gcc; host="$work/host-$p" ;;
    *) cc=gcc; host="$work/host-$p" ;;
    esac
    if (cd "$dir" && $cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -O2 -I include examples/host.c \
            -o "$host" $([[ $p == windows-* ]] || echo -ldl)); then
        out=$(cd "$dir" && run "$p" "$host" "./$plugin" 2>&1 | tr -d '\r') &&
            [ "$(head -1 <<<"$out")" = "7 functions" ] &&
            [ "$(sed -n 3p <<<"$out")" = " 2  KEX_Far2Cel (Farenheit Degrees)" ] &&
            [ "$(tail -1 <<<"$out")" = "KEX_Far2Cel(212) = 0x1.9p+6" ] &&
            ok "examples/host.c, built against include/zdl.h: $(tail -1 <<<"$out")" ||
            { fail "$p: examples/host.c:"; echo "$out"; }
    else
        fail "$p: examples/host.c does not compile with $cc against include/zdl.h"
    fi
    readme_commands "$p"
done

if [ "$failures" -gt 0 ]; then
    echo "release: $failures failed"
    exit 1
fi
echo "release: all passed"
