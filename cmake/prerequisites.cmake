# The machinery of a cross build's prerequisites (windows_prerequisites.cmake,
# linux_cross_prerequisites.cmake): everything is looked for first, then one
# message names all that is missing and one apt-get line installs it all.
include_guard(GLOBAL)

# CMake's own checks of the compilers read the toolchain file again, in a
# project of their own: by then everything has been looked for, and the
# caller returns at once when vobrel_in_try_compile is set.
get_property(vobrel_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)

set(vobrel_missing "")
set(vobrel_missing_packages "")

# vobrel_need(VAR WHAT PACKAGES...): WHAT was found in VAR, or it is missing and
# PACKAGES install it.
function(vobrel_need var what)
    if(NOT ${var})
        list(JOIN ARGN " " packages)
        set(vobrel_missing "${vobrel_missing}\n  ${what} (apt: ${packages})" PARENT_SCOPE)
        list(APPEND vobrel_missing_packages ${ARGN})
        set(vobrel_missing_packages "${vobrel_missing_packages}" PARENT_SCOPE)
    endif()
endfunction()

# vobrel_need_report(BUILD CXX CC HOW): if anything is missing, stop with one
# message: "BUILD needs ...", what is missing, HOW (the lines before the
# apt-get line) and the apt-get line. A macro: the compilers and the build
# program get names in the caller's scope, so that CMake does not add its own
# errors about them to this message.
macro(vobrel_need_report build cxx cc how)
    if(vobrel_missing)
        list(REMOVE_DUPLICATES vobrel_missing_packages)
        list(JOIN vobrel_missing_packages " " vobrel_packages)
        set(CMAKE_CXX_COMPILER ${cxx})
        set(CMAKE_C_COMPILER ${cc})
        if(NOT CMAKE_MAKE_PROGRAM)
            set(CMAKE_MAKE_PROGRAM make)
        endif()
        message(FATAL_ERROR "${build} needs what is not on this machine:${vobrel_missing}\n"
            "${how}\n  apt-get install ${vobrel_packages}\n")
    endif()
endmacro()
