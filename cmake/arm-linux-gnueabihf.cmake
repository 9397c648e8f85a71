# Cross-builds for 32-bit ARM Linux (Debian's armhf: ARMv7, hard float) with
# Debian's cross toolchain and the armhf libraries of a multiarch machine
# (`dpkg --add-architecture armhf`). Tests run under qemu-arm-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VOBREL_CROSS_HOST arm-linux-gnueabihf)
set(VOBREL_CROSS_ARCH armhf)
set(VOBREL_CROSS_QEMU qemu-arm-static)

include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
