# On the host: the camera stalled the second start-up command: the program
# names it and sends nothing after it.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 1
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
66c failed
OUT
# The first two start-up commands, the second stalled.
expect_camlog <<LOG
$(startup_log | head -n 2)
$(nothing_sent_log)
LOG
checks_end
