#!/bin/sh
# Boots a guest image (build_image.sh) on one scenario and camera, with its
# three serial ports (QEMU character backends such as file:PATH, stdio or
# null): the kernel's console, the results the guest sends, and the program's
# output. The guest powers itself off when the scenario is done.
# Usage: boot_guest.sh IMAGE_DIR SCENARIO CAMERA CONSOLE RESULTS OUTPUT
#            [KERNEL_PARAMETER...] [-- QEMU_ARGUMENT...]
# Kernel parameters (NAME=VALUE) go on the guest's kernel command line, where
# its scripts can read them; what follows -- goes to QEMU as it is, after the
# three serial ports (so that a fourth -serial is the guest's /dev/ttyS3 on
# amd64). The image's architecture (IMAGE_DIR/arch) chooses the QEMU.
set -eu

image=$1
scenario=$2
camera=$3
console=$4
results=$5
output=$6
shift 6
cmdline="console=ttyS0 quiet panic=-1 e2e_scenario=$scenario e2e_camera=$camera"
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    cmdline="$cmdline $1"
    shift
done
[ $# -eq 0 ] || shift
arch=amd64
if [ -f "$image/arch" ]; then arch=$(cat "$image/arch"); fi
. "$(dirname "$0")/guest_arch.sh"
guest_arch "$arch"
# The three ports are the guest's ttyS0, ttyS1 and ttyS2. On arm64 the
# board's own UARTs take the first two -serial (nothing: QEMU 7.2's virt
# board has one and leaves the second unused, QEMU 10's has two), and three
# PCI 16550s, found in this order, are the ports: further -serial arguments
# reach no port.
case $arch in
arm64)
    set -- -serial null -serial null -serial "$console" -serial "$results" -serial "$output" \
        -device pci-serial,chardev=serial2 -device pci-serial,chardev=serial3 \
        -device pci-serial,chardev=serial4 "$@"
    ;;
*)
    set -- -serial "$console" -serial "$results" -serial "$output" "$@"
    ;;
esac
# shellcheck disable=SC2086 # the command and its machine are words
exec $QEMU_SYSTEM -nodefaults -display none -no-reboot -m 512M -monitor none \
    -kernel "$image/$KERNEL_FILE" -initrd "$image/initrd.gz" -append "$cmdline" "$@"
