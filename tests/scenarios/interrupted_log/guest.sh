# In the guest: the program's output logged to a file, as `> run.log` does;
# the stream goes quiet after frame 20, and once the watchdog has kicked the
# camera the program is interrupted with SIGINT, as Ctrl-C would. The log is
# sent out as it was left.

RUN_LOG=/tmp/run.log

# The camera has had the watchdog's FFC(1), the second after the frame-10 one.
kicked() {
    [ "$(grep -c '^cmd 6bb6b672 len 8 arg 1 ' "$CAMERA_LOG")" -ge 2 ]
}

camera_start || exit
# A background job of this shell ignores SIGINT, so the program runs in the
# foreground and a watcher interrupts it.
(
    if ! wait_until 30 kicked; then
        report note "no stall kick within 30 s"
    fi
    # The stall line follows the kick's reply; a log that never shows it is
    # interrupted all the same, 5 s later.
    wait_until 5 grep -q 'stall watchdog' "$RUN_LOG"
    kill -INT $(pidof vobrel-ffc-test)
) &
watcher=$!
timeout -s KILL 120 "$PROGRAM" >"$RUN_LOG" </dev/null
status=$?
# The watcher is waited for before anything is reported: its end (SIGCHLD to
# this shell) can come in the middle of a report's write to the serial port,
# and a status was once lost at that moment.
wait "$watcher"
report status "$status"
report_file runlog "$RUN_LOG"
report runlog_bytes "$(wc -c <"$RUN_LOG")"
camera_stop
