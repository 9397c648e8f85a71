# A whole run with the camera streaming as fast as the program reads.

scenario_guest() {
    camera_start --rate 0 || return
    program_run 120
    camera_stop
}

scenario_check() {
    expect_complete_run
}
