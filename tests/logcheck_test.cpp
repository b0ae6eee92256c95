// The file check's reading, below the command: a file read in pieces on
// several threads gives what the same bytes give as a stream; the quick and
// the careful parser agree; reading stops where no more of a run can follow,
// on endless and very long inputs made by generators; the thread count
// follows the CPUs the process may use.
#include "CarefulRow.h"
#include "EscapedText.h"
#include "LogInput.h"
#include "LogScan.h"
#include "QuickRows.h"
#include "RecordedLines.h"
#include "ScratchDirectory.h"
#include "TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A valid row: channel c holds first + c.
std::string row(int first = 0, const char *end = "\r\n")
{
    // An end of "" leaves the row without a line end, and first values above 65520 push the last
    // channels past 16 bits: row(65536) puts all sixteen out of range.
    std::string text;
    for (int channel = 0; channel < 16; ++channel)
        text += std::to_string(first + channel) + (channel < 15 ? "," : end);
    return text;
}

// Row k starts at (first + k * 977) % 60000, so neighbouring rows differ in value and often in
// length, yet no value exceeds 59999 + 15 = 60014. With first 0, row 61 starts at 59597 and row 62
// wraps round to 574.
std::string rows(int count, int first = 0, const char *end = "\r\n")
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += row((first + k * 977) % 60000, end);
    return text;
}

LogScan scanText(const std::string &text, ScanOptions options = {})
{
    TextSource source(text);
    return scanStream(source, options);
}

// The text as a regular file (in memory), read from its descriptor.
LogScan scanAsFile(const std::string &text, const ScanOptions &options)
{
    const int fd = ::memfd_create("log", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The write leaves the descriptor's offset at the end of the file, and scanLog gets it like
    // that, with no seek back to the start. An empty text writes 0 bytes and passes too.
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    LogScan scan = scanLog(fd, options);
    ::close(fd);
    return scan;
}

// What write gives to a pipe, read by scanLog: the writer is stopped by the
// pipe's end closing, as a program writing to it would be.
LogScan scanGenerated(const std::function<bool(int fd)> &write)
{
    // Without this, a write to the pipe after its read end is closed would kill the whole test
    // process. Ignored, the signal turns into a failed write, which ends the writer's loop. The
    // setting stays for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // The jthread joins when this function returns, after the read end has been closed below. That
    // order matters: a writer blocked on a full pipe wakes up only when the read end closes, so a
    // join before it would hang on endless input.
    std::jthread writer([&] {
        // The callback runs on the writer's thread until it returns false; closing the write end
        // then gives the reader its end of input.
        while (write(ends[1])) { }
        ::close(ends[1]);
    });
    LogScan scan = scanLog(ends[0]);
    ::close(ends[0]);
    return scan;
}

bool writeText(int fd, const std::string &text)
{
    // A pipe may take part of the text, so the loop goes on from where the last write stopped.
    // False means that the reader has gone or the write failed.
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t count = ::write(fd, text.data() + at, text.size() - at);
        if (count <= 0)
            return false;
        at += std::size_t(count);
    }
    return true;
}

std::vector<FaultKind> kinds(const LogScan &scan)
{
    // The order is kept, so the tests that compare this list check the order of the findings as
    // well as their number.
    std::vector<FaultKind> kinds;
    for (const Fault &fault : scan.faults)
        kinds.push_back(fault.kind);
    return kinds;
}

TEST(LogScanTest, AFileInPiecesGivesWhatAStreamGives)
{
    std::string longDamaged(5000, '8');
    longDamaged += "\r\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"valid rows", rows(400)},
        {"no byte", ""},
        {"LF line ends here and there", rows(100) + rows(3, 5, "\n") + rows(100) + row(1, "\n")},
        {"damaged rows", rows(50) + "0,1,2\r\n" + rows(50) + "x\r\n\r\n" + row(65536) + rows(50)},
        {"more damaged rows than are named",
         [] {
             std::string text;
             for (int k = 0; k < 40; ++k)
                 text += rows(7) + "-1\r\n";
             return text;
         }()},
        {"a damaged line longer than a piece", rows(30) + longDamaged + rows(30)},
        {"a file cut off", rows(120) + "1,2,3,4"},
        {"a last row without its line end", rows(10) + row(3, "")},
        {"a header", "Ch0,Ch1\r\n" + rows(20)},
        {"no line end at all", std::string(3000, '5')},
        {"empty lines", std::string(700, '\n') + rows(5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With a sink of the lines too: each path gives it the same lines.
        for (const bool withLines : {false, true}) {
            RecordedLines streamLines;
            ScanOptions options;
            options.rows = withLines ? &streamLines : nullptr;
            const LogScan stream = scanText(c.text, options);
            if (withLines) {
                EXPECT_TRUE(streamLines.eachOnce());
                const std::vector<RecordedLines::Line> lines = streamLines.lines();
                EXPECT_EQ(lines.size(), std::min<uint64_t>(stream.rows, 900'000));
                EXPECT_EQ(std::size_t(std::count_if(lines.begin(), lines.end(),
                                                    [](const auto &line) { return bool(line); })),
                          stream.statisticsRows);
            }
            RecordedLines carefulLines;
            ScanOptions careful = options;
            careful.quick = false;
            careful.rows = withLines ? &carefulLines : nullptr;
            EXPECT_TRUE(scanText(c.text, careful) == stream) << "the careful parser differs";
            EXPECT_TRUE(carefulLines.same(streamLines)) << "the careful parser's lines differ";
            for (const std::size_t piece :
                 {std::size_t(128), std::size_t(1000), std::size_t(128) << 10}) {
                RecordedLines pieceLines;
                ScanOptions pieces = options;
                pieces.pieceBytes = piece;
                pieces.threads = 4;
                pieces.rows = withLines ? &pieceLines : nullptr;
                EXPECT_TRUE(scanAsFile(c.text, pieces) == stream) << "pieces of " << piece;
                EXPECT_TRUE(pieceLines.same(streamLines)) << "lines in pieces of " << piece;
            }
        }
    }
}

// A sink that cannot take more rows (out of memory, say) ends the scan with
// its error, also while other threads wait to learn where their lines lie.
TEST(LogScanTest, ASinkThatFailsEndsTheScanWithItsError)
{
    class FailingSink : public RowSink {
    public:
        void addLines(uint64_t, uint32_t, std::span<const uint16_t>,
                      std::span<const uint32_t>) override
        {
            // Slow first, so that the other threads run ahead and wait.
            if (++m_calls == 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                throw std::runtime_error("no room for more rows");
            }
        }

    private:
        std::atomic<int> m_calls = 0;
    };
    const std::string text = rows(20'000);
    for (const unsigned threads : {1u, 4u}) {
        FailingSink sink;
        ScanOptions options;
        options.rows = &sink;
        options.pieceBytes = 1000;
        options.threads = threads;
        try {
            scanAsFile(text, options);
            ADD_FAILURE() << "no error on " << threads << " threads";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "no room for more rows");
        }
    }
}

TEST(LogScanTest, NamesTheFirstRowsWithFaultsAndCountsEveryOne)
{
    // Each group of eight ends in the damaged row, so these are rows 8, 16, 24 and so on to 320,
    // and the two LF rows are 321 and 322. The minus sign stands in the second value, hence column
    // 2, counted from 1.
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += rows(7) + "0,-1\r\n";
    text += rows(2, 0, "\n");
    const LogScan scan = scanText(text);
    EXPECT_EQ(scan.rows, 40 * 8 + 2u);
    // The LF rows are in the statistics, as their values are read: 280 + 2. They are also missing
    // from damagedRows(), which stays at 40.
    EXPECT_EQ(scan.statisticsRows, 40 * 7 + 2u);
    EXPECT_EQ(scan.faultCounts[int(FaultKind::Sign)], 40u);
    EXPECT_EQ(scan.faultCounts[int(FaultKind::LfLineEnds)], 2u);
    EXPECT_EQ(scan.damagedRows(), 40u);
    // Five damaged rows by row, the LF line ends as one finding, then the file's.
    ASSERT_EQ(kinds(scan), (std::vector<FaultKind>{
                               FaultKind::Sign, FaultKind::Sign, FaultKind::Sign, FaultKind::Sign,
                               FaultKind::Sign, FaultKind::LfLineEnds, FaultKind::ShortOfRun}));
    // Five of the 40 damaged rows are named, so the last of them, faults[4], is row 5 * 8 = 40.
    EXPECT_EQ(scan.faults[0].row, 8u);
    EXPECT_EQ(scan.faults[0].column, 2);
    EXPECT_EQ(scan.faults[4].row, 40u);
    EXPECT_EQ(scan.faults[5].row, 321u);
    EXPECT_EQ(scan.faults[5].message,
              "line ends changed to LF: 2 rows end in LF without CR, from row 321 on; their values "
              "are read");
}

TEST(LogScanTest, StopsWhereNoMoreOfARunCanFollow)
{
    // 16 digits, 15 commas and CR LF make 33 bytes. A block of 1000 such rows goes into a run 900
    // times.
    const std::string zeroRow = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    const std::string zeroBlock = [&] {
        std::string block;
        for (int k = 0; k < 1000; ++k)
            block += zeroRow;
        return block;
    }();

    {
        SCOPED_TRACE("NUL bytes for ever, no line end at all (/dev/zero)");
        const std::string nothing(1 << 16, '\0');
        const LogScan scan = scanGenerated([&](int fd) { return writeText(fd, nothing); });
        // With no line end the row limit cannot stop the reading, so the byte limit must. The
        // 87,300,097 bytes in the message below equal 900,001 rows of 97 bytes, one longest row
        // more than a run.
        EXPECT_EQ(scan.bytesRead, kReadLimitBytes);
        EXPECT_TRUE(scan.inputGoesOn);
        // The unfinished line counts as one row and gives one finding, however many bad bytes it
        // holds.
        EXPECT_EQ(scan.rows, 1u);
        EXPECT_EQ(kinds(scan),
                  (std::vector<FaultKind>{FaultKind::NotADigit, FaultKind::InputGoesOn}));
        EXPECT_EQ(scan.faults[1].message, "reading stopped after 87,300,097 bytes, more than a "
                                          "whole run holds; the input goes on");
    }
    {
        SCOPED_TRACE("a short line for ever (yes 1,2)");
        std::string lines;
        for (int k = 0; k < 4096; ++k)
            lines += "1,2\n";
        const LogScan scan = scanGenerated([&](int fd) { return writeText(fd, lines); });
        // Here the row limit stops the reading long before the byte limit: 900,001 rows of 4 bytes
        // are 3,600,004 bytes. bytesRead ends with the last row counted, whatever more the pipe
        // had delivered.
        EXPECT_EQ(scan.rows, kRowsPerRun + 1u);
        EXPECT_EQ(scan.bytesRead, 4 * (kRowsPerRun + 1u));
        EXPECT_TRUE(scan.inputGoesOn);
        EXPECT_EQ(scan.statisticsRows, 0u);
        // The row after the run is reported as BeyondRun and not also as too short, so this count
        // stops at 900,000.
        EXPECT_EQ(scan.faultCounts[int(FaultKind::TooFewValues)], kRowsPerRun);
        EXPECT_EQ(scan.faultCounts[int(FaultKind::BeyondRun)], 1u);
        EXPECT_EQ(scan.faults.back().message,
                  "reading stopped after row 900001, as no more of a run can follow; the input "
                  "goes on");
    }
    {
        SCOPED_TRACE("a whole run, and rows for ever after it");
        const LogScan scan = scanGenerated([&](int fd) { return writeText(fd, zeroBlock); });
        EXPECT_EQ(scan.statisticsRows, kRowsPerRun);
        // A run can be whole and the input still not valid, because rows follow it.
        EXPECT_TRUE(scan.wholeRun());
        EXPECT_FALSE(scan.valid());
        EXPECT_EQ(scan.rows, kRowsPerRun + 1u);
        EXPECT_EQ(scan.bytesRead, zeroRow.size() * (kRowsPerRun + 1));
        EXPECT_EQ(kinds(scan),
                  (std::vector<FaultKind>{FaultKind::BeyondRun, FaultKind::InputGoesOn}));
        // Each zero counts at the low end; the row beyond the run adds nothing to the totals.
        EXPECT_EQ(scan.totals[0].atLowEnd, kRowsPerRun);
    }
    {
        SCOPED_TRACE("a whole run and one row more, then the end");
        std::size_t blocks = 0;
        const LogScan scan = scanGenerated([&](int fd) {
            // Calls 1 to 900 write 1000 rows each. Call 901 writes the single extra row and
            // returns false whatever the write gave, so the pipe closes and the scan meets a real
            // end of input.
            if (blocks++ == kRowsPerRun / 1000)
                return writeText(fd, zeroRow) && false;
            return writeText(fd, zeroBlock);
        });
        EXPECT_EQ(scan.rows, kRowsPerRun + 1u);
        // One row too many is the same fault as before, but the input has ended, so InputGoesOn
        // must not appear.
        EXPECT_FALSE(scan.inputGoesOn);
        EXPECT_EQ(kinds(scan), (std::vector<FaultKind>{FaultKind::BeyondRun}));
        EXPECT_EQ(scan.faults[0].message,
                  "the file goes on after row 900000, the last of a whole run");
    }
    {
        SCOPED_TRACE("a line of digits for ever");
        // Unlike the NUL bytes, each byte here is a valid digit, so the finding is the value's
        // size; the line must still be given up at the byte limit.
        const std::string digits(1 << 16, '7');
        const LogScan scan = scanGenerated([&](int fd) { return writeText(fd, digits); });
        EXPECT_EQ(scan.bytesRead, kReadLimitBytes);
        EXPECT_TRUE(scan.inputGoesOn);
        EXPECT_EQ(kinds(scan),
                  (std::vector<FaultKind>{FaultKind::AboveFullScale, FaultKind::InputGoesOn}));
    }
}

TEST(LogScanTest, StopsInARegularFileLargerThanAnyRun)
{
    // A file of 200 MB that holds no byte on disk: its holes read as zeros.
    const int fd = ::memfd_create("sparse", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // 200 << 20 is 209,715,200 bytes, more than twice the read limit, so the scan must stop inside
    // the file.
    ASSERT_EQ(::ftruncate(fd, off_t(200) << 20), 0);
    const LogScan scan = scanLog(fd);
    ::close(fd);
    EXPECT_EQ(scan.bytesRead, kReadLimitBytes);
    EXPECT_TRUE(scan.inputGoesOn);
    EXPECT_EQ(kinds(scan), (std::vector<FaultKind>{FaultKind::NotADigit, FaultKind::InputGoesOn}));
}

TEST(LogScanTest, TakesAsManyThreadsAsTheProcessMayUseCpus)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCpus(), unsigned(CPU_COUNT(&all)));
    cpu_set_t one;
    // The lowest CPU in the present mask is taken, as CPU 0 need not be among those allowed and
    // the system refuses a mask without an allowed one.
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCpus(), 1u);
    // The full mask is put back because threads started later inherit it, and the tests that
    // follow would otherwise share one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(ChannelStatisticsTest, AddsRowsUpExactly)
{
    // More rows than a block of narrow lanes holds, with both ends of the range.
    std::vector<uint16_t> samples(16 * 150'001);
    // A fixed start gives the same samples in every run; the unsigned arithmetic wraps at 32 bits
    // by design. The upper 16 bits are used, since the low bits of such a generator repeat after
    // short periods.
    uint32_t state = 12345;
    for (uint16_t &sample : samples) {
        state = state * 1103515245 + 12345;
        const uint32_t pick = state >> 16;
        // About one sample in seven becomes 0 and one in seven 65535: pick 14 gives 0, 15 gives
        // 65535 and 16 stays 16.
        sample = pick % 7 == 0 ? 0 : pick % 7 == 1 ? 65535 : uint16_t(pick);
    }
    // Both calls add to the same totals, so this also checks that a run added in parts, the second
    // with an odd number of rows, equals one plain loop over all rows.
    RunTotals totals{};
    addRows(totals, {samples.data(), 16 * 100'000});
    addRows(totals, {samples.data() + 16 * 100'000, 16 * 50'001});
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        ChannelTotals expected;
        for (std::size_t row = 0; row < 150'001; ++row) {
            const uint16_t value = samples[row * 16 + std::size_t(channel)];
            expected.sum += value;
            // The cast comes before the product: two uint16_t would be multiplied as int, and
            // 65535 * 65535 = 4,294,836,225 does not fit in one.
            expected.sumOfSquares += uint64_t(value) * value;
            expected.atLowEnd += value == 0;
            expected.atHighEnd += value == 65535;
            expected.low = std::min(expected.low, value);
            expected.high = std::max(expected.high, value);
        }
        EXPECT_TRUE(totals[channel] == expected);
        // Makes sure that the samples did hold zeros in this channel, so that the comparison of
        // the low-end counts means something.
        EXPECT_GT(expected.atLowEnd, 0u);
    }
    // 17 samples are not a whole number of 16-channel rows and must be refused.
    EXPECT_THROW(addRows(totals, {samples.data(), 17}), std::invalid_argument);
}

TEST(LogInputTest, ReadsAFileOfZerosAsAFileNotAsAnEmptyArchive)
{
    // Two blocks of zeros are an empty tar archive; a file of zeros is none.
    const ScratchDirectory scratch;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before LogInput opens it.
    std::ofstream("zeros.bin", std::ios::binary) << std::string(20000, '\0');
    LogInput input("zeros.bin");
    EXPECT_FALSE(input.isArchive());
    std::vector<LogEntry> entries;
    input.read({}, [&](LogEntry &&entry) { entries.push_back(std::move(entry)); });
    // A plain file comes through the same callback as an archive's contents would, as a single
    // entry under its own name.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "zeros.bin");
    EXPECT_EQ(entries[0].scan.faults.front().kind, FaultKind::NotADigit);
}

} // namespace

// Rows damaged at random, byte by byte: whatever the quick parser takes must be
// a valid row for the careful one, with the same length, line end and values;
// and it takes every row that is left whole. Seeded, so a failure repeats.
TEST(RowParsersTest, AgreeOnRandomlyDamagedRows)
{
    if (!quickParserAvailable())
        GTEST_SKIP() << "this CPU lacks what the quick parser needs";
    std::mt19937 random(20261219);
    // Gives 0 to bound - 1. The bound must be at least 1, as 0 - 1 would wrap to the largest
    // value.
    const auto below = [&](uint32_t bound) {
        return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random);
    };
    // Values of every width, and bytes that a damaged row most likely holds.
    const auto value = [&] { return std::to_string(below(65536) >> below(17)); };
    constexpr std::string_view kBytes = "0123456789,,,\r\n\n-+ .x\0\xff";
    QuickShape shape;
    std::size_t takenQuickly = 0;
    std::size_t validDamaged = 0;
    constexpr int kRows = 3'000'000;
    for (int k = 0; k < kRows; ++k) {
        std::string text;
        for (int channel = 0; channel < kChannels; ++channel)
            text += value() + (channel + 1 < kChannels ? "," : "");
        text += below(8) == 0 ? "\n" : "\r\n";
        // One row in four is left whole; the others get one to three edits. The shortest row has
        // 32 bytes, so three deletions cannot empty it and below() gets a valid bound.
        const bool whole = below(4) == 0;
        for (uint32_t edits = whole ? 0 : 1 + below(3); edits > 0; --edits) {
            const std::size_t at = below(uint32_t(text.size()));
            const char byte = kBytes[below(uint32_t(kBytes.size()))];
            switch (below(3)) {
            case 0: text[at] = byte; break;
            case 1: text.insert(at, 1, byte); break;
            default: text.erase(at, 1); break;
            }
        }
        // The next row follows, then zeros, so that a whole window is readable.
        const std::size_t length = text.size();
        text += "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n";
        text.resize(std::max(text.size(), length + 2 * kRowWindow), '\0');

        RowValues careful{};
        const RowVerdict verdict =
            parseRowCarefully({std::string_view(text).substr(0, kRowWindow), false}, careful);
        std::array<uint16_t, kChannels> quick{};
        const QuickRun run = parseRowsQuickly(shape, text.data(), 1, 1, quick.data());
        // The check is one-sided: the quick parser may leave a damaged row even if it is still
        // valid, but whatever it takes must match the careful verdict, where length 0 means
        // refused.
        if (run.rows == 1) {
            ++takenQuickly;
            ASSERT_NE(verdict.length, 0u)
                << "taken quickly, refused carefully: " << text.substr(0, length);
            ASSERT_EQ(run.bytes, verdict.length) << text.substr(0, length);
            ASSERT_EQ(run.lfRows == 1, verdict.lfOnly) << text.substr(0, length);
            ASSERT_EQ(quick, careful) << text.substr(0, length);
        } else {
            ASSERT_FALSE(whole) << "a whole row left to the careful parser: "
                                << text.substr(0, length);
        }
        // An edit can leave a valid row, for example when one digit replaces another.
        validDamaged += !whole && verdict.length != 0;
    }
    // Most rows took the quick path, and some damage still left a valid row.
    EXPECT_GT(takenQuickly, std::size_t(kRows / 5));
    EXPECT_GT(validDamaged, std::size_t(0));
}

// What a terminal would take for a control of its own is written out; any
// other character stays, and a cut falls between characters.
TEST(EscapedTextTest, WritesOutWhatATerminalWouldObey)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Log.csv", "Log.csv"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("\0\x01\x1b[31m\x1f\x7f", 9), "\\x00\\x01\\x1b[31m\\x1f\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\u{80}\\u{85}\\u{9f}\xc2\xa0"}, // C1; NBSP stays
        {"\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
         "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"\u2029\u206a caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // others stay
         "\u2029\u206a caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"caf\xe9", "caf\\xe9"}, // Latin-1
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"}, // an overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // beyond U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"}, // cut short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escapedText(c.text), c.shown);
    }
    // Cut within the bytes asked, never inside a character or an escape.
    EXPECT_EQ(escapedText("abcdef", 6), "abcdef");
    EXPECT_EQ(escapedText("abcdefg", 6), "abc…");
    EXPECT_EQ(escapedText("ab\x1b"
                          "cdefg",
                          8),
              "ab…");
    EXPECT_EQ(escapedText("ab\xc3\xa9"
                          "cdefg",
                          8),
              "ab\xc3\xa9"
              "c…");
    EXPECT_EQ(escapedText("ab\xc3\xa9"
                          "cdefg",
                          7),
              "ab\xc3\xa9…");
    EXPECT_EQ(escapedText("ab\xc3\xa9"
                          "cdefg",
                          6),
              "ab…");
}
