# A whole run with the camera streaming as fast as the program reads.

scenario_guest() {
    camera_start --rate 0 || return
    program_run 120
    camera_stop
}

scenario_check() {
    expect_value status 0
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
  frame 10: FFC(1) sent -> type=0 mode

re DONE: 1437 frames in [0-9]+\.[0-9]s \(fps=[0-9]+\.[0-9]\) type0=1400 type1=37 stall_wakes=0
PASS: type=0 stream >= 1000 frames
OUT
    expect_summary_matches_camera
    expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
cmd 6bb6b66f len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b673 len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 1 sent 10 good 10
cmd 6bb6b672 len 8 arg 0 sent 410 good 410
cmd 6bb6b672 len 8 arg 1 sent 419 good 419
cmd 6bb6b672 len 8 arg 0 sent 819 good 819
cmd 6bb6b672 len 8 arg 1 sent 828 good 828
cmd 6bb6b672 len 8 arg 0 sent 1228 good 1228
cmd 6bb6b672 len 8 arg 1 sent 1237 good 1237
clear-halt 03 sent 1437 good 1437
clear-halt 82 sent 1437 good 1437
cmd 6bb6b674 len 4 sent 1437 good 1437
end sent 1437 good 1437 type0 1400 type1 37
LOG
}
