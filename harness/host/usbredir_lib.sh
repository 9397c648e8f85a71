# Helpers for the host side of the usbredir cameras (cameras/xhci/host.sh,
# cameras/ehci/host.sh, which set harness to the harness's folder and call
# usbredir_hook): usbredir_camera on this machine, plugged by QEMU's
# usb-redir into an emulated host controller, as the hook in
# harness/README.md ("A camera on this machine") runs it.
#   usbredir_hook CONTROLLER start DIR [OPTION...]
#   usbredir_hook CONTROLLER stop DIR
# CONTROLLER is QEMU's device for the controller (qemu-xhci, usb-ehci). start
# runs the camera with the options on a socket of its own (in a folder under
# ${TMPDIR:-/tmp}, or /tmp when that has a comma: a unix socket's path must
# stay under 108 bytes, which a results folder deep in a checkout may not,
# and QEMU splits -chardev's options at commas), returns once it listens and
# prints QEMU's arguments: the controller, the chardev and the
# usb-redir device on it, and a fourth serial port (the guest's /dev/ttyS3)
# that carries the camera's log into the guest as it is written, from a pipe
# in the same folder, so that no path of DIR's reaches QEMU. stop ends
# the camera if QEMU's end has not, and leaves DIR/camera_status and
# DIR/camlog, the whole log (its last line is written after QEMU is gone).

. "${harness:?}/wait.sh"

# How long the camera may take to listen, and to end after SIGTERM.
USBREDIR_LISTEN_SECONDS=10
USBREDIR_END_SECONDS=10

# usbredir_start CONTROLLER DIR [OPTION...]
usbredir_start() {
    controller=$1
    dir=$2
    shift 2
    camera=${VOBREL_BUILD_DIR:?}/stand_in/usbredir/usbredir_camera
    [ -x "$camera" ] || { echo "no $camera: build the stand-ins" >&2; exit 1; }
    # The log goes through a pipe to tee, which keeps it whole in camlog and
    # passes it on to the pipe QEMU reads as the serial port. tee holds that
    # pipe open both ways, so that it is there before QEMU and never breaks.
    case ${TMPDIR:-/tmp} in
    *,*) base=/tmp ;;
    *) base=${TMPDIR:-/tmp} ;;
    esac
    sockets=$(mktemp -d "$base/vobrel-camera.XXXXXX")
    echo "$sockets" >"$dir/sockets"
    socket=$sockets/camera.sock
    serial=$sockets/serial.fifo
    mkfifo "$dir/log.fifo" "$serial"
    # The camera refuses a log pipe that no one reads, so this shell holds it
    # open (read and write: no wait) until tee reads it and the camera has
    # it; neither child keeps that descriptor, so tee ends with the camera.
    exec 3<>"$dir/log.fifo"
    tee -p "$dir/camlog" <"$dir/log.fifo" 1<>"$serial" 3<&- &
    echo $! >"$dir/tee.pid"
    # The camera is a child of this subshell, which keeps its exit status
    # once it ends; stop signals the camera itself.
    (
        "$camera" --socket "$socket" --log "$dir/log.fifo" "$@" </dev/null >/dev/null &
        echo $! >"$dir/camera.pid"
        rc=0
        wait $! || rc=$?
        echo "$rc" >"$dir/exit.new"
        mv "$dir/exit.new" "$dir/exit"
    ) 3<&- &
    if ! wait_until "$USBREDIR_LISTEN_SECONDS" [ -S "$socket" ]; then
        exec 3<&-
        echo "usbredir_camera did not listen on $socket within $USBREDIR_LISTEN_SECONDS s" >&2
        exit 1
    fi
    # Listening, the camera has its log open.
    exec 3<&-
    printf '%s\n' -device "$controller,id=hc" \
        -chardev "socket,id=cam,path=$socket" -device "usb-redir,chardev=cam,bus=hc.0" \
        -serial "pipe:$serial"
}

# usbredir_stop DIR
usbredir_stop() {
    dir=$1
    pid=$(cat "$dir/camera.pid" 2>/dev/null || echo none)
    if [ "$pid" != none ] && ! gone "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        if ! wait_until "$USBREDIR_END_SECONDS" [ -f "$dir/exit" ]; then
            echo "still running $USBREDIR_END_SECONDS s after SIGTERM" >"$dir/camera_status"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    wait_until "$USBREDIR_END_SECONDS" [ -f "$dir/exit" ] || true
    if [ ! -f "$dir/camera_status" ]; then
        cat "$dir/exit" >"$dir/camera_status" 2>/dev/null || echo "no exit status" >"$dir/camera_status"
    fi
    # tee ends when the camera's end closes the log.
    teepid=$(cat "$dir/tee.pid" 2>/dev/null || echo none)
    if [ "$teepid" != none ] && ! wait_until "$USBREDIR_END_SECONDS" gone "$teepid"; then
        kill "$teepid" 2>/dev/null || true
    fi
    rm -f "$dir/log.fifo"
    # The camera removes its socket as it ends; the folder goes too.
    if [ -f "$dir/sockets" ]; then
        sockets=$(cat "$dir/sockets")
        rm -f "$sockets/camera.sock" "$sockets/serial.fifo"
        rmdir "$sockets" 2>/dev/null || true
    fi
}

# usbredir_hook CONTROLLER start|stop DIR [OPTION...]: the hook's command line.
usbredir_hook() {
    controller=$1
    action=${2:-}
    [ $# -ge 3 ] || action=usage
    case $action in
    start)
        shift 2
        usbredir_start "$controller" "$@"
        ;;
    stop) usbredir_stop "$3" ;;
    *)
        echo "usage: $0 start|stop DIR [OPTION...]" >&2
        exit 2
        ;;
    esac
}
