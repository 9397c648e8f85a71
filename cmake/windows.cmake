# The Windows build on Debian: libusb for Windows built from Debian's source
# package and cached in the user's cache (libusb_windows_cache.cmake), and for the test suite Wine to run it
# and GoogleTest built from the sources that libgtest-dev ships. The programs
# and files for all of it were looked for first (windows_prerequisites.cmake).
if(NOT VOBREL_MINGW_HOST)
    set(VOBREL_MINGW_HOST x86_64-w64-mingw32)
endif()
if(NOT VOBREL_MINGW_CC)
    set(VOBREL_MINGW_CC ${VOBREL_MINGW_HOST}-gcc-posix)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/libusb_windows_cache.cmake)
execute_process(
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/build_libusb_windows.sh ${VOBREL_LIBUSB_WINDOWS}
        ${VOBREL_MINGW_HOST} ${VOBREL_MINGW_CC} "${VOBREL_LIBUSB_WINDOWS_RELEASE}"
    RESULT_VARIABLE vobrel_libusb_rc)
if(NOT vobrel_libusb_rc EQUAL 0)
    message(FATAL_ERROR "libusb for Windows could not be fetched or built: see the failed step "
        "named above (the source fetch needs network access to the machine's apt sources)")
endif()

# pkg-config finds this libusb and no other (not the Linux one).
set(vobrel_libusb_prefix ${VOBREL_LIBUSB_WINDOWS}/prefix)
set(ENV{PKG_CONFIG_LIBDIR} ${vobrel_libusb_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH ${vobrel_libusb_prefix})
set(VOBREL_LIBUSB_DLL ${vobrel_libusb_prefix}/bin/libusb-1.0.dll)
set(VOBREL_LIBUSB_LICENCE ${vobrel_libusb_prefix}/COPYING)

if(VOBREL_TESTS)
    # A Wine prefix of the build tree's own, made ready now so that the first
    # test does not pay for it.
    # build-windows/wine-run PROGRAM runs it there by hand as the tests do.
    set(VOBREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    file(CONFIGURE OUTPUT ${CMAKE_CROSSCOMPILING_EMULATOR} CONTENT [=[#!/bin/sh
exec sh "@CMAKE_CURRENT_LIST_DIR@/wine_run.sh" "@VOBREL_WINE64@" "@VOBREL_WINESERVER@" "@VOBREL_WINEPREFIX@" "$@"
]=] @ONLY)
    file(CHMOD ${CMAKE_CROSSCOMPILING_EMULATOR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --ready RESULT_VARIABLE vobrel_wine_rc)
    if(NOT vobrel_wine_rc EQUAL 0)
        message(FATAL_ERROR "Wine could not set up its prefix in ${VOBREL_WINEPREFIX}")
    endif()
    # When ctest has run the suite, passed or not, the prefix's Wine ends
    # (server, service processes, its folder in /tmp) rather than 30 s later.
    file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
        "set(CTEST_CUSTOM_POST_TEST \"${CMAKE_CROSSCOMPILING_EMULATOR} --end\")\n")

    if(NOT TARGET GTest::gtest_main)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(${VOBREL_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
        endif()
    endif()
endif()
