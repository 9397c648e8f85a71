# Where libusb for Windows is cached (build_libusb_windows.sh fills it): in
# the user's cache beside the guest's kernel, one build for every build tree.
# The folder is named by a hash of what that build depends on: the script, the
# libusb version it builds (the Linux build's libusb-1.0-0-dev, or "newest"
# without it), the host and the compiler's version, so that a change to any
# of them builds libusb afresh, in a folder of its own.
# VOBREL_LIBUSB_WINDOWS_RELEASE (a Debian codename; from the environment
# variable of that name at the first configure) takes the newest libusb
# source package of that release instead, e.g. where this release's is not on
# the mirror.
# Needs VOBREL_MINGW_HOST and VOBREL_MINGW_CC; sets VOBREL_LIBUSB_WINDOWS.
include(${CMAKE_CURRENT_LIST_DIR}/cache_home.cmake)

set(vobrel_libusb_script ${CMAKE_CURRENT_LIST_DIR}/build_libusb_windows.sh)
file(SHA256 ${vobrel_libusb_script} vobrel_libusb_script_hash)
# The same question as the script's (for the machine's own architecture).
if(NOT DEFINED VOBREL_LIBUSB_WINDOWS_RELEASE)
    set(VOBREL_LIBUSB_WINDOWS_RELEASE "$ENV{VOBREL_LIBUSB_WINDOWS_RELEASE}" CACHE STRING
        "Debian release whose libusb source package the Windows build uses (empty: this machine's)")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE vobrel_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-query -W -f "\${source:Version}" "libusb-1.0-0-dev:${vobrel_arch}"
    OUTPUT_VARIABLE vobrel_libusb_version RESULT_VARIABLE vobrel_rc ERROR_QUIET)
if(NOT vobrel_rc EQUAL 0 OR vobrel_libusb_version STREQUAL "")
    set(vobrel_libusb_version newest)
endif()
if(NOT VOBREL_LIBUSB_WINDOWS_RELEASE STREQUAL "")
    set(vobrel_libusb_version "newest in ${VOBREL_LIBUSB_WINDOWS_RELEASE}")
endif()
execute_process(COMMAND ${VOBREL_MINGW_CC} -dumpversion OUTPUT_VARIABLE vobrel_cc_version
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(SHA256 vobrel_libusb_key
    "${vobrel_libusb_script_hash} ${vobrel_libusb_version} ${VOBREL_MINGW_HOST} ${vobrel_cc_version}")
string(SUBSTRING ${vobrel_libusb_key} 0 16 vobrel_libusb_key)
set(VOBREL_LIBUSB_WINDOWS ${VOBREL_CACHE_HOME}/libusb-windows/${vobrel_libusb_key})
