# In the guest: the real-stack benchmark. The program, the raw-libusb floor
# and the pyusb loop run in turn, each against a fresh camera streaming as
# fast as it is read, measured by loop_meter. The kernel command line says
# how many rounds (bench_runs=N) of which loops (bench_kinds=program,floor,
# pyusb); the floor and the pyusb loop read as many frames as the program's
# latest run did. Each run goes out as a section "run": "kind=K round=R" and
# loop_meter's figures.

BENCH_RUN_SECONDS=300

bench_param() {
    sed -n "s/.* bench_$1=\([a-z0-9,]*\).*/\1/p" /proc/cmdline
}

# A complete run's count, until the program has run.
bench_frames=1437

# One run of loop $1 in round $2 against a camera of its own.
bench_run() {
    kind=$1
    round=$2
    rm -f "$CAMERA_READY"
    camera_start --rate 0 || return 1
    case $kind in
    program) set -- "$PROGRAM" ;;
    floor) set -- usb_floor "$bench_frames" ;;
    pyusb) set -- python3.11 -S -E /bench/pyusb_loop.py "$bench_frames" ;;
    esac
    figures=$(timeout -s KILL "$BENCH_RUN_SECONDS" loop_meter "$camera_pid" /tmp/loop.out "$@")
    camera_stop
    report run "kind=$kind round=$round $figures"
    case $figures in
    "frames=0 "* | *" status="[1-9]*)
        report output "kind=$kind round=$round
$(cat /tmp/loop.out)"
        ;;
    esac
    frames=$(echo "$figures" | sed -n 's/^frames=\([0-9]*\) .*/\1/p')
    if [ "$kind" = program ] && [ "${frames:-0}" -gt 0 ]; then
        bench_frames=$((frames + 10))
    fi
}

# loop_meter's terminals.
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
runs=$(bench_param runs)
kinds=$(bench_param kinds | tr , ' ')
round=1
while [ "$round" -le "${runs:-3}" ]; do
    for kind in ${kinds:-program floor pyusb}; do
        bench_run "$kind" "$round" || exit
    done
    round=$((round + 1))
done
