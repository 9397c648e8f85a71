#!/bin/sh
# The hook for a camera on this machine (harness/README.md, "A camera on this
# machine") as run_scenario.sh drives it: start gets its folder and the
# scenario's camera options, word by word, before QEMU starts; QEMU gets what
# start printed, one argument a line, after its three serial ports; stop runs
# after QEMU, and the camera_status and camlog it writes are what the checks
# read, not the guest's. A camera that does not start fails the run before
# any boot, a camera without a host side changes nothing, and a name that is
# no camera's folder is refused before anything starts. QEMU here is a
# stand-in that records its arguments and sends a guest's results.
# Usage: host_camera_test.sh HARNESS_DIR WORK_DIR
set -u

harness=$1
work=$2
failures=0

fail() {
    echo "FAIL: $*"
    failures=1
}

rm -rf "$work"
mkdir -p "$work/host" "$work/bin" "$work/image" "$work/scenario/hooked" \
    "$work/cameras/hooked" "$work/cameras/guest_only"
: >"$work/cameras/hooked/guest.sh"
: >"$work/cameras/guest_only/guest.sh"
cp "$harness/host/run_scenario.sh" "$harness/host/boot_guest.sh" "$harness/host/guest_arch.sh" \
    "$work/host/"
scenario=$work/scenario/hooked
printf -- '--rate 0\n# the stream goes quiet\n--silent-at 200 --silent-ms 12000\n' \
    >"$scenario/camera_options"
# The checks keep what they were given.
printf 'cp "$1/camera_status" "$1/camlog" "%s/checked/"\n' "$work" >"$scenario/host_check.sh"

# The camera's host side.
cat >"$work/cameras/hooked/host.sh" <<'HOOK'
command=$1
dir=$2
shift 2
echo "$command" >>"$CALLS"
case $command in
start)
    [ -z "${START_FAILS:-}" ] || { echo "no socket" >&2; exit 1; }
    printf '%s\n' "$@" >"$OPTIONS"
    printf '%s\n' -chardev "socket,id=cam,path=$dir/cam.sock" -device "usb-redir,chardev=cam,bus=xhci.0"
    ;;
stop)
    echo 0 >"$dir/camera_status"
    echo "end sent 9 good 9 type0 9 type1 0" >"$dir/camlog"
    ;;
esac
HOOK
# QEMU: records its arguments and sends a guest's results on the second
# serial port, the guest's own camera sections among them.
cat >"$work/bin/qemu-system-x86_64" <<'QEMU'
#!/bin/sh
echo qemu >>"$CALLS"
printf '%s\n' "$@" >"$QEMU_ARGUMENTS"
n=0
for a in "$@"; do
    case $a in file:*) n=$((n + 1)) && [ "$n" -eq 2 ] && results=${a#file:} ;; esac
done
printf '@@ camlog\nthe guest camera log\n@@ camera_status\nguest\n@@ end\n\n' >"$results"
QEMU
chmod +x "$work/bin/qemu-system-x86_64"

# Runs the scenario against camera $1; true if the run passed.
run() {
    rm -rf "$work/image/results" "$work/checked" "$work/calls" "$work/options" "$work/qemu_arguments"
    mkdir -p "$work/checked"
    PATH=$work/bin:$PATH CALLS=$work/calls OPTIONS=$work/options \
        QEMU_ARGUMENTS=$work/qemu_arguments \
        sh "$work/host/run_scenario.sh" "$work/image" "$scenario" "$1" 30 >"$work/out" 2>&1
}

# File $1 holds exactly the lines that follow.
expect_lines() {
    file=$1
    shift
    printf '%s\n' "$@" >"$work/want"
    diff -u "$work/want" "$file" >/dev/null 2>&1 || fail "$file: wanted $*, got $(cat "$file" 2>&1)"
}

run hooked || fail "the run with a camera on this machine failed: $(cat "$work/out")"
expect_lines "$work/calls" start qemu stop
expect_lines "$work/options" --rate 0 --silent-at 200 --silent-ms 12000
dir=$work/image/results/hooked/hooked/host_camera
tail -n 6 "$work/qemu_arguments" >"$work/qemu_tail"
expect_lines "$work/qemu_tail" -serial "file:$work/image/results/hooked/hooked/stdout.txt" \
    -chardev "socket,id=cam,path=$dir/cam.sock" -device "usb-redir,chardev=cam,bus=xhci.0"
expect_lines "$work/checked/camera_status" 0
expect_lines "$work/checked/camlog" "end sent 9 good 9 type0 9 type1 0"

START_FAILS=yes run hooked && fail "the run passed although the camera did not start"
expect_lines "$work/calls" start
grep -q "no socket" "$work/out" || fail "the camera's error is not shown: $(cat "$work/out")"

# A camera with no host side: QEMU gets nothing more, the guest's account counts.
run guest_only || fail "the run with a camera in the guest failed: $(cat "$work/out")"
expect_lines "$work/calls" qemu
tail -n 1 "$work/qemu_arguments" >"$work/qemu_tail"
expect_lines "$work/qemu_tail" "file:$work/image/results/guest_only/hooked/stdout.txt"
expect_lines "$work/checked/camera_status" guest

# A name that is no camera's folder (a helper's, a path): one line, status 2,
# nothing started.
for name in usbredir ../cameras/hooked; do
    rc=0
    run "$name" || rc=$?
    [ "$rc" -eq 2 ] || fail "camera '$name': status $rc, wanted 2"
    [ ! -e "$work/calls" ] || fail "camera '$name': started $(cat "$work/calls")"
    expect_lines "$work/out" \
        "run_scenario.sh: '$name' is not a stand-in camera (harness/cameras/ has: guest_only hooked)"
done

[ "$failures" -eq 0 ] && echo "PASS: run_scenario.sh keeps the host camera hook's contract"
exit "$failures"
