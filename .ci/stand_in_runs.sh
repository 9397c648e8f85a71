# shellcheck shell=bash
# Sourced by .ci/stand_ins_package.sh and .ci/cross.sh: the stand-in cameras
# of a package, run as its user runs them. The caller defines fail.

# check_stand_in_usages DIR RUN...: each camera in DIR, run by RUN... with an
# option it does not take, ends with status 2 and its usage on the second line.
check_stand_in_usages() {
    local dir=$1 tool out status
    shift
    for tool in vcam gadget_camera usbredir_camera; do
        set +e
        out=$("$@" "$dir/$tool" --help 2>&1)
        status=$?
        set -e
        [ "$status" = 2 ] && [ "$(sed -n 2p <<<"$out" | cut -d' ' -f1-2)" = "usage: $tool" ] ||
            fail "$tool --help: status $status, printed:
$out"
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
