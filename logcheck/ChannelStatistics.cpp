#include "ChannelStatistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Sums over this many rows fit 32-bit lanes, which lets the compiler handle
// the 16 channels of a row at once.
constexpr std::size_t kRowsPerBlock = 65536;
static_assert(uint64_t(kRowsPerBlock) * 65535 < uint64_t(1) << 32);

// Wide enough for the exact product of two 64-bit sums; the compiler's own
// type, which ISO C++ does not have.
__extension__ using UnsignedWide = unsigned __int128;

} // namespace

void addRows(RunTotals &totals, std::span<const uint16_t> samples)
{
    if (samples.size() % kChannels != 0)
        throw std::invalid_argument("samples of a part of a row");
    const std::size_t rows = samples.size() / kChannels;
    for (std::size_t first = 0; first < rows; first += kRowsPerBlock) {
        const std::size_t end = std::min(rows, first + kRowsPerBlock);
        std::array<uint32_t, kChannels> sum{};
        std::array<uint64_t, kChannels> sumOfSquares{};
        std::array<uint32_t, kChannels> atLowEnd{};
        std::array<uint32_t, kChannels> atHighEnd{};
        std::array<uint16_t, kChannels> low;
        std::array<uint16_t, kChannels> high{};
        low.fill(65535);
        for (std::size_t row = first; row < end; ++row) {
            const uint16_t *values = samples.data() + row * kChannels;
            for (int channel = 0; channel < kChannels; ++channel) {
                const uint16_t value = values[channel];
                low[channel] = std::min(low[channel], value);
                high[channel] = std::max(high[channel], value);
                sum[channel] += value;
                sumOfSquares[channel] += uint64_t(uint32_t(value) * value);
                atLowEnd[channel] += value == 0;
                atHighEnd[channel] += value == 65535;
            }
        }
        for (int channel = 0; channel < kChannels; ++channel) {
            ChannelTotals &channelTotals = totals[channel];
            channelTotals.sum += sum[channel];
            channelTotals.sumOfSquares += sumOfSquares[channel];
            channelTotals.atLowEnd += atLowEnd[channel];
            channelTotals.atHighEnd += atHighEnd[channel];
            channelTotals.low = std::min(channelTotals.low, low[channel]);
            channelTotals.high = std::max(channelTotals.high, high[channel]);
        }
    }
}

void addTotals(RunTotals &totals, const RunTotals &more)
{
    for (int channel = 0; channel < kChannels; ++channel) {
        ChannelTotals &into = totals[channel];
        const ChannelTotals &from = more[channel];
        into.sum += from.sum;
        into.sumOfSquares += from.sumOfSquares;
        into.atLowEnd += from.atLowEnd;
        into.atHighEnd += from.atHighEnd;
        into.low = std::min(into.low, from.low);
        into.high = std::max(into.high, from.high);
    }
}

std::array<ChannelSummary, kChannels> summarizeChannels(const RunTotals &totals, uint64_t rows)
{
    if (rows == 0)
        throw std::invalid_argument("no row to summarise");
    std::array<ChannelSummary, kChannels> summaries;
    for (int channel = 0; channel < kChannels; ++channel) {
        const ChannelTotals &channelTotals = totals[channel];
        // rows² × variance, exact in integers: at most 900,000² × 65535².
        const UnsignedWide spread = UnsignedWide(rows) * channelTotals.sumOfSquares -
                                    UnsignedWide(channelTotals.sum) * channelTotals.sum;
        const double rmsCounts = std::sqrt(double(spread)) / double(rows);

        ChannelSummary &summary = summaries[channel];
        summary.minimum = countToVolts(channelTotals.low);
        summary.maximum = countToVolts(channelTotals.high);
        summary.mean = countToVolts(double(channelTotals.sum) / double(rows));
        summary.rmsDeviation = rmsCounts * kRunRange.scale;
        summary.atLowEnd = channelTotals.atLowEnd;
        summary.atHighEnd = channelTotals.atHighEnd;
        summary.saturatedShare =
            double(channelTotals.atLowEnd + channelTotals.atHighEnd) / double(rows);
        summary.flat = channelTotals.low == channelTotals.high;
    }
    return summaries;
}
