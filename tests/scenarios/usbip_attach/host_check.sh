# On the host: vcam served over TCP and attached with the stock usbip client:
# usbip listed and attached it, the checks of a complete run, and usbip
# detached it.
. "$(dirname "$0")/../check_lib.sh"

# usbip's command $1 ended with status 0; what it said otherwise.
expect_usbip_ok() {
    [ "$(cat "$res/$1_status" 2>/dev/null)" = 0 ] ||
        fail "usbip $1 failed: $(cat "$res/usbip_$1" 2>/dev/null)"
}

expect_usbip_ok attach
expect_usbip_ok detach
grep -qs '^ *1-1: .*(833c:0100)$' "$res/usbip_list" ||
    fail "usbip list does not show the camera as 1-1, 833c:0100"
grep -qs '^ *1-1 -> usbip://127\.0\.0\.1:3240/1-1$' "$res/usbip_port" ||
    fail "usbip port does not show the camera attached from 127.0.0.1:3240"
# The guest served vcam over TCP itself, whichever camera the run names:
# imported by a USB/IP client, it logs nothing of its own, and sees all.
camera_log_head=
camera_log_unseen=
expect_complete_run
checks_end
