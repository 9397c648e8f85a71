#include "watchdog.h"

#include "camera_link.h"
#include "platform.h"

#include <cstdio>

void initwatchdog(watchdogstate *watchdog, uint32_t starttick) {
    watchdog->lastkick = starttick;
}

void watchdogstep(watchdogstate *watchdog, uint32_t lastgood, int32_t *stallwakes) {
    uint32_t now = tickms();
    if (static_cast<uint32_t>(now - lastgood) <= WATCHDOG_QUIET_MS)
        return;
    if (static_cast<uint32_t>(now - watchdog->lastkick) <= WATCHDOG_SPACING_MS)
        return;
    // A failed kick counts like a good one and waits its 5000 ms all the same.
    (void)sendcmd(CMD_FFC, 1, CMD_LEN_ARG);
    (*stallwakes)++;
    printf("  [stall watchdog] FFC(1) sent (%d)\n", *stallwakes);
    // The spacing runs from before the command, so its time counts toward it.
    watchdog->lastkick = now;
}
