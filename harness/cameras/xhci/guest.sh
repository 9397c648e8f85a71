# The camera xhci in the guest: usbredir_camera, on the host, behind QEMU's
# emulated xHCI, driven by the stock xhci_hcd (usbredir_lib.sh).
. /e2e/usbredir_lib.sh
USBREDIR_MODULES="xhci-hcd xhci-pci"
