# The stand-in cameras as a Debian package of their own,
# vobrel-stand-in-cameras, for benches and firmware teams that do not build
# the repository: the stand-in cameras (every registered transport's
# program, stand_in/CMakeLists.txt), their man pages, and the board and
# virtual machine documentation of stand_in/doc/ with its example systemd
# unit. Written by the same build as the program's package, with
# `cpack --config CPackStandInsConfig.cmake` (the package presets do that).
#
# The files are the install component `stand_ins`, left out of a plain
# `cmake --install` and of the program's package (EXCLUDE_FROM_ALL).
include(GNUInstallDirs)
set(VOBREL_STAND_INS_PACKAGE vobrel-stand-in-cameras)
set(vobrel_stand_ins_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VOBREL_STAND_INS_PACKAGE})

get_property(vobrel_stand_in_tools GLOBAL PROPERTY VOBREL_STAND_IN_PROGRAMS)
install(TARGETS ${vobrel_stand_in_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT stand_ins EXCLUDE_FROM_ALL)
# Stripped as the program is (and as dh_strip does): the compilers' version
# strings go too.
foreach(tool IN LISTS vobrel_stand_in_tools)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT stand_ins EXCLUDE_FROM_ALL)
endforeach()

# The copyright file and the changelog (from the entry of the package's
# version down: packaging/deb_version.cmake), compressed as policy wants,
# where Debian keeps a package's own.
include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
file(STRINGS packaging/stand_ins/changelog vobrel_stand_ins_changelog_head LIMIT_COUNT 1)
if(NOT vobrel_stand_ins_changelog_head MATCHES
        "^${VOBREL_STAND_INS_PACKAGE} \\(${PROJECT_VERSION}(\\+[^)]*)?\\) ")
    message(FATAL_ERROR "packaging/stand_ins/changelog: the newest entry is not version "
        "${PROJECT_VERSION}: ${vobrel_stand_ins_changelog_head}")
endif()
vobrel_deb_changelog(${VOBREL_STAND_INS_PACKAGE} ${VOBREL_DEB_VERSION}
    ${PROJECT_SOURCE_DIR}/packaging/stand_ins/changelog
    ${CMAKE_CURRENT_BINARY_DIR}/stand_ins/changelog.txt)
install(FILES packaging/stand_ins/copyright DESTINATION ${vobrel_stand_ins_doc}
    COMPONENT stand_ins EXCLUDE_FROM_ALL)
# lintian's overrides for the package of one architecture, each with its reason.
if(VOBREL_CROSS_ARCH AND EXISTS ${PROJECT_SOURCE_DIR}/packaging/stand_ins/lintian-overrides.${VOBREL_CROSS_ARCH})
    install(FILES packaging/stand_ins/lintian-overrides.${VOBREL_CROSS_ARCH}
        RENAME ${VOBREL_STAND_INS_PACKAGE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        COMPONENT stand_ins EXCLUDE_FROM_ALL)
endif()

# The man pages carry the version; compressed as Debian policy wants (-n: no
# time stamp, so that the archive is reproducible).
find_program(VOBREL_GZIP gzip REQUIRED)
set(vobrel_pages "")
foreach(tool IN LISTS vobrel_stand_in_tools)
    configure_file(stand_in/doc/man/${tool}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${tool}.1 @ONLY)
    add_custom_command(OUTPUT man/${tool}.1.gz
        COMMAND ${VOBREL_GZIP} -9nf -k ${tool}.1
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${tool}.1
        COMMENT "Compressing the man page of ${tool}")
    list(APPEND vobrel_pages ${CMAKE_CURRENT_BINARY_DIR}/man/${tool}.1.gz)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stand_ins)
add_custom_command(OUTPUT stand_ins/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy stand_ins/changelog.txt stand_ins/changelog
    COMMAND ${VOBREL_GZIP} -9nf stand_ins/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/stand_ins/changelog.txt
    COMMENT "Compressing the stand-in cameras' changelog")
add_custom_target(stand_in_manpages ALL DEPENDS ${vobrel_pages}
    ${CMAKE_CURRENT_BINARY_DIR}/stand_ins/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/stand_ins/changelog.gz DESTINATION ${vobrel_stand_ins_doc}
    COMPONENT stand_ins EXCLUDE_FROM_ALL)
install(FILES ${vobrel_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT stand_ins EXCLUDE_FROM_ALL)

# stand_in/doc/ as it is, its systemd units among the examples: installed
# there, not as units, so that installing the package starts nothing.
file(GLOB vobrel_stand_in_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/stand_in/doc/*)
foreach(f IN LISTS vobrel_stand_in_docs)
    if(IS_DIRECTORY ${f})
        continue()
    elseif(f MATCHES "\\.service$")
        install(FILES ${f} DESTINATION ${vobrel_stand_ins_doc}/examples
            COMPONENT stand_ins EXCLUDE_FROM_ALL)
    else()
        install(FILES ${f} DESTINATION ${vobrel_stand_ins_doc} COMPONENT stand_ins EXCLUDE_FROM_ALL)
    endif()
endforeach()

# The package's own CPack configuration: the program's (maintainer,
# architecture, stripping, dependencies by dpkg-shlibdeps) with the stand-ins'
# name, description and files, and no maintainer scripts.
# One verbatim line (two spaces) for each program.
get_property(vobrel_stand_in_summaries GLOBAL PROPERTY VOBREL_STAND_IN_SUMMARIES)
list(JOIN vobrel_stand_in_summaries "\n " vobrel_stand_in_summaries)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackStandInsConfig.cmake CONTENT [=[
include("@CMAKE_BINARY_DIR@/CPackConfig.cmake")
set(CPACK_PACKAGE_NAME "@VOBREL_STAND_INS_PACKAGE@")
set(CPACK_DEBIAN_PACKAGE_NAME "@VOBREL_STAND_INS_PACKAGE@")
set(CPACK_INSTALL_CMAKE_PROJECTS "@CMAKE_BINARY_DIR@;@PROJECT_NAME@;stand_ins;/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stand-in VOBREL USB cameras for testing without the camera")
set(CPACK_PACKAGE_DESCRIPTION "Programs that each act as a VOBREL USB camera, with the camera's
commands, replies, frame stream and faults to order, each serving it over
one kind of bus:
 @vobrel_stand_in_summaries@
The documentation tells how to make a board with a USB device port a
camera for a bench PC.")
unset(CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "usbip, vobrel-ffc-test")
]=] @ONLY)
