# On the host: a run logged to a file in the guest and interrupted with
# SIGINT after the first stall kick. The program ended at once, by the
# signal, without the summary or the stop command, and its log holds every
# line it printed, each as it was printed.
. "$(dirname "$0")/../check_lib.sh"

# Ended by SIGINT (128 + 2).
expect_value status 130
cat >"$res/runlog.want" <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode
  [stall watchdog] FFC(1) sent (1)
OUT
expect_same_file "the log after the interrupt" "$res/runlog.want" "$res/runlog"
# Exactly those bytes: nothing after the last line end.
expect_value runlog_bytes "$(wc -c <"$res/runlog.want")"
# Nothing on the terminal: all of it went to the log.
[ ! -s "$res/stdout.txt" ] || fail "the program printed on its terminal as well"
expect_camlog <<LOG
$(first_ffc_log)
cmd 6bb6b672 len 8 arg 1 sent 20 good 20
end sent 20 good 20 type0 10 type1 10
LOG
checks_end
