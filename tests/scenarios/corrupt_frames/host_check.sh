# On the host: bad frames of several kinds in one run (wrong magic at 5,
# repeated header at 11, short payload at 300, cut payload at 405): none is
# counted, no good frame is lost, and the FFC schedule counts good frames
# only.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 0
expect_complete_output
expect_summary_matches_camera
# The bad frames the camera sent: one before good frame 10 (5), two more
# before 410 (300, 405; the repeated header is no frame of its own).
expect_camlog <<LOG
$(whole_run_log 11 413 422 822 831 1231 1240 1440)
LOG
checks_end
