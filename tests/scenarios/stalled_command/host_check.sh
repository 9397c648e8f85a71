# On the host: the camera stalled the second start-up command: the program
# names it and sends nothing after it.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 1
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
66c failed
OUT
expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
end sent 0 good 0 type0 0 type1 0
LOG
checks_end
