# On the host: the checks of a whole run with the camera streaming as fast as
# the program reads.
. "$(dirname "$0")/../check_lib.sh"

expect_complete_run
checks_end
