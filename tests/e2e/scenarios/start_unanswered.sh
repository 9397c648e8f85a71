# The camera never replies to START: the reply read times out and the
# program gives up without reading the stream.

scenario_guest() {
    camera_start --no-reply-cmd 6 || return
    program_run 60
    camera_stop
}

scenario_check() {
    expect_value status 1
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
START failed
OUT
    expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
cmd 6bb6b66f len 4 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b672 len 8 arg 0 sent 0 good 0
cmd 6bb6b673 len 4 sent 0 good 0
end sent 0 good 0 type0 0 type1 0
LOG
}
