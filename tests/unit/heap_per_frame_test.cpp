// The program takes no heap memory per frame: a run costs it the same
// allocations whether the camera sends 1500 frames or 100000, rejected ones
// included.
#include "counting_heap.h"
#include "driver.h"
#include "instant_camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The program's lines, kept in fixed memory so that printing takes no heap.
char g_printed[1 << 20];
char g_stdiobuffer[BUFSIZ];

struct counted {
    int status;
    size_t allocations;
    std::string out;
};

counted countedrun(int64_t frames) {
    instantcamera::reset(frames);
    FILE *sink = fmemopen(g_printed, sizeof g_printed, "w");
    setvbuf(sink, g_stdiobuffer, _IOFBF, sizeof g_stdiobuffer);
    FILE *console = stdout;
    stdout = sink;
    size_t before = countingheap::allocations();
    int status = runtest();
    size_t used = countingheap::allocations() - before;
    stdout = console;
    long length = ftell(sink);
    fclose(sink);
    return counted{status, used, std::string(g_printed, static_cast<size_t>(length))};
}

TEST(HeapPerFrame, CounterSeesAllocations) {
    size_t before = countingheap::allocations();
    int *volatile object = new int(1);
    delete object;
    void *volatile block = malloc(16);
    free(block);
    EXPECT_EQ(countingheap::allocations() - before, 2u);
}

TEST(HeapPerFrame, LongAndShortRunsAllocateAlike) {
    counted shortrun = countedrun(1500);
    ASSERT_EQ(shortrun.status, 0) << shortrun.out;
    ASSERT_EQ(instantcamera::sent().frames, 1500);
    int32_t shorttype1 = instantcamera::sent().type1;
    EXPECT_NE(shortrun.out.find(" type0=1400 type1=" + std::to_string(shorttype1) + " "),
              std::string::npos)
        << shortrun.out;

    counted longrun = countedrun(100000);
    ASSERT_EQ(longrun.status, 0);
    ASSERT_EQ(instantcamera::sent().frames, 100000);
    EXPECT_NE(
        longrun.out.find(" type0=1400 type1=" + std::to_string(instantcamera::sent().type1) + " "),
        std::string::npos);
    // The long run went through stalls, so the watchdog's path ran too.
    EXPECT_NE(longrun.out.find("[stall watchdog]"), std::string::npos);

    EXPECT_EQ(longrun.allocations, shortrun.allocations);
    RecordProperty("allocations_per_run", static_cast<int>(longrun.allocations));
}

} // namespace
