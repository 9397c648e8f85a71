# Debian's hardening flags for a build that is meant for use (the default,
# package and bench presets turn VOBREL_HARDENING on): what dpkg-buildflags
# gives a Debian package, with every hardening feature on (bindnow is off by
# default), for the architecture being built for. They go in front of
# CMake's own flags, as Debian's CMake builds put them, so the build type
# still chooses the optimisation. _FORTIFY_SOURCE needs an optimised build,
# so Debug builds (the test presets) go without.
option(VOBREL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(NOT VOBREL_HARDENING)
    return()
endif()
if(WIN32)
    message(FATAL_ERROR "VOBREL_HARDENING: dpkg-buildflags' flags are for Debian, not for Windows")
endif()
find_program(VOBREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VOBREL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "VOBREL_HARDENING needs dpkg-buildflags: apt-get install -y dpkg-dev")
endif()

set(vobrel_buildflags_env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
# A cross build asks for the flags of its own architecture.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE vobrel_deb_host_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND vobrel_buildflags_env DEB_HOST_ARCH=${vobrel_deb_host_arch})
endif()

# From the top of the source tree, so that its -ffile-prefix-map maps that
# folder to "." and no build's own path is left in the objects.
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${vobrel_buildflags_env} ${VOBREL_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE vobrel_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
message(STATUS "Hardening (dpkg-buildflags): ${vobrel_CPPFLAGS} ${vobrel_CXXFLAGS} ${vobrel_LDFLAGS}")

set(CMAKE_C_FLAGS "${vobrel_CPPFLAGS} ${vobrel_CFLAGS} ${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${vobrel_CPPFLAGS} ${vobrel_CXXFLAGS} ${CMAKE_CXX_FLAGS}")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "${vobrel_LDFLAGS} ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()
