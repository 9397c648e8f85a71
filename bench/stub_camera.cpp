// A camera for benchmarks: an endless stream of good type-0 frames 30 ms
// apart, doing as little as possible so that the program's own cost shows.
#include "instant_camera.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t nextid;
bool payloadnext;

} // namespace

int instantstream(unsigned char *data, int, int *actual) {
    if (payloadnext) {
        *actual = 38400; // the payload's bytes are never looked at
        instantcamera::now += 30;
    } else {
        const unsigned char magic[4] = {0x1B, 0xB1, 0xB1, 0x1B};
        memcpy(data, magic, 4);
        memcpy(data + 4, &nextid, 4);
        data[12] = 0;
        nextid++;
        *actual = 64;
    }
    payloadnext = !payloadnext;
    return 0;
}
