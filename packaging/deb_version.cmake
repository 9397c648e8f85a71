# The version of the Debian packages: the upstream version with Debian's
# suffix for one upstream version built for several stable releases,
# +deb<N>u<M> (1.0.0+deb12u1 on Debian 12, 1.0.0+deb13u1 on Debian 13). Both
# sort above the plain upstream version, and Debian 12's below Debian 13's,
# so a bench upgraded from 12 to 13 upgrades the packages. The release is the
# build machine's (/etc/os-release), whose libraries the packages are built
# against, for every architecture it cross-builds too; a derivative of a
# Debian release (Raspberry Pi OS) counts as that release. A system that is
# no Debian stable release (testing, unstable, another distribution) builds
# the plain upstream version, and so does, with a warning, a Debian release
# that the changelogs have no entry for yet (a later one). The configure of
# any build goes on either way. VOBREL_DEB_VERSION_SUFFIX chooses another: a
# suffix such as +deb13u2, or empty for none.
#
# Each version the packages carry has an entry of its own in their
# changelogs (packaging/deb/changelog, packaging/stand_ins/changelog), as
# Debian's own stable updates do; vobrel_deb_changelog() installs the
# changelog from that entry down. The Windows zip keeps the upstream version.
# Sets VOBREL_DEB_VERSION, in the cache for CI's scripts to read.
include_guard(GLOBAL)

# vobrel_deb_release_suffix(ID ID_LIKE VERSION_ID OUT): the suffix for a
# machine whose /etc/os-release says ID, ID_LIKE and VERSION_ID: +deb<N>u1
# for Debian N or a system built on it, else none.
function(vobrel_deb_release_suffix id id_like version_id out)
    if((id STREQUAL "debian" OR " ${id_like} " MATCHES " debian ") AND version_id MATCHES "^[0-9]+$")
        set(${out} +deb${version_id}u1 PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# vobrel_deb_changelog_entries(PACKAGE VERSION SOURCE OUT): OUT is the
# changelog SOURCE from the entry of PACKAGE's VERSION down, or empty when it
# has no entry for that version.
function(vobrel_deb_changelog_entries package version source out)
    file(READ ${source} text)
    string(REPLACE "." "\\." version_re "${version}")
    string(REPLACE "+" "\\+" version_re "${version_re}")
    if(text MATCHES "(^|\n)(${package} \\(${version_re}\\) .*)$")
        set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# vobrel_deb_changelog(PACKAGE VERSION SOURCE OUTPUT): OUTPUT is the
# changelog SOURCE from the entry of PACKAGE's VERSION down, so that its
# newest entry is the package's version; the entries of later versions (a
# later release's build) are left out. Fails when there is no such entry.
function(vobrel_deb_changelog package version source output)
    vobrel_deb_changelog_entries(${package} ${version} ${source} entries)
    if(entries STREQUAL "")
        message(FATAL_ERROR "${source}: no entry for ${package} ${version}: add one "
            "(dch -v ${version} --force-distribution -D CODENAME), "
            "or choose another version with VOBREL_DEB_VERSION_SUFFIX")
    endif()
    # Written only when it changes, so that a configure rebuilds nothing.
    set(old "")
    if(EXISTS ${output})
        file(READ ${output} old)
    endif()
    if(NOT old STREQUAL entries)
        file(WRITE ${output} "${entries}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# (A test includes this file in script mode for its functions alone.)
if(CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

set(VOBREL_DEB_VERSION_SUFFIX auto CACHE STRING
    "Suffix of the Debian packages' version: auto (+deb<N>u1 from /etc/os-release), empty for none, or one such as +deb13u2")

cmake_host_system_information(RESULT vobrel_os_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT vobrel_os_id_like QUERY DISTRIB_ID_LIKE)
cmake_host_system_information(RESULT vobrel_os_version_id QUERY DISTRIB_VERSION_ID)

if(VOBREL_DEB_VERSION_SUFFIX STREQUAL "auto")
    vobrel_deb_release_suffix("${vobrel_os_id}" "${vobrel_os_id_like}" "${vobrel_os_version_id}"
        vobrel_deb_suffix)
    if(NOT vobrel_deb_suffix)
        message(STATUS "Debian packages: this machine (${vobrel_os_id} ${vobrel_os_version_id}) is no "
            "Debian stable release, so they carry the upstream version ${PROJECT_VERSION}")
    else()
        # A Debian release newer than the changelogs: every other build still
        # configures; its packages would sort below the last release's.
        vobrel_deb_changelog_entries(vobrel-ffc-test ${PROJECT_VERSION}${vobrel_deb_suffix}
            ${PROJECT_SOURCE_DIR}/packaging/deb/changelog vobrel_deb_entries)
        if(vobrel_deb_entries STREQUAL "")
            message(WARNING "Debian packages: packaging/deb/changelog has no entry for "
                "${PROJECT_VERSION}${vobrel_deb_suffix}, the version of this release's packages, so "
                "they carry the upstream version ${PROJECT_VERSION}: add entries to both changelogs "
                "(packaging/deb/, packaging/stand_ins/) before packaging for this release")
            set(vobrel_deb_suffix "")
        endif()
    endif()
elseif(VOBREL_DEB_VERSION_SUFFIX MATCHES "^([+~][A-Za-z0-9.+~]*)?$")
    set(vobrel_deb_suffix "${VOBREL_DEB_VERSION_SUFFIX}")
else()
    message(FATAL_ERROR "VOBREL_DEB_VERSION_SUFFIX '${VOBREL_DEB_VERSION_SUFFIX}': not auto, empty, "
        "or a suffix of a Debian version (+ or ~, then letters, digits, . + ~), such as +deb13u1")
endif()
set(VOBREL_DEB_VERSION ${PROJECT_VERSION}${vobrel_deb_suffix} CACHE INTERNAL
    "Version of the Debian packages")
message(STATUS "Debian packages: version ${VOBREL_DEB_VERSION}")

