// One FFC cadence test from banner to exit status.
#pragma once

#include "cadence.h"
#include "camera_link.h"
#include "run_state.h"
#include "watchdog.h"

// 0 after the PASS line, 1 after an open or start-up failure.
int runtest();

// Everything the loop of one run keeps: the reader's buffers and memory, and
// the driver's counters, cadence and watchdog.
struct loopstate {
    framereader reader;
    runstate run;
    cadencestate cadence;
    watchdogstate watchdog;
};

// Sets up a loop whose run starts now: reads the tick once.
void initloop(loopstate *loop);

// The driver's part in one read attempt of the loop, given what the reader
// made of it: the watchdog on a read error (then a pause of the stream
// timeout when the read failed at once), or counting, the cadence and
// progress for an accepted frame.
void takeoutcome(int outcome, int type, runstate *run, cadencestate *cadence,
                 watchdogstate *watchdog);
