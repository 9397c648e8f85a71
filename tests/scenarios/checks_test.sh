#!/bin/sh
# The scenarios' checks catch what they are there to catch: on the recorded
# results of real silent_stream and corrupt_frames runs (check_fixtures/)
# they pass, and each fault below, put into a copy of those results, makes
# them fail. A check that passed everything would otherwise go unseen.
# Usage: checks_test.sh WORK_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
work=$1
failures=0
# The scenario whose checks and recorded results are under test.
scenario=silent_stream

# Runs the scenario's checks, against camera $1, on the copy in $work.
run_checks() {
    sh "$here/$scenario/host_check.sh" "$work" "$1" >"$work.out" 2>&1
}

fresh_copy() {
    rm -rf "$work"
    mkdir -p "$work"
    cp "$here/check_fixtures/$scenario"/* "$work/"
}

# $1 says what the fault is; the rest of the arguments, run in the copy,
# put it in.
expect_caught() {
    what=$1
    shift
    fresh_copy
    (cd "$work" && "$@") || { echo "FAIL: could not put in: $what"; failures=1; return; }
    if run_checks vcam; then
        echo "FAIL: the checks passed with $what"
        failures=1
    fi
}

fresh_copy
if ! run_checks vcam; then
    echo "FAIL: the checks fail on the recorded results:"
    cat "$work.out"
    failures=1
fi

expect_caught "the DONE line's time without its tenths" \
    sed -i 's/ in \([0-9]*\)\.[0-9]s / in \1s /' stdout.txt
expect_caught "a type-0 count one too many on the DONE line" sed -i 's/type0=1400/type0=1401/' stdout.txt
expect_caught "a line more at the end" sed -i '$a extra' stdout.txt
expect_caught "a watchdog line missing" sed -i '/sent (2)/d' stdout.txt
expect_caught "no line end after the last line" truncate -s -1 stdout.txt
expect_caught "a progress line whose frames are not type0 + type1" \
    sed -i 's/frames=201 /frames=202 /' stdout.txt
expect_caught "a progress line whose type-1 count went down" \
    sed -i 's/frames=1330 (type0=1293 type1=37)/frames=1302 (type0=1293 type1=9)/' stdout.txt
expect_caught "progress lines 4.8 s apart" sed -i 's/t=  17\.7s/t=  17.5s/' stdout.txt
expect_caught "a progress line of another form" sed -i 's/fps=15\.0$/fps=15/' stdout.txt
expect_caught "an exit status of 1" sed -i 's/0/1/' status
expect_caught "no exit status" rm status
expect_caught "a camera that did not end cleanly" sed -i 's/0/1/' camera_status
expect_caught "a camera log without its first line" sed -i '1d' camlog
expect_caught "an FFC(0) missing from the camera log" sed -i '/arg 0 sent 410/d' camlog
expect_caught "a summary that is not the camera's count" \
    sed -i 's/^end sent 1437 good 1437 type0 1400 type1 37$/end sent 1437 good 1437 type0 1399 type1 37/' camlog

# The camera's own facts (harness/cameras/gadget/): the run as the gadget
# camera logs it, with no head and no halt clearing, passes; with a line
# the gadget camera never sees, it fails.
fresh_copy
sed -i -e '1d' -e '/^clear-halt /d' "$work/camlog"
if ! run_checks gadget; then
    echo "FAIL: the checks fail on the run as the gadget camera logs it:"
    cat "$work.out"
    failures=1
fi
fresh_copy
sed -i '1d' "$work/camlog"
if run_checks gadget; then
    echo "FAIL: the checks passed a gadget camera's log with halts cleared"
    failures=1
fi

fresh_copy
if run_checks another_camera; then
    echo "FAIL: the checks passed a camera log for a camera they do not know"
    failures=1
fi

# A whole run with bad frames among the good: the camera had sent more
# frames than good ones at each command, as many more as the run's own.
scenario=corrupt_frames
fresh_copy
if ! run_checks vcam; then
    echo "FAIL: the checks fail on the recorded $scenario results:"
    cat "$work.out"
    failures=1
fi
expect_caught "the first FFC(1) logged with no bad frame sent before it" \
    sed -i 's/ arg 1 sent 11 good 10$/ arg 1 sent 10 good 10/' camlog
expect_caught "an FFC(0) logged with a bad frame fewer sent before it" \
    sed -i 's/ arg 0 sent 822 good 819$/ arg 0 sent 821 good 819/' camlog
expect_caught "the end line with a bad frame fewer sent" \
    sed -i 's/^end sent 1440 /end sent 1439 /' camlog

[ "$failures" -eq 0 ] && echo "PASS: the checks catch every fault put in"
exit "$failures"
