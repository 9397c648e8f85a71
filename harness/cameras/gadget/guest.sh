# The stand-in camera gadget_camera: the camera library's camera as a USB
# gadget on gadgetfs, on the kernel's dummy_hcd, whose host side enumerates it
# as any USB device. Its modules are loaded only for these runs, so that
# vcam's runs see the USB stack they always had.

GADGET_DIR=/dev/gadget

# The package has no modules.dep: udc-core needs usb-common, dummy_hcd needs
# usbcore and udc-core, gadgetfs needs udc-core.
gadget_stack_load() {
    for m in udc-core dummy_hcd gadgetfs; do
        insmod /lib/modules/e2e/$m.ko || return 1
    done
    mkdir -p "$GADGET_DIR"
    mount -t gadgetfs gadgetfs "$GADGET_DIR"
}

# Starts the camera with the scenario's camera options and the given ones
# (the camera library's camera options and the gadget's packet faults) as
# camera_pid and waits until the kernel has configured it.
camera_start() {
    if ! gadget_stack_load; then
        report note "the gadget modules did not load"
        return 1
    fi
    # shellcheck disable=SC2046 # the options are words
    gadget_camera --gadget-dir "$GADGET_DIR" --ready "$CAMERA_READY" --log "$CAMERA_LOG" \
        $(camera_options) "$@" &
    camera_pid=$!
    camera_wait_ready
}
