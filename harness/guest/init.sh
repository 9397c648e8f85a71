#!/bin/busybox sh
# The guest's /init: mount the kernel's file systems, load the USB stack, run
# the scenario named on the kernel command line against the stand-in camera
# named there, send its results out on the second serial port and power off.
# The program's standard output goes to the third serial port, a terminal as
# on a user's console.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
# devtmpfs makes the /dev/bus/usb nodes; there is no udev in the guest.
mount -t devtmpfs devtmpfs /dev

# The package has no modules.dep: usbcore and usbip-core need usb-common,
# vhci-hcd needs the other three.
for m in usb-common usbcore usbip-core vhci-hcd; do
    insmod /lib/modules/e2e/$m.ko
done
# Where the kernel log the scenario sends out begins.
echo "e2e: USB stack loaded" >/dev/kmsg

stty -F /dev/ttyS1 raw -echo
stty -F /dev/ttyS2 raw -echo
exec 3>/dev/ttyS1

# The kernel command line names the scenario and the stand-in camera.
scenario=$(sed -n 's/.*e2e_scenario=\([a-z0-9_]*\).*/\1/p' /proc/cmdline)
camera=$(sed -n 's/.*e2e_camera=\([a-z0-9_]*\).*/\1/p' /proc/cmdline)
SCENARIO_DIR=/e2e/scenarios/$scenario
. /e2e/lib.sh
if [ ! -f "$SCENARIO_DIR/guest.sh" ]; then
    report note "no scenario '$scenario' in the guest"
elif [ ! -f "/e2e/cameras/$camera/guest.sh" ]; then
    report note "no stand-in camera '$camera' in the guest"
else
    . "/e2e/cameras/$camera/guest.sh"
    # In a subshell, so that a scenario that gives up early with exit still
    # gets its results sent.
    (. "$SCENARIO_DIR/guest.sh")
fi
report_end

# Closing the port waits until its output has gone out.
exec 3>&-
poweroff -f
