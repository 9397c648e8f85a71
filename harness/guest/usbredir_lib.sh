# Helpers for the guest side of the usbredir cameras (cameras/xhci/guest.sh,
# cameras/ehci/guest.sh, which source this and set USBREDIR_MODULES, the
# controller's driver): their camera_start and camera_stop. usbredir_camera runs
# on the host, started with the scenario's camera_options before the boot,
# and reaches this guest through QEMU's emulated controller. Its log comes in
# on the fourth serial port as it is written.

CAMERA_LOG_PORT=/dev/ttyS3

# Loads the controller's driver, whose probe finds the camera QEMU has
# already plugged in, copies the camera's log in (the copy is camera_pid)
# and waits until the kernel has configured the camera. Options cannot be
# given here: they had to reach the camera before the boot.
camera_start() {
    if [ $# -gt 0 ]; then
        report note "camera_start $*: the camera runs on the host; its options go in camera_options"
        return 1
    fi
    # Raw and without echo: nothing the guest writes may go back to the host.
    stty -F "$CAMERA_LOG_PORT" raw -echo
    cat "$CAMERA_LOG_PORT" >"$CAMERA_LOG" &
    camera_pid=$!
    # The package has no modules.dep: the hcd modules need usbcore and
    # usb-common, the PCI glue its hcd module.
    for m in $USBREDIR_MODULES; do
        if ! insmod /lib/modules/e2e/$m.ko; then
            report note "the module $m did not load"
            return 1
        fi
    done
    if ! wait_until 30 grep -q '^configured 1$' "$CAMERA_LOG"; then
        report note "camera not configured after 30 s"
        return 1
    fi
}

# Ends the log's copy; the host side reports how the camera ended.
camera_stop() {
    kill "$camera_pid" 2>/dev/null
    wait "$camera_pid" 2>/dev/null
    return 0
}
