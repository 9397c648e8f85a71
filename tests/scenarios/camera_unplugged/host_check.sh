# On the host: the camera went away after frame 20. The program could not
# finish, but it must not spin a core while it waits, it keeps kicking the
# camera, and SIGTERM still ends it.
. "$(dirname "$0")/../check_lib.sh"

# CPU time the program may use over the 12 s watch, in clock ticks of 10 ms:
# a loop turning without pause would use all of them.
CPU_TICKS_MAX=120

# Ended by SIGTERM (128 + 15), not by anything of its own.
expect_value status 143
expect_value watch_seconds 12
ticks=$(cat "$res/cpu_ticks" 2>/dev/null || echo none)
echo "  cpu time over 12 s without the camera: ${ticks}0 ms"
[ "$ticks" -le "$CPU_TICKS_MAX" ] ||
    fail "the program used ${ticks}0 ms of CPU in 12 s without its camera"
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode
  [stall watchdog] FFC(1) sent (1)
  [stall watchdog] FFC(1) sent (2)
OUT
expect_camlog <<LOG
$(first_ffc_log)
disconnect sent 20 good 20
end sent 20 good 20 type0 10 type1 10
LOG
checks_end
