#pragma once

#include "MappedRoom.h"
#include "RunFigures.h"
#include "SampleBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The lowest and highest raw sample of one channel over some rows; empty when
// those rows hold no sample (none there, or only damaged rows).
struct ValueRange {
    uint16_t low = 65535;
    uint16_t high = 0;

    bool empty() const { return low > high; }
    void add(uint16_t sample)
    {
        low = sample < low ? sample : low;
        high = sample > high ? sample : high;
    }
    void add(ValueRange other)
    {
        low = other.low < low ? other.low : low;
        high = other.high > high ? other.high : high;
    }
    bool operator==(const ValueRange &) const = default;
};

// The lows and highs of a level's blocks: new elements are left as they are,
// so that room for a whole run's blocks takes pages only where blocks are
// written, and a large level lies in room mapped for it (see MappedRoom.h).
template <typename T>
struct BlockAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = BlockAllocator<U>;
    };
    // Whether room for count elements is mapped for them, not from the heap.
    static bool mapped(std::size_t count) { return count * sizeof(T) > kSmallPagesHead; }

    T *allocate(std::size_t count)
    {
        if (!mapped(count))
            return std::allocator<T>::allocate(count);
        void *room = mapRoom(count * sizeof(T));
        if (!room)
            throw std::bad_alloc();
        return static_cast<T *>(room);
    }
    void deallocate(T *at, std::size_t count) noexcept
    {
        if (!mapped(count))
            std::allocator<T>::deallocate(at, count);
        else
            unmapRoom(at, count * sizeof(T));
    }
    template <typename U>
    void construct(U *at) noexcept
    {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Values>
    void construct(U *at, Values &&...values)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Values>(values)...);
    }
};
using BlockValues = std::vector<uint16_t, BlockAllocator<uint16_t>>;

// The finest level's blocks of a file's rows (see SignalSummary), worked
// out as the rows are read, while they are in the cache, for the summary
// made of them.
class FinestBlocks {
public:
    // Room for the blocks of rows, whose pages are touched only where
    // blocks are worked out: a file's rows are not known before it is read.
    explicit FinestBlocks(std::size_t rows);

    // Works out the blocks that lie whole in rows [first, first + count), of
    // samples (16 a row) without a gap among them. Threads may add rows that
    // do not overlap at once.
    void addRows(std::size_t first, std::size_t count, const uint16_t *samples);

private:
    friend class SignalSummary;
    std::size_t m_blocks;
    BlockValues m_low; // 16 a block, as the levels' blocks
    BlockValues m_high;
    std::unique_ptr<uint8_t[]> m_done; // 1 for each block worked out: a byte each, so that threads write their own
};

// The ranges of all 16 channels over the same rows.
using ChannelRanges = std::array<ValueRange, kChannels>;

// The samples of a run or of a file, row by row on one time axis (row r at
// r / kPacingHz seconds), and per channel the minima and maxima of blocks of
// rows in levels, each kLevelFactor times coarser than the one below, so that
// the exact range of any window of rows costs a few dozen reads.
//
// The samples are kept as the board delivers them: 16 interleaved channels a
// row. A file's summary owns them, made of its rows once they are read, or
// appended to row by row; a running acquisition's summary borrows them from
// the run's own buffer, which it never copies, and is told how many rows of
// it have arrived. Either way the summary only grows: extending it gives
// what one build of all the rows at once gives.
//
// A damaged row of a file keeps its place as a gap of one row: it holds no
// sample, no range includes it, and gapRows() lists it.
class SignalSummary {
public:
    static constexpr uint32_t kLevelFactor = 16;
    // Rows of a block at the finest level: kLevelFactor.
    static constexpr int kLevels = 4; // blocks of 16, 256, 4096 and 65,536 rows

    // An empty summary that owns its samples (a file); reserveRows: the rows
    // expected, so that appending never moves them.
    explicit SignalSummary(std::size_t reserveRows = 0);
    // The summary of a file's rows read whole: samples holds 16 a row, gaps
    // the damaged rows among them, in order, and finest the blocks worked
    // out as they were read.
    SignalSummary(SampleBlock &&samples, std::vector<uint32_t> gaps, FinestBlocks &&finest);
    // A summary of the run whose samples are in run (16 interleaved a row),
    // read in place, none of its rows arrived yet. run must outlive the summary.
    static SignalSummary borrowing(std::span<const uint16_t> run);

    SignalSummary(SignalSummary &&) noexcept;
    SignalSummary &operator=(SignalSummary &&) noexcept;
    ~SignalSummary();

    // Of an owning summary: appends rows (16 samples each), and a damaged row as a gap.
    void appendRows(std::span<const uint16_t> samples);
    void appendGap();
    // Of a borrowing summary: rows of the run buffer, from the start, have
    // arrived and will not change; rows never falls.
    void extendTo(std::size_t rows);

    bool borrows() const { return m_borrowed; }
    // Rows on the time axis, gaps included.
    std::size_t rows() const { return m_rows; }
    // The damaged rows, in order.
    const std::vector<uint32_t> &gapRows() const { return m_gaps; }
    bool isGap(std::size_t row) const;

    // The sample of channel at row; nothing for a gap or past the rows.
    std::optional<uint16_t> sample(int channel, std::size_t row) const;
    // The 16 samples of a row (placeholders for a gap); row < rows().
    const uint16_t *rowSamples(std::size_t row) const { return m_samples + row * kChannels; }
    // The exact range of channel over rows [first, end), gaps left out.
    ValueRange range(int channel, std::size_t first, std::size_t end) const;
    // The same of every channel at once, in one pass over the rows and
    // blocks (16 channels side by side in each), as cheap as one channel's:
    // what a drawing of all the strips asks of each column.
    ChannelRanges ranges(std::size_t first, std::size_t end) const;
    // Calls each for every stretch of rows in [first, end) without a gap,
    // with the first row and the stretch's samples (16 a row): for figures
    // such as a mean over a window.
    void forEachStretch(std::size_t first, std::size_t end,
                        const std::function<void(std::size_t, std::span<const uint16_t>)> &each) const;
    // The first row in [first, end) whose sample of channel is at most
    // atMost or at least atLeast, or nothing; lastReaching: the last one.
    // (A saturated sample: atMost 0, atLeast 65535; a maximum m: atMost -1, atLeast m.)
    std::optional<std::size_t> firstReaching(int channel, std::size_t first, std::size_t end,
                                             int atMost, int atLeast) const;
    std::optional<std::size_t> lastReaching(int channel, std::size_t first, std::size_t end,
                                            int atMost, int atLeast) const;

    // Bytes of the levels (the samples aside).
    std::size_t levelBytes() const;

private:
    struct Level;
    SignalSummary(const uint16_t *borrowed, std::size_t capacity);
    void makeLevels(std::size_t reserveRows);
    // known: blocks of the finest level worked out already, if any.
    void addToLevels(std::size_t first, std::size_t end, const uint8_t *known = nullptr);
    // The lows and highs of every channel over rows or a level's blocks,
    // added into low and high (16 each).
    void rawRanges(std::size_t first, std::size_t end, uint16_t *low, uint16_t *high) const;
    void levelRanges(int level, std::size_t first, std::size_t end, uint16_t *low,
                     uint16_t *high) const;
    bool reaches(int channel, std::size_t row, int atMost, int atLeast) const;
    // Whether a block of the finest level has a sample that may reach.
    bool blockReaches(std::size_t block, int channel, int atMost, int atLeast) const;

    bool m_borrowed = false;
    SampleBlock m_owned; // a file's samples
    const uint16_t *m_samples = nullptr;
    std::size_t m_capacity = 0; // rows of a borrowed buffer
    std::size_t m_rows = 0;
    std::vector<uint32_t> m_gaps;
    std::vector<Level> m_levels;
};
