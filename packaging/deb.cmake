# `cpack` builds a Debian package of what packaging/install.cmake installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vobrel-ffc-test)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The upstream version with the Debian release's suffix (deb_version.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VOBREL_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FFC cadence test for the VOBREL USB camera")
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that brings up a VOBREL camera attached to the USB, streams\n\
1400 good type-0 frames while it sends FFC commands on a fixed cadence, and\n\
reports PASS. It includes a udev rule that gives the user logged in at the\n\
machine access to the camera, so the test runs without root.")

set(VOBREL_DEB_MAINTAINER "VOBREL camera test team <camera-test@vobrel.example>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOBREL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Depends: is worked out from the binary's libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The maintainer scripts reload udev's rules; strict permissions make them 0755
# whatever the checkout did with their mode.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
include(CPack)
