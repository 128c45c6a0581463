#!/usr/bin/env bash
# Checks an ELF plug-in image and the objects it was linked from:
#   check_elf.sh NM READELF OBJDUMP PLUGIN DESCRIPTION OBJECT...
# - the one dynamic export is GetZDLFunctions;
# - it imports nothing but the C library's sqrt, atan2 and fabs (plus the
#   weak hooks of the toolchain's start files), so no allocator, threads,
#   I/O or C++ runtime;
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
        U:sqrt | U:atan2 | U:fabs) ;;
        w:__cxa_finalize | w:__gmon_start__ | w:_ITM_deregisterTMCloneTable | w:_ITM_registerTMCloneTable) ;;
        *) fail "imports $kind $symbol" ;;
    esac
done < <("$nm" -D --undefined-only "$plugin" | awk '{print $(NF-1), $NF}')

while read -r library; do
    case "$library" in
        libm.so.6 | libc.so.6) ;;
        *) fail "needs $library" ;;
    esac
done < <("$readelf" -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

"$readelf" -d "$plugin" | grep -q "(SONAME).*\[$(basename "$plugin")\]" ||
    fail "soname is not $(basename "$plugin")"
"$readelf" -p .comment "$plugin" | grep -qF "$description" ||
    fail "no \"$description\" in .comment"

for object in "$@"; do
    if "$objdump" -h "$object" | grep -qE '\.(init_array|ctors)'; then
        fail "$(basename "$object") has a static constructor"
    fi
done

[ $status -eq 0 ] && echo "image checks passed: exports GetZDLFunctions, imports $("$nm" -D --undefined-only "$plugin" | grep ' U ' | awk '{print $2}' | tr '\n' ' ')"
exit $status
