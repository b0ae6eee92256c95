// Measures `pellumax-cli inspect` on a whole run's Log.csv of five-digit
// values (87.3 MB): the check with the statistics, as text and as JSON, and
// with the picture. scripts/bench-inspect sets it beside pandas.read_csv.
//   inspect_bench [--log=FILE] [benchmark options]
// Without --log it writes the file as Log.csv in the current directory first.
#include "InspectCommand.h"
#include "LogFiles.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_log = "Log.csv";

void runInspect(benchmark::State &state, std::vector<std::string> options)
{
    std::vector<std::string> args{g_log};
    args.insert(args.end(), options.begin(), options.end());
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = inspectCommand(args, out, err);
        if (status != 0) {
            state.SkipWithError(
                ("inspect ended with " + std::to_string(status) + ": " + err.str()).c_str());
            return;
        }
        benchmark::DoNotOptimize(out.str().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(g_log)));
}

void inspectText(benchmark::State &state)
{
    runInspect(state, {});
}
void inspectJson(benchmark::State &state)
{
    runInspect(state, {"--json"});
}
void inspectWithPicture(benchmark::State &state)
{
    runInspect(state, {"--png", "/dev/null"});
}

BENCHMARK(inspectText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(inspectJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(inspectWithPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--log=", 6) == 0)
            g_log = argv[k] + 6;
        else
            rest.push_back(argv[k]);
    }
    if (!std::filesystem::exists(g_log)) {
        std::cerr << "writing " << g_log << '\n';
        writeWholeRunLog(g_log.c_str(), LogValues::FiveDigit);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 64;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
