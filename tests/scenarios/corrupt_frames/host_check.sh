# On the host: bad frames of several kinds in one run (wrong magic at 5,
# repeated header at 11, short payload at 300, cut payload at 405): none is
# counted, no good frame is lost, and the FFC schedule counts good frames
# only.
. "$(dirname "$0")/../check_lib.sh"

expect_value status 0
expect_complete_output
expect_summary_matches_camera
expect_camlog <<LOG
$(startup_log)
cmd 6bb6b672 len 8 arg 1 sent 11 good 10
cmd 6bb6b672 len 8 arg 0 sent 413 good 410
cmd 6bb6b672 len 8 arg 1 sent 422 good 419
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
