# The camera stalls the second start-up command: the program names it and
# sends nothing after it.

scenario_guest() {
    camera_start --stall-cmd 2 || return
    program_run 60
    camera_stop
}

scenario_check() {
    expect_value status 1
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
66c failed
OUT
    expect_camlog <<'LOG'
cmd 6bb6b66b len 4 sent 0 good 0
cmd 6bb6b66c len 4 sent 0 good 0
end sent 0 good 0 type0 0 type1 0
LOG
}
