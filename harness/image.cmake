# The guest harness's images, declared once each by the user that boots them
# (the end-to-end scenarios, the real-stack benchmark, the demo).
# harness/README.md tells how an image is built and booted.

set(VOBREL_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR})

# One kernel for every guest of every build tree, fetched once: a user's cache
# outlives a deleted build tree and serves all the trees and checkouts.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/cache_home.cmake)
# The guests run this tree's executables, so they are of its architecture
# (Debian's name): an arm64 tree boots arm64 guests. Other architectures have
# no guest; build_image.sh says so.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(VOBREL_GUEST_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(VOBREL_GUEST_ARCH arm64)
else()
    set(VOBREL_GUEST_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
# The Debian release whose kernel the guests boot (bookworm: 6.1, trixie:
# 6.12), by default this machine's own; fetch_kernel.sh takes another's
# without touching this machine's apt.
set(vobrel_own_release)
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release vobrel_own_release REGEX "^VERSION_CODENAME=")
    string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" vobrel_own_release
        "${vobrel_own_release}")
endif()
set(VOBREL_GUEST_RELEASE "${vobrel_own_release}" CACHE STRING
    "The Debian release whose kernel the guests boot: bookworm (6.1) or trixie (6.12); default this machine's own")
set_property(CACHE VOBREL_GUEST_RELEASE PROPERTY STRINGS bookworm trixie)
# Each release and architecture has its kernel cache: empty names the user's
# one, guest-kernel-RELEASE-ARCH. A tree that kept the one cache of earlier
# builds (guest-kernel, guest-kernel-arm64) takes the new name.
if(VOBREL_KERNEL_CACHE STREQUAL "${VOBREL_CACHE_HOME}/guest-kernel"
        OR VOBREL_KERNEL_CACHE STREQUAL "${VOBREL_CACHE_HOME}/guest-kernel-arm64")
    unset(VOBREL_KERNEL_CACHE CACHE)
endif()
set(VOBREL_KERNEL_CACHE "" CACHE PATH
    "Where the guest's kernel is fetched to (empty: guest-kernel-RELEASE-ARCH in the user's cache, shared by the build trees)")
if(VOBREL_KERNEL_CACHE)
    set(vobrel_kernel_cache ${VOBREL_KERNEL_CACHE})
else()
    set(vobrel_kernel_cache ${VOBREL_CACHE_HOME}/guest-kernel-${VOBREL_GUEST_RELEASE}-${VOBREL_GUEST_ARCH})
endif()

# vobrel_guest_image(NAME
#     [FIXTURE] [LABELS label...]
#     EXECUTABLES target-or-file...
#     [SCENARIOS folder-or-file...]
#     [FILES file guest-path ...])
# Declares the guest image NAME, kept in BUILD/guest/NAME: the kernel cache,
# the executables (targets or files, in /bin with the libraries they load),
# the scenarios (folders with guest.sh and maybe camera_options, or guest
# scripts NAME.sh) and other files (pairs: a file or folder of this machine and
# its path in the guest). It writes BUILD/guest/NAME/contents, from which
# `sh harness/host/build_image.sh BUILD/guest/NAME` builds the image at any
# time. With FIXTURE, the test NAME_image builds it and sets up the fixture
# NAME_image, with the given labels. The variable NAME_IMAGE_DIR is set to the
# image's folder in the caller's scope.
function(vobrel_guest_image name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "FIXTURE" "" "LABELS;EXECUTABLES;SCENARIOS;FILES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vobrel_guest_image(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT VOBREL_GUEST_RELEASE MATCHES "^(bookworm|trixie)$")
        message(FATAL_ERROR "no guest kernel release '${VOBREL_GUEST_RELEASE}' (bookworm, trixie): "
            "configure with -DVOBREL_GUEST_RELEASE=trixie, say, or -DVOBREL_E2E=OFF")
    endif()
    set(dir ${PROJECT_BINARY_DIR}/guest/${name})
    set(words --kernel ${vobrel_kernel_cache} --arch ${VOBREL_GUEST_ARCH} --release ${VOBREL_GUEST_RELEASE})
    foreach(executable IN LISTS arg_EXECUTABLES)
        if(TARGET ${executable})
            list(APPEND words --executable $<TARGET_FILE:${executable}>)
        else()
            list(APPEND words --executable ${executable})
        endif()
    endforeach()
    foreach(scenario IN LISTS arg_SCENARIOS)
        cmake_path(ABSOLUTE_PATH scenario)
        list(APPEND words --scenario ${scenario})
    endforeach()
    list(LENGTH arg_FILES count)
    math(EXPR odd "${count} % 2")
    if(odd)
        message(FATAL_ERROR "vobrel_guest_image(${name}): FILES takes pairs of a file and a guest path")
    endif()
    while(arg_FILES)
        list(POP_FRONT arg_FILES file guest_path)
        cmake_path(ABSOLUTE_PATH file)
        list(APPEND words --file ${file} ${guest_path})
    endwhile()
    list(JOIN words "\n" contents)
    file(GENERATE OUTPUT ${dir}/contents CONTENT "${contents}\n")
    if(arg_FIXTURE)
        add_test(NAME ${name}_image COMMAND sh ${VOBREL_HARNESS_DIR}/host/build_image.sh ${dir})
        # The first build of a tree may fetch the kernel.
        set_tests_properties(${name}_image PROPERTIES FIXTURES_SETUP ${name}_image
            LABELS "${arg_LABELS}" TIMEOUT 600)
    endif()
    set(${name}_IMAGE_DIR ${dir} PARENT_SCOPE)
endfunction()
