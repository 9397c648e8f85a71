#!/bin/sh
# The camera ehci on this machine: usbredir_camera behind QEMU's emulated EHCI
# (usb-ehci), as the guest's ehci-pci drives an older PC's USB 2.0 ports.
# Usage: host.sh start DIR [OPTION...] | host.sh stop DIR (harness/README.md)
set -eu
harness=$(cd "$(dirname "$0")/../.." && pwd)
. "$harness/host/usbredir_lib.sh"
usbredir_hook usb-ehci "$@"
