# No camera attached: the program finds no device.

scenario_guest() {
    program_run 60
}

scenario_check() {
    expect_value status 1
    expect_output <<'OUT'
VOBREL FFC cadence test (want 1400 frames)
no device
OUT
}
