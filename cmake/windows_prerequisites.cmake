# Every program and file that the Windows build and its suite need, looked for
# before the first step (it is read from the toolchain file, at project(), before
# CMake looks at the compilers), so that one message names everything that is
# missing and one apt-get line installs it all.
#
# Sets VOBREL_MINGW_CXX, VOBREL_MINGW_CC, VOBREL_MINGW_WINDRES and, with
# VOBREL_TESTS, VOBREL_WINE64 and VOBREL_WINESERVER.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/prerequisites.cmake)
if(vobrel_in_try_compile)
    return()
endif()

# The compilers and resource compiler.
find_program(VOBREL_MINGW_CXX ${VOBREL_MINGW_HOST}-g++-posix)
vobrel_need(VOBREL_MINGW_CXX "${VOBREL_MINGW_HOST}-g++-posix" g++-mingw-w64-x86-64-posix)
find_program(VOBREL_MINGW_CC ${VOBREL_MINGW_HOST}-gcc-posix)
vobrel_need(VOBREL_MINGW_CC "${VOBREL_MINGW_HOST}-gcc-posix" gcc-mingw-w64-x86-64-posix)
find_program(VOBREL_MINGW_WINDRES ${VOBREL_MINGW_HOST}-windres)
vobrel_need(VOBREL_MINGW_WINDRES "${VOBREL_MINGW_HOST}-windres" binutils-mingw-w64-x86-64)

find_program(VOBREL_PKG_CONFIG NAMES pkg-config pkgconf)
vobrel_need(VOBREL_PKG_CONFIG "pkg-config" pkg-config)
if(CMAKE_GENERATOR MATCHES "Ninja")
    find_program(VOBREL_NINJA NAMES ninja-build ninja)
    vobrel_need(VOBREL_NINJA "ninja (the generator ${CMAKE_GENERATOR})" ninja-build)
endif()

# libusb for Windows, built from Debian's source package (build_libusb_windows.sh),
# unless it is in the user's cache already (libusb_windows_cache.cmake).
find_program(VOBREL_MAKE NAMES gmake make)
vobrel_need(VOBREL_MAKE "make" make)
include(${CMAKE_CURRENT_LIST_DIR}/libusb_windows_cache.cmake)
if(NOT EXISTS ${VOBREL_LIBUSB_WINDOWS}/prefix/debian-version)
    find_program(VOBREL_APT_GET apt-get)
    vobrel_need(VOBREL_APT_GET "apt-get, to fetch libusb's source package" apt)
    find_program(VOBREL_DPKG_SOURCE dpkg-source)
    vobrel_need(VOBREL_DPKG_SOURCE "dpkg-source, to unpack libusb's source package" dpkg-dev)
endif()

# The zip made the same for every user who builds it (packaging/windows/zip.cmake).
find_program(VOBREL_STRIP_NONDETERMINISM strip-nondeterminism)
vobrel_need(VOBREL_STRIP_NONDETERMINISM "strip-nondeterminism" strip-nondeterminism)

# The suite: Wine to run it, GoogleTest's sources to build it for Windows,
# unzip for the zip's own check.
if(VOBREL_TESTS)
    # Debian (12 and 13) has no wine64 command: the 64-bit loader is /usr/lib/wine/wine64.
    find_program(VOBREL_WINE64 wine64 PATHS /usr/lib/wine /usr/lib/wine64)
    find_program(VOBREL_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib/wine64)
    if(NOT VOBREL_WINE64 OR NOT VOBREL_WINESERVER)
        set(vobrel_wine_found "")
    else()
        set(vobrel_wine_found 1)
    endif()
    vobrel_need(vobrel_wine_found "Wine: /usr/lib/wine/wine64 and wineserver64" wine64 wine)
    find_path(VOBREL_GTEST_SOURCES CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH
        NO_CMAKE_FIND_ROOT_PATH)
    vobrel_need(VOBREL_GTEST_SOURCES "GoogleTest's sources in /usr/src/googletest" libgtest-dev)
    find_program(VOBREL_UNZIP unzip)
    vobrel_need(VOBREL_UNZIP "unzip" unzip)
endif()

vobrel_need_report("The Windows build" ${VOBREL_MINGW_HOST}-g++-posix ${VOBREL_MINGW_HOST}-gcc-posix
    "Install it all with:")
