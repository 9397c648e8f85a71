# On the host: the camera as the board's unit starts it gives a whole run.
. "$(dirname "$0")/../check_lib.sh"

expect_complete_run
checks_end
