// The FFC cadence: FFC(1) on the tenth accepted frame, then FFC(0) 400 frames
// after each FFC(1) and FFC(1) 9 frames after each FFC(0).
#pragma once

#include <cstdint>

constexpr int32_t CADENCE_SWITCH_FRAME = 10;
constexpr int32_t CADENCE_FFC0_AFTER = 399; // exceeded on the 400th frame
constexpr int32_t CADENCE_FFC1_AFTER = 8;   // exceeded on the 9th frame

struct cadencestate {
    bool type0_mode;  // the switch has been made
    bool ffc0_active; // a cadence FFC(0) awaits its FFC(1)
    int32_t since_ffc;
};

void initcadence(cadencestate *cadence);

// Runs once per accepted frame with the accepted-frame count. True when this
// frame made the switch to type-0 mode.
bool cadencestep(cadencestate *cadence, int32_t frames);
