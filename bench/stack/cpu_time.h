// CPU time from the scheduler's own account (/proc/PID/schedstat, in
// nanoseconds), not the 10 ms ticks of times() or /proc/PID/stat.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Time on a CPU of every thread of process pid so far; 0 once it has gone.
uint64_t processcpu(pid_t pid);

// CLOCK_MONOTONIC in nanoseconds.
uint64_t monotonicns();
