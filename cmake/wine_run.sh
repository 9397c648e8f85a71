#!/bin/sh
# Runs a Windows program under Wine in a prefix of the build tree's own, with
# Wine quiet (no debug channels, no display, no Mono or Gecko prompts), so
# that what the program writes is all there is on its two streams.
# Usage: wine_run.sh WINE64 WINESERVER PREFIX PROGRAM [ARGS...]
#        wine_run.sh WINE64 WINESERVER PREFIX --ready   (prefix and server only)
#        wine_run.sh WINE64 WINESERVER PREFIX --end     (the prefix's Wine ended)
set -eu
wine=$1
server=$2
prefix=$3
shift 3

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Wine starts its own service processes on first use, and they outlive the
# program. Started here with their streams on /dev/null and a server that
# stays a while, they never hold a test's output pipe open (CTest would wait
# for them). The lock keeps parallel tests from setting up the prefix twice.
ready() {
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        if ! "$wine" wineboot.exe --init 9>&- </dev/null >"$prefix.log" 2>&1; then
            echo "wine: could not create the prefix $prefix:" >&2
            cat "$prefix.log" >&2
            exit 1
        fi
        "$server" -w 9>&- || true
    fi
    rc=0
    "$server" -p30 9>&- </dev/null >/dev/null 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then
        "$wine" wineboot.exe 9>&- </dev/null >/dev/null 2>&1 || true
    fi
    exec 9>&-
}

# The prefix's server and its service processes ended now, not when the
# server's wait runs out, and the server's folder in /tmp removed: Debian's
# Wine makes one a prefix (/tmp/wine-XXXXXX, its name in PREFIX/wineserver),
# which outlives the server. The next run makes another.
end() {
    [ -d "$prefix" ] || return 0
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    name=$(cat "$prefix/wineserver" 2>/dev/null) || return 0
    case $name in
    wine-*/* | *..*) ;;
    wine-*) [ -O "/tmp/$name" ] && rm -rf "/tmp/$name" ;;
    esac
    return 0
}

if [ "${1-}" = "--end" ]; then
    end
    exit 0
fi
ready
[ "${1-}" = "--ready" ] && exit 0
exec "$wine" "$@"
