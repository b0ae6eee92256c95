// What the statistics of --json, --results and --limits add to the end of a
// run, once, in this fresh process: a whole run on prepared samples, its
// completing tick timed (the report built and written, the last samples
// shown), then the statistics of all 14,400,000 samples on one core, as
// pellumax-cli run computes them after that tick.
//
//   run_statistics --data=zeros|five-digit|random
//
// It writes Log.csv in the current directory (which must not exist), removes
// it and prints one line of key=value figures. scripts/bench-run-statistics
// starts it once per data set and run, and sums up.
#include "Acquisition.h"
#include "BenchBoard.h"
#include "FakeSystemServices.h"
#include "LogFiles.h"
#include "RecordingWindow.h"
#include "RunRecord.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Keeps the calling thread on the core it is on.
void stayOnThisCore()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string option = argc == 2 ? argv[1] : "";
    const std::string data = option.substr(option.find('=') + 1);
    const std::optional<LogValues> values = logValuesNamed(data);
    if (!option.starts_with("--data=") || !values) {
        std::fprintf(stderr, "usage: run_statistics --data=zeros|five-digit|random\n");
        return 2;
    }
    if (std::filesystem::exists(kReportFileName)) {
        std::fprintf(stderr, "run_statistics: %s exists here\n", kReportFileName);
        return 1;
    }
    const std::vector<uint16_t> samples = wholeRunSamples(*values);
    BenchBoard board(samples);
    Journal journal;
    RecordingWindow window(journal);
    FakeSystemServices platform;
    Acquisition acquisition(board, window, platform);
    acquisition.setDeviceIndex(kSpecialBoardIndex);
    acquisition.start(kDefaultCalibration);
    while (board.bytesLeft() > 0) {
        board.deliver(kTickBytes);
        if (board.bytesLeft() > 0)
            acquisition.poll();
    }

    const auto tickStart = Clock::now();
    const RunStep end = acquisition.poll();
    const Milliseconds tick = Clock::now() - tickStart;
    if (end.phase != RunStep::Phase::Completed) {
        std::fprintf(stderr, "run_statistics: the run did not complete\n");
        return 1;
    }

    stayOnThisCore();
    const auto statisticsStart = Clock::now();
    const auto channels = runStatistics(acquisition.state());
    const Milliseconds statistics = Clock::now() - statisticsStart;
    std::filesystem::remove(kReportFileName);

    std::printf("data=%s tick_ms=%.2f statistics_ms=%.2f share_of_tick=%.2f mean0=%.6f\n",
                data.c_str(), tick.count(), statistics.count(), statistics / tick,
                channels[0].mean);
    return 0;
}
