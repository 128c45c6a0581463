# 32-bit Linux on x86 with Debian's i686 cross compiler (g++-multilib and
# the arm64 cross compiler cannot be installed together). The programs run
# on this machine directly with the i386 C library (libc6:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAMBERLO_CROSS_TRIPLE i686-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/DebianLinux.cmake")

# 32-bit Linux threads start with x87 precision at 64 bits: the routines
# compute in SSE2 instead.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# This machine has the i386 C library, and with it libgcc_s, but not the
# cross compiler's C++ runtime: link that into the test programs. (libgcc
# stays shared: its static unwinder would ask the release zdl for glibc 2.35,
# see Packaging.cmake.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++")
