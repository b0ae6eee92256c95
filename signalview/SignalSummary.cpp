/*
 * Answers what the lowest and highest values of the channels are over a span of rows, without
 * reading every row of a long span. Above the interleaved samples, owned or borrowed, stand levels
 * of blocks, each block holding lows and highs, and each level coarser than the one before by
 * kFactor. Whatever adds rows first updates m_samples or m_rows and then has addToLevels bring the
 * blocks up to date. Queries read raw rows at the ragged ends of a span and blocks in between, and
 * searches use the finest blocks to skip rows. Gap rows hold placeholder zeros and are kept out
 * through the sorted list m_gaps.
 */
#include "SignalSummary.h"

#include <algorithm>
#include <array>

#include <immintrin.h>
#include <stdexcept>

// Each level's blocks, 16 channels side by side a block, as the rows are.
struct SignalSummary::Level {
    std::size_t rowsPerBlock = 0;
    // Channel c of block b is at b * kChannels + c. A block with no samples, all gaps, has low
    // 65535 and high 0, which changes nothing when merged into a range.
    BlockValues low;
    BlockValues high;
};

namespace {

constexpr std::size_t kFactor = SignalSummary::kLevelFactor;

std::size_t blocksFor(std::size_t rows, std::size_t rowsPerBlock)
{
    // Rounds up, so that a last block cut short still counts: at 100 rows a block, 250 rows take
    // (250 + 99) / 100 = 3 blocks.
    return (rows + rowsPerBlock - 1) / rowsPerBlock;
}

// Faults in the pages of the room reserved for values, where it is mapped.
void faultIn(BlockValues &values)
{
    const std::size_t room = values.capacity();
    if (!BlockAllocator<uint16_t>::mapped(room))
        return;
    values.resize(room); // its elements left as they are, so that data() spans the room
    populateRoom(values.data(), room * sizeof(uint16_t));
    // Clearing keeps the capacity, so the pages stay in place and later resizes up to it do not
    // reallocate.
    values.clear();
}

// The lows and highs of 16 channels over rows of interleaved samples: a row
// is one register of 16 lanes with AVX2.
__attribute__((target("avx2"))) void rowsRangeAvx2(const uint16_t *samples, std::size_t rows,
                                                   uint16_t *low, uint16_t *high)
{
    // low and high are merged into, not overwritten: they carry a running range, which callers
    // start at 65535 and 0. The loads are the unaligned kind because a span may begin at any row.
    __m256i lows = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low));
    __m256i highs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(high));
    for (std::size_t row = 0; row < rows; ++row, samples += kChannels) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
        // The comparison has to be unsigned: a signed one would take values from 32768 up as
        // negative.
        lows = _mm256_min_epu16(lows, values);
        highs = _mm256_max_epu16(highs, values);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(low), lows);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(high), highs);
}

void rowsRangePlain(const uint16_t *samples, std::size_t rows, uint16_t *low, uint16_t *high)
{
    for (std::size_t row = 0; row < rows; ++row, samples += kChannels)
        for (int channel = 0; channel < kChannels; ++channel) {
            low[channel] = std::min(low[channel], samples[channel]);
            high[channel] = std::max(high[channel], samples[channel]);
        }
}

void rowsRange(const uint16_t *samples, std::size_t rows, uint16_t *low, uint16_t *high)
{
    // Asked once and kept. The AVX2 version may run only where the processor has it, since its
    // instructions would fault elsewhere; both versions give the same result.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? rowsRangeAvx2 : rowsRangePlain)(samples, rows, low, high);
}

// The lows and highs of 16 channels over blocks of a level: the least of
// the blocks' lows, the most of their highs.
__attribute__((target("avx2"))) void blocksRangeAvx2(const uint16_t *blockLows,
                                                     const uint16_t *blockHighs, std::size_t blocks,
                                                     uint16_t *low, uint16_t *high)
{
    __m256i lows = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low));
    __m256i highs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(high));
    for (std::size_t k = 0; k < blocks; ++k, blockLows += kChannels, blockHighs += kChannels) {
        lows = _mm256_min_epu16(lows, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blockLows)));
        highs = _mm256_max_epu16(highs, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blockHighs)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(low), lows);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(high), highs);
}

void blocksRangePlain(const uint16_t *blockLows, const uint16_t *blockHighs, std::size_t blocks,
                      uint16_t *low, uint16_t *high)
{
    for (std::size_t k = 0; k < blocks; ++k, blockLows += kChannels, blockHighs += kChannels)
        for (int channel = 0; channel < kChannels; ++channel) {
            low[channel] = std::min(low[channel], blockLows[channel]);
            high[channel] = std::max(high[channel], blockHighs[channel]);
        }
}

void blocksRange(const uint16_t *blockLows, const uint16_t *blockHighs, std::size_t blocks,
                 uint16_t *low, uint16_t *high)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? blocksRangeAvx2 : blocksRangePlain)(blockLows, blockHighs, blocks, low, high);
}

} // namespace

SignalSummary::SignalSummary(std::size_t reserveRows)
{
    m_owned.reserve(reserveRows * kChannels);
    // A cached pointer into m_owned, which has to be read again after each append, as growth moves
    // the samples.
    m_samples = m_owned.data();
    makeLevels(reserveRows);
}

void SignalSummary::makeLevels(std::size_t reserveRows)
{
    // Levels are pushed finest first, so m_levels.front() has kFactor rows a block, the next
    // kFactor times as many, and so on. The reserve spares reallocation up to reserveRows; rows
    // beyond that still fit, as the vectors grow.
    std::size_t rowsPerBlock = kFactor;
    for (int level = 0; level < kLevels; ++level, rowsPerBlock *= kFactor) {
        Level made;
        made.rowsPerBlock = rowsPerBlock;
        made.low.reserve(blocksFor(reserveRows, rowsPerBlock) * kChannels);
        made.high.reserve(blocksFor(reserveRows, rowsPerBlock) * kChannels);
        m_levels.push_back(std::move(made));
    }
}

// The trailing () sets m_done to zero: a block counts as not worked out, and its values mean
// nothing, until addRows marks it.
FinestBlocks::FinestBlocks(std::size_t rows)
    : m_blocks(blocksFor(rows, kFactor)), m_low(m_blocks * kChannels),
      m_high(m_blocks * kChannels), m_done(new uint8_t[m_blocks]())
{
}

// Works out only the blocks that lie whole within the rows given; those cut by either edge stay
// unmarked for the summary's constructor to fill in. If kFactor were 64, rows 100 to 299 would
// give blocks 2 and 3 (rows 128 to 255). Every row is counted as samples, since gaps are not known
// here.
void FinestBlocks::addRows(std::size_t first, std::size_t count, const uint16_t *samples)
{
    // Rows past the blocks allocated are ignored, which keeps the writes below inside the arrays.
    const std::size_t end = std::min(first + count, m_blocks * kFactor);
    for (std::size_t block = (first + kFactor - 1) / kFactor; (block + 1) * kFactor <= end; ++block) {
        uint16_t *low = &m_low[block * kChannels];
        uint16_t *high = &m_high[block * kChannels];
        std::fill_n(low, kChannels, uint16_t(65535));
        std::fill_n(high, kChannels, uint16_t(0));
        // samples points at row first, not at row 0, hence the subtraction.
        rowsRange(samples + (block * kFactor - first) * kChannels, kFactor, low, high);
        m_done[block] = 1;
    }
}

// m_samples and m_rows are read from m_owned, so it has to be initialised before them.
SignalSummary::SignalSummary(SampleBlock &&samples, std::vector<uint32_t> gaps,
                             FinestBlocks &&finest)
    : m_owned(std::move(samples)), m_samples(m_owned.data()), m_rows(m_owned.size() / kChannels),
      m_gaps(std::move(gaps))
{
    makeLevels(m_rows);
    const std::size_t blocks = blocksFor(m_rows, kFactor);
    // With fewer blocks than rows need, addToLevels would read m_done past its end. More are fine:
    // the surplus is cut off by the resizes below.
    if (blocks > finest.m_blocks)
        throw std::logic_error("a summary of more rows than its finest blocks");
    Level &level = m_levels.front();
    level.low = std::move(finest.m_low);
    level.low.resize(blocks * kChannels);
    level.high = std::move(finest.m_high);
    level.high.resize(blocks * kChannels);
    addToLevels(0, m_rows, finest.m_done.get()); // the blocks not worked out
}

// Keeps the pointer without copying, so the borrowed samples must outlive the summary. No row is
// summarised here; extendTo takes them in as they arrive, up to capacity.
SignalSummary::SignalSummary(const uint16_t *borrowed, std::size_t capacity)
    : m_borrowed(true), m_samples(borrowed), m_capacity(capacity)
{
    makeLevels(capacity);
    // A run is followed tick by tick: the levels' pages are faulted in now,
    // as its view opens, so that no tick pays for a huge page of them.
    for (Level &level : m_levels) {
        faultIn(level.low);
        faultIn(level.high);
    }
}

SignalSummary SignalSummary::borrowing(std::span<const uint16_t> run)
{
    // An incomplete row at the end is left out of the capacity by the division.
    return SignalSummary(run.data(), run.size() / kChannels);
}

// Defaulted here, where Level is complete. The m_samples taken over stays right after a move,
// because m_owned hands over its room without changing the address.
SignalSummary::SignalSummary(SignalSummary &&) noexcept = default;
SignalSummary &SignalSummary::operator=(SignalSummary &&) noexcept = default;
SignalSummary::~SignalSummary() = default;

void SignalSummary::appendRows(std::span<const uint16_t> samples)
{
    if (m_borrowed)
        throw std::logic_error("a borrowing summary is extended, not appended to");
    const std::size_t first = m_rows;
    // Whole rows only: with 16 channels, 35 samples append 32, two rows, and the last 3 are
    // dropped.
    m_owned.append(samples.data(), samples.size() / kChannels * kChannels);
    m_samples = m_owned.data();
    // m_rows has to be up to date before addToLevels, which sizes the levels and ends the last
    // block by it.
    m_rows = m_owned.size() / kChannels;
    addToLevels(first, m_rows);
}

void SignalSummary::appendGap()
{
    if (m_borrowed)
        throw std::logic_error("a run's rows have no gaps");
    // Recorded before the row is summarised, or its zeros would become the block's lows. Row
    // numbers only grow, which keeps m_gaps sorted for the binary searches.
    m_gaps.push_back(uint32_t(m_rows));
    m_owned.append(nullptr, kChannels); // a placeholder that no range reads
    m_samples = m_owned.data();
    ++m_rows;
    addToLevels(m_rows - 1, m_rows);
}

void SignalSummary::extendTo(std::size_t rows)
{
    if (!m_borrowed)
        throw std::logic_error("a summary that owns its samples is appended to");
    rows = std::min(rows, m_capacity);
    // Rows are never taken back: a smaller count than before changes nothing.
    if (rows <= m_rows)
        return;
    const std::size_t first = m_rows;
    m_rows = rows;
    addToLevels(first, rows);
}

bool SignalSummary::isGap(std::size_t row) const
{
    return std::binary_search(m_gaps.begin(), m_gaps.end(), uint32_t(row));
}

// Every block that rows [first, end) touch is worked out again whole, from
// the level below (the samples, for the finest, but for those known), so
// that the blocks are the same however the rows came.
void SignalSummary::addToLevels(std::size_t first, std::size_t end, const uint8_t *known)
{
    std::size_t below = 1; // rows per unit of the level below
    // Finest first, since each level is worked out from the one just finished.
    for (int levelIndex = 0; levelIndex < kLevels; ++levelIndex) {
        Level &level = m_levels[std::size_t(levelIndex)];
        const std::size_t blocks = blocksFor(m_rows, level.rowsPerBlock);
        // Blocks already there keep their values; new ones start as empty ranges.
        level.low.resize(blocks * kChannels, 65535);
        level.high.resize(blocks * kChannels, 0);
        // Starts at the block that holds row first, even if earlier rows have partly filled it. At
        // 10 rows a block, adding rows 25 to 30 redoes blocks 2 and 3.
        for (std::size_t block = first / level.rowsPerBlock; block < blocksFor(end, level.rowsPerBlock);
             ++block) {
            // Only the finest level can be known beforehand; the coarser ones are worked out from
            // it in any case.
            if (levelIndex == 0 && known && known[block])
                continue;
            uint16_t *low = &level.low[block * kChannels];
            uint16_t *high = &level.high[block * kChannels];
            std::fill_n(low, kChannels, uint16_t(65535));
            std::fill_n(high, kChannels, uint16_t(0));
            const std::size_t rowBegin = block * level.rowsPerBlock;
            const std::size_t rowEnd = std::min(m_rows, rowBegin + level.rowsPerBlock);
            if (levelIndex == 0) {
                rawRanges(rowBegin, rowEnd, low, high);
                continue;
            }
            const Level &finer = m_levels[std::size_t(levelIndex) - 1];
            // rowBegin is a multiple of below, so the division is exact. The count of children
            // rounds up to take in a last one cut short: with a factor of 10 and 234 rows, block 2
            // of the second level covers children 20 to 23.
            const std::size_t firstChild = rowBegin / below;
            blocksRange(&finer.low[firstChild * kChannels], &finer.high[firstChild * kChannels],
                        blocksFor(rowEnd, below) - firstChild, low, high);
        }
        below = level.rowsPerBlock;
    }
}

std::optional<uint16_t> SignalSummary::sample(int channel, std::size_t row) const
{
    // The bounds come first, so that isGap and the read below see only rows that exist.
    if (row >= m_rows || channel < 0 || channel >= kChannels || isGap(row))
        return std::nullopt;
    return m_samples[row * kChannels + std::size_t(channel)];
}

void SignalSummary::forEachStretch(
    std::size_t first, std::size_t end,
    const std::function<void(std::size_t, std::span<const uint16_t>)> &each) const
{
    end = std::min(end, m_rows);
    // Held to UINT32_MAX so that a larger first does not wrap round to an early row.
    auto gap = std::lower_bound(m_gaps.begin(), m_gaps.end(), uint32_t(std::min<std::size_t>(first, UINT32_MAX)));
    while (first < end) {
        // Each turn hands on the rows up to the next gap. Rows 0 to 9 with gaps at 3 and 4 give 0
        // to 2, then an empty stretch that is skipped, then 5 to 9.
        const std::size_t stop = gap != m_gaps.end() ? std::min<std::size_t>(*gap, end) : end;
        if (stop > first)
            each(first, {m_samples + first * kChannels, (stop - first) * kChannels});
        first = stop + 1; // past the gap
        if (gap != m_gaps.end())
            ++gap;
    }
}

void SignalSummary::rawRanges(std::size_t first, std::size_t end, uint16_t *low,
                              uint16_t *high) const
{
    const auto gap = std::lower_bound(m_gaps.begin(), m_gaps.end(), uint32_t(first));
    // Without a gap the rows are contiguous and take a single pass. An empty span also comes this
    // way and leaves low and high as they were. This path does not clip, so end must not exceed
    // m_rows.
    if (gap == m_gaps.end() || *gap >= end) {
        rowsRange(m_samples + first * kChannels, end - first, low, high);
        return;
    }
    forEachStretch(first, end, [&](std::size_t, std::span<const uint16_t> rows) {
        rowsRange(rows.data(), rows.size() / kChannels, low, high);
    });
}

// The range over blocks [first, end) of a level: the blocks at its two ends
// one by one, those between from the level above.
void SignalSummary::levelRanges(int levelIndex, std::size_t first, std::size_t end, uint16_t *low,
                                uint16_t *high) const
{
    const Level &level = m_levels[std::size_t(levelIndex)];
    const auto addBlocks = [&](std::size_t from, std::size_t to) {
        // An empty run is skipped, as its index could lie past the end of the vectors.
        if (to > from)
            blocksRange(&level.low[from * kChannels], &level.high[from * kChannels], to - from,
                        low, high);
    };
    // With 2 * kFactor blocks or more, rounding both ends inwards takes off fewer than kFactor on
    // each side, so at least one whole block of the level above remains. With a factor of 10,
    // blocks 7 to 41 become 7 to 9 here, 1 to 3 above, and 40 to 41 here.
    if (levelIndex + 1 < kLevels && end - first >= 2 * kFactor) {
        const std::size_t alignedFirst = (first + kFactor - 1) / kFactor * kFactor;
        const std::size_t alignedEnd = end / kFactor * kFactor;
        addBlocks(first, alignedFirst);
        levelRanges(levelIndex + 1, alignedFirst / kFactor, alignedEnd / kFactor, low, high);
        addBlocks(alignedEnd, end);
    } else {
        addBlocks(first, end);
    }
}

ChannelRanges SignalSummary::ranges(std::size_t first, std::size_t end) const
{
    end = std::min(end, m_rows);
    std::array<uint16_t, kChannels> low;
    std::array<uint16_t, kChannels> high;
    // The widest-apart start, low above high, is also what comes back for a span with no samples.
    low.fill(65535);
    high.fill(0);
    // A span this short may hold no whole block once its ends are rounded, so its rows are read
    // directly.
    if (first < end && end - first < 2 * kFactor) {
        rawRanges(first, end, low.data(), high.data());
    } else if (first < end) {
        // With a factor of 10, rows 95 to 1233 are read raw from 95 to 99 and 1230 to 1233, with
        // blocks 10 to 122 in between.
        const std::size_t alignedFirst = (first + kFactor - 1) / kFactor * kFactor;
        const std::size_t alignedEnd = end / kFactor * kFactor;
        rawRanges(first, alignedFirst, low.data(), high.data());
        levelRanges(0, alignedFirst / kFactor, alignedEnd / kFactor, low.data(), high.data());
        rawRanges(alignedEnd, end, low.data(), high.data());
    }
    ChannelRanges ranges;
    for (int channel = 0; channel < kChannels; ++channel)
        ranges[std::size_t(channel)] = {low[std::size_t(channel)], high[std::size_t(channel)]};
    return ranges;
}

ValueRange SignalSummary::range(int channel, std::size_t first, std::size_t end) const
{
    if (channel < 0 || channel >= kChannels)
        return {};
    // Works out every channel to return one, so a caller that wants several does better with one
    // call to ranges.
    return ranges(first, end)[std::size_t(channel)];
}

bool SignalSummary::reaches(int channel, std::size_t row, int atMost, int atLeast) const
{
    // A gap's placeholder zeros would otherwise pass as a value at or below atMost. Row and
    // channel are not checked here; the callers keep them in bounds.
    if (isGap(row))
        return false;
    const int value = m_samples[row * kChannels + std::size_t(channel)];
    // Compared as int, so an atMost of -1 or an atLeast of 65536 switches that side off.
    return value <= atMost || value >= atLeast;
}

// False rules out every row of the block. True does not settle it for the rows asked about, as the
// block may reach beyond them, so the callers then test row by row.
bool SignalSummary::blockReaches(std::size_t block, int channel, int atMost, int atLeast) const
{
    const Level &level = m_levels.front();
    const std::size_t at = block * kChannels + std::size_t(channel);
    return level.low[at] <= atMost || level.high[at] >= atLeast;
}

std::optional<std::size_t> SignalSummary::firstReaching(int channel, std::size_t first,
                                                        std::size_t end, int atMost,
                                                        int atLeast) const
{
    end = std::min(end, m_rows);
    const Level &level = m_levels.front();
    for (std::size_t row = first; row < end;) {
        const std::size_t block = row / level.rowsPerBlock;
        // The first and last blocks may be covered only in part, so the rows tested are held to
        // the span.
        const std::size_t blockEnd = std::min(end, (block + 1) * level.rowsPerBlock);
        if (blockReaches(block, channel, atMost, atLeast))
            for (std::size_t k = row; k < blockEnd; ++k)
                if (reaches(channel, k, atMost, atLeast))
                    return k;
        row = blockEnd;
    }
    return std::nullopt;
}

std::optional<std::size_t> SignalSummary::lastReaching(int channel, std::size_t first,
                                                       std::size_t end, int atMost,
                                                       int atLeast) const
{
    end = std::min(end, m_rows);
    const Level &level = m_levels.front();
    for (std::size_t row = end; row > first;) {
        // row is one past the last row still to search, hence row - 1: at 10 rows a block, row 30
        // belongs with block 2, not block 3.
        const std::size_t block = (row - 1) / level.rowsPerBlock;
        const std::size_t blockFirst = std::max(first, block * level.rowsPerBlock);
        if (blockReaches(block, channel, atMost, atLeast))
            for (std::size_t k = row; k > blockFirst; --k)
                if (reaches(channel, k - 1, atMost, atLeast))
                    return k - 1;
        // The start of this block is the exclusive end of the one before. It is always below row,
        // so the loop ends.
        row = blockFirst;
    }
    return std::nullopt;
}

std::size_t SignalSummary::levelBytes() const
{
    std::size_t bytes = 0;
    // Counts the values in use, not the capacity reserved for them, and leaves out the samples
    // themselves.
    for (const Level &level : m_levels)
        bytes += (level.low.size() + level.high.size()) * sizeof(uint16_t);
    return bytes;
}
