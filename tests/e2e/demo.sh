#!/bin/sh
# Shows a complete run of the program against the virtual camera at its
# default 25 frames/s in the QEMU guest, the program's output live on this
# terminal. Ctrl-C ends it.
# Usage: demo.sh BUILD_DIR   (a build of the test preset, e.g. build-test)
set -eu

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
image=$build/tests/e2e/demo
kernel=$build/tests/e2e/kernel

mkdir -p "$image"
sh "$here/build_image.sh" "$image" "$kernel" "$build/vobrel-ffc-test" "$build/tools/vcam/vcam"
echo "booting the guest (about 10 s under emulation) ..."
# Console and results are not needed here; the program's output is the third port.
timeout -k 5 400 qemu-system-x86_64 -nodefaults -display none -no-reboot -m 512M -monitor none \
    -kernel "$kernel/vmlinux" -initrd "$image/initrd.gz" \
    -append "console=ttyS0 quiet panic=-1 e2e_scenario=demo" \
    -serial null -serial null -serial stdio
