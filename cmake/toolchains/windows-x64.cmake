# 64-bit Windows with Debian's MinGW-w64 x86-64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TAMBERLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(TAMBERLO_WINE_ARCH win64)
set(TAMBERLO_ARCH_FLAGS "")
include("${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake")
