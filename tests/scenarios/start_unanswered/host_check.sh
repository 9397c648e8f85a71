# On the host: the camera never replied to START: the reply read timed out
# and the program gave up without reading the stream.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 1
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
START failed
OUT
expect_camlog <<LOG
$(startup_log)
$(nothing_sent_log)
LOG
checks_end
