// The platform layer on a virtual clock: reading the tick costs nothing,
// a pause moves time on at once.
#include "fake_state.h"
#include "platform.h"

uint32_t tickms() {
    return fake::g_fake.now;
}

void pausems(uint32_t ms) {
    if (fake::g_fake.transcript)
        fake::note("pause " + std::to_string(ms));
    fake::advance(ms);
}

namespace fake {

void setclock(uint32_t ms) {
    g_fake.now = ms;
}

uint32_t clock() {
    return g_fake.now;
}

void advance(uint32_t ms) {
    g_fake.now += ms; // wraps like the real counter
}

} // namespace fake
