# A camera without interface 0: the claim fails and nothing is sent.

scenario_guest() {
    camera_start --no-interface || return
    program_run 60
    camera_stop
}

scenario_check() {
    expect_value status 1
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
claim failed
OUT
    expect_camlog <<'LOG'
end sent 0 good 0 type0 0 type1 0
LOG
}
