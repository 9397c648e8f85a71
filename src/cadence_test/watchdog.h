// The stall watchdog: FFC(1) to wake a stream that has gone quiet.
#pragma once

#include <cstdint>

constexpr uint32_t WATCHDOG_QUIET_MS = 3000;   // since the last accepted frame, to be exceeded
constexpr uint32_t WATCHDOG_SPACING_MS = 5000; // since the previous kick, to be exceeded

struct watchdogstate {
    uint32_t lastkick; // tick read before the latest kick was sent
};

// The first kick may come only 5000 ms after the start tick.
void initwatchdog(watchdogstate *watchdog, uint32_t starttick);

// Runs once per stream read error; may send FFC(1) and raise *stallwakes.
void watchdogstep(watchdogstate *watchdog, uint32_t lastgood, int32_t *stallwakes);
