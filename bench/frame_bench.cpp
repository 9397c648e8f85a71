// What a frame costs the program: time per accepted frame on the stream path
// and on a whole run, and heap allocations made meanwhile (there should be
// none), against the instant camera's endless good frames 30 ms apart.
#include "camera_link.h"
#include "counting_heap.h"
#include "driver.h"
#include "instant_camera.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

framereader reader; // 40 KB: kept off the benchmark's stack

void readframe_accepted(benchmark::State &state) {
    instantcamera::reset(instantcamera::ENDLESS);
    opendev();
    initreader(&reader);
    int type = 0;
    size_t before = countingheap::allocations();
    for (auto _ : state) {
        // Header and payload: two reads make one accepted frame.
        benchmark::DoNotOptimize(readframe(&reader, &type));
    }
    state.counters["heap_allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(countingheap::allocations() - before) /
                           static_cast<double>(state.iterations()));
    closedev();
}
BENCHMARK(readframe_accepted);

// A complete run: open, start-up, 1400 frames with the cadence, summary, close.
void whole_run(benchmark::State &state) {
    // The program's lines go nowhere; the sink's buffer is set up by a first run.
    FILE *sink = fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    FILE *console = stdout;
    stdout = sink;
    instantcamera::reset(instantcamera::ENDLESS);
    runtest();
    for (auto _ : state)
        benchmark::DoNotOptimize(runtest());
    // Counted on one run of its own, apart from the benchmark's bookkeeping.
    size_t before = countingheap::allocations();
    runtest();
    size_t used = countingheap::allocations() - before;
    stdout = console;
    fclose(sink);
    state.SetItemsProcessed(state.iterations() * 1400); // accepted frames
    state.counters["heap_allocs_per_run"] = benchmark::Counter(static_cast<double>(used));
}
BENCHMARK(whole_run)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
