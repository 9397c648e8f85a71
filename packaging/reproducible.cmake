# What makes the .deb and the zip the same bytes for one commit, built in any
# folder, at any time, by any user (included before CPack by deb.cmake and
# zip.cmake). The compiled files are so already: -ffile-prefix-map
# (hardening) keeps the build's folder out of them, and the time in a Windows
# program's PE header is written by cpack's strip from SOURCE_DATE_EPOCH
# (the libusb DLL's: cmake/build_libusb_windows.sh). Left are the archives'
# own: every member's time is SOURCE_DATE_EPOCH (source_date_epoch.cmake),
# worked out when cpack runs, from the changelog being packed. The files'
# modes are install()'s, but CPack makes the folders of a .deb, and its
# three members, with the builder's umask: the same .deb takes the usual
# umask 022 (under 077 the folders come out 0700, which lintian refuses).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_source_date_epoch.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [=[
include("@CMAKE_CURRENT_LIST_DIR@/source_date_epoch.cmake")
vobrel_source_date_epoch("@PROJECT_SOURCE_DIR@" vobrel_epoch)
set(ENV{SOURCE_DATE_EPOCH} "${vobrel_epoch}")
]=] @ONLY)
