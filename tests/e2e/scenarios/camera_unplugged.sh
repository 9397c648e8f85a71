# The camera goes away after frame 20. The program cannot finish, but it must
# not spin a core while it waits, it keeps kicking the camera, and SIGTERM
# still ends it. The early disconnect puts exactly two kicks (5 s and 10 s
# after the start) into the watch below, however slow the machine.

WATCH_SECONDS=12
# CPU time the program may use over those seconds, in clock ticks of 10 ms:
# a loop turning without pause would use all of them.
CPU_TICKS_MAX=120

scenario_guest() {
    camera_start --rate 0 --disconnect-at 20 || return
    program_start 120
    if ! wait_until 300 grep -q '^disconnect ' "$CAMERA_LOG"; then
        report note "no disconnect within 30 s"
    fi
    before=$(cpu_ticks "$program_pid")
    sleep "$WATCH_SECONDS"
    after=$(cpu_ticks "$program_pid")
    report cpu_ticks "$((after - before))"
    kill -TERM "$program_pid"
    if wait_until 50 gone "$program_pid"; then
        wait "$program_pid"
        report status "$?"
    else
        report status "still running 5 s after SIGTERM"
        kill -KILL "$program_pid"
    fi
    camera_stop
}

scenario_check() {
    # Ended by SIGTERM (128 + 15), not by anything of its own.
    expect_value status 143
    ticks=$(cat "$res/cpu_ticks" 2>/dev/null || echo none)
    echo "  cpu time over ${WATCH_SECONDS} s without the camera: ${ticks}0 ms"
    [ "$ticks" -le "$CPU_TICKS_MAX" ] ||
        fail "the program used ${ticks}0 ms of CPU in ${WATCH_SECONDS} s without its camera"
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode
  [stall watchdog] FFC(1) sent (1)
  [stall watchdog] FFC(1) sent (2)
OUT
    expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
cmd 6bb6b66f len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b673 len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 1 sent 10 good 10
disconnect sent 20 good 20
end sent 20 good 20 type0 10 type1 10
LOG
}
