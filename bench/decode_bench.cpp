// The GUI thread's work in a poll tick of a run, 100 ms of data: 50,000
// samples, 3,125 rows. decodeNewSamples: time per sample and allocations.
// formatTickRows: one tick's rows added to the report's text. pollTick: the
// whole handler (poll, countdown, decoding, readout, the rows), goal <= 0.5 ms.
// Each run of ticks takes a fresh block for the text, so its pages are touched
// for the first time as in a real run.
#include "Acquisition.h"
#include "AcquisitionProbe.h"
#include "BenchBoard.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "RecordingWindow.h"
#include "Report.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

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

namespace {

constexpr uint32_t kTickSamples = kTickBytes / 2;

// The data sets of the report's figures, chosen by the benchmark's argument.
const char *const kDataNames[] = {"zeros", "five-digit", "random"};

const std::vector<uint16_t> &samplesOf(int64_t dataSet)
{
    static const std::vector<uint16_t> sets[3] = {
        std::vector<uint16_t>(kSamplesPerRun, 0),
        [] {
            std::mt19937 random(7);
            std::uniform_int_distribution<unsigned> fiveDigits(10000, 65535);
            std::vector<uint16_t> samples(kSamplesPerRun);
            for (uint16_t &sample : samples)
                sample = uint16_t(fiveDigits(random));
            return samples;
        }(),
        [] {
            std::mt19937 random(7);
            std::vector<uint16_t> samples(kSamplesPerRun);
            for (uint16_t &sample : samples)
                sample = uint16_t(random());
            return samples;
        }(),
    };
    return sets[dataSet];
}

void decodeNewSamples(benchmark::State &state)
{
    Journal journal;
    FakeBoard board(journal);
    RecordingWindow window(journal);
    FakeSystemServices platform;
    Acquisition acquisition(board, window, platform);

    AcquisitionState &s = AcquisitionProbe::state(acquisition);
    s.sampleBuffer.resize(kSamplesPerRun);
    const std::vector<uint16_t> &samples = samplesOf(2);
    std::copy(samples.begin(), samples.end(), s.sampleBuffer.data());
    s.configBlock.fill(kRangeCode);

    const uint32_t runBytes = kSamplesPerRun * 2;
    long allocations = 0;
    for (auto _ : state) {
        // Walk through the run tick by tick, starting over at its end.
        if (s.bytesLeft < kTickBytes) {
            s.readPos = 0;
            s.channelCursor = 0;
            s.bytesLeft = runBytes;
        }
        const long before = g_allocations.load();
        AcquisitionProbe::decodeNewSamples(acquisition, s.bytesLeft - kTickBytes);
        allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(s.channelVolts);
    }
    // Seconds per sample, which the output shows with its SI prefix ("1.1ns").
    state.counters["per_sample"] = benchmark::Counter(
        kTickSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(decodeNewSamples)->Unit(benchmark::kMicrosecond);

void formatTickRows(benchmark::State &state)
{
    const std::vector<uint16_t> &samples = samplesOf(state.range(0));
    state.SetLabel(kDataNames[state.range(0)]);
    ReportText text;
    std::size_t delivered = samples.size();
    for (auto _ : state) {
        if (delivered == samples.size()) {
            state.PauseTiming();
            text = ReportText(); // a fresh block, as each run takes
            text.reserve(samples.size());
            delivered = 0;
            state.ResumeTiming();
        }
        delivered += kTickSamples;
        text.appendRows(std::span(samples).first(delivered));
        benchmark::DoNotOptimize(text.bytes().data());
    }
}
BENCHMARK(formatTickRows)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void pollTick(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<uint16_t> &samples = samplesOf(state.range(0));
    state.SetLabel(kDataNames[state.range(0)]);
    Journal journal;
    BenchBoard board(samples);
    RecordingWindow window(journal);
    FakeSystemServices platform;
    Acquisition acquisition(board, window, platform);
    acquisition.start(kDefaultCalibration);

    for (auto _ : state) {
        // Stops a tick short of the end, so that no tick writes the report; a
        // poll error ends the run, releasing its text, and a new run starts.
        if (board.bytesLeft() <= kTickBytes) {
            board.pollStatus = 5;
            acquisition.poll();
            board.pollStatus = 0;
            journal.clear();
            acquisition.start(kDefaultCalibration);
        }
        board.deliver(kTickBytes);
        const auto start = Clock::now();
        acquisition.poll();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(pollTick)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
