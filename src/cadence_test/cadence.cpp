#include "cadence.h"

#include "camera_link.h"

#include <cstdio>

void initcadence(cadencestate *cadence) {
    cadence->type0_mode = false;
    cadence->ffc0_active = false;
    cadence->since_ffc = 0;
}

bool cadencestep(cadencestate *cadence, int32_t frames) {
    if (!cadence->type0_mode) {
        if (frames != CADENCE_SWITCH_FRAME)
            return false;
        (void)sendcmd(CMD_FFC, 1, CMD_LEN_ARG);
        cadence->since_ffc = 0;
        cadence->type0_mode = true;
        printf("  frame 10: FFC(1) sent -> type=0 mode\n");
        return true;
    }
    // Results are ignored: the cycle goes on as if every command arrived.
    cadence->since_ffc++;
    if (cadence->ffc0_active && cadence->since_ffc > CADENCE_FFC1_AFTER) {
        (void)sendcmd(CMD_FFC, 1, CMD_LEN_ARG);
        cadence->ffc0_active = false;
        cadence->since_ffc = 0;
    } else if (!cadence->ffc0_active && cadence->since_ffc > CADENCE_FFC0_AFTER) {
        (void)sendcmd(CMD_FFC, 0, CMD_LEN_ARG);
        cadence->ffc0_active = true;
        cadence->since_ffc = 0;
    }
    return false;
}
