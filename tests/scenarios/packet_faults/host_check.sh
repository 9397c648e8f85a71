# On the host: packet faults in one run. The babbled header still brings the
# 28 bytes the reader needs, so frame 5 counts; the payload that runs into
# the read's timeout (300), the split one (405) and the one a halt ends (700)
# do not; the halt before frame 600 costs no frame. The FFC schedule counts
# good frames only.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 0
expect_complete_output
expect_summary_matches_camera
# The frames that did not count, as the camera sent them: two before good
# frame 410 (300, 405), one before 819 (700).
expect_camlog <<LOG
$(whole_run_log 10 412 421 822 831 1231 1240 1440)
LOG
checks_end
