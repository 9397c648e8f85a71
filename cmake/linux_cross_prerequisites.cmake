# Every program and file that an ARM Linux build, its suite and its packages
# need, looked for before the first step (it is read from the toolchain file,
# at project(), before CMake looks at the compilers), so that one message
# names everything that is missing and one apt-get line installs it all.
#
# Needs VOBREL_CROSS_HOST (the GNU triplet), VOBREL_CROSS_ARCH (Debian's name)
# and VOBREL_CROSS_QEMU; sets VOBREL_CROSS_QEMU_PATH with VOBREL_TESTS.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/prerequisites.cmake)
if(vobrel_in_try_compile)
    return()
endif()
set(vobrel_arch_lib /usr/lib/${VOBREL_CROSS_HOST})

# vobrel_need_file(PATH PACKAGE): a file of the architecture's own packages.
# (Looked for by path: find_file would cache a miss.)
function(vobrel_need_file path package)
    if(EXISTS ${path})
        set(found 1)
    else()
        set(found "")
    endif()
    vobrel_need(found ${path} ${package})
    set(vobrel_missing "${vobrel_missing}" PARENT_SCOPE)
    set(vobrel_missing_packages "${vobrel_missing_packages}" PARENT_SCOPE)
endfunction()

# The compilers, Debian's pkg-config wrapper for the architecture, and the
# libraries the program links, for that architecture (multiarch).
find_program(VOBREL_CROSS_CXX ${VOBREL_CROSS_HOST}-g++)
vobrel_need(VOBREL_CROSS_CXX "${VOBREL_CROSS_HOST}-g++" g++-${VOBREL_CROSS_HOST})
find_program(VOBREL_CROSS_CC ${VOBREL_CROSS_HOST}-gcc)
vobrel_need(VOBREL_CROSS_CC "${VOBREL_CROSS_HOST}-gcc" gcc-${VOBREL_CROSS_HOST})
find_program(VOBREL_CROSS_PKG_CONFIG ${VOBREL_CROSS_HOST}-pkg-config)
vobrel_need(VOBREL_CROSS_PKG_CONFIG "${VOBREL_CROSS_HOST}-pkg-config" pkgconf:${VOBREL_CROSS_ARCH})
vobrel_need_file(${vobrel_arch_lib}/pkgconfig/libusb-1.0.pc libusb-1.0-0-dev:${VOBREL_CROSS_ARCH})
# The C++ runtime as the target installs it, for the emulator and for the
# package's dependencies (the cross toolchain's own copy is neither).
vobrel_need_file(${vobrel_arch_lib}/libstdc++.so.6 libstdc++6:${VOBREL_CROSS_ARCH})
if(CMAKE_GENERATOR MATCHES "Ninja")
    find_program(VOBREL_NINJA NAMES ninja-build ninja)
    vobrel_need(VOBREL_NINJA "ninja (the generator ${CMAKE_GENERATOR})" ninja-build)
endif()

# The package: its dependencies are worked out by dpkg-shlibdeps.
find_program(VOBREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
vobrel_need(VOBREL_DPKG_SHLIBDEPS "dpkg-shlibdeps, for the package's dependencies" dpkg-dev)
find_program(VOBREL_FILE file)
vobrel_need(VOBREL_FILE "file, for the package's dependencies" file)

# The suite: GoogleTest and the stand-in cameras' usbredir parser for the
# architecture, and the user-mode emulator that runs it.
if(VOBREL_TESTS OR VOBREL_STAND_INS)
    vobrel_need_file(${vobrel_arch_lib}/pkgconfig/libusbredirparser-0.5.pc
        libusbredirparser-dev:${VOBREL_CROSS_ARCH})
endif()
if(VOBREL_TESTS)
    vobrel_need_file(${vobrel_arch_lib}/cmake/GTest/GTestConfig.cmake
        libgtest-dev:${VOBREL_CROSS_ARCH})
    find_program(VOBREL_CROSS_QEMU_PATH ${VOBREL_CROSS_QEMU})
    vobrel_need(VOBREL_CROSS_QEMU_PATH "${VOBREL_CROSS_QEMU}" qemu-user-static)
endif()

# The guest scenarios (arm64): QEMU's arm64 machine, cpio for the image; the
# kernel and the guest's busybox come from apt-get download.
if(VOBREL_TESTS AND VOBREL_E2E)
    find_program(VOBREL_E2E_QEMU_SYSTEM qemu-system-aarch64)
    vobrel_need(VOBREL_E2E_QEMU_SYSTEM "qemu-system-aarch64, for the guest scenarios" qemu-system-arm)
    find_program(VOBREL_E2E_CPIO cpio)
    vobrel_need(VOBREL_E2E_CPIO "cpio, for the guest's image" cpio)
endif()

vobrel_need_report("The ${VOBREL_CROSS_ARCH} build" ${VOBREL_CROSS_HOST}-g++ ${VOBREL_CROSS_HOST}-gcc
    "Install it all with (the architecture added first):\n  dpkg --add-architecture ${VOBREL_CROSS_ARCH} && apt-get update")
