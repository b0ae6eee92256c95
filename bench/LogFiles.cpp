/*
 * Maps a data set's name to its values, makes a whole run's samples of them from a fixed seed, and
 * has those samples formatted and saved as a report file.
 */
#include "LogFiles.h"

#include "FileWriter.h"
#include "Report.h"
#include "RunFigures.h"

#include <random>

std::optional<LogValues> logValuesNamed(std::string_view name)
{
    if (name == "zeros")
        return LogValues::Zeros;
    if (name == "five-digit")
        return LogValues::FiveDigit;
    if (name == "random")
        return LogValues::Random;
    return std::nullopt;
}

std::vector<uint16_t> wholeRunSamples(LogValues values)
{
    std::vector<uint16_t> samples(kSamplesPerRun);
    if (values == LogValues::Zeros)
        return samples;
    std::mt19937 generator(12345);
    // Zeros has already returned, so two lower bounds remain: 10000 gives each sample five digits,
    // 0 lets shorter numbers in.
    std::uniform_int_distribution<unsigned> distribution(values == LogValues::FiveDigit ? 10000 : 0,
                                                         65535);
    for (uint16_t &sample : samples)
        sample = uint16_t(distribution(generator));
    return samples;
}

void writeWholeRunLog(const char *fileName, LogValues values)
{
    const ReportText text(wholeRunSamples(values));
    saveFile(fileName, text.bytes());
}
