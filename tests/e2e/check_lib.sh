# Checks of one scenario's results on the host; $res holds one file per
# section the guest sent, and stdout.txt, the program's exact output.

failed=0
PROGRESS_RE='^  t= *[0-9]+\.[0-9]s frames=[0-9]+ \(type0=[0-9]+ type1=[0-9]+\) fps=[0-9]+\.[0-9]$'

fail() {
    echo "  $*"
    failed=1
}

expect_value() {
    got=$(cat "$res/$1" 2>/dev/null || echo "(none)")
    [ "$got" = "$2" ] || fail "$1: got '$got', want '$2'"
}

# The progress lines: frames = type0 + type1, counts that never go down, and
# at least 5 s between lines (4.9 as printed, rounded to a tenth).
check_progress_lines() {
    grep -E "$PROGRESS_RE" "$res/stdout.txt" |
        sed -E "s/^  t= *([0-9.]+)s frames=([0-9]+) \\(type0=([0-9]+) type1=([0-9]+)\\) .*/\\1 \\2 \\3 \\4/" |
        awk '
            $2 != $3 + $4 { printf "t=%s: frames=%s is not type0=%s + type1=%s\n", $1, $2, $3, $4 }
            NR > 1 && $1 - t < 4.9 { printf "t=%s: only %.1f s after the previous line\n", $1, $1 - t }
            NR > 1 && ($3 < type0 || $4 < type1) { printf "t=%s: counts went down\n", $1 }
            { t = $1; type0 = $3; type1 = $4 }' >"$res/progress_errors"
    [ ! -s "$res/progress_errors" ] || fail "progress lines: $(cat "$res/progress_errors")"
}

# The program's output without its progress lines must equal stdin line by
# line; an expected line beginning with "re " is an extended regular
# expression the whole line must match.
expect_output() {
    check_progress_lines
    grep -vE "$PROGRESS_RE" "$res/stdout.txt" >"$res/stdout.rest" || true
    cat >"$res/stdout.want"
    if ! awk '
        FNR == NR { want[++n] = $0; next }
        { got[++m] = $0 }
        END {
            bad = 0
            for (i = 1; i <= (n > m ? n : m); i++) {
                w = want[i]; g = got[i]
                ok = (i <= n && i <= m) && \
                    (substr(w, 1, 3) == "re " ? g ~ ("^" substr(w, 4) "$") : g == w)
                if (!ok) { printf "  line %d: got  [%s]\n          want [%s]\n", i, g, w; bad = 1 }
            }
            exit bad
        }' "$res/stdout.want" "$res/stdout.rest"; then
        fail "program output differs (progress lines left out)"
    fi
    # A last line without its line end would pass the comparison above.
    if [ -s "$res/stdout.txt" ] && [ "$(tail -c 1 "$res/stdout.txt" | od -An -c | tr -d ' ')" != '\n' ]; then
        fail "program output does not end with a line end"
    fi
}

# The camera's first log line, how it reached the kernel: "attached" when it
# attached itself to vhci_hcd; a scenario where a USB/IP client imports it
# over TCP sets it empty, as the camera logs nothing of its own then.
CAMLOG_HEAD=attached

# The camera log must be: $CAMLOG_HEAD, configured 1 by the kernel,
# configured 1 again by the program (the camera has no configuration 2, so
# that selection never reaches it), then stdin. The camera must have ended
# cleanly, on SIGTERM or when the host let it go.
expect_camlog() {
    expect_value camera_status 0
    {
        [ -z "$CAMLOG_HEAD" ] || printf '%s\n' "$CAMLOG_HEAD"
        printf 'configured 1\nconfigured 1\n'
        cat
    } >"$res/camlog.want"
    if ! diff -u "$res/camlog.want" "$res/camlog" >"$res/camlog.diff"; then
        fail "camera log differs:"
        sed 's/^/    /' "$res/camlog.diff"
    fi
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

# A whole run with the camera streaming as fast as the program reads: PASS,
# FFC(1) at good frame 10, FFC(0) 400 good frames after each FFC(1) and
# FFC(1) 9 after each FFC(0), the closing sequence, and the camera's counts.
expect_complete_run() {
    expect_value status 0
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode

re DONE: 1437 frames in [0-9]+\.[0-9]s \(fps=[0-9]+\.[0-9]\) type0=1400 type1=37 stall_wakes=0
PASS: type=0 stream >= 1000 frames
OUT
    expect_summary_matches_camera
    expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
cmd 6bb6b66f len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b673 len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 1 sent 10 good 10
cmd 6bb6b672 len 8 arg 0 sent 410 good 410
cmd 6bb6b672 len 8 arg 1 sent 419 good 419
cmd 6bb6b672 len 8 arg 0 sent 819 good 819
cmd 6bb6b672 len 8 arg 1 sent 828 good 828
cmd 6bb6b672 len 8 arg 0 sent 1228 good 1228
cmd 6bb6b672 len 8 arg 1 sent 1237 good 1237
clear-halt 03 sent 1437 good 1437
clear-halt 82 sent 1437 good 1437
cmd 6bb6b674 len 4 sent 1437 good 1437
end sent 1437 good 1437 type0 1400 type1 37
LOG
}
