# What a release holds, for `cmake --install` and CPack alike: one folder
#
#   Tamberlo.dll or Tamberlo.so, zdl or zdl.exe, include/zdl.h,
#   examples/host.c, examples/plugin.c, examples/plain.c, README.md (the user's, from
#   packaging/), LICENSE
#
# and its archive, Tamberlo-<version>-<platform>.zip (Windows) or .tar.gz,
# whose entries all lie in the folder Tamberlo-<version>-<platform>/.

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(tamberlo_platform windows-x86)
    else()
        set(tamberlo_platform windows-x64)
    endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(tamberlo_platform linux-x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(tamberlo_platform linux-x86)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(tamberlo_platform linux-arm64)
else()
    set(tamberlo_platform "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(TAMBERLO_PLATFORM "${tamberlo_platform}" CACHE STRING "Platform part of the release archive's name")

# A release's zdl runs on any Linux with glibc 2.34 or later (Ubuntu 22.04,
# RHEL 9, Debian 12): the C++ runtime is linked in, and it needs besides the
# C library only libgcc_s.so.1, which every glibc system has. The release
# test reads the oldest glibc each platform's zdl needs from its symbol
# versions and fails above 2.34. Two parts of the static toolchain would
# raise it:
# - libstdc++'s random device (random.o) calls glibc 2.36's arc4random. zdl
#   uses none, but any std::__throw_* reaches the old string's
#   instantiations (cow-string-inst.o), which pull random.o in; with
#   --gc-sections the linker leaves out the sections nothing reaches, and
#   with them the reference (a std::random_device in zdl brings it back, and
#   the release test fails).
# - libgcc's static unwinder (unwind-dw2-fde-dip.o) calls glibc 2.35's
#   _dl_find_object; the shared libgcc_s, the system's own, does without it.
# The Windows zdl.exe is linked statically anyway (tools/zdl/CMakeLists.txt).
option(TAMBERLO_STATIC_RUNTIME "Link zdl with the C++ runtime statically (release builds)" OFF)
if(TAMBERLO_STATIC_RUNTIME AND NOT WIN32)
    target_link_options(zdl PRIVATE -static-libstdc++ -shared-libgcc LINKER:--gc-sections)
endif()

# A module library is a LIBRARY on every platform, the DLL included.
install(TARGETS Tamberlo LIBRARY DESTINATION . COMPONENT release)
install(TARGETS zdl RUNTIME DESTINATION . COMPONENT release)
install(FILES include/zdl.h DESTINATION include COMPONENT release)
install(FILES examples/host.c DESTINATION examples COMPONENT release)
# The plug-in author's template.
install(FILES examples/plugin.c DESTINATION examples COMPONENT release)
# The plain plug-in, the yardstick of zdl bench.
install(FILES examples/plain.c DESTINATION examples COMPONENT release)
install(FILES LICENSE DESTINATION . COMPONENT release)

# The archive's README is written for its user (packaging/README.md.in): the
# platform's file names, commands and needs. The release test runs every
# command it shows from the unpacked folder and compares the output.
set(TAMBERLO_ARCHIVE_FOLDER "${PROJECT_NAME}-${PROJECT_VERSION}-${TAMBERLO_PLATFORM}")
set(TAMBERLO_FOLDER "${TAMBERLO_ARCHIVE_FOLDER}")
# The oldest glibc each Linux zdl needs, from the symbol versions it
# imports (the release test reads them and compares): 2.34, where
# __libc_start_main and the threads moved into libc.
set(TAMBERLO_GLIBC 2.34)
if(WIN32)
    set(TAMBERLO_PLUGIN Tamberlo.dll)
    set(TAMBERLO_ZDL zdl.exe)
    set(TAMBERLO_ARCHIVE "${TAMBERLO_ARCHIVE_FOLDER}.zip")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(TAMBERLO_PLATFORM_TITLE "32-bit Windows on x86")
        set(TAMBERLO_MINGW_TARGET "32-bit Windows (i686)")
        set(TAMBERLO_MSYS2_SHELL MINGW32)
        set(TAMBERLO_MSYS2_PACKAGE mingw-w64-i686-gcc)
        set(TAMBERLO_MINGW_TRIPLE i686-w64-mingw32)
        set(TAMBERLO_DEBIAN_MINGW gcc-mingw-w64-i686)
        set(TAMBERLO_DLL_ENTRY _DllMain@12)  # a DLL's entry point as the 32-bit linker names it
    else()
        set(TAMBERLO_PLATFORM_TITLE "64-bit Windows")
        set(TAMBERLO_MINGW_TARGET "64-bit Windows (x86-64)")
        set(TAMBERLO_MSYS2_SHELL MINGW64)
        set(TAMBERLO_MSYS2_PACKAGE mingw-w64-x86_64-gcc)
        set(TAMBERLO_MINGW_TRIPLE x86_64-w64-mingw32)
        set(TAMBERLO_DEBIAN_MINGW gcc-mingw-w64-x86-64)
        set(TAMBERLO_DLL_ENTRY DllMain)
    endif()
    # The release test compares this list with the imports objdump shows.
    set(TAMBERLO_README_NEEDS "`Tamberlo.dll` imports no DLL at all. `zdl.exe` imports only `KERNEL32.dll`,\n`msvcrt.dll` and `SHELL32.dll`, which every Windows has.")
    set(TAMBERLO_README_WINE " Under Wine a read of a page without access through the system\n(as zdl reads the table) returns zeros instead of failing, so such a text\nshows as empty there; Windows itself refuses the read.")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(TAMBERLO_README_SETTINGS [=[Every result follows the calling thread's rounding mode and its x87
precision control. The values shown here and by `zdl.exe` are those at
53-bit precision in round-to-nearest, a 32-bit Windows thread's default
settings, which a Visual C++ program starts with and `zdl.exe` sets itself.
A program built with MinGW starts at 64-bit precision instead, where some
results differ in the last bit (`KEX_PolarR` of (72, 75) gives
103.96634070698073, at 53 bits 103.96634070698074). It gets the host's
settings by calling `_controlfp(_PC_53 | _RC_NEAR | _MCW_EM, _MCW_PC |
_MCW_RC | _MCW_EM)` (from `<float.h>`) before its first call, as
`examples/host.c` does, or by being linked with MinGW's `CRT_fp8.o` (`gcc
... $(gcc -print-file-name=CRT_fp8.o)`).]=])
    else()
        set(TAMBERLO_README_SETTINGS [=[Every result follows the calling thread's rounding mode (the plug-in
computes in SSE2, so the x87's precision plays no part here). The values
shown here and by `zdl.exe` are those in round-to-nearest, every thread's
default: double precision, 53 bits.]=])
    endif()
    set(tamberlo_use use-windows.md.in)
else()
    set(TAMBERLO_PLUGIN Tamberlo.so)
    set(TAMBERLO_ZDL zdl)
    set(TAMBERLO_ARCHIVE "${TAMBERLO_ARCHIVE_FOLDER}.tar.gz")
    set(TAMBERLO_README_CC "")
    if(TAMBERLO_PLATFORM STREQUAL "linux-x86")
        set(TAMBERLO_PLATFORM_TITLE "32-bit Linux on x86")
        set(TAMBERLO_README_CC "The program must be a 32-bit one, like the plug-in: on a 64-bit x86\nsystem use Debian's `i686-linux-gnu-gcc` (package `gcc-i686-linux-gnu`)\nin place of `cc`, with the 32-bit C library installed (`libc6:i386`).")
    elseif(TAMBERLO_PLATFORM STREQUAL "linux-arm64")
        set(TAMBERLO_PLATFORM_TITLE "64-bit Arm Linux (aarch64)")
    else()
        set(TAMBERLO_PLATFORM_TITLE "Linux on x86-64")
    endif()
    set(TAMBERLO_README_NEEDS "`Tamberlo.so` needs no other library, not even the C library. `zdl` has\nthe C++ runtime linked in and needs only glibc and GCC's `libgcc_s.so.1`,\nwhich every glibc system has: glibc ${TAMBERLO_GLIBC} or later, as on Ubuntu 22.04,\nRHEL 9 (and its rebuilds), Debian 12, Fedora 35 and their successors.")
    set(TAMBERLO_README_WINE "")
    set(TAMBERLO_README_SETTINGS [=[Every result follows the calling thread's rounding mode. The values shown
here and by `zdl` are those in round-to-nearest, every thread's default:
double precision, 53 bits.]=])
    set(tamberlo_use use-linux.md.in)
endif()
# zdl compare and bench, and the plain plug-in they are shown with
# (packaging/compare-bench.md.in).
set(TAMBERLO_BENCH_SETTINGS "round to nearest, set once before the timing")
set(TAMBERLO_BENCH_MACHINE "the Linux x86-64 build on an AMD EPYC server")
set(tamberlo_bench_rows bench-linux-x86-64.txt)
set(TAMBERLO_COMPARE_PRECISIONS "")
if(WIN32)
    set(TAMBERLO_PLAIN plain.dll)
    set(TAMBERLO_PLAIN_BUILD "gcc -std=c99 -O2 -shared -I include examples/plain.c -o plain.dll")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(TAMBERLO_BENCH_SETTINGS "round to nearest, x87 precision 53 bits, set once before the timing")
        set(TAMBERLO_BENCH_MACHINE "this DLL under Wine on an AMD EPYC server")
        set(tamberlo_bench_rows bench-windows-x86.txt)
        set(TAMBERLO_COMPARE_PRECISIONS " and x87 precision (24, 53, 64 bits)")
    endif()
else()
    set(TAMBERLO_PLAIN plain.so)
    set(TAMBERLO_PLAIN_BUILD "cc -std=c99 -O2 -shared -fPIC -I include examples/plain.c -o plain.so -lm")
endif()
# The rows of one bench run on this machine (packaging/bench-*.txt).
file(READ "${PROJECT_SOURCE_DIR}/packaging/${tamberlo_bench_rows}" TAMBERLO_BENCH_ROWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/${tamberlo_bench_rows}")
string(REGEX REPLACE "\n+$" "" TAMBERLO_BENCH_ROWS "${TAMBERLO_BENCH_ROWS}")
file(READ "${PROJECT_SOURCE_DIR}/packaging/compare-bench.md.in" tamberlo_compare_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/compare-bench.md.in")
string(CONFIGURE "${tamberlo_compare_text}" TAMBERLO_README_COMPARE @ONLY)
string(STRIP "${TAMBERLO_README_COMPARE}" TAMBERLO_README_COMPARE)

set(TAMBERLO_VERSION "${PROJECT_VERSION}")
file(READ "${PROJECT_SOURCE_DIR}/packaging/${tamberlo_use}" tamberlo_use_text)
string(CONFIGURE "${tamberlo_use_text}" TAMBERLO_README_USE @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/README.md.in" "${PROJECT_BINARY_DIR}/README.md" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/README.md" DESTINATION . COMPONENT release)

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${TAMBERLO_PLATFORM}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
