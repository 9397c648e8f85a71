# Bad frames in the stream, several kinds in one run: a header with a wrong
# magic (5), a header sent twice right after the frame-10 switch (11), a
# payload a byte short (300) and one cut by a transfer error (405, just
# before the first FFC(0) is due). None is counted, no good frame is lost,
# and the FFC schedule counts good frames only.

scenario_guest() {
    camera_start --rate 0 --bad-magic-at 5 --repeat-header-at 11 --short-payload-at 300 \
        --cut-payload-at 405 || return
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
}
