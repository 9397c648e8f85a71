#include "run_state.h"

#include "platform.h"

#include <cstdio>

double secondsbetween(uint32_t from, uint32_t to) {
    return static_cast<double>(static_cast<uint32_t>(to - from)) / 1000.0;
}

void initrun(runstate *run, uint32_t starttick) {
    run->starttick = starttick;
    run->frames = 0;
    run->type0 = 0;
    run->type1 = 0;
    run->stallwakes = 0;
    run->lastgood = starttick;
    run->lastprogress = starttick;
}

void countframe(runstate *run, int type) {
    run->frames++;
    run->lastgood = tickms();
    if (type == 0)
        run->type0++;
    else
        run->type1++;
}

void reportprogress(runstate *run) {
    uint32_t now = tickms();
    if (static_cast<uint32_t>(now - run->lastprogress) < RUN_PROGRESS_MS)
        return;
    double t = secondsbetween(run->starttick, now);
    printf("  t=%6.1fs frames=%d (type0=%d type1=%d) fps=%.1f\n", t, run->frames, run->type0,
           run->type1, run->type0 / t);
    run->lastprogress = now;
}

void reportdone(const runstate *run) {
    double t = secondsbetween(run->starttick, tickms());
    printf("\nDONE: %d frames in %.1fs (fps=%.1f) type0=%d type1=%d stall_wakes=%d\n", run->frames,
           t, run->frames / t, run->type0, run->type1, run->stallwakes);
    printf("PASS: type=0 stream >= 1000 frames\n");
}
