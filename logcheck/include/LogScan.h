#pragma once

#include "ChannelStatistics.h"
#include "LogLayout.h"
#include "UsableCpus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// Everything the summary and the picture need of a file, read once.
struct LogScan {
    uint64_t bytesRead = 0;
    bool inputGoesOn = false; // reading stopped before the input's end
    // Rows of the file, damaged ones included, to where reading stopped.
    uint64_t rows = 0;
    // The rows of a run whose values the totals hold: all but the damaged ones.
    uint32_t statisticsRows = 0;
    RunTotals totals{};
    // The first few rows with faults, in order (one entry for all the rows
    // with LF line ends), then the faults of the file as a whole. Empty only
    // for a valid whole run.
    std::vector<Fault> faults;
    // Every fault of each kind; for LfLineEnds, the rows that end in LF.
    std::array<uint64_t, kFaultKinds> faultCounts{};

    bool valid() const { return faults.empty(); }
    bool wholeRun() const { return statisticsRows == kRowsPerRun; }
    bool operator==(const LogScan &) const = default;

    uint64_t damagedRows() const
    {
        uint64_t damaged = 0;
        for (int kind = 0; kind < kFaultKinds; ++kind)
            damaged += isDamagedRow(FaultKind(kind)) ? faultCounts[kind] : 0;
        return damaged;
    }
};

// Takes a file's lines as they are read, up to the last of a whole run: for
// a summary of every sample (the signal view). Each line is given once; the
// lines of a file read on several threads come in any order, and calls for
// lines that do not overlap may come on several threads at once.
class RowSink {
public:
    virtual ~RowSink() = default;
    // lines lines from the file's line firstLine (from 0) on: samples holds
    // 16 values for each line read, in order; damaged, the lines among them
    // that were skipped (from 0, in order).
    virtual void addLines(uint64_t firstLine, uint32_t lines, std::span<const uint16_t> samples,
                          std::span<const uint32_t> damaged) = 0;
};

struct ScanOptions {
    // Given every line, in order, when set.
    RowSink *rows = nullptr;
    // The quick parser for plain rows; without it, every row is read by the
    // careful one (the two must agree).
    bool quick = true;
    // Threads for a regular file; 0: one for each 4 MiB of it, and at most one
    // for each CPU the process may run on.
    unsigned threads = 0;
    // A regular file is read in pieces of this size.
    std::size_t pieceBytes = std::size_t(128) << 10;
    // Of an archive: how many bytes, in all, of its members that were read
    // only in part are read past to reach the members after them. A small
    // archive may give a member any length, and passing over it costs its
    // whole length.
    uint64_t passOverBytes = uint64_t(1) << 30;
};

// Where the bytes of a stream come from: a file that cannot seek, an archive's member.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to room bytes; 0 at the end. Throws when the bytes cannot be read.
    virtual std::size_t read(char *to, std::size_t room) = 0;
};

// Reads a stream once, to its end or to where no more of a run can follow,
// in a fixed amount of memory. Throws what source.read throws.
LogScan scanStream(ByteSource &source, const ScanOptions &options = {});

// Thrown when a regular file holds fewer bytes than its size gave as reading
// began: it shrank meanwhile, or its size is not its length (as in /sys).
class ShorterThanItsSize : public std::runtime_error {
public:
    explicit ShorterThanItsSize(uint64_t size);
};

// Whether the file's size is its length, so that it may be read in pieces
// from where its size says it ends: a regular file whose size is not 0, and
// not on proc or sysfs, whose files give a size of 0 or a page whatever they hold.
bool sizeIsLength(int fd, const struct stat &status);

// Reads a file from its start: a file whose size is its length in pieces at
// once on several threads, anything else as a stream. Throws std::system_error when a read
// fails, ShorterThanItsSize when a regular file ends early.
LogScan scanLog(int fd, const ScanOptions &options = {});
