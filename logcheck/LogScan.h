#pragma once

#include "ChannelStatistics.h"
#include "RunFigures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A whole run's report: one row per scan.
inline constexpr uint32_t kRowsPerRun = kSamplesPerRun / kChannels;
// Pixel columns of the picture; every column holds the same number of rows of a whole run.
inline constexpr int kEnvelopeColumns = 1200;
static_assert(kRowsPerRun % kEnvelopeColumns == 0);
inline constexpr uint32_t kRowsPerColumn = kRowsPerRun / kEnvelopeColumns;

// The first place where the file departs from the report's layout.
struct LayoutViolation {
    std::string message;
    uint32_t row = 0; // from 1
    int column = 0; // from 1; 0 when the fault is the row's as a whole
};

// The raw range of each channel over one pixel column's rows.
struct ColumnRange {
    std::array<uint16_t, kChannels> min;
    std::array<uint16_t, kChannels> max;
};

// Everything the summary and the picture need of a file, read once.
struct LogScan {
    uint64_t bytesRead = 0;
    // The whole rows before the first violation, all of the file's rows when there is none.
    uint32_t rows = 0;
    std::optional<LayoutViolation> violation;
    RunTotals totals{};
    // One per pixel column that holds rows, in order; the last may be partly filled.
    std::vector<ColumnRange> columns;
};

// Reads the file to its end, or to its first layout violation, in a fixed
// amount of memory. Throws std::system_error when a read fails.
LogScan scanLog(int fd);

// 11975472 as "11,975,472".
std::string groupedDecimal(uint64_t value);
