# The stand-in camera vcam, attached straight to the guest's vhci_hcd.

# Starts the camera with the scenario's camera options and the given ones
# (vcam's fault options) as camera_pid and waits until the kernel has
# enumerated it (libusb sees no hotplug here, so it must be there before the
# program starts).
camera_start() {
    # shellcheck disable=SC2046 # the options are words
    vcam --self-attach --ready "$CAMERA_READY" --log "$CAMERA_LOG" $(camera_options) "$@" &
    camera_pid=$!
    camera_wait_ready
}
