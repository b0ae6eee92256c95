#pragma once

#include "ChannelStatistics.h"
#include "RunFigures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// A whole run's report: one row per scan.
inline constexpr uint32_t kRowsPerRun = kSamplesPerRun / kChannels;
// The longest row of a report: 16 values of five digits, 15 commas, CR LF.
inline constexpr uint64_t kLongestRowBytes = 97;
// Reading stops once no more of a run can follow: after the row past a whole
// run, or after as many bytes as the largest run holds and one row more.
inline constexpr uint64_t kReadLimitBytes = kRowsPerRun * kLongestRowBytes + kLongestRowBytes;
// Pixel columns of the picture; every column holds the same number of rows of a whole run.
inline constexpr int kEnvelopeColumns = 1200;
static_assert(kRowsPerRun % kEnvelopeColumns == 0);
inline constexpr uint32_t kRowsPerColumn = kRowsPerRun / kEnvelopeColumns;

// How a file departs from what a run writes.
enum class FaultKind : uint8_t {
    // A row that breaks the layout: it is counted and skipped.
    Header,
    Sign,
    EmptyRow,
    EmptyValue,
    NotADigit,
    LeadingZero,
    AboveFullScale,
    WrongSeparator,
    TooFewValues,
    TooManyValues,
    WrongLineEnd,
    // Rows that end in LF without CR: their values are read.
    LfLineEnds,
    // The file as a whole.
    CutOff, // the input ends inside its last row
    BeyondRun, // a row after the last of a whole run
    InputGoesOn, // reading stopped before the input's end
    ShortOfRun, // fewer rows than a whole run
    NoLogFile, // an archive that holds no .csv file
};
inline constexpr int kFaultKinds = int(FaultKind::NoLogFile) + 1;

// True for the kinds whose rows are skipped.
constexpr bool isDamagedRow(FaultKind kind)
{
    return kind <= FaultKind::WrongLineEnd;
}
// "leadingZero": the kind's name for scripts.
std::string_view faultKey(FaultKind kind);
// "leading zero": the kind's name in words.
std::string_view faultName(FaultKind kind);

struct Fault {
    FaultKind kind{};
    uint64_t row = 0; // from 1; 0 when the fault is the file's as a whole
    int column = 0; // from 1; 0 when the fault is the row's as a whole
    std::string message;

    bool operator==(const Fault &) const = default;
};

// The raw range of each channel over one pixel column's rows, and the value
// of the last of them.
struct ColumnRange {
    std::array<uint16_t, kChannels> min;
    std::array<uint16_t, kChannels> max;
    std::array<uint16_t, kChannels> last;
    uint32_t rows = 0; // read into it
    uint32_t damagedRows = 0; // skipped in it

    bool operator==(const ColumnRange &) const = default;
};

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
    // kEnvelopeColumns of them when the picture's envelope was asked for.
    std::vector<ColumnRange> columns;

    bool valid() const { return faults.empty(); }
    bool wholeRun() const { return statisticsRows == kRowsPerRun; }
    bool operator==(const LogScan &) const = default;

    uint64_t damagedRows() const
    {
        uint64_t rows = 0;
        for (int kind = 0; kind < kFaultKinds; ++kind)
            rows += isDamagedRow(FaultKind(kind)) ? faultCounts[kind] : 0;
        return rows;
    }
};

// Rows with faults that the findings name one by one.
inline constexpr std::size_t kNamedRowFaults = 5;

struct ScanOptions {
    bool columns = false; // the picture's envelope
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

// The CPUs this process may run on.
unsigned usableCpus();

// 11975472 as "11,975,472".
inline std::string groupedDecimal(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t pos = 0; pos < digits.size(); ++pos) {
        if (pos > 0 && (digits.size() - pos) % 3 == 0)
            grouped += ',';
        grouped += digits[pos];
    }
    return grouped;
}
