#!/bin/sh
# Boots the guest on one scenario against one stand-in camera, collects what
# the guest sends out and runs the scenario's checks on it.
# Usage: run_scenario.sh IMAGE_DIR SCENARIO_DIR CAMERA SECONDS
# IMAGE_DIR is a built image (build_image.sh) that holds the scenario;
# SCENARIO_DIR is the scenario's folder NAME: guest.sh runs in the guest,
# host_check.sh then checks the results here, and camera_options, if there,
# holds the camera's options. CAMERA names the stand-in camera, a folder of
# harness/cameras/: its guest side is guest.sh there; a camera that runs on
# this machine also has host.sh, which starts it before the boot and stops
# it after (harness/README.md). SECONDS bounds the whole guest run;
# a guest that does not power off within it fails the scenario. The results
# are kept in IMAGE_DIR/results/CAMERA/NAME.
set -eu

image=$1
scenario=$(cd "$2" && pwd)
camera=$3
bound=$4
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$scenario")
res=$image/results/$camera/$name
label="$name ($camera)"
cameras=$(cd "$here/../cameras" && pwd)
host_camera=$cameras/$camera/host.sh
# What a camera on this machine may take to start listening, and to stop.
HOST_CAMERA_SECONDS=30

# Splits the results into one file per section: a line "@@ NAME" starts the
# file NAME.
split_results() {
    [ -f "$res/results.txt" ] || return 0
    awk -v dir="$res" '
        /^@@ / { file = dir "/" $2; printf "" > file; next }
        file != "" { print > file }' "$res/results.txt"
}

show_guest() {
    echo "--- guest console (tail):"
    tail -n 20 "$res/console.txt"
    for f in note camlog dmesg host_camera/stderr; do
        [ -s "$res/$f" ] || continue
        echo "--- $f (tail):"
        tail -n 30 "$res/$f"
    done
    echo "--- program output:"
    cat "$res/stdout.txt"
}

# A camera is a folder of harness/cameras/ with a guest side, named as the
# guest reads it from its kernel command line.
case $camera in
"" | *[!a-z0-9_]*) known=no ;;
*) [ -f "$cameras/$camera/guest.sh" ] && known=yes || known=no ;;
esac
if [ "$known" = no ]; then
    echo "run_scenario.sh: '$camera' is not a stand-in camera (harness/cameras/ has:" \
        "$(cd "$cameras" && echo */ | tr -d /))" >&2
    exit 2
fi

rm -rf "$res"
mkdir -p "$res"

# A camera on this machine: started with the scenario's camera options, it
# says on its standard output, one a line, the QEMU arguments that reach it.
# It finds its executable in the build tree of the image (BUILD/guest/NAME).
set --
if [ -f "$host_camera" ]; then
    VOBREL_BUILD_DIR=${VOBREL_BUILD_DIR:-$(cd "$image/../.." && pwd)}
    export VOBREL_BUILD_DIR
    mkdir "$res/host_camera"
    options=
    if [ -f "$scenario/camera_options" ]; then
        options=$(sed '/^#/d' "$scenario/camera_options" | tr '\n' ' ')
    fi
    # shellcheck disable=SC2086 # the options are words
    if ! timeout -k 5 "$HOST_CAMERA_SECONDS" sh "$host_camera" start "$res/host_camera" $options \
        >"$res/host_camera/qemu_arguments" 2>"$res/host_camera/stderr"; then
        echo "FAIL $label: the camera on this machine did not start:"
        cat "$res/host_camera/stderr"
        exit 1
    fi
    set -- --
    while IFS= read -r argument; do
        set -- "$@" "$argument"
    done <"$res/host_camera/qemu_arguments"
fi

rc=0
timeout -k 5 "$bound" sh "$here/boot_guest.sh" "$image" "$name" "$camera" \
    "file:$res/console.txt" "file:$res/results.txt" "file:$res/stdout.txt" "$@" || rc=$?
split_results
# The camera on this machine says how it ended (camera_status), and its log
# (camlog) unless the guest sent it; what it says counts over the guest's.
if [ -f "$host_camera" ]; then
    timeout -k 5 "$HOST_CAMERA_SECONDS" sh "$host_camera" stop "$res/host_camera" \
        2>>"$res/host_camera/stderr" || echo "the camera on this machine did not stop cleanly" >>"$res/note"
    for f in camera_status camlog; do
        if [ -f "$res/host_camera/$f" ]; then cp "$res/host_camera/$f" "$res/$f"; fi
    done
fi
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "FAIL $label: the guest did not power off within $bound s"
    show_guest
    exit 1
fi
if [ ! -e "$res/end" ]; then
    echo "FAIL $label: the guest ended (qemu status $rc) without sending its results"
    show_guest
    exit 1
fi

if ! sh "$scenario/host_check.sh" "$res" "$camera"; then
    echo "FAIL $label (results in $res)"
    show_guest
    exit 1
fi
echo "PASS $label"
