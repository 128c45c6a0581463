#!/usr/bin/env bash
# A newcomer's path, from the README.
#
#   tests/newcomer/newcomer_test.sh
#
# 1. On this machine, in a fresh clone of HEAD: scripts/quickstart.sh prints
#    what the README's quick start shows (its "== installing:" line only
#    when it installed something), and the README's zdl examples run on what
#    it built and print what the README shows.
# 2. In a bare Debian 12 (debootstrap --variant=minbase bookworm, a throwaway
#    root made afresh for this run, no cache): the source of HEAD as a
#    newcomer gets it, without git; there
#    - scripts/quickstart.sh as another user names the missing packages and
#      stops, and scripts/test.sh names each missing package once;
#    - as root, scripts/quickstart.sh installs them, builds and prints
#      exactly what the README shows, the "== installing:" line included
#      (its time is printed), and so do the README's zdl examples;
#    - the Linux x86-64 release archive of HEAD (built on this machine by
#      scripts/release.sh) and SHA256SUMS are put in a download folder, and
#      every command of the archive's own README runs there and in the
#      unpacked folder, its output compared with the README's.
#    Step 2 needs root, debootstrap and Debian's package archive; where one is
#    missing it says which and why in the log (no silent pass), and passes
#    only step 1. TAMBERLO_NEWCOMER=required makes that a failure instead,
#    TAMBERLO_NEWCOMER=skip skips step 2. TAMBERLO_DEBIAN_MIRROR names the
#    archive (default: this machine's first Debian source, else
#    http://deb.debian.org/debian). Step 2 takes about a minute here and is
#    bounded by TAMBERLO_NEWCOMER_TIMEOUT seconds (default 900).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export LC_ALL=C
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d /tmp/tamberlo-newcomer.XXXXXX)
bare="$work/bare"
cleanup() {
    for m in dev/pts proc; do mountpoint -q "$bare/$m" 2>/dev/null && umount -l "$bare/$m"; done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok    $*"; }
# The quick start, then the README's zdl examples on what it built.
readme_path=(--only scripts/quickstart.sh --only build/release-linux-x86-64/ --only printf)
quickstart_check=("$root/tests/release/readme_commands.sh" "${readme_path[@]}")

echo "== the quick start on this machine"
git clone -q --no-hardlinks "$root" "$work/clone"
if out=$(JOBS=$jobs bash "${quickstart_check[@]}" --may-omit "== installing: " "$root/README.md" "$work/clone"); then
    ok "scripts/quickstart.sh and the README's zdl examples print what the README shows"
else
    fail "scripts/quickstart.sh or the README's zdl examples and the README differ:"
fi
sed 's/^/      /' <<<"$out"
rm -rf "$work/clone"

finish() {
    [ "$failures" -eq 0 ] || { echo "newcomer: $failures failed"; exit 1; }
    echo "newcomer: ${1:-all passed}"
    exit 0
}
cannot() {
    echo "NOT RUN: the newcomer's path on a bare Debian 12: $*"
    [ "${TAMBERLO_NEWCOMER:-}" = required ] && fail "TAMBERLO_NEWCOMER=required, but $*"
    finish "the quick start here passed; the bare Debian 12 part NOT RUN ($*)"
}

echo "== the newcomer's path on a bare Debian 12"
[ "${TAMBERLO_NEWCOMER:-}" = skip ] && cannot "TAMBERLO_NEWCOMER=skip"
[ "$(id -u)" -eq 0 ] || cannot "it needs root (debootstrap, chroot), and this runs as $(id -un)"
command -v debootstrap >/dev/null || cannot "debootstrap is not installed (Debian package debootstrap)"
mirror=${TAMBERLO_DEBIAN_MIRROR:-$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)}
mirror=${mirror:-http://deb.debian.org/debian}
wget -q -T 20 -t 1 -O /dev/null "$mirror/dists/bookworm/Release" ||
    cannot "Debian's package archive $mirror does not answer (no network?)"

limit=${TAMBERLO_NEWCOMER_TIMEOUT:-900}
start=$SECONDS
left() { echo $((limit - (SECONDS - start) > 1 ? limit - (SECONDS - start) : 1)); }
in_bare() { timeout "$(left)" chroot "$bare" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
as_user() { in_bare setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp "$@"; }

t=$SECONDS
if ! timeout "$(left)" debootstrap --variant=minbase bookworm "$bare" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -20 "$work/debootstrap.log"
    fail "debootstrap --variant=minbase bookworm from $mirror"
    finish
fi
ok "debootstrap --variant=minbase bookworm: $((SECONDS - t)) s, $(chroot "$bare" dpkg-query -W -f='.\n' | wc -l) packages"
mount -t proc proc "$bare/proc"
mount --bind /dev/pts "$bare/dev/pts"

# The source as a newcomer gets it: the commit's files, no git.
mkdir -p "$bare/home/newcomer/Tamberlo" "$bare/home/newcomer/Downloads"
git -C "$root" archive HEAD | tar -x -C "$bare/home/newcomer/Tamberlo"
chmod -R a+rX "$bare/home/newcomer"
src=/home/newcomer/Tamberlo
for tool in cmake ninja g++ cc git; do
    in_bare sh -c "command -v $tool" >/dev/null && fail "the bare root already has $tool"
done

# As another user: the missing packages named, nothing built.
out=$(as_user bash "$src/scripts/quickstart.sh" 2>&1)
status=$?
[ $status -eq 1 ] && grep -qxF "quickstart.sh: missing Debian packages: cmake ninja-build g++" <<<"$out" &&
    [ ! -e "$bare$src/build" ] &&
    ok "quickstart.sh as another user: exit 1, \"$(head -1 <<<"$out")\"" ||
    { fail "quickstart.sh as another user: exit $status"; sed 's/^/      | /' <<<"$out"; }
out=$(as_user bash "$src/scripts/test.sh" native release 2>&1)
status=$?
line=$(grep '^missing Debian packages' <<<"$out")
repeated=$(sed 's/^[^:]*: *//' <<<"$line" | tr ' ' '\n' | sort | uniq -d | tr '\n' ' ')
[ $status -eq 1 ] && [ -n "$line" ] && [ -z "$repeated" ] &&
    ok "test.sh native release as another user: exit 1, each package named once: $line" ||
    { fail "test.sh as another user: exit $status, repeated: $repeated"; sed 's/^/      | /' <<<"$out"; }

# As root: the quick start from nothing, compared with the README in full.
cp "$root/tests/release/readme_commands.sh" "$bare/home/newcomer/"
t=$SECONDS
if out=$(in_bare env JOBS="$jobs" bash /home/newcomer/readme_commands.sh "${readme_path[@]}" \
        "$src/README.md" "$src"); then
    ok "quickstart.sh and the zdl examples as root on the bare root: $((SECONDS - t)) s (installing and building), their output the README's"
else
    fail "quickstart.sh as root on the bare root:"
fi
sed 's/^/      /' <<<"$out"

# The archive a user downloads, and its README's commands.
echo "== the Linux x86-64 archive's README on the bare root"
git clone -q --no-hardlinks "$root" "$work/release"
if (cd "$work/release" && JOBS=$jobs timeout "$(left)" scripts/release.sh linux-x86-64) >"$work/release.log" 2>&1; then
    version=$(sed -n 's/^project(Tamberlo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    name="Tamberlo-$version-linux-x86-64"
    cp "$work/release/dist/$name.tar.gz" "$work/release/dist/SHA256SUMS" "$bare/home/newcomer/Downloads/"
    tar -xzOf "$work/release/dist/$name.tar.gz" "$name/README.md" >"$bare/home/newcomer/$name.README.md"
    # bench's figures are this machine's: compared by their shape.
    if out=$(in_bare bash /home/newcomer/readme_commands.sh --figures "./zdl bench " \
            "/home/newcomer/$name.README.md" /home/newcomer/Downloads); then
        ok "every command of $name/README.md, run on the bare root, prints what it shows"
    else
        fail "$name/README.md on the bare root:"
    fi
    sed 's/^/      /' <<<"$out"
else
    cat "$work/release.log"
    fail "scripts/release.sh linux-x86-64"
fi
echo "      the bare Debian 12 part took $((SECONDS - start)) s"
finish
