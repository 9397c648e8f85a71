# In the guest: the gadget camera started as the board's systemd unit
# (stand_in/doc/vobrel-gadget-camera.service) starts it, its command lines
# taken from the unit and run in order, on dummy_hcd in place of the board's
# dwc2; then a whole run of the program, as the PC at the cable's end runs it.
# The scenario's camera options are the bench's GADGET_CAMERA_OPTIONS. The
# sandbox is systemd's and is not there: the guest has no systemd.

UNIT=/e2e/board/vobrel-gadget-camera.service

# The unit's values of KEY, one a line, as systemd runs them: without the
# prefix of a command line ('+': outside the sandbox) and with its escapes
# ('$$', '%%') undone.
unit_lines() {
    sed -n "s/^$1=//p" "$UNIT" | sed 's/^[-@:!+]*//; s/\$\$/$/g; s/%%/%/g'
}

# The board's controller in device mode: here dummy_hcd. The guest has no
# modules.dep, so the unit's modprobe loads the module by name.
for m in udc-core dummy_hcd; do
    insmod /lib/modules/e2e/$m.ko || { report note "$m did not load"; exit 1; }
done
mkdir -p /sbin /usr/bin
printf '#!/bin/sh\nexec insmod /lib/modules/e2e/$1.ko\n' >/sbin/modprobe
chmod 755 /sbin/modprobe
ln -s /bin/gadget_camera /usr/bin/gadget_camera
GADGET_CAMERA_OPTIONS=$(camera_options)
export GADGET_CAMERA_OPTIONS
mkdir -p "/var/log/$(unit_lines LogsDirectory)"

unit_lines ExecStartPre | while IFS= read -r line; do
    sh -c "$line" || { report note "ExecStartPre failed: $line"; exit 1; }
done || exit
start=$(unit_lines ExecStart)
unit_log=$(echo "$start" | sed -n 's/.*--log \([^ ]*\).*/\1/p')
sh -c "exec $start" &
camera_pid=$!
if ! wait_until 30 grep -qs '^configured 1' "$unit_log"; then
    report note "the unit's camera was not configured within 30 s"
    cp "$unit_log" "$CAMERA_LOG"
    exit 1
fi
program_run 120
camera_stop
# The guest sends the camera's log from $CAMERA_LOG.
cp "$unit_log" "$CAMERA_LOG"
