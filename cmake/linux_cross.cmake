# The shared half of the ARM Linux toolchain files: they name the GNU triplet
# (VOBREL_CROSS_HOST), Debian's architecture (VOBREL_CROSS_ARCH) and the
# user-mode emulator (VOBREL_CROSS_QEMU).

# Before anything else: every package that the build and its suite need.
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross_prerequisites.cmake)

set(CMAKE_C_COMPILER ${VOBREL_CROSS_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${VOBREL_CROSS_HOST}-g++)

# GCC's note that armhf passes some arguments differently since GCC 7.1 is
# for code linked with objects of an older compiler; none is.
if(VOBREL_CROSS_ARCH STREQUAL "armhf")
    set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
    set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
endif()

# Debian's own wrapper (package pkgconf:<arch>) reads the architecture's
# personality: the .pc files of /usr/lib/<triplet>/pkgconfig and no others.
set(PKG_CONFIG_EXECUTABLE ${VOBREL_CROSS_HOST}-pkg-config CACHE FILEPATH
    "pkg-config for ${VOBREL_CROSS_ARCH}")

# Multiarch: the headers and libraries of every architecture live under /usr,
# the libraries in /usr/lib/<triplet>, which CMake searches first once it
# knows the compiler's library architecture. Programs are this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The tests and the programs run under the user-mode emulator, which finds the
# architecture's loader and libraries in / as multiarch installs them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOBREL_CROSS_QEMU_PATH})

# The Debian package is for the target's architecture, whatever dpkg says here.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VOBREL_CROSS_ARCH})
