#!/bin/busybox sh
# The guest's /init: mount the kernel's file systems, load the USB stack, run
# the scenario named on the kernel command line, send its results out on the
# second serial port and power off. The program's standard output goes to the
# third serial port, a terminal as on a user's console.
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

scenario=$(sed -n 's/.*e2e_scenario=\([a-z0-9_]*\).*/\1/p' /proc/cmdline)
. /e2e/guest_lib.sh
if [ -n "$scenario" ] && [ -f "/e2e/scenarios/$scenario.sh" ]; then
    . "/e2e/scenarios/$scenario.sh"
    scenario_guest
else
    report note "no scenario '$scenario' in the guest"
fi
report_end

# Closing the port waits until its output has gone out.
exec 3>&-
poweroff -f
