/*
 * Merges a scan's per-column extremes and per-channel sums into one summary for each channel,
 * working in raw counts and turning them into volts last.
 */
#include "ChannelSummary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

std::array<ChannelSummary, kChannels> summarizeChannels(const LogScan &scan)
{
    // Zero rows would make the divisions below divide by zero.
    if (scan.rows == 0)
        throw std::invalid_argument("no row to summarise");
    const uint64_t rows = scan.rows;
    std::array<ChannelSummary, kChannels> summaries;
    for (int channel = 0; channel < kChannels; ++channel) {
        uint16_t low = 65535;
        uint16_t high = 0;
        for (const ColumnRange &column : scan.columns) {
            low = std::min(low, column.min[channel]);
            high = std::max(high, column.max[channel]);
        }
        const ChannelTotals &totals = scan.totals[channel];
        // rows² × variance, exact in integers: at most 900,000² × 65535².
        const unsigned __int128 spread = (unsigned __int128)rows * totals.sumOfSquares -
                                         (unsigned __int128)totals.sum * totals.sum;
        // Two rows with counts 0 and 2 give a spread of 2 × 4 - 2 × 2 = 4, hence sqrt(4) / 2 = 1
        // count.
        const double rmsCounts = std::sqrt(double(spread)) / double(rows);

        ChannelSummary &summary = summaries[channel];
        summary.minimum = countToVolts(low);
        summary.maximum = countToVolts(high);
        summary.mean = countToVolts(double(totals.sum) / double(rows));
        // A deviation is a difference of volts, so the range's offset drops out and only the scale
        // applies.
        summary.rmsDeviation = rmsCounts * kRunRange.scale;
        summary.atLowEnd = totals.atLowEnd;
        summary.atHighEnd = totals.atHighEnd;
        summary.saturatedShare = double(totals.atLowEnd + totals.atHighEnd) / double(rows);
        summary.flat = low == high;
    }
    return summaries;
}
