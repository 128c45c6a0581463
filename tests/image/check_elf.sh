#!/usr/bin/env bash
# Checks an ELF plug-in image and the objects it was linked from:
#   check_elf.sh NM READELF OBJDUMP PLUGIN DESCRIPTION OBJECT...
# - the one dynamic export is GetZDLFunctions;
# - it needs no shared library (no NEEDED entry) and leaves no symbol
#   undefined but the weak hooks of a toolchain's start files, so no C
#   library, math library, allocator, threads, I/O or C++ runtime;
# - nothing runs at load or unload: no INIT, FINI or init/fini arrays;
# - the module name is the soname and the description is in .comment;
# - the library's own objects have no static constructors.
set -u
nm=$1 readelf=$2 objdump=$3 plugin=$4 description=$5
shift 5
status=0
fail() { echo "FAIL: $*"; status=1; }

exports=$("$nm" -D --defined-only "$plugin" | awk '{print $3}' | sort -u)
[ "$exports" = "GetZDLFunctions" ] || fail "exports are: $(echo $exports)"

while read -r kind symbol; do
    symbol=${symbol%%@*}
    case "$kind:$symbol" in
        w:__cxa_finalize | w:__gmon_start__ | w:_ITM_deregisterTMCloneTable | w:_ITM_registerTMCloneTable) ;;
        *) fail "imports $kind $symbol" ;;
    esac
done < <("$nm" -D --undefined-only "$plugin" | awk '{print $(NF-1), $NF}')

dynamic=$("$readelf" -d "$plugin")
while read -r library; do
    fail "needs $library"
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
while read -r tag; do
    fail "runs code at load or unload: $tag"
done < <(grep -oE '\((PREINIT_ARRAY|INIT|INIT_ARRAY|FINI|FINI_ARRAY)\)' <<<"$dynamic")

grep -q "(SONAME).*\[$(basename "$plugin")\]" <<<"$dynamic" ||
    fail "soname is not $(basename "$plugin")"
"$readelf" -p .comment "$plugin" | grep -qF "$description" ||
    fail "no \"$description\" in .comment"

for object in "$@"; do
    if "$objdump" -h "$object" | grep -qE '\.(init_array|ctors|fini_array|dtors)'; then
        fail "$(basename "$object") has a static constructor or destructor"
    fi
done

[ $status -eq 0 ] && echo "image checks passed: exports GetZDLFunctions, needs no library, imports nothing"
exit $status
