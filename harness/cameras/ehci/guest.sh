# The camera ehci in the guest: usbredir_camera, on the host, behind QEMU's
# emulated EHCI, driven by the stock ehci-pci (usbredir_lib.sh).
. /e2e/usbredir_lib.sh
USBREDIR_MODULES="ehci-hcd ehci-pci"
