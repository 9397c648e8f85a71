#!/bin/sh
# The camera xhci on this machine: usbredir_camera behind QEMU's emulated xHCI
# (qemu-xhci), as the guest's xhci_hcd drives a test bench PC's ports.
# Usage: host.sh start DIR [OPTION...] | host.sh stop DIR (harness/README.md)
set -eu
harness=$(cd "$(dirname "$0")/../.." && pwd)
. "$harness/host/usbredir_lib.sh"
usbredir_hook qemu-xhci "$@"
