# Checks of one scenario's results, on the host. Every scenario's checks are
# run as
#   NAME/host_check.sh RESULTS CAMERA
# RESULTS holds one file per section the guest sent, and stdout.txt, the
# program's exact output; CAMERA names the stand-in camera the run used. A
# check script sources this file, calls the expect_ functions, and ends with
# checks_end.

res=$1
camera=$2
failed=0

fail() {
    echo "  $*"
    failed=1
}

# The status of the whole check script.
checks_end() {
    exit "$failed"
}

# Section $1 holds exactly the line $2.
expect_value() {
    got=$(cat "$res/$1" 2>/dev/null || echo "(none)")
    [ "$got" = "$2" ] || fail "$1: got '$got', want '$2'"
}

# Fails with a diff unless file $2 equals file $3; $1 says what they are.
expect_same_file() {
    if ! diff -u "$2" "$3" >"$3.diff"; then
        fail "$1 differs (- wanted, + got):"
        sed 's/^/    /' "$3.diff"
    fi
}

# A progress line, its seconds, tenths, frames, type-0 and type-1 counts in
# groups 1 to 5.
PROGRESS_LINE='^  t= *([0-9]+)\.([0-9])s frames=([0-9]+) \(type0=([0-9]+) type1=([0-9]+)\) fps=[0-9]+\.[0-9]$'

# The progress lines: frames = type0 + type1, counts that never go down, and
# at least 5 s between lines (4.9 as printed, rounded to a tenth).
check_progress_lines() {
    sed -n -E "s/$PROGRESS_LINE/\\1 \\2 \\3 \\4 \\5/p" "$res/stdout.txt" >"$res/progress"
    last_t=
    while read -r seconds tenths frames type0 type1; do
        t=$((seconds * 10 + tenths))
        at="progress line at t=$seconds.$tenths"
        [ "$frames" -eq $((type0 + type1)) ] ||
            fail "$at: frames=$frames is not type0=$type0 + type1=$type1"
        if [ -n "$last_t" ]; then
            [ $((t - last_t)) -ge 49 ] || fail "$at: only $((t - last_t)) tenths of a second after the one before"
            [ "$type0" -ge "$last_type0" ] && [ "$type1" -ge "$last_type1" ] ||
                fail "$at: counts went down"
        fi
        last_t=$t
        last_type0=$type0
        last_type1=$type1
    done <"$res/progress"
}

# The program's output must equal stdin, except that its progress lines are
# left out (check_progress_lines checks them) and the time and rate on the
# DONE line, which vary from run to run, are written as T and F, as in
#   DONE: 1437 frames in Ts (fps=F) type0=1400 type1=37 stall_wakes=0
expect_output() {
    check_progress_lines
    sed -E -e "/$PROGRESS_LINE/d" \
        -e 's/^(DONE: [0-9]+ frames in )[0-9]+\.[0-9]s \(fps=[0-9]+\.[0-9]\)/\1Ts (fps=F)/' \
        "$res/stdout.txt" >"$res/stdout.got"
    cat >"$res/stdout.want"
    expect_same_file "program output (progress lines left out)" "$res/stdout.want" "$res/stdout.got"
    # The comparison above cannot see a last line without its line end; $(...)
    # drops a line end, so the last byte is one exactly when this is empty.
    if [ -s "$res/stdout.txt" ] && [ -n "$(tail -c 1 "$res/stdout.txt")" ]; then
        fail "program output does not end with a line end"
    fi
}

# What the run's camera logs of its own, from its folder in the harness
# (harness/cameras/CAMERA/, comment lines left out): camera_log_head, the
# lines its log starts with before the kernel configures it, and
# camera_log_unseen, an extended regular expression for the lines of the
# program's doing that it never sees (empty: it sees them all). A check of a
# scenario that runs a camera of its own may set both. The cameras are found
# from the scenario's folder ($0 is its host_check.sh) unless the script that
# sources this file has set cameras_dir.
camera_dir=${cameras_dir:-$(dirname "$0")/../../../harness/cameras}/$camera
camera_log_head=
camera_log_unseen=
if [ -f "$camera_dir/guest.sh" ]; then
    camera_log_head=$(sed '/^#/d' "$camera_dir/log_head")
    if [ -f "$camera_dir/log_unseen" ]; then
        camera_log_unseen=$(sed '/^#/d' "$camera_dir/log_unseen" | paste -sd '|')
    fi
else
    fail "no stand-in camera '$camera' (harness/cameras/)"
fi

# The camera's logs of the program's doing, the parts several scenarios'
# checks share; a check writes them as $(startup_log) and so on in the log it
# expects. The camera's log of the program's start-up: the five set-up
# commands and START, before any frame.
startup_log() {
    cat <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
cmd 6bb6b66f len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b673 len 4 sent 0 good 0
LOG
}

# The camera's last line when it sent no frame.
nothing_sent_log() {
    echo 'end sent 0 good 0 type0 0 type1 0'
}

# The start-up and the program's first FFC(1), at good frame 10, when the
# camera had sent $1 frames (10 unless given; a bad frame before makes more).
first_ffc_log() {
    startup_log
    echo "cmd 6bb6b672 len 8 arg 1 sent ${1:-10} good 10"
}

# The rest of a whole run's FFC schedule: FFC(0) 400 good frames after each
# FFC(1) and FFC(1) 9 after each FFC(0), at good frames 410, 419, 819, 828,
# 1228 and 1237, when the camera had sent $1 to $6 frames.
ffc_schedule_log() {
    cat <<LOG
cmd 6bb6b672 len 8 arg 0 sent $1 good 410
cmd 6bb6b672 len 8 arg 1 sent $2 good 419
cmd 6bb6b672 len 8 arg 0 sent $3 good 819
cmd 6bb6b672 len 8 arg 1 sent $4 good 828
cmd 6bb6b672 len 8 arg 0 sent $5 good 1228
cmd 6bb6b672 len 8 arg 1 sent $6 good 1237
LOG
}

# The closing sequence after a whole run's 1437 good frames (1400 type-0, 37
# type-1), $1 frames sent: both endpoints' halts cleared, STOP, and the
# camera's end line.
closing_log() {
    cat <<LOG
clear-halt 03 sent $1 good 1437
clear-halt 82 sent $1 good 1437
cmd 6bb6b674 len 4 sent $1 good 1437
end sent $1 good 1437 type0 1400 type1 37
LOG
}

# The camera's log of a whole run: the first FFC(1), the FFC schedule and the
# closing sequence, the camera having sent $1 to $8 frames at good frames 10,
# 410, 419, 819, 828, 1228, 1237 and 1437 (without arguments: as many as the
# good ones, a run without bad frames).
whole_run_log() {
    [ $# -gt 0 ] || set -- 10 410 419 819 828 1228 1237 1437
    first_ffc_log "$1"
    ffc_schedule_log "$2" "$3" "$4" "$5" "$6" "$7"
    closing_log "$8"
}

# The camera's log must be: its head ($camera_log_head), configured 1 by the
# kernel, configured 1 again by the program (the camera has no configuration
# 2, so that selection never reaches it), then stdin without the lines the
# camera never sees ($camera_log_unseen). The camera must have ended cleanly,
# on SIGTERM or when the host let it go.
expect_camlog() {
    expect_value camera_status 0
    {
        if [ -n "$camera_log_head" ]; then printf '%s\n' "$camera_log_head"; fi
        printf 'configured 1\nconfigured 1\n'
        if [ -n "$camera_log_unseen" ]; then grep -Ev "$camera_log_unseen"; else cat; fi
    } >"$res/camlog.want"
    expect_same_file "camera log" "$res/camlog.want" "$res/camlog"
}

# The summary's counts are the camera's own: every good frame the camera sent
# was accepted once, and nothing else was.
expect_summary_matches_camera() {
    done_counts=$(sed -n 's/^DONE: \([0-9]*\) frames in .* type0=\([0-9]*\) type1=\([0-9]*\) .*/\1 \2 \3/p' \
        "$res/stdout.txt")
    camera_counts=$(sed -n 's/^end sent [0-9]* good \([0-9]*\) type0 \([0-9]*\) type1 \([0-9]*\)$/\1 \2 \3/p' \
        "$res/camlog")
    [ -n "$done_counts" ] && [ "$done_counts" = "$camera_counts" ] ||
        fail "summary counts '$done_counts' (frames type0 type1) are not the camera's good ones '$camera_counts'"
}

# The program's output of a whole run without a stall: its banner, the
# frame-10 line, the summary and PASS (expect_output).
expect_complete_output() {
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode

DONE: 1437 frames in Ts (fps=F) type0=1400 type1=37 stall_wakes=0
PASS: type=0 stream >= 1000 frames
OUT
}

# A whole run of the camera streaming as fast as the program reads: PASS,
# the summary's counts the camera's, and the camera's log of a whole run
# (whole_run_log).
expect_complete_run() {
    expect_value status 0
    expect_complete_output
    expect_summary_matches_camera
    expect_camlog <<LOG
$(whole_run_log)
LOG
}
