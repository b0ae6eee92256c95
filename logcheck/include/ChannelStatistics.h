#pragma once

#include "Readout.h"
#include "RunFigures.h"

#include <array>
#include <cstdint>
#include <span>

// Every run reads its channels in the ±5 V range, decoded as the run does.
inline constexpr RangeScale kRunRange = rangeScale(kRangeCode);
inline constexpr double kRangeLowVolts = kRunRange.offset; // raw 0
inline constexpr double kRangeHighVolts = 65535 * kRunRange.scale + kRunRange.offset; // raw 65535
constexpr double countToVolts(double raw)
{
    return raw * kRunRange.scale + kRunRange.offset;
}

// What one channel's raw counts add up to, exactly, so that the same samples
// give the same figures whether they come from memory or from a file.
struct ChannelTotals {
    uint64_t sum = 0;
    uint64_t sumOfSquares = 0;
    uint32_t atLowEnd = 0; // raw 0
    uint32_t atHighEnd = 0; // raw 65535
    uint16_t low = 65535;
    uint16_t high = 0;

    bool operator==(const ChannelTotals &) const = default;
};
using RunTotals = std::array<ChannelTotals, kChannels>;

// Adds rows of interleaved samples (channels 0 to 15 of a scan, then the
// next) to totals. samples.size() must be a multiple of 16.
void addRows(RunTotals &totals, std::span<const uint16_t> samples);
// Adds totals of further rows.
void addTotals(RunTotals &totals, const RunTotals &more);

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

// The figures of rows rows whose totals these are. Needs at least one row.
std::array<ChannelSummary, kChannels> summarizeChannels(const RunTotals &totals, uint64_t rows);
