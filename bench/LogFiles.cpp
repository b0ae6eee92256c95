#include "LogFiles.h"

#include "FileWriter.h"
#include "Report.h"
#include "RunFigures.h"

#include <random>
#include <vector>

void writeWholeRunLog(const char *fileName, LogValues values)
{
    std::vector<uint16_t> samples(kSamplesPerRun);
    if (values == LogValues::FiveDigit) {
        std::mt19937 generator(12345);
        std::uniform_int_distribution<unsigned> distribution(10000, 65535);
        for (uint16_t &sample : samples)
            sample = uint16_t(distribution(generator));
    }
    const ReportText text(samples);
    saveFile(fileName, text.bytes());
}
