#!/bin/sh
# The demo (demo/demo.sh) on a pseudo-terminal, as a user runs it from a
# shell: `script` gives it a terminal of its own and records what it shows.
# Usage: demo_on_terminal.sh DEMO BUILD_DIR OUT_DIR CASE CHECK_LIB [CAMERA]
#   CASE run:    the whole run shows the program's output, line by line with
#                carriage returns, and PASS, and the demo ends with status 0.
#   CASE ctrl-c: Ctrl-C typed while the program runs ends the demo at once,
#                without the summary.
# The demo's image is built already (demo.sh --image-built).
# CHECK_LIB is the end-to-end scenarios' check library, whose checks the run's
# output must pass. CAMERA is the demo's (vcam when not given).
# A QEMU in a process group of its own would be stopped as soon as it set up
# the terminal, and the demo would show nothing after its boot line.
set -eu

demo=$1
build=$2
out=$3
case_name=$4
check_lib=$5
camera=${6:-vcam}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness/wait.sh"
typescript=$out/typescript
# What the demo may take to start the program (it boots the guest first, on
# the image the test demo_image built), to run it to the end (about 60 s at 25 frames/s), and to
# end once Ctrl-C is typed.
START_SECONDS=120
RUN_SECONDS=240
CTRL_C_SECONDS=10

rm -rf "$out"
mkdir -p "$out"
# The demo's keyboard: what the test writes to this pipe, the demo reads as
# typed on its terminal.
mkfifo "$out/keyboard"
# A command started with & has SIGINT ignored, and so would the demo; a user's
# shell starts it with SIGINT at its default.
env --default-signal=INT script -qfec "sh '$demo' --image-built '$build' '$camera'" "$typescript" <"$out/keyboard" \
    >"$out/script.out" 2>&1 &
script_pid=$!
exec 4>"$out/keyboard"

# script has ended (it may be waiting to be reaped).
demo_ended() {
    gone "$script_pid"
}

# The terminal has shown a line that matches $1.
shows() {
    [ -f "$typescript" ] && tr -d '\r' <"$typescript" | grep -q "$1"
}

# Ends a demo that overran its bound, shows what it printed, and fails.
give_up() {
    kill -TERM "$script_pid" 2>/dev/null || true
    wait "$script_pid" || true
    echo "FAIL: $1; the terminal showed:"
    tr -d '\r' <"$typescript" 2>/dev/null | sed 's/^/    /'
    exit 1
}

case $case_name in
run)
    wait_until "$RUN_SECONDS" demo_ended || give_up "the demo did not end within $RUN_SECONDS s"
    status=0
    wait "$script_pid" || status=$?
    # The program's lines as the terminal got them, from the banner to PASS.
    sed -n '/^VOBREL FFC/,/^PASS:/p' "$typescript" >"$out/program_lines"
    tr -d '\r' <"$out/program_lines" >"$out/stdout.txt"
    echo "$status" >"$out/status"
    # The checks of the end-to-end scenarios, on what the terminal showed.
    set +e
    set -- "$out" "$camera"
    cameras_dir=$here/../harness/cameras
    . "$check_lib"
    expect_value status 0
    expect_complete_output
    grep -q '^  t=' "$out/stdout.txt" || fail "no progress line on the terminal"
    # The terminal is raw, so each line needs its carriage return.
    [ "$(grep -c "$(printf '\r')\$" "$out/program_lines")" = "$(wc -l <"$out/program_lines")" ] ||
        fail "lines without a carriage return: the terminal shows them as a staircase"
    [ "$failed" -eq 0 ] || give_up "the demo's run is not as it should be"
    ;;
ctrl-c)
    wait_until "$START_SECONDS" shows "frame 10: FFC(1)" ||
        give_up "the program's output did not appear within $START_SECONDS s"
    demo_ended && give_up "the demo ended by itself before Ctrl-C"
    printf '\003' >&4
    wait_until "$CTRL_C_SECONDS" demo_ended || give_up "Ctrl-C did not end the demo within $CTRL_C_SECONDS s"
    status=0
    wait "$script_pid" || status=$?
    # Ended by SIGINT (128 + 2).
    [ "$status" = 130 ] || give_up "the demo ended with status $status after Ctrl-C, not 130"
    ! shows "^DONE:" || give_up "the run went on to its summary after Ctrl-C"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS demo on a terminal: $case_name"
