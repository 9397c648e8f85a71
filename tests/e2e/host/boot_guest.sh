#!/bin/sh
# Boots the guest image on one scenario and camera, with its three serial
# ports (QEMU character backends such as file:PATH, stdio or null): the
# kernel's console, the results the guest sends, and the program's output.
# Further arguments go to QEMU as they are. The guest powers itself off when
# the scenario is done.
# Usage: boot_guest.sh KERNEL_CACHE INITRD SCENARIO CAMERA CONSOLE RESULTS OUTPUT [QEMU_ARG...]
set -eu

kernel=$1
initrd=$2
scenario=$3
camera=$4
console=$5
results=$6
output=$7
shift 7
exec qemu-system-x86_64 -nodefaults -display none -no-reboot -m 512M -monitor none \
    -kernel "$kernel/vmlinux" -initrd "$initrd" \
    -append "console=ttyS0 quiet panic=-1 e2e_scenario=$scenario e2e_camera=$camera" \
    -serial "$console" -serial "$results" -serial "$output" "$@"
