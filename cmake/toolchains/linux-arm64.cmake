# 64-bit Arm Linux with Debian's aarch64 cross compiler; the programs run
# under qemu-aarch64 with the cross C library and C++ runtime.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAMBERLO_CROSS_TRIPLE aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/DebianLinux.cmake")

set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-aarch64;-L;/usr/aarch64-linux-gnu")
