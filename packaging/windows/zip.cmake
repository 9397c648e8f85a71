# The Windows program as a zip: the executable, libusb-1.0.dll beside it (a
# DLL, so that a user may replace it: libusb is LGPL-2.1), libusb's licence,
# a README for a Windows user and run-test.cmd, which a user double-clicks, in
# one folder. The executable carries a version resource.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

# The DLL beside the executable in the build tree too, so that it runs there.
add_custom_command(TARGET vobrel-ffc-test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VOBREL_LIBUSB_DLL}
        $<TARGET_FILE_DIR:vobrel-ffc-test>
    VERBATIM)

# Plain text with Windows line ends, for Notepad and `type`, and for cmd,
# which reads a script with other line ends wrongly.
configure_file(packaging/windows/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
configure_file(packaging/windows/run-test.cmd ${CMAKE_CURRENT_BINARY_DIR}/run-test.cmd @ONLY
    NEWLINE_STYLE CRLF)

install(TARGETS vobrel-ffc-test RUNTIME DESTINATION .)
install(FILES ${VOBREL_LIBUSB_DLL} DESTINATION .)
install(FILES ${VOBREL_LIBUSB_LICENCE} DESTINATION . RENAME libusb-COPYING.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/run-test.cmd
    DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vobrel-ffc-test)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vobrel-ffc-test-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)
# Before cpack moves the zip into place, strip-nondeterminism takes the
# builder's user and group ids out of it (zip_normalize.cmake); then cpack
# writes its SHA-256 beside it, ZIP.sha256 as sha256sum writes it, to publish
# with the zip: README.txt tells the user to compare it before unblocking.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/zip_normalize.cmake)
file(CONFIGURE OUTPUT ${CPACK_POST_BUILD_SCRIPTS} CONTENT [=[
set(VOBREL_STRIP_NONDETERMINISM "@VOBREL_STRIP_NONDETERMINISM@")
include("@CMAKE_CURRENT_LIST_DIR@/zip_normalize.cmake")
]=] @ONLY)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(${CMAKE_CURRENT_LIST_DIR}/../reproducible.cmake)
include(CPack)
