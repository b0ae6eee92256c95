#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

// The report's text, in one contiguous block: one row per 16 samples, each the
// raw count in decimal, separated by "," and ended by CR LF. It is built at
// once, or row by row while the samples arrive.
class ReportText {
public:
    // No block and no text.
    ReportText() = default;
    // The whole text of samples. Throws std::invalid_argument unless
    // samples.size() is a multiple of 16, and std::bad_alloc when the block
    // cannot be had.
    explicit ReportText(std::span<const uint16_t> samples);

    // Empties the text and makes room for the text of this many samples,
    // keeping the block it holds if that has the size. False, holding no
    // block, when the block cannot be had.
    bool reserve(std::size_t samples) noexcept;
    bool hasBlock() const { return m_bytes != nullptr; }
    // Adds the whole rows of delivered (the samples from the first on that have
    // arrived) that the text lacks; the samples of the text so far must not
    // have changed. Does nothing without a block.
    void appendRows(std::span<const uint16_t> delivered) noexcept;
    // Adds every row of samples that the text lacks, taking a block first if
    // it holds none of their size. Throws as the constructor does.
    void complete(std::span<const uint16_t> samples);

    std::span<const char> bytes() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacityRows = 0;
    std::size_t m_rows = 0;
    std::size_t m_size = 0;
};

// An error of the platform while the report file is created or written;
// what() is the message the user sees.
class ReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A write that makes no progress for this long has failed, as if its reader
// had gone: a pipe held open by a reader that never reads.
inline constexpr std::chrono::milliseconds kWriteStallLimit{5000};
// Once the program has been asked to end, a write waits no longer than this
// for its reader: a write that has been waiting longer ends at once, one that
// goes on progressing (a reader that keeps reading) still completes.
inline constexpr std::chrono::milliseconds kEndingWriteStallLimit{500};

// How long the report's write may wait for its reader.
struct ReportWriteLimits {
    std::chrono::milliseconds stallLimit = kWriteStallLimit;
    // A descriptor that becomes readable once the program has been asked to
    // end (the command line's signals); from then on kEndingWriteStallLimit
    // holds. -1: nothing asks.
    int endRequest = -1;
};

// Creates fileName anew in the current directory (replacing one of that name)
// and writes bytes whole, in pieces of 1 MiB, within limits. Throws
// ReportFileError.
void writeReportFile(const char *fileName, std::span<const char> bytes,
                     const ReportWriteLimits &limits = {});
