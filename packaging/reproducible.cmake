# What makes the .deb and the zip the same bytes for one commit, built in any
# folder, at any time, by any user (included before CPack by deb.cmake and
# zip.cmake). On Linux the compiled files are already: -ffile-prefix-map
# (hardening) keeps the build's folder out of them. A Windows program would
# carry its link time in its PE header; it carries none (nor does the libusb
# DLL, cmake/build_libusb_windows.sh). What is left is the archives' own: every member's time is
# SOURCE_DATE_EPOCH (source_date_epoch.cmake), worked out when cpack runs,
# so from the commit being packed. Modes do not follow the user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_source_date_epoch.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [=[
include("@CMAKE_CURRENT_LIST_DIR@/source_date_epoch.cmake")
vobrel_source_date_epoch("@PROJECT_SOURCE_DIR@" vobrel_epoch)
set(ENV{SOURCE_DATE_EPOCH} "${vobrel_epoch}")
]=] @ONLY)

if(WIN32)
    target_link_options(vobrel-ffc-test PRIVATE -Wl,--no-insert-timestamp)
endif()
