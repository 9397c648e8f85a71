# Cross-builds for 64-bit ARM Linux (Debian's arm64) with Debian's cross
# toolchain and the arm64 libraries of a multiarch machine
# (`dpkg --add-architecture arm64`). Tests run under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VOBREL_CROSS_HOST aarch64-linux-gnu)
set(VOBREL_CROSS_ARCH arm64)
set(VOBREL_CROSS_QEMU qemu-aarch64-static)

include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
