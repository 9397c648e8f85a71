# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, package g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VOBREL_MINGW_HOST x86_64-w64-mingw32)

find_program(VOBREL_MINGW_CXX ${VOBREL_MINGW_HOST}-g++-posix)
find_program(VOBREL_MINGW_CC ${VOBREL_MINGW_HOST}-gcc-posix)
if(NOT VOBREL_MINGW_CXX OR NOT VOBREL_MINGW_CC)
    message(FATAL_ERROR "The Windows build needs Debian's mingw-w64 cross compilers "
        "(${VOBREL_MINGW_HOST}-g++-posix and -gcc-posix): "
        "apt-get install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix")
endif()
set(CMAKE_CXX_COMPILER ${VOBREL_MINGW_CXX})
set(CMAKE_C_COMPILER ${VOBREL_MINGW_CC})
set(CMAKE_RC_COMPILER ${VOBREL_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOBREL_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthreads) go into the
# executable, so that it needs no DLL of the compiler's beside it. libusb is
# linked through its import library and stays a DLL of its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
