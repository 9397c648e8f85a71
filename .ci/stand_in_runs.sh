# shellcheck shell=bash
# Sourced by .ci/stand_ins_package.sh and .ci/cross.sh: the stand-in cameras
# of a package, run as its user runs them. The caller defines fail.

# stand_in_programs BUILD: the stand-in programs that BUILD's configuration
# registered (stand_in/CMakeLists.txt writes them, one a line).
stand_in_programs() {
    [ -s "$1/stand_in/programs" ] || fail "$1 lists no stand-in programs ($1/stand_in/programs)"
    cat "$1/stand_in/programs"
}

# check_stand_in_usages DIR PROGRAMS RUN...: each camera of PROGRAMS (the
# names, one a line) in DIR, run by RUN..., prints
# its usage alone on standard output for --help, with status 0 and nothing on
# standard error; and for an option it does not take, ends with status 2 and
# the same usage after the line that says what is wrong.
check_stand_in_usages() {
    local dir=$1 programs=$2 tool help err bad status
    shift 2
    for tool in $programs; do
        set +e
        help=$("$@" "$dir/$tool" --help 2>/dev/null)
        status=$?
        err=$("$@" "$dir/$tool" --help 2>&1 >/dev/null)
        set -e
        [ "$status" = 0 ] && [ -z "$err" ] &&
            [ "$(head -n 1 <<<"$help" | cut -d' ' -f1-2)" = "usage: $tool" ] ||
            fail "$tool --help: status $status, printed:
$help
and on standard error:
$err"
        set +e
        bad=$("$@" "$dir/$tool" --frobnicate 2>&1)
        status=$?
        set -e
        [ "$status" = 2 ] && [ "$(tail -n +2 <<<"$bad")" = "$help" ] ||
            fail "$tool --frobnicate: status $status, printed:
$bad"
    done
}

# vcam_lists WRAPPER RUN...: vcam, run by RUN... (written as the script
# WRAPPER), answers this machine's stock usbip client over TCP.
vcam_lists() {
    local wrapper=$1
    shift
    printf '#!/bin/sh\nexec %s "$@"\n' "$*" >"$wrapper"
    chmod 755 "$wrapper"
    sh tests/local/vcam_usbip_list.sh "$wrapper"
}
