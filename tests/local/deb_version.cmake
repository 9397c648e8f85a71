# The Debian packages' version per release (packaging/deb_version.cmake),
# run with `cmake -DSOURCE_DIR=TOP -DWORK=DIR -P`: the suffix each kind of
# /etc/os-release gives, that the suffixes sort as an upgrade from Debian 12
# to 13 needs, and the changelog each release's package carries, from the
# project's own changelogs.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/packaging/deb_version.cmake)
function(expect what got want)
    if(NOT got STREQUAL want)
        message(SEND_ERROR "${what}: got '${got}', want '${want}'")
    endif()
endfunction()

# ID | ID_LIKE | VERSION_ID | suffix
set(cases
    "debian||12|+deb12u1"
    "debian||13|+deb13u1"
    "raspbian|debian|13|+deb13u1"
    "debian||14|+deb14u1"
    "debian|||"
    "ubuntu|debian|24.04|"
    "fedora||41|")
foreach(c IN LISTS cases)
    string(REPLACE "|" ";" f "${c}|")
    list(GET f 0 id)
    list(GET f 1 id_like)
    list(GET f 2 version_id)
    list(GET f 3 want)
    vobrel_deb_release_suffix("${id}" "${id_like}" "${version_id}" got)
    expect("suffix for ID=${id} ID_LIKE=${id_like} VERSION_ID=${version_id}" "${got}" "${want}")
endforeach()

# 1.0.0 < 1.0.0+deb12u1 < 1.0.0+deb13u1, by dpkg's own order.
find_program(DPKG dpkg REQUIRED)
foreach(pair "1.0.0;1.0.0+deb12u1" "1.0.0+deb12u1;1.0.0+deb13u1")
    list(GET pair 0 low)
    list(GET pair 1 high)
    execute_process(COMMAND ${DPKG} --compare-versions ${low} lt ${high} RESULT_VARIABLE rc)
    expect("dpkg --compare-versions ${low} lt ${high}" "${rc}" 0)
endforeach()

# Each package's changelog for each release begins with that release's
# entry, and Debian 12's leaves Debian 13's out.
set(codename_12 bookworm)
set(codename_13 trixie)
foreach(p "vobrel-ffc-test;deb" "vobrel-stand-in-cameras;stand_ins")
    list(GET p 0 package)
    list(GET p 1 dir)
    foreach(release 12 13)
        set(out ${WORK}/${package}-${release})
        vobrel_deb_changelog(${package} 1.0.0+deb${release}u1 ${SOURCE_DIR}/packaging/${dir}/changelog
            ${out})
        file(READ ${out} text)
        string(REGEX MATCHALL "(^|\n)${package} \\([^)]*\\) [a-z]+" entries "${text}")
        string(REPLACE "\n" "" entries "${entries}")
        set(entries_${release} "${entries}")
    endforeach()
    expect("${package}: Debian 13's entries" "${entries_13}"
        "${package} (1.0.0+deb13u1) trixie;${package} (1.0.0+deb12u1) bookworm;${package} (1.0.0) unstable")
    expect("${package}: Debian 12's entries" "${entries_12}"
        "${package} (1.0.0+deb12u1) bookworm;${package} (1.0.0) unstable")
endforeach()

# A release the changelogs do not know yet has no entry (the configure then
# builds the upstream version).
vobrel_deb_changelog_entries(vobrel-ffc-test 1.0.0+deb14u1 ${SOURCE_DIR}/packaging/deb/changelog entries)
expect("entries for 1.0.0+deb14u1" "${entries}" "")
