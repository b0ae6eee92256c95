#pragma once

#include "LogScan.h"
#include "Readout.h"

#include <array>
#include <cstdint>

// Every run reads its channels in the ±5 V range, decoded as the run does.
inline constexpr RangeScale kRunRange = rangeScale(kRangeCode);
inline constexpr double kRangeLowVolts = kRunRange.offset; // raw 0
inline constexpr double kRangeHighVolts = 65535 * kRunRange.scale + kRunRange.offset; // raw 65535
constexpr double countToVolts(double raw)
{
    return raw * kRunRange.scale + kRunRange.offset;
}

// One channel of the rows read, in volts.
struct ChannelSummary {
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double rmsDeviation = 0; // of the deviation from the mean, over all rows (not n - 1)
    double saturatedShare = 0; // of the samples at raw 0 or 65535
    uint32_t atLowEnd = 0;
    uint32_t atHighEnd = 0;
    bool flat = false; // the same value in every row
};

// Needs at least one row.
std::array<ChannelSummary, kChannels> summarizeChannels(const LogScan &scan);
