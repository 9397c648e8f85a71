# On the host: the stream went quiet for 12 s after frame 200: the watchdog
# kicked the camera about every 5 s, and the run completed once frames came
# back.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 0
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode
  [stall watchdog] FFC(1) sent (1)
  [stall watchdog] FFC(1) sent (2)

DONE: 1437 frames in Ts (fps=F) type0=1400 type1=37 stall_wakes=2
PASS: type=0 stream >= 1000 frames
OUT
expect_summary_matches_camera
expect_camlog <<LOG
$(first_ffc_log)
cmd 6bb6b672 len 8 arg 1 sent 200 good 200
cmd 6bb6b672 len 8 arg 1 sent 200 good 200
$(ffc_schedule_log 410 419 819 828 1228 1237)
$(closing_log 1437)
LOG
checks_end
