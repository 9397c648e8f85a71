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
end sent 0 good 0 type0 0 type1 0
LOG
checks_end
