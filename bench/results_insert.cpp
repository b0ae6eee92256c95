// What a database target costs a run, in this process, against the server
// whose URI is given (scripts/bench-results starts one): the insert at the end
// of a run on the connection made before it (the record's JSON included), and
// what the checks before the run take (libpq's connect, the table's check, a
// row inserted and rolled back).
//
//   results_insert --uri=postgresql://... [Google Benchmark's options]
#include "ResultsTargets.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>

namespace {

std::string g_uri;

// A completed run's record, its figures those of a run.
RunRecord completedRun()
{
    RunRecord record;
    record.station = "bench";
    record.serial = "SN-bench";
    record.outcome = RunOutcome::Completed;
    record.start = std::chrono::system_clock::now();
    record.end = record.start + std::chrono::milliseconds(28'800);
    record.board = ChosenBoard{-3, {true, 0x8142, "", true}, false};
    record.reportPath = "/var/lib/station/units/SN-bench.csv";
    record.reportBytes = 82'936'893;
    std::array<ChannelSummary, kChannels> channels{};
    for (int k = 0; k < kChannels; ++k)
        channels[std::size_t(k)] = {-1.2345678901234567 * k, 2.345678901234567 * k,
                                    0.1234567890123456 * k, 1.0593403570650233, 0.0, 0, 0, false};
    record.channels = channels;
    record.readouts = std::array<double, kChannels>{};
    return record;
}

void insertAtTheEnd(benchmark::State &state)
{
    RunRecord record = completedRun();
    record.attempt = newAttemptId();
    ResultsTargets targets({g_uri}, std::chrono::seconds(15));
    std::ostringstream err;
    if (targets.check(record, err)) {
        state.SkipWithError(err.str().c_str());
        return;
    }
    for (auto _ : state) {
        record.attempt = newAttemptId();
        if (!targets.store(record, err)) {
            state.SkipWithError(err.str().c_str());
            return;
        }
    }
}
BENCHMARK(insertAtTheEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

void checksBeforeTheRun(benchmark::State &state)
{
    RunRecord record = completedRun();
    record.attempt = newAttemptId();
    std::ostringstream err;
    for (auto _ : state) {
        ResultsTargets targets({g_uri}, std::chrono::seconds(15));
        if (targets.check(record, err)) {
            state.SkipWithError(err.str().c_str());
            return;
        }
    }
}
BENCHMARK(checksBeforeTheRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "--uri=", 6) == 0)
            g_uri = argv[k] + 6;
    benchmark::Initialize(&argc, argv);
    if (g_uri.empty()) {
        std::fputs("results_insert: --uri=postgresql://... is needed\n", stderr);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
