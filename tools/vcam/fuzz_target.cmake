# The fuzz target usbip_fuzz: vcam's USB/IP connection handler under
# libFuzzer. Needs clang++ (libFuzzer comes with clang on Debian:
# apt-get install clang libclang-rt-14-dev). Include this file from the
# fuzz build after project() and the project_warnings target:
#   include(${CMAKE_SOURCE_DIR}/tools/vcam/fuzz_target.cmake)
# Run: ./usbip_fuzz -max_total_time=30 <corpus dir> fuzz/seeds/usbip
# vcam's sources are compiled into the target itself, so that all of them
# carry the fuzzer's coverage instrumentation.
set(VCAM_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(usbip_fuzz
    ${VCAM_FUZZ_DIR}/../../fuzz/usbip_fuzz.cpp
    ${VCAM_FUZZ_DIR}/camera.cpp
    ${VCAM_FUZZ_DIR}/session.cpp
    ${VCAM_FUZZ_DIR}/usb_device.cpp
    ${VCAM_FUZZ_DIR}/usbip_wire.cpp)
target_include_directories(usbip_fuzz PRIVATE ${VCAM_FUZZ_DIR})
target_compile_options(usbip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
target_link_options(usbip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
if(TARGET project_warnings)
    target_link_libraries(usbip_fuzz PRIVATE project_warnings)
endif()
