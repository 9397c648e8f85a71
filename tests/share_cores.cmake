# Tests side by side, as many at a time as the machine has cores (2 included).
# CMake 3.25's test presets take only a fixed job count, so the presets give a
# ceiling (execution.jobs) and name the file written here
# (execution.resourceSpecFile): its slots are this machine's cores, and every
# test takes one. A test that boots a guest keeps a core busy while it boots
# and mostly waits after; one test a core kept the whole suite passing,
# run after run, on 2 and on 4 cores. Without a test preset (a bare `ctest`)
# the slots are ignored and the tests run one at a time.
execute_process(COMMAND nproc OUTPUT_VARIABLE vobrel_cores OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE vobrel_nproc_rc)
if(NOT vobrel_nproc_rc EQUAL 0 OR NOT vobrel_cores MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT vobrel_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(VOBREL_TEST_JOBS ${vobrel_cores} CACHE STRING
    "How many tests the test presets run at a time (default: the cores at the first configure)")
if(NOT VOBREL_TEST_JOBS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "VOBREL_TEST_JOBS is '${VOBREL_TEST_JOBS}': it must be a whole number from 1")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/test_slots.json
    "{\"version\": {\"major\": 1, \"minor\": 0},\n"
    " \"local\": [{\"cores\": [{\"id\": \"machine\", \"slots\": ${VOBREL_TEST_JOBS}}]}]}\n")

# The property that takes a slot, for gtest_discover_tests(... PROPERTIES) in
# tests/ (the function below also serves folders that do not see it).
set(VOBREL_ONE_CORE RESOURCE_GROUPS cores:1)

# Gives every test of the calling folder its slot. Called deferred, at the
# end of the folder, so that a return() does not skip it:
#   cmake_language(DEFER CALL vobrel_tests_take_a_core)
function(vobrel_tests_take_a_core)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_tests_properties(${tests} PROPERTIES RESOURCE_GROUPS cores:1)
    endif()
endfunction()
