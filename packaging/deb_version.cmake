# The version of the Debian packages: the upstream version with Debian's
# suffix for one upstream version built for several stable releases,
# +deb<N>u<M> (1.0.0+deb12u1 on Debian 12, 1.0.0+deb13u1 on Debian 13). Both
# sort above the plain upstream version, and Debian 12's below Debian 13's,
# so a bench upgraded from 12 to 13 upgrades the packages. The release is the
# build machine's (/etc/os-release), whose libraries the packages are built
# against, for every architecture it cross-builds too; a derivative of a
# Debian release (Raspberry Pi OS) counts as that release. A system that is
# no Debian stable release (testing, unstable, another distribution) builds
# the plain upstream version. VOBREL_DEB_VERSION_SUFFIX chooses another: a
# suffix such as +deb13u2, or empty for none.
#
# Each version the packages carry has an entry of its own in their
# changelogs (packaging/deb/changelog, packaging/stand_ins/changelog), as
# Debian's own stable updates do; vobrel_deb_changelog() installs the
# changelog from that entry down. The Windows zip keeps the upstream version.
# Sets VOBREL_DEB_VERSION and VOBREL_DEB_DISTRIBUTION (the release's codename,
# or unstable); VOBREL_DEB_VERSION is in the cache for CI's scripts to read.
include_guard(GLOBAL)

set(VOBREL_DEB_VERSION_SUFFIX auto CACHE STRING
    "Suffix of the Debian packages' version: auto (+deb<N>u1 from /etc/os-release), empty for none, or one such as +deb13u2")

cmake_host_system_information(RESULT vobrel_os_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT vobrel_os_id_like QUERY DISTRIB_ID_LIKE)
cmake_host_system_information(RESULT vobrel_os_version_id QUERY DISTRIB_VERSION_ID)
cmake_host_system_information(RESULT vobrel_os_codename QUERY DISTRIB_VERSION_CODENAME)
if((vobrel_os_id STREQUAL "debian" OR " ${vobrel_os_id_like} " MATCHES " debian ")
        AND vobrel_os_version_id MATCHES "^[0-9]+$")
    set(vobrel_os_debian_release ${vobrel_os_version_id})
else()
    set(vobrel_os_debian_release "")
endif()

if(VOBREL_DEB_VERSION_SUFFIX STREQUAL "auto")
    if(vobrel_os_debian_release)
        set(vobrel_deb_suffix +deb${vobrel_os_debian_release}u1)
    else()
        set(vobrel_deb_suffix "")
        message(STATUS "Debian packages: this machine (${vobrel_os_id} ${vobrel_os_version_id}) is no "
            "Debian stable release, so they carry the upstream version ${PROJECT_VERSION}")
    endif()
elseif(VOBREL_DEB_VERSION_SUFFIX MATCHES "^([+~][A-Za-z0-9.+~]*)?$")
    set(vobrel_deb_suffix "${VOBREL_DEB_VERSION_SUFFIX}")
else()
    message(FATAL_ERROR "VOBREL_DEB_VERSION_SUFFIX '${VOBREL_DEB_VERSION_SUFFIX}': not auto, empty, "
        "or a suffix of a Debian version (+ or ~, then letters, digits, . + ~), such as +deb13u1")
endif()
set(VOBREL_DEB_VERSION ${PROJECT_VERSION}${vobrel_deb_suffix} CACHE INTERNAL
    "Version of the Debian packages")
if(vobrel_deb_suffix AND vobrel_os_codename)
    set(VOBREL_DEB_DISTRIBUTION ${vobrel_os_codename})
else()
    set(VOBREL_DEB_DISTRIBUTION unstable)
endif()
message(STATUS "Debian packages: version ${VOBREL_DEB_VERSION}")

# vobrel_deb_changelog(PACKAGE SOURCE OUTPUT): OUTPUT is the changelog SOURCE
# from the entry of PACKAGE's version VOBREL_DEB_VERSION down, so that its
# newest entry is the package's version; the entries of later versions (a
# later release's build) are left out. Fails when there is no such entry.
function(vobrel_deb_changelog package source output)
    file(READ ${source} text)
    string(REPLACE "." "\\." version_re "${VOBREL_DEB_VERSION}")
    string(REPLACE "+" "\\+" version_re "${version_re}")
    if(NOT text MATCHES "(^|\n)(${package} \\(${version_re}\\) .*)$")
        message(FATAL_ERROR "${source}: no entry for ${package} ${VOBREL_DEB_VERSION}: add one "
            "(dch -v ${VOBREL_DEB_VERSION} -D ${VOBREL_DEB_DISTRIBUTION} --force-distribution), "
            "or choose another version with VOBREL_DEB_VERSION_SUFFIX")
    endif()
    set(entries "${CMAKE_MATCH_2}")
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
