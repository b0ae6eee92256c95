// The end of one run as a user meets it, once, in this fresh process: the
// samples arrive tick by tick as in a real run, the program idles, then the
// completing tick (report built, Log.csv written, last samples shown) is timed.
// Beside it, after the same idle pause, a plain write of the same bytes in
// 1 MiB pieces to a new file: the machine's limit for this much output.
// scripts/bench-end-of-run starts it once per data set and run, and sums up.
//
//   end_of_run --data=zeros|five-digit|random [--run-seconds=3] [--pause-seconds=3]
//              [--plain-first]
//
// It writes Log.csv and Plain.csv in the current directory (neither may
// exist), checks Log.csv against a plain formatting of the samples, removes
// both and prints one line of key=value figures.
#include "Acquisition.h"
#include "BenchBoard.h"
#include "FakeSystemServices.h"
#include "FileWriter.h"
#include "LogFiles.h"
#include "RecordingWindow.h"
#include "ReferenceReport.h"
#include "SupportAddress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr char kPlainFileName[] = "Plain.csv";

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "end_of_run: %s\n", message.c_str());
    std::exit(1);
}

// The plain way to put bytes in a new file, in the pieces the file writer
// uses: the floor that the report's write is measured against, so not through
// the writer itself (no locks, no held signals, no waiting for a reader).
void writePlain(std::string_view bytes)
{
    const int fd = ::open(kPlainFileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(std::string(kPlainFileName) + ": " + std::strerror(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            ::write(fd, bytes.data() + done, std::min(kWritePiece, bytes.size() - done));
        if (written <= 0)
            fail(std::string(kPlainFileName) + ": " + std::strerror(errno));
        done += std::size_t(written);
    }
    if (::close(fd) != 0)
        fail(std::string(kPlainFileName) + ": " + std::strerror(errno));
}

// The value of a "Name:   123 kB" line of /proc/self/status, in bytes.
double statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stod(line.substr(std::strlen(field))) * 1024;
    return 0;
}

std::string readFile(const char *name)
{
    std::string bytes(std::filesystem::file_size(name), '\0');
    std::ifstream(name, std::ios::binary).read(bytes.data(), bytes.size());
    return bytes;
}

double option(int argc, char **argv, std::string_view name, double fallback)
{
    for (int k = 1; k < argc; ++k)
        if (std::string_view(argv[k]).starts_with(name))
            return std::stod(argv[k] + name.size());
    return fallback;
}

std::string textOption(int argc, char **argv, std::string_view name)
{
    for (int k = 1; k < argc; ++k)
        if (std::string_view(argv[k]).starts_with(name))
            return argv[k] + name.size();
    fail("missing " + std::string(name) + "...");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string data = textOption(argc, argv, "--data=");
    const double runSeconds = option(argc, argv, "--run-seconds=", 3.0);
    const double pauseSeconds = option(argc, argv, "--pause-seconds=", 3.0);
    const bool plainFirst =
        std::find(argv + 1, argv + argc, std::string_view("--plain-first")) != argv + argc;
    if (std::filesystem::exists(kReportFileName) || std::filesystem::exists(kPlainFileName))
        fail("Log.csv or Plain.csv already exists here; the writes must create new files");

    const std::optional<LogValues> values = logValuesNamed(data);
    if (!values)
        fail("unknown data set " + data + " (zeros, five-digit, random)");
    const std::vector<uint16_t> samples = wholeRunSamples(*values);
    const std::string expected = referenceReport(samples);

    Journal journal;
    BenchBoard board(samples);
    RecordingWindow window(journal);
    FakeSystemServices platform;
    Acquisition acquisition(board, window, platform);

    // The peak of resident memory counts from here: the run's own share.
    const bool peakRestarted = bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
    const double residentBefore = statusBytes("VmRSS:");

    if (acquisition.start(kDefaultCalibration).phase != RunStep::Phase::Running)
        fail("the run did not start");

    // Every tick but the last, at the pace that spreads the run over runSeconds.
    const uint32_t runBytes = board.bytesLeft();
    const int ticks = int(runBytes / kTickBytes);
    const auto start = Clock::now();
    std::vector<double> tickMs;
    for (int tick = 1; tick < ticks; ++tick) {
        std::this_thread::sleep_until(start +
                                      std::chrono::duration<double>(runSeconds * tick / ticks));
        board.deliver(kTickBytes);
        platform.now += 100;
        journal.clear(); // its growth is no part of a tick
        const auto before = Clock::now();
        acquisition.poll();
        tickMs.push_back(Milliseconds(Clock::now() - before).count());
    }

    // The completing tick and the plain write, each after an idle pause.
    double completingMs = 0;
    double peakGain = 0;
    RunStep end;
    const auto completeRun = [&] {
        board.deliver(runBytes); // the rest: the next poll reports 0
        platform.now += 100;
        const auto tickStart = Clock::now();
        end = acquisition.poll();
        completingMs = Milliseconds(Clock::now() - tickStart).count();
        peakGain = statusBytes("VmHWM:") - residentBefore;
    };
    double plainMs = 0;
    const auto plainWrite = [&] {
        const auto plainStart = Clock::now();
        writePlain(expected);
        plainMs = Milliseconds(Clock::now() - plainStart).count();
    };
    const auto pause = [&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
    };
    const std::function<void()> steps[] = {completeRun, plainWrite};
    for (const int step : {int(plainFirst), int(!plainFirst)}) {
        pause();
        steps[step]();
    }

    if (end.phase != RunStep::Phase::Completed || end.systemFailure || window.log.size() < 2 ||
        window.log.back() != std::string("Please zip and email this file to ") + kSupportAddress)
        fail("the run did not complete with its report");
    if (readFile(kReportFileName) != expected)
        fail("Log.csv differs from the samples' plain formatting");
    std::filesystem::remove(kReportFileName);
    std::filesystem::remove(kPlainFileName);

    std::sort(tickMs.begin(), tickMs.end());
    char peak[32] = "n/a";
    if (peakRestarted)
        std::snprintf(peak, sizeof peak, "%.2f", peakGain / 1e6);
    const double bufferAndText = double(samples.size() * sizeof(uint16_t) + expected.size());
    std::printf("data=%s order=%s tick_ms=%.2f write_ms=%.2f ratio=%.2f text_mb=%.2f "
                "tick_median_ms=%.3f tick_max_ms=%.3f peak_gain_mb=%s buffer_and_text_mb=%.2f\n",
                data.c_str(), plainFirst ? "plain-first" : "tick-first", completingMs, plainMs,
                completingMs / plainMs, expected.size() / 1e6, tickMs[tickMs.size() / 2],
                tickMs.back(), peak, bufferAndText / 1e6);
    return 0;
}
