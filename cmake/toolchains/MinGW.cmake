# Shared part of the MinGW-w64 toolchains: the caller sets
# TAMBERLO_MINGW_TRIPLE, TAMBERLO_WINE_ARCH and TAMBERLO_ARCH_FLAGS.
set(CMAKE_C_COMPILER "${TAMBERLO_MINGW_TRIPLE}-gcc-posix")
set(CMAKE_CXX_COMPILER "${TAMBERLO_MINGW_TRIPLE}-g++-posix")
set(CMAKE_RC_COMPILER "${TAMBERLO_MINGW_TRIPLE}-windres")
set(CMAKE_FIND_ROOT_PATH "/usr/${TAMBERLO_MINGW_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "${TAMBERLO_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TAMBERLO_ARCH_FLAGS}")
# DLLs run on a plain Windows: the compiler's runtime is linked in, so the
# test fixtures import only KERNEL32.dll and msvcrt.dll. The plug-in itself
# links no runtime at all (CMakeLists.txt) and imports nothing.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# Test programs link everything statically (winpthread for std::thread
# included) and need no DLL beside them but the plug-in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs of this build run under Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix;${TAMBERLO_WINE_ARCH}")
