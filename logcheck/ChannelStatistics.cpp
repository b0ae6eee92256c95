/*
 * Adds up 16-bit samples channel by channel and turns the totals into figures in volts. addRows
 * cuts its rows into blocks, has addBlockAvx2 or addBlock total each block in narrow lanes, and
 * folds the result into the caller's RunTotals. addTotals joins totals that were gathered apart.
 * summarizeChannels comes last and needs the number of rows behind the totals from its caller.
 */
#include "ChannelStatistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The totals of a block of rows, kept in narrow lanes while the block is added up.
struct BlockTotals {
    std::array<uint32_t, kChannels> sum{};
    // A single square can reach 4,294,836,225, so two of them may already pass 32 bits.
    std::array<uint64_t, kChannels> sumOfSquares{};
    std::array<uint16_t, kChannels> atLowEnd{};
    std::array<uint16_t, kChannels> atHighEnd{};
    // Has no starting value here because a minimum must start at the top: addRows fills it with
    // 65535, while a 0 would win every std::min in addBlock.
    std::array<uint16_t, kChannels> low;
    std::array<uint16_t, kChannels> high{};
};

// Sums and counts over this many rows fit their lanes.
constexpr std::size_t kRowsPerBlock = 65535;
// The largest sum is 65535 × 65535 = 4,294,836,225, just below 2^32 = 4,294,967,296. The 16-bit
// counters set the same bound: a channel at one end in every row counts to 65535, and one more row
// would wrap it to 0.
static_assert(uint64_t(kRowsPerBlock) * 65535 < uint64_t(1) << 32);

// The plain way, which the compiler handles 16 channels at a time.
void addBlock(const uint16_t *samples, std::size_t rows, BlockTotals &block)
{
    for (std::size_t row = 0; row < rows; ++row) {
        const uint16_t *values = samples + row * kChannels;
        for (int channel = 0; channel < kChannels; ++channel) {
            const uint16_t value = values[channel];
            block.low[channel] = std::min(block.low[channel], value);
            block.high[channel] = std::max(block.high[channel], value);
            block.sum[channel] += value;
            // The cast comes before the product because uint16_t operands are promoted to int,
            // which 65535 × 65535 overflows; as uint32_t the product still fits.
            block.sumOfSquares[channel] += uint64_t(uint32_t(value) * value);
            block.atLowEnd[channel] += value == 0;
            block.atHighEnd[channel] += value == 65535;
        }
    }
}

#if defined(__x86_64__)
// The same with AVX2, a row in one register: the sums in 32-bit lanes of
// channels 0-3 and 8-11, and 4-7 and 12-15; the squares in 64-bit lanes.
__attribute__((target("avx2"))) void addBlockAvx2(const uint16_t *samples, std::size_t rows,
                                                  BlockTotals &block)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(-1);
    // The lanes start afresh and the stores at the end overwrite the block, whereas addBlock adds
    // on to what the block holds. The two agree because addRows hands over a new block each time.
    __m256i low = full, high = zero, atLowEnd = zero, atHighEnd = zero;
    __m256i sumLow = zero, sumHigh = zero;
    __m256i squares[4] = {zero, zero, zero, zero};
    for (std::size_t row = 0; row < rows; ++row) {
        const __m256i values =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + row * kChannels));
        low = _mm256_min_epu16(low, values);
        high = _mm256_max_epu16(high, values);
        // An equal lane compares as all ones, which is -1, so subtracting the result adds 1 to the
        // count.
        atLowEnd = _mm256_sub_epi16(atLowEnd, _mm256_cmpeq_epi16(values, zero));
        atHighEnd = _mm256_sub_epi16(atHighEnd, _mm256_cmpeq_epi16(values, full));
        // Interleaving with zeros widens the values to 32 bits without a sign. The unpacking works
        // within each 128-bit half, which is why channels 8-11 follow 0-3.
        const __m256i first = _mm256_unpacklo_epi16(values, zero); // 0-3, 8-11
        const __m256i second = _mm256_unpackhi_epi16(values, zero); // 4-7, 12-15
        sumLow = _mm256_add_epi32(sumLow, first);
        sumHigh = _mm256_add_epi32(sumHigh, second);
        // _mm256_mul_epu32 multiplies only the lower 32 bits of each 64-bit lane, so the odd
        // channels are shifted down to be squared in a second step.
        const __m256i firstOdd = _mm256_srli_epi64(first, 32);
        const __m256i secondOdd = _mm256_srli_epi64(second, 32);
        squares[0] = _mm256_add_epi64(squares[0], _mm256_mul_epu32(first, first)); // 0 2 8 10
        squares[1] = _mm256_add_epi64(squares[1], _mm256_mul_epu32(firstOdd, firstOdd)); // 1 3 9 11
        squares[2] = _mm256_add_epi64(squares[2], _mm256_mul_epu32(second, second)); // 4 6 12 14
        squares[3] =
            _mm256_add_epi64(squares[3], _mm256_mul_epu32(secondOdd, secondOdd)); // 5 7 13 15
    }
    // The block's arrays are not sure to lie on a 32-byte boundary, so they need the unaligned
    // store; the local arrays below are aligned for the other one.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block.low.data()), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block.high.data()), high);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block.atLowEnd.data()), atLowEnd);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block.atHighEnd.data()), atHighEnd);
    alignas(32) uint32_t sums[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(sums[0]), sumLow);
    _mm256_store_si256(reinterpret_cast<__m256i *>(sums[1]), sumHigh);
    alignas(32) uint64_t squareSums[4][4];
    for (int k = 0; k < 4; ++k)
        _mm256_store_si256(reinterpret_cast<__m256i *>(squareSums[k]), squares[k]);
    for (int k = 0; k < 4; ++k) {
        // Lane k of the sums' first half is channel k, of their second half channel 8 + k.
        block.sum[k] = sums[0][k];
        block.sum[8 + k] = sums[0][4 + k];
        block.sum[4 + k] = sums[1][k];
        block.sum[12 + k] = sums[1][4 + k];
    }
    for (int k = 0; k < 4; ++k) {
        // squareSums[k] holds channels offset + 0, + 2, + 8, + 10.
        const int offset = (k % 2) + 4 * (k / 2);
        // For k = 3 the offset is 1 + 4 = 5, so the four lanes go to channels 5, 7, 13 and 15.
        block.sumOfSquares[offset] = squareSums[k][0];
        block.sumOfSquares[offset + 2] = squareSums[k][1];
        block.sumOfSquares[offset + 8] = squareSums[k][2];
        block.sumOfSquares[offset + 10] = squareSums[k][3];
    }
}
#endif

// Wide enough for the exact product of two 64-bit sums; the compiler's own
// type, which ISO C++ does not have.
__extension__ using UnsignedWide = unsigned __int128;

} // namespace

// Adds whole rows of interleaved samples to totals. Samples that end inside a row throw before
// totals is touched, and an empty span changes nothing.
void addRows(RunTotals &totals, std::span<const uint16_t> samples)
{
    if (samples.size() % kChannels != 0)
        throw std::invalid_argument("samples of a part of a row");
#if defined(__x86_64__)
    // Being static, the processor is asked once, on the first call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    const std::size_t rows = samples.size() / kChannels;
    for (std::size_t first = 0; first < rows; first += kRowsPerBlock) {
        // The last block takes what is left: 100,000 rows become blocks of 65535 and 34465.
        const std::size_t count = std::min(rows - first, kRowsPerBlock);
        BlockTotals block;
        block.low.fill(65535);
#if defined(__x86_64__)
        if (avx2)
            addBlockAvx2(samples.data() + first * kChannels, count, block);
        else
#endif
            addBlock(samples.data() + first * kChannels, count, block);
        for (int channel = 0; channel < kChannels; ++channel) {
            ChannelTotals &channelTotals = totals[channel];
            channelTotals.sum += block.sum[channel];
            channelTotals.sumOfSquares += block.sumOfSquares[channel];
            channelTotals.atLowEnd += block.atLowEnd[channel];
            channelTotals.atHighEnd += block.atHighEnd[channel];
            // The extremes are folded in, not assigned, so they are right only if totals started
            // with low at the top of the range and high at the bottom.
            channelTotals.low = std::min(channelTotals.low, block.low[channel]);
            channelTotals.high = std::max(channelTotals.high, block.high[channel]);
        }
    }
}

// Sums, counts and extremes do not depend on order, so joining two stretches gives the same totals
// as adding all their rows in one go.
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

// rows must be the count that went into totals. With that count the difference below cannot be
// negative, which its unsigned type could not hold.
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
        // The values 1 and 3 have the sum 4 and the squares 10: 2 × 10 - 4 × 4 = 4, whose root 2
        // divided by 2 rows is a deviation of 1 count.
        const double rmsCounts = std::sqrt(double(spread)) / double(rows);

        ChannelSummary &summary = summaries[channel];
        summary.minimum = countToVolts(channelTotals.low);
        summary.maximum = countToVolts(channelTotals.high);
        summary.mean = countToVolts(double(channelTotals.sum) / double(rows));
        // A deviation takes the scale alone, since a constant offset moves the values and their
        // mean alike.
        summary.rmsDeviation = rmsCounts * kRunRange.scale;
        summary.atLowEnd = channelTotals.atLowEnd;
        summary.atHighEnd = channelTotals.atHighEnd;
        // A sample cannot be at both ends, so the counts never overlap and the share stays between
        // 0 and 1.
        summary.saturatedShare =
            double(channelTotals.atLowEnd + channelTotals.atHighEnd) / double(rows);
        // Equal extremes mean that every row had the same value; a single row is therefore flat
        // too.
        summary.flat = channelTotals.low == channelTotals.high;
    }
    return summaries;
}
