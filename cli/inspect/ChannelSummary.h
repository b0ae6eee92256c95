#pragma once

#include "LogScan.h"

#include <array>
#include <cstdint>

// Every run reads its channels in the ±5 V range.
static_assert(kRangeCode == 3, "the summary decodes the ±5 V range");
inline constexpr double kRangeLowVolts = -5.0;
inline constexpr double kRangeHighVolts = 4.999847412109375; // raw 65535

// Raw count to volts in the ±5 V range, as the run decodes it: (raw − 32768) × 5 / 32768.
inline constexpr double kVoltsPerCount = 5.0 / 32768;
constexpr double countToVolts(double raw) { return (raw - 32768) * kVoltsPerCount; }

// One channel of the rows read, in volts.
struct ChannelSummary {
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double rmsDeviation = 0;   // of the deviation from the mean, over all rows (not n - 1)
    double saturatedShare = 0; // of the samples at raw 0 or 65535
    uint32_t atLowEnd = 0;
    uint32_t atHighEnd = 0;
    bool flat = false; // the same value in every row
};

// Needs at least one row.
std::array<ChannelSummary, kChannels> summarizeChannels(const LogScan &scan);
