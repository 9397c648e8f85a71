# On the host: packet faults in one run. The babbled header still brings the
# 28 bytes the reader needs, so frame 5 counts; the payload that runs into
# the read's timeout (300), the split one (405) and the one a halt ends (700)
# do not; the halt before frame 600 costs no frame. The FFC schedule counts
# good frames only.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 0
expect_complete_output
expect_summary_matches_camera
expect_camlog <<LOG
$(startup_log)
cmd 6bb6b672 len 8 arg 1 sent 10 good 10
cmd 6bb6b672 len 8 arg 0 sent 412 good 410
cmd 6bb6b672 len 8 arg 1 sent 421 good 419
cmd 6bb6b672 len 8 arg 0 sent 822 good 819
cmd 6bb6b672 len 8 arg 1 sent 831 good 828
cmd 6bb6b672 len 8 arg 0 sent 1231 good 1228
cmd 6bb6b672 len 8 arg 1 sent 1240 good 1237
clear-halt 03 sent 1440 good 1437
clear-halt 82 sent 1440 good 1437
cmd 6bb6b674 len 4 sent 1440 good 1437
end sent 1440 good 1437 type0 1400 type1 37
LOG
checks_end
