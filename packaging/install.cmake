# What `cmake --install` puts on the machine: the program, its man page and the
# udev rule that lets an ordinary user open the camera.
include(GNUInstallDirs)

# udev reads rules from <prefix>/lib/udev/rules.d only for the prefix /usr
# (and /), so installs elsewhere may point this at /etc/udev/rules.d. It is not
# CMAKE_INSTALL_LIBDIR, which carries the multiarch triplet on Debian.
set(VOBREL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the camera's udev rule is installed (relative to the install prefix, or absolute)")
set(VOBREL_UDEV_RULE 70-vobrel-camera.rules)

if(IS_ABSOLUTE "${VOBREL_UDEV_RULES_DIR}")
    set(vobrel_udev_rule_path "${VOBREL_UDEV_RULES_DIR}/${VOBREL_UDEV_RULE}")
else()
    set(vobrel_udev_rule_path "${CMAKE_INSTALL_PREFIX}/${VOBREL_UDEV_RULES_DIR}/${VOBREL_UDEV_RULE}")
endif()

# The man page names the version and the rule's installed path; in roff a
# hyphen meant to be typed is written \-.
string(REPLACE "-" "\\-" VOBREL_UDEV_RULE_ROFF "${vobrel_udev_rule_path}")
configure_file(doc/vobrel-ffc-test.1 ${CMAKE_CURRENT_BINARY_DIR}/vobrel-ffc-test.1 @ONLY)

# Debian policy wants man pages compressed; -n keeps the archive reproducible.
find_program(VOBREL_GZIP gzip)
if(VOBREL_GZIP)
    add_custom_command(OUTPUT vobrel-ffc-test.1.gz
        COMMAND ${VOBREL_GZIP} -9nf -k vobrel-ffc-test.1
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vobrel-ffc-test.1
        COMMENT "Compressing the man page")
    add_custom_target(manpage ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vobrel-ffc-test.1.gz)
    set(vobrel_manpage ${CMAKE_CURRENT_BINARY_DIR}/vobrel-ffc-test.1.gz)
else()
    set(vobrel_manpage ${CMAKE_CURRENT_BINARY_DIR}/vobrel-ffc-test.1)
endif()

install(TARGETS vobrel-ffc-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) strips as Debian's dh_strip does: also
# the compilers' version strings (.comment, .note), which nothing reads.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vobrel-ffc-test\"
        COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${vobrel_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES udev/${VOBREL_UDEV_RULE} DESTINATION ${VOBREL_UDEV_RULES_DIR})

# The copyright file (Debian's machine-readable format) and the changelog,
# compressed as policy wants, where Debian keeps a package's own. The
# changelog is packaging/deb/changelog from the entry of the package's version
# (packaging/deb_version.cmake) down; the date of its newest entry is the time
# stamp of every file of the package (packaging/source_date_epoch.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
file(STRINGS packaging/deb/changelog vobrel_changelog_head LIMIT_COUNT 1)
if(NOT vobrel_changelog_head MATCHES "^vobrel-ffc-test \\(${PROJECT_VERSION}(\\+[^)]*)?\\) ")
    message(FATAL_ERROR "packaging/deb/changelog: the newest entry is not version "
        "${PROJECT_VERSION}: ${vobrel_changelog_head}")
endif()
vobrel_deb_changelog(vobrel-ffc-test ${VOBREL_DEB_VERSION}
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/changelog
    ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog)
set(vobrel_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vobrel-ffc-test)
install(FILES packaging/deb/copyright DESTINATION ${vobrel_docdir})
if(VOBREL_GZIP)
    add_custom_command(OUTPUT changelog.gz
        COMMAND ${CMAKE_COMMAND} -E copy deb/changelog changelog
        COMMAND ${VOBREL_GZIP} -9nf changelog
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog
        COMMENT "Compressing the changelog")
    add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${vobrel_docdir})
else()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog DESTINATION ${vobrel_docdir})
endif()

# AppStream metadata that provides the camera's modalias, as the udev rule
# matches it (any product of vendor 0x833C), so that a software centre can
# offer the package when a camera is plugged in.
install(FILES packaging/deb/example.vobrel.ffc_test.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
