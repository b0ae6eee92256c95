#include "LogScan.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Row = std::array<uint16_t, kChannels>;

constexpr uint32_t kFullScale = 65535;
constexpr std::size_t kMaxDigits = 5; // "65535"
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// The quick parser looks for separators in this many bytes of a row: a whole
// row (97 at most) and a little.
constexpr int kMaskWords = 13;
// Where separators are missing it reads on, each half of the row up to 64
// bytes past its start and a word there: this many bytes from the row's start.
constexpr std::size_t kQuickWindowBytes = 144;

static_assert(std::endian::native == std::endian::little,
              "the quick parser reads the bytes of a word in memory order from its low end");

inline uint64_t loadWord(const char *text)
{
    uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

// A word's bytes less '0', so that digits become 0 to 9.
inline uint64_t digitValues(uint64_t word)
{
    return word ^ 0x3030303030303030;
}

// Bit k set where byte k of the word is no digit.
inline uint64_t nonDigitBits(uint64_t word)
{
    const uint64_t values = digitValues(word);
    // The top bit of each byte whose value is 10 or more in its low seven bits,
    // or whose top bit is set; no carry crosses a byte.
    const uint64_t tops =
        (values | ((values & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676)) & 0x8080808080808080;
    // Gathers the eight top bits into the top byte: bit 8k lands on 56 + k alone.
    return (tops >> 7) * 0x0102040810204080 >> 56;
}

// The value of 8 decimal digits held one per byte (0 to 9), the first byte
// in memory the most significant: pairs, then fours, then all eight.
inline uint32_t eightDigitsValue(uint64_t digits)
{
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
    return uint32_t((digits * 10000 + (digits >> 32)) & 0xFFFFFFFF);
}

// The smallest value of each length without a leading zero; lengths of no
// digit or more than five have none.
constexpr std::array<uint32_t, 128> kSmallestOfLength = [] {
    std::array<uint32_t, 128> smallest{};
    smallest.fill(UINT32_MAX);
    smallest[1] = 0;
    uint32_t power = 1;
    for (std::size_t length = 2; length <= kMaxDigits; ++length)
        smallest[length] = power *= 10;
    return smallest;
}();

// Parses eight values, half a row, between the separators that bits marks
// (bit k: byte k of text); the last separator must be kLast, the others
// commas. Returns where the next value begins. Where separators are missing,
// each is taken at byte 64 and the lengths come out of range.
template <char kLast>
inline std::size_t parseEightValues(const char *text, uint64_t bits, uint16_t *values,
                                    uint32_t &bad, uint32_t &overflow)
{
    std::size_t start = 0;
    for (int k = 0; k < 8; ++k) {
        const std::size_t end = std::size_t(std::countr_zero(bits));
        bits &= bits - 1;
        const std::size_t length = (end - start) & 127;
        const uint64_t digits = digitValues(loadWord(text + start));
        // The digits moved to the word's end, zeros in front of them.
        const uint32_t number = eightDigitsValue(digits << ((64 - 8 * length) & 63));
        bad |= number < kSmallestOfLength[length];
        overflow |= number;
        bad |= uint32_t(text[end] ^ (k < 7 ? ',' : kLast));
        values[k] = uint16_t(number);
        start = end + 1;
    }
    return start;
}

// Parses the row at text when it is plainly valid and returns its length;
// returns 0 to leave the row to the careful parser, which names the fault.
// The bytes that are no digit are found first, all at once; each value then
// lies between two of them, so the values are parsed independently of each
// other. Reads kQuickWindowBytes at most, wherever the row ends.
inline std::size_t parseRowQuickly(const char *text, Row &row)
{
    // One bit a byte.
    unsigned __int128 separators = 0;
    for (int word = 0; word < kMaskWords; ++word)
        separators |= (unsigned __int128)nonDigitBits(loadWord(text + 8 * word)) << 8 * word;
    uint32_t bad = 0;
    uint32_t overflow = 0;
    // Each half of a valid row ends within 64 bytes of where it begins (48).
    const std::size_t half =
        parseEightValues<','>(text, uint64_t(separators), row.data(), bad, overflow);
    const std::size_t end = half + parseEightValues<'\r'>(text + half, uint64_t(separators >> half),
                                                          row.data() + 8, bad, overflow);
    bad |= uint32_t(text[end] ^ '\n');
    bad |= overflow >> 16;
    return bad ? 0 : end + 1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPrintable(char c)
{
    return c > ' ' && c < 0x7F;
}

// A byte as a user would name it.
std::string describeByte(char c)
{
    switch (c) {
    case ' ': return "a space";
    case '\t': return "a tab";
    case '\r': return "a CR";
    case '\n': return "an LF";
    }
    if (isPrintable(c))
        return std::string("\"") + c + "\"";
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02X", unsigned(static_cast<unsigned char>(c)));
    return hex;
}

// Text in quotes, with an ellipsis when it goes on.
std::string quoted(std::string_view text, bool more)
{
    std::string quote(1, '"');
    quote.append(text);
    quote.append(more ? "…\"" : "\"");
    return quote;
}

// The start of a line, to quote it: printable characters and spaces, cut after a few.
std::string quoteStart(std::string_view text)
{
    constexpr std::size_t kQuoted = 24;
    const auto quotable = [](char c) { return c == ' ' || isPrintable(c); };
    std::size_t length = 0;
    while (length < text.size() && length < kQuoted && quotable(text[length]))
        ++length;
    const bool more = length < text.size() && quotable(text[length]);
    return quoted(text.substr(0, length), more);
}

// Parses one row byte by byte and names its first departure from the layout
// in words a user understands. It never reads past an LF.
class CarefulParser {
public:
    // text holds a whole row's worth of bytes (98), or all that is left of
    // the file, which ends at fileBytes, or a stretch whose rows all end inside it.
    CarefulParser(std::string_view text, uint32_t rowNumber, uint64_t fileBytes)
        : m_text(text), m_row(rowNumber), m_fileBytes(fileBytes)
    {
    }

    // Returns the row's length, or 0 when it breaks the layout, with the
    // violation filled in.
    std::size_t parse(Row &row, std::optional<LayoutViolation> &violation)
    {
        std::size_t pos = 0;
        for (int column = 1; column <= kChannels; ++column) {
            if (pos == m_text.size())
                return cutOff(violation);
            const char first = m_text[pos];
            if (!isDigit(first))
                return noValue(violation, column, first);

            std::size_t end = pos;
            while (end < m_text.size() && isDigit(m_text[end]) && end - pos <= kMaxDigits)
                ++end;
            const std::string_view digits = m_text.substr(pos, end - pos);
            if (digits.size() > 1 && digits[0] == '0')
                return fault(violation, column,
                             cell(column) + ": " + quoteDigits(pos) +
                                 " has a leading zero; values are written without");
            uint32_t number = 0;
            for (char digit : digits)
                number = number * 10 + uint32_t(digit - '0');
            if (digits.size() > kMaxDigits || number > kFullScale)
                return fault(violation, column,
                             cell(column) + ": " + quoteDigits(pos) +
                                 " is above 65535, the largest raw count");
            pos = end;
            if (pos == m_text.size())
                return cutOff(violation);
            row[column - 1] = uint16_t(number);

            const char next = m_text[pos++];
            if (column < kChannels) {
                if (next == ',')
                    continue;
                if (next == '\r' || next == '\n')
                    return fault(violation, 0,
                                 rowName() + " ends after column " + std::to_string(column) +
                                     ": a row holds 16 values");
                return fault(violation, column,
                             cell(column) + ": " + describeByte(next) +
                                 " after the value, where a comma should be");
            }
            if (next == ',' && pos < m_text.size() && isDigit(m_text[pos]))
                return fault(violation, 0, rowName() + " has a 17th value: a row holds 16");
            if (next == ',')
                return fault(violation, 0, rowName() + " has a comma after column 16, its last");
            if (next == '\n')
                return fault(violation, 0,
                             rowName() + " ends in LF without CR: every row ends in CR LF");
            if (next != '\r')
                return fault(violation, column,
                             cell(column) + ": " + describeByte(next) +
                                 " after the value, where the row should end in CR LF");
            if (pos == m_text.size())
                return cutOff(violation);
            if (m_text[pos] != '\n')
                return fault(violation, 0,
                             rowName() + " ends in CR without LF: every row ends in CR LF");
            return pos + 1;
        }
        return 0; // not reached: the last column returns
    }

private:
    std::string rowName() const { return "row " + std::to_string(m_row); }

    std::string cell(int column) const
    {
        return rowName() + ", column " + std::to_string(column) + " (Ch " +
               std::to_string(column - 1) + ")";
    }

    // The run of digits at pos as the user would see it in the file.
    std::string quoteDigits(std::size_t pos) const
    {
        constexpr std::size_t kQuoted = 12;
        std::size_t end = pos;
        while (end < m_text.size() && isDigit(m_text[end]) && end - pos < kQuoted)
            ++end;
        const bool more = end < m_text.size() && isDigit(m_text[end]);
        return quoted(m_text.substr(pos, end - pos), more);
    }

    std::size_t noValue(std::optional<LayoutViolation> &violation, int column, char first) const
    {
        if (m_row == 1 && column == 1 && (isLetter(first) || first == '"'))
            return fault(violation, 0,
                         "row 1 is a header, " + quoteStart(m_text) +
                             ": a Log.csv has none and begins with the first scan's values");
        if (first == '-' || first == '+')
            return fault(violation, column,
                         cell(column) + ": a sign \"" + first +
                             "\" before the value; the values have none");
        if (first == ',')
            return fault(violation, column, cell(column) + " is empty");
        if (column == 1 && (first == '\r' || first == '\n'))
            return fault(violation, 0, rowName() + " is empty: a row holds 16 values");
        if (first == '\r' || first == '\n')
            return fault(violation, column, cell(column) + " is empty: the row ends after a comma");
        return fault(violation, column,
                     cell(column) + ": " + describeByte(first) + " where a digit should be");
    }

    std::size_t cutOff(std::optional<LayoutViolation> &violation) const
    {
        return fault(violation, 0,
                     rowName() + " is cut off: the file ends inside it (" +
                         groupedDecimal(m_fileBytes) + " bytes)");
    }

    std::size_t fault(std::optional<LayoutViolation> &violation, int column,
                      std::string message) const
    {
        violation = LayoutViolation{std::move(message), m_row, column};
        return 0;
    }

    std::string_view m_text;
    uint32_t m_row;
    uint64_t m_fileBytes;
};

// Adds rows, from a given one on, to the totals and to the pixel columns
// they fall in. Within a column the sums are kept in narrow lanes, one array
// per figure, so that the compiler handles all 16 channels of a row at once.
class Accumulator {
public:
    Accumulator(LogScan &scan, uint32_t firstRow)
        : m_scan(scan), m_firstRow(firstRow),
          m_rowsLeftInColumn(kRowsPerColumn - firstRow % kRowsPerColumn)
    {
        startColumn();
    }

    void add(const Row &row)
    {
        for (int channel = 0; channel < kChannels; ++channel) {
            const uint16_t value = row[channel];
            m_min[channel] = std::min(m_min[channel], value);
            m_max[channel] = std::max(m_max[channel], value);
            m_sum[channel] += value;
            m_sumOfSquares[channel] += uint64_t(uint32_t(value) * value);
            m_atLowEnd[channel] += value == 0;
            m_atHighEnd[channel] += value == kFullScale;
        }
        ++m_rowsInColumn;
        if (--m_rowsLeftInColumn == 0)
            endColumn();
    }

    void finish()
    {
        if (m_rowsInColumn > 0)
            endColumn();
    }

    // The index from 0 of the next row.
    uint32_t nextRow() const { return m_firstRow + m_scan.rows + m_rowsInColumn; }

private:
    // A column's sums fit their lanes: 750 rows of 65535 are below 2^32.
    static_assert(uint64_t(kRowsPerColumn) * kFullScale < uint64_t(1) << 32);
    static_assert(kRowsPerColumn < 1u << 16);

    void endColumn()
    {
        m_scan.columns.push_back({m_min, m_max});
        for (int channel = 0; channel < kChannels; ++channel) {
            ChannelTotals &totals = m_scan.totals[channel];
            totals.sum += m_sum[channel];
            totals.sumOfSquares += m_sumOfSquares[channel];
            totals.atLowEnd += m_atLowEnd[channel];
            totals.atHighEnd += m_atHighEnd[channel];
            totals.low = std::min(totals.low, m_min[channel]);
            totals.high = std::max(totals.high, m_max[channel]);
        }
        m_scan.rows += m_rowsInColumn;
        startColumn();
        m_rowsLeftInColumn = kRowsPerColumn;
    }

    void startColumn()
    {
        m_min.fill(uint16_t(kFullScale));
        m_max.fill(0);
        m_sum.fill(0);
        m_sumOfSquares.fill(0);
        m_atLowEnd.fill(0);
        m_atHighEnd.fill(0);
        m_rowsInColumn = 0;
    }

    LogScan &m_scan;
    uint32_t m_firstRow;
    std::array<uint16_t, kChannels> m_min;
    std::array<uint16_t, kChannels> m_max;
    std::array<uint32_t, kChannels> m_sum;
    std::array<uint64_t, kChannels> m_sumOfSquares;
    std::array<uint16_t, kChannels> m_atLowEnd;
    std::array<uint16_t, kChannels> m_atHighEnd;
    uint32_t m_rowsInColumn = 0;
    uint32_t m_rowsLeftInColumn;
};

// A stretch of the file: from an offset to another with pread, or from where
// the file stands to its end with read, for files that cannot seek.
class Stretch {
public:
    static Stretch toEnd(int fd) { return Stretch(fd, 0, std::nullopt); }
    static Stretch between(int fd, uint64_t begin, uint64_t end) { return Stretch(fd, begin, end); }

    // Reads up to room bytes; 0 at the stretch's end. Throws std::system_error.
    std::size_t read(char *to, std::size_t room)
    {
        for (;;) {
            const std::size_t wanted =
                m_end ? std::size_t(std::min<uint64_t>(room, *m_end - m_offset)) : room;
            if (wanted == 0)
                return 0;
            const ssize_t count =
                m_end ? ::pread(m_fd, to, wanted, off_t(m_offset)) : ::read(m_fd, to, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                throw std::system_error(errno, std::generic_category());
            m_offset += uint64_t(count);
            return std::size_t(count);
        }
    }

    // Where in the file the bytes read so far end.
    uint64_t offset() const { return m_offset; }

private:
    Stretch(int fd, uint64_t begin, std::optional<uint64_t> end)
        : m_fd(fd), m_offset(begin), m_end(end)
    {
    }

    int m_fd;
    uint64_t m_offset;
    std::optional<uint64_t> m_end;
};

// Scans the rows of a stretch that begins at a row, the firstRow-th from 0,
// and ends at a row's end or at the file's.
LogScan scanRows(Stretch stretch, uint32_t firstRow)
{
    LogScan scan;
    scan.columns.reserve(kEnvelopeColumns);
    Accumulator accumulator(scan, firstRow);
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false;
    Row row;

    for (;;) {
        // Whole rows are parsed quickly while the buffer holds enough behind them.
        while (end - begin >= kQuickWindowBytes && accumulator.nextRow() < kRowsPerRun) {
            const std::size_t length = parseRowQuickly(buffer.get() + begin, row);
            if (length == 0)
                break;
            accumulator.add(row);
            begin += length;
        }
        if (end - begin < kQuickWindowBytes && !ended) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
            while (end < kBufferBytes && !ended) {
                const std::size_t count = stretch.read(buffer.get() + end, kBufferBytes - end);
                ended = count == 0;
                end += count;
            }
            continue;
        }
        if (begin == end)
            break;
        if (accumulator.nextRow() >= kRowsPerRun) {
            scan.violation =
                LayoutViolation{"the file goes on after row " + std::to_string(kRowsPerRun) +
                                    ", the last of a whole run",
                                kRowsPerRun + 1, 0};
            break;
        }
        // A row near the stretch's end, or one the quick parser left alone.
        // Every row but the file's last ends inside the stretch, so only there
        // can the careful parser find the bytes ending inside a row.
        CarefulParser parser({buffer.get() + begin, end - begin}, accumulator.nextRow() + 1,
                             stretch.offset());
        const std::size_t length = parser.parse(row, scan.violation);
        if (length == 0)
            break;
        accumulator.add(row);
        begin += length;
    }
    accumulator.finish();
    scan.bytesRead = stretch.offset();
    return scan;
}

// Runs task(0) to task(count - 1) at once and waits for all; rethrows the
// first task's exception. Without threads to be had, the tasks run in turn.
void runAtOnce(unsigned count, const std::function<void(unsigned)> &task)
{
    std::vector<std::exception_ptr> errors(count);
    const auto guarded = [&](unsigned k) {
        try {
            task(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned k = 1; k < count; ++k) {
            try {
                threads.emplace_back(guarded, k);
            } catch (const std::system_error &) {
                guarded(k); // no thread to be had: only slower
            }
        }
        guarded(0);
    }
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
}

// Line ends in one share of the file, and where the first of them is.
struct LineEnds {
    uint64_t count = 0;
    std::optional<uint64_t> first;
};

LineEnds countLineEnds(Stretch stretch)
{
    LineEnds ends;
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (;;) {
        const uint64_t offset = stretch.offset();
        const std::size_t count = stretch.read(buffer.get(), kBufferBytes);
        if (count == 0)
            return ends;
        if (!ends.first)
            if (const void *end = std::memchr(buffer.get(), '\n', count))
                ends.first = offset + uint64_t(static_cast<const char *>(end) - buffer.get());
        std::size_t lineEnds = 0;
        for (std::size_t k = 0; k < count; ++k)
            lineEnds += buffer[k] == '\n';
        ends.count += lineEnds;
    }
}

// Adds a part that follows scan row for row; its columns may share the first with scan's last.
void append(LogScan &scan, const LogScan &part, uint32_t firstRow)
{
    addTotals(scan.totals, part.totals);
    std::size_t column = firstRow / kRowsPerColumn;
    for (const ColumnRange &range : part.columns) {
        if (column < scan.columns.size()) {
            ColumnRange &shared = scan.columns[column];
            for (int channel = 0; channel < kChannels; ++channel) {
                shared.min[channel] = std::min(shared.min[channel], range.min[channel]);
                shared.max[channel] = std::max(shared.max[channel], range.max[channel]);
            }
        } else {
            scan.columns.push_back(range);
        }
        ++column;
    }
    scan.rows += part.rows;
    scan.violation = part.violation;
}

// The largest file that can hold a whole run, every value of five digits.
constexpr uint64_t kLargestRunBytes =
    uint64_t(kRowsPerRun) * (kMaxDigits + 1) * kChannels + kRowsPerRun;
// Smaller files take too little time to be worth threads.
constexpr uint64_t kSmallestSharedBytes = uint64_t(8) << 20;
constexpr unsigned kMostParts = 4;

} // namespace

LogScan scanLog(int fd)
{
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // only advice
    struct stat status;
    const unsigned parts = std::min(kMostParts, std::thread::hardware_concurrency());
    // A file larger than any run is read in turn, as it may end at its first row.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || parts < 2 ||
        uint64_t(status.st_size) < kSmallestSharedBytes ||
        uint64_t(status.st_size) > kLargestRunBytes)
        return scanRows(Stretch::toEnd(fd), 0);

    // The file is cut into parts at row starts near even shares: part k
    // starts after the first line end at or after share k's start, and the
    // row it starts with is known from the line ends before that.
    const auto size = uint64_t(status.st_size);
    std::vector<uint64_t> shareStarts(parts + 1);
    for (unsigned k = 1; k <= parts; ++k)
        shareStarts[k] = k < parts ? size * k / parts - 1 : size;
    std::vector<LineEnds> lineEnds(parts);
    runAtOnce(parts, [&](unsigned k) {
        lineEnds[k] = countLineEnds(Stretch::between(fd, shareStarts[k], shareStarts[k + 1]));
    });
    std::vector<uint64_t> starts(parts + 1, size);
    std::vector<uint32_t> firstRows(parts + 1, kRowsPerRun);
    uint64_t lineEndsBefore = 0;
    std::vector<uint64_t> lineEndsBeforeShare(parts);
    for (unsigned k = 0; k < parts; ++k) {
        lineEndsBeforeShare[k] = lineEndsBefore;
        lineEndsBefore += lineEnds[k].count;
    }
    // A share without a line end starts no part: its part is empty.
    for (unsigned k = parts; k-- > 1;) {
        starts[k] = lineEnds[k].first ? *lineEnds[k].first + 1 : starts[k + 1];
        firstRows[k] = lineEnds[k].first
                           ? uint32_t(std::min<uint64_t>(lineEndsBeforeShare[k] + 1, kRowsPerRun))
                           : firstRows[k + 1];
    }
    starts[0] = 0;
    firstRows[0] = 0;

    std::vector<LogScan> scans(parts);
    runAtOnce(parts, [&](unsigned k) {
        if (starts[k] < starts[k + 1])
            scans[k] = scanRows(Stretch::between(fd, starts[k], starts[k + 1]), firstRows[k]);
    });

    LogScan scan;
    for (unsigned k = 0; k < parts && !scan.violation; ++k)
        append(scan, scans[k], firstRows[k]);
    scan.bytesRead = size;
    return scan;
}

std::string groupedDecimal(uint64_t value)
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
