// The run's counters and ticks, and the lines that report them.
#pragma once

#include <cstdint>

constexpr int32_t RUN_TARGET_TYPE0 = 1400;   // type-0 frames that complete a run
constexpr uint32_t RUN_PROGRESS_MS = 5000;   // least spacing of progress lines
constexpr uint32_t RUN_CLOSE_PAUSE_MS = 300; // before the closing sequence

struct runstate {
    uint32_t starttick;
    int32_t frames; // accepted, of both types
    int32_t type0;
    int32_t type1;
    int32_t stallwakes;
    uint32_t lastgood; // tick of the latest accepted frame
    uint32_t lastprogress;
};

// Seconds from one tick to a later one, across a wrap of the counter.
double secondsbetween(uint32_t from, uint32_t to);

void initrun(runstate *run, uint32_t starttick);

// Counts an accepted frame of the given type and stamps it.
void countframe(runstate *run, int type);

// Prints the progress line when one is due.
void reportprogress(runstate *run);

// Prints the summary and the PASS line.
void reportdone(const runstate *run);
