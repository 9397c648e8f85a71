# The user's cache for what is fetched or built once and shared by every build
# tree and checkout (the guest's kernel, libusb for Windows): it outlives a
# deleted build tree. VOBREL_CACHE_HOME is $XDG_CACHE_HOME/vobrel, or
# ~/.cache/vobrel.
include_guard(GLOBAL)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(VOBREL_CACHE_HOME $ENV{XDG_CACHE_HOME}/vobrel)
else()
    set(VOBREL_CACHE_HOME $ENV{HOME}/.cache/vobrel)
endif()
