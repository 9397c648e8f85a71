#!/bin/sh
# Shows a complete run of the program against the virtual camera at its
# default 25 frames/s in the guest (harness/), the program's output live on
# this terminal. Ctrl-C ends it.
# Usage: demo.sh [--image-built] BUILD_DIR [CAMERA]
#   (a build tree with the stand-ins, e.g. build-test)
# CAMERA is vcam (the default: USB/IP into the guest's vhci_hcd), xhci (the
# camera on this machine behind QEMU's emulated xHCI and the guest's stock
# xhci_hcd, as on a user's PC) or ehci (the same behind EHCI and ehci-pci).
# The demo builds its image first, unless --image-built says that it is
# built already (the suite's test demo_image builds it once for the demo's
# tests, which then run side by side).
set -eu

build_image=yes
if [ "${1:-}" = --image-built ]; then
    build_image=no
    shift
fi
build=$(cd "$1" && pwd)
camera=${2:-vcam}
here=$(cd "$(dirname "$0")" && pwd)
harness=$here/../harness/host
# Declared in demo/CMakeLists.txt.
image=$build/guest/demo

case $camera in
vcam | xhci | ehci) ;;
*)
    echo "demo.sh: no camera '$camera' (vcam, xhci or ehci)" >&2
    exit 2
    ;;
esac
[ -f "$image/contents" ] || { echo "demo.sh: $build has no demo image (a build tree with vcam)" >&2; exit 1; }
if [ "$build_image" = yes ]; then
    sh "$harness/build_image.sh" "$image"
fi

# A camera on this machine starts before QEMU, which it tells how to reach
# it; it ends when QEMU has gone. Its folder is this run's own, so that demos
# can run side by side.
set --
host_camera=$here/../harness/cameras/$camera/host.sh
if [ -f "$host_camera" ]; then
    dir=$(mktemp -d "$image/host_camera.XXXXXX")
    VOBREL_BUILD_DIR=$build sh "$host_camera" start "$dir" >"$dir/qemu_arguments" ||
        { echo "demo.sh: the camera did not start" >&2; exit 1; }
    set -- --
    while IFS= read -r argument; do
        set -- "$@" "$argument"
    done <"$dir/qemu_arguments"
fi

echo "booting the guest (about 10 s under emulation) ..."
# Console and results are not needed here; the program's output is the third
# port. --foreground keeps QEMU in the terminal's foreground process group: in
# a group of its own it would be stopped as soon as it sets up the terminal,
# and Ctrl-C would not reach it.
rc=0
timeout --foreground -k 5 400 sh "$harness/boot_guest.sh" "$image" demo "$camera" null null stdio \
    "$@" || rc=$?
if [ -f "$host_camera" ]; then
    sh "$host_camera" stop "$dir" || true
    rm -rf "$dir"
fi
exit "$rc"
