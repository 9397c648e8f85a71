#include "driver.h"

#include "cadence.h"
#include "camera_link.h"
#include "platform.h"
#include "run_state.h"
#include "watchdog.h"

#include <cstdint>
#include <cstdio>

struct startupstep {
    uint32_t cmd;
    int32_t len;
    uint32_t pauseafter; // ms
    const char *failed;
};

// The camera's bring-up, in order; the argument byte is 0 throughout.
static const startupstep STARTUP_STEPS[] = {
    {CMD_66B, CMD_LEN_WORD, 0, "66b failed\n"},
    {CMD_66C, CMD_LEN_WORD, 0, "66c failed\n"},
    {CMD_66F, CMD_LEN_WORD, 0, "66f failed\n"},
    {CMD_FFC, CMD_LEN_ARG, 100, "FFC(0) pre failed\n"},
    {CMD_FFC, CMD_LEN_ARG, 300, "FFC(0) pre2 failed\n"},
    {CMD_START, CMD_LEN_WORD, 700, "START failed\n"},
};

// Runs the bring-up; on a failed command prints its line and sends nothing more.
static int startcamera() {
    for (const startupstep &step : STARTUP_STEPS) {
        if (sendcmd(step.cmd, 0, step.len) != 0) {
            printf("%s", step.failed);
            return 1;
        }
        if (step.pauseafter != 0)
            pausems(step.pauseafter);
    }
    return 0;
}

void takeoutcome(int outcome, int type, runstate *run, cadencestate *cadence,
                 watchdogstate *watchdog) {
    if (outcome == READ_TIMEOUT || outcome == READ_FAILED) {
        watchdogstep(watchdog, run->lastgood, &run->stallwakes);
        // An unplugged camera or a halted stream fails at once; turn no
        // faster than a silent stream, whose read has taken its timeout.
        if (outcome == READ_FAILED)
            pausems(FRAME_TIMEOUT_MS);
        return;
    }
    if (outcome != READ_ACCEPTED)
        return;
    countframe(run, type);
    // No progress line on the frame that switches to type-0 mode.
    if (!cadencestep(cadence, run->frames))
        reportprogress(run);
}

void initloop(loopstate *loop) {
    uint32_t start = tickms();
    initreader(&loop->reader);
    initrun(&loop->run, start);
    initcadence(&loop->cadence);
    initwatchdog(&loop->watchdog, start);
}

int runtest() {
    printf("VOBREL FFC cadence test (want %d frames)\n", RUN_TARGET_TYPE0);
    if (opendev() != 0)
        return 1;
    if (startcamera() != 0) {
        releasedev();
        return 1;
    }

    loopstate loop;
    initloop(&loop);
    while (loop.run.type0 < RUN_TARGET_TYPE0) {
        int type = 0;
        int outcome = readframe(&loop.reader, &type);
        takeoutcome(outcome, type, &loop.run, &loop.cadence, &loop.watchdog);
    }

    reportdone(&loop.run);
    pausems(RUN_CLOSE_PAUSE_MS);
    closedev();
    return 0;
}
