// Decoding one tick's worth of samples (50,000): time per sample and allocations.
#include "Acquisition.h"
#include "FakeBoard.h"
#include "FakePlatform.h"
#include "RecordingWindow.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace {
std::atomic<long> g_allocations{0};
}

// Allocations are counted by replacing the global operators. g++ cannot tell
// that this pair matches once it inlines them, hence the pragma.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size)
{
    ++g_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

static void DecodeNewSamples(benchmark::State &state)
{
    constexpr uint32_t kTickSamples = 50'000;
    Journal journal;
    FakeBoard board(journal);
    RecordingWindow window(journal);
    FakePlatform platform;
    Acquisition acquisition(board, window, platform);

    AcquisitionState &s = acquisition.state();
    s.SampleBuffer.resize(kSamplesPerRun);
    std::mt19937 random(7);
    for (std::size_t k = 0; k < kSamplesPerRun; ++k)
        s.SampleBuffer.data()[k] = static_cast<uint16_t>(random());
    s.ConfigBlock.fill(kRangeCode);

    const uint32_t runBytes = kSamplesPerRun * 2;
    long allocations = 0;
    for (auto _ : state) {
        // Walk through the run tick by tick, starting over at its end.
        if (s.BytesLeft < 2 * kTickSamples) {
            s.ReadPos = 0;
            s.ChannelCursor = 0;
            s.BytesLeft = runBytes;
        }
        const long before = g_allocations.load();
        acquisition.DecodeNewSamples(s.BytesLeft - 2 * kTickSamples);
        allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(s.ChannelVolts);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        kTickSamples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(DecodeNewSamples)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
