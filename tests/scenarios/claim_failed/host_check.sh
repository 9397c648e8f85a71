# On the host: a camera without interface 0: the claim fails and nothing is
# sent.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 1
expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
claim failed
OUT
expect_camlog <<LOG
$(nothing_sent_log)
LOG
checks_end
