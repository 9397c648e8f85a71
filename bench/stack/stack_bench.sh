# The real-stack benchmark inside the guest, run by its /init as a scenario:
# the program, the raw-libusb floor and the pyusb loop in turn, each against a
# fresh camera streaming as fast as it is read, measured by loop_meter. The
# kernel command line says how many rounds (bench_runs=N) of which loops
# (bench_kinds=program,floor,pyusb); the floor and the pyusb loop read as many
# frames as the program's latest run did. Each run goes out as a section
# "run": "kind=K round=R" and loop_meter's figures.

BENCH_PYUSB_LOOP=/bench/pyusb_loop.py
BENCH_RUN_SECONDS=300

bench_param() {
    sed -n "s/.*bench_$1=\([a-z0-9,]*\).*/\1/p" /proc/cmdline
}

# One run of loop $1 in round $2 against a camera of its own.
bench_run() {
    rm -f "$CAMERA_READY"
    camera_start --rate 0 || return 1
    case $1 in
    program) set -- "$1" "$2" "$PROGRAM" ;;
    floor) set -- "$1" "$2" usb_floor "$bench_frames" ;;
    pyusb) set -- "$1" "$2" /usr/bin/python3.11 -S -E "$BENCH_PYUSB_LOOP" "$bench_frames" ;;
    esac
    kind=$1
    round=$2
    shift 2
    figures=$(timeout -s KILL "$BENCH_RUN_SECONDS" loop_meter "$camera_pid" /tmp/loop.out "$@")
    camera_stop
    report run "kind=$kind round=$round $figures"
    case $figures in
    "frames=0 "* | *" status="[1-9]*) report output "kind=$kind round=$round
$(cat /tmp/loop.out)" ;;
    esac
    # The floor reads the same number of frames as the program did.
    frames=$(echo "$figures" | sed -n 's/^frames=\([0-9]*\) .*/\1/p')
    if [ "$kind" = program ] && [ "${frames:-0}" -gt 0 ]; then
        bench_frames=$((frames + 10))
    fi
}

scenario_guest() {
    # loop_meter's terminals.
    mkdir -p /dev/pts
    mount -t devpts devpts /dev/pts
    runs=$(bench_param runs)
    kinds=$(bench_param kinds | tr , ' ')
    bench_frames=$(bench_param frames)
    bench_frames=${bench_frames:-1437}
    round=1
    while [ "$round" -le "${runs:-3}" ]; do
        for kind in ${kinds:-program floor pyusb}; do
            bench_run "$kind" "$round" || return
        done
        round=$((round + 1))
    done
}
