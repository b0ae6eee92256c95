// Measures building one acquisition's report text and writing Log.csv, against memcpy and write() of as many bytes.
#include "Report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// At 16 samples a row this makes 900,000 rows, the row count behind the block size that
// PrintMemory works out.
constexpr std::size_t kSamples = 14'400'000;
constexpr const char *kFileName = "Log.csv";

// Both bounds are inclusive, so 0, 0 gives all zeros. The fixed seed gives each start of the
// program the same data, which keeps timings comparable between starts.
std::vector<uint16_t> MakeSamples(uint16_t low, uint16_t high)
{
    std::mt19937 generator(12345);
    std::uniform_int_distribution<unsigned> distribution(low, high);
    std::vector<uint16_t> samples(kSamples);
    for (uint16_t &sample : samples)
        sample = uint16_t(distribution(generator));
    return samples;
}

// The order of the members matters: text is built from the member samples, so samples must stay
// declared before it. Moved above it, text would read a vector not yet constructed.
struct DataSet {
    DataSet(const char *name, uint16_t low, uint16_t high)
        : name(name), samples(MakeSamples(low, high)), text(samples) {}

    std::string name;
    std::vector<uint16_t> samples;
    ReportText text; // formatted once, for the baselines
};

// The plain way to put bytes in a file, as the baseline to WriteReportFile.
void WriteOnce(std::span<const char> bytes)
{
    // One write call has to take all the bytes. A short count is not continued but ends the
    // program like an error, so a baseline time never stands for a partly written file.
    const int fd = open(kFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || close(fd) != 0) {
        std::perror(kFileName);
        std::exit(1);
    }
}

enum class Target { FreshFile, ExistingFile };

// Sets the file up as the target asks, outside the measured time.
void Prepare(Target target, const DataSet &data)
{
    // Each iteration leaves Log.csv behind, so this has to run before every one. A file that is
    // already absent is fine for the fresh case; the existing case puts down a full text of the
    // same data set, so the measured write replaces a file of that size.
    if (target == Target::FreshFile)
        unlink(kFileName);
    else
        WriteOnce(data.text.Bytes());
}

// Only work is on the clock, and what it creates is also destroyed there, so freeing a text or
// block counts as part of its time. SetIterationTime takes effect because RegisterAll asks for
// manual time.
template <typename Setup, typename Work>
void Measure(benchmark::State &state, Setup setup, Work work)
{
    for (auto _ : state) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        work();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

std::string TargetName(Target target) { return target == Target::FreshFile ? "fresh" : "existing"; }

// The registered functions run later and keep references to the data sets, so the vector must stay
// alive and unchanged until the benchmarks have run. The setup functions are local to the loops
// and are therefore captured by value.
void RegisterAll(const std::vector<DataSet> &dataSets)
{
    const auto add = [](const std::string &name, auto function) {
        // Each repetition averages three iterations, and the library then derives the median of
        // the five repetitions, the figure that CapturingReporter picks up.
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->Repetitions(5)
            ->DisplayAggregatesOnly();
    };
    for (const DataSet &data : dataSets) {
        const auto noSetup = [] {};
        add("BuildText/" + data.name, [&data, noSetup](benchmark::State &state) {
            Measure(state, noSetup, [&] {
                const ReportText text(data.samples);
                benchmark::DoNotOptimize(text.Bytes().data());
            });
        });
        add("Memcpy/" + data.name, [&data, noSetup](benchmark::State &state) {
            const std::span<const char> bytes = data.text.Bytes();
            Measure(state, noSetup, [&] {
                // The block is allocated inside the measured work and left uninitialised, so the
                // copy pays for the first touch of its pages, as building a text does.
                const std::unique_ptr<char[]> block(new char[bytes.size()]);
                std::memcpy(block.get(), bytes.data(), bytes.size());
                benchmark::DoNotOptimize(block.get());
                benchmark::ClobberMemory();
            });
        });
        for (const Target target : {Target::FreshFile, Target::ExistingFile}) {
            const auto setup = [&data, target] { Prepare(target, data); };
            // Building and writing are timed together here, which is why PrintRatios sets the
            // result against the sum of BuildText and Write.
            add("WriteReport/" + data.name + "/" + TargetName(target), [&data, setup](benchmark::State &state) {
                Measure(state, setup, [&] {
                    const ReportText text(data.samples);
                    WriteReportFile(kFileName, text.Bytes());
                });
            });
            add("Write/" + data.name + "/" + TargetName(target), [&data, setup](benchmark::State &state) {
                Measure(state, setup, [&] { WriteOnce(data.text.Bytes()); });
            });
        }
    }
}

// Keeps each benchmark's median time, in milliseconds, by its name.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    CapturingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The function name is the plain name given at registration, without the iteration and
        // repetition suffixes of the full name, so Median can look it up. The time is in the
        // benchmark's own unit, milliseconds here.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> Median(const std::string &name) const
    {
        // A benchmark left out by a command-line filter has no entry; the empty result makes
        // PrintRatio say "(not run)".
        const auto found = m_medians.find(name);
        return found == m_medians.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::map<std::string, double> m_medians;
};

void PrintRatio(const char *label, std::optional<double> numerator, std::optional<double> denominator, double goal)
{
    if (!numerator || !denominator) {
        std::printf("  %-46s (not run)\n", label);
        return;
    }
    // With a build of 40 ms, a write of 60 ms and a whole report of 110 ms, the ratio is 110 / 100
    // = 1.10, which meets a goal of 1.2. A missed goal is only printed and leaves the exit status
    // alone.
    const double ratio = *numerator / *denominator;
    std::printf("  %-46s %6.2f  goal <= %.1f  %s\n", label, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

void PrintRatios(const std::vector<DataSet> &dataSets, const CapturingReporter &times)
{
    std::printf("\nRatios of medians within this run\n");
    for (const DataSet &data : dataSets) {
        std::printf("%s\n", data.name.c_str());
        // The names put together here must match those in RegisterAll letter for letter, or the
        // median is not found.
        const auto build = times.Median("BuildText/" + data.name);
        PrintRatio("BuildText / memcpy", build, times.Median("Memcpy/" + data.name), 1.3);
        for (const Target target : {Target::FreshFile, Target::ExistingFile}) {
            const std::string suffix = data.name + "/" + TargetName(target);
            const auto write = times.Median("Write/" + suffix);
            const std::string label = "WriteReport / (BuildText + write), " + TargetName(target);
            PrintRatio(label.c_str(), times.Median("WriteReport/" + suffix),
                       build && write ? std::optional(*build + *write) : std::nullopt, 1.2);
        }
    }
}

// The value of a "Name:   123 kB" line of /proc/self/status, in bytes.
std::size_t StatusBytes(const char *field)
{
    // The field is given with its colon. stoul skips the blanks and stops before "kB", so 123 kB
    // becomes 125,952 bytes. Without a matching line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::stoul(line.substr(std::strlen(field))) * 1024;
    return 0;
}

long MinorFaults()
{
    // The count runs from the start of the process, so callers take the difference of two
    // readings.
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Resident memory while one text is built and held: close to its size shows
// there is no second copy, and untouched pages of the block cost nothing.
void PrintMemory(const std::vector<DataSet> &dataSets)
{
    std::printf("\nMemory of one build (MB = 10^6 bytes)\n");
    std::printf("  %-12s %10s %10s %14s %14s %12s\n", "data", "text", "block", "resident gain",
                "peak gain", "page faults");
    for (const DataSet &data : dataSets) {
        // Writing 5 resets the peak that VmHWM reports. If that fails, the peak still includes the
        // benchmarks before it, and "n/a" is printed instead.
        std::ofstream clearRefs("/proc/self/clear_refs");
        const bool peakRestarted = bool(clearRefs << "5" << std::flush); // the peak starts again from here
        const std::size_t before = StatusBytes("VmRSS:");
        const long faults = MinorFaults();
        const ReportText text(data.samples);
        // Read straight after the build, before the status file is opened, so that reading it adds
        // no faults to the count.
        const long faultsTaken = MinorFaults() - faults;
        const std::size_t held = StatusBytes("VmRSS:");
        const std::size_t peak = StatusBytes("VmHWM:");
        // 14,400,000 / 16 = 900,000 rows of 97 bytes give 87.3 MB, whatever the data set.
        const double worstCase = data.samples.size() / 16 * 97 / 1e6; // 97 bytes a row of five-digit values
        std::printf("  %-12s %10.2f %10.2f %14.2f ", data.name.c_str(), text.Bytes().size() / 1e6, worstCase,
                    (double(held) - double(before)) / 1e6);
        if (peakRestarted)
            std::printf("%14.2f %12ld\n", (double(peak) - double(before)) / 1e6, faultsTaken);
        else
            std::printf("%14s %12ld\n", "n/a", faultsTaken);
    }
}

// A directory of its own for Log.csv, removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory() : m_previous(std::filesystem::current_path())
    {
        // mkdtemp writes the final name over the X's, so the pattern has to be a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "report_bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
        std::filesystem::current_path(m_path);
    }
    ~ScratchDirectory()
    {
        // Steps back out first, so that the directory being removed is no longer the current one.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_path);
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

} // namespace

int main(int argc, char **argv)
{
    // A fixed threshold keeps every block measured a fresh mapping, as the
    // report's own block (above malloc's adaptive ceiling) always is.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Takes the library's own options out of argv; what is left over is reported as unrecognised
    // and ends the program before any samples are made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const ScratchDirectory directory;
    std::vector<DataSet> dataSets;
    // Room for all three lets each set be built in place and never relocated.
    dataSets.reserve(3);
    dataSets.emplace_back("zeros", 0, 0);
    dataSets.emplace_back("five-digit", 10000, 65535);
    // About 85% of these values still have five digits (55,536 of 65,536), but the lengths now
    // vary from sample to sample.
    dataSets.emplace_back("random", 0, 65535);
    RegisterAll(dataSets);

    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(dataSets, reporter);
    // The data sets are already resident by now, so the gain shown is that of the new text alone.
    PrintMemory(dataSets);
    benchmark::Shutdown();
}
