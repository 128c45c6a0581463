# 32-bit Windows on x86 with Debian's MinGW-w64 i686 compilers, the build
# the host loads. The -posix compilers give the tests std::thread; the DLL
# itself needs no threading runtime (see MinGW.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAMBERLO_MINGW_TRIPLE i686-w64-mingw32)
set(TAMBERLO_WINE_ARCH win32)
# The routines compute on the x87 unit under the host's control word.
set(TAMBERLO_ARCH_FLAGS "-mfpmath=387")
include("${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake")
