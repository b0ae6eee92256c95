/*
 * Parses one row of comma-separated decimal counts from left to right and stops at the first
 * departure from the layout. CarefulParser serves both entry points: parseRowCarefully gives it no
 * string and gets the verdict alone, while describeRowFault parses the row again with a string to
 * fill. Both take the same path through the same checks, so for the same window the words fit the
 * verdict. A good row yields its length, a bad one a kind and a column.
 */
#include "CarefulRow.h"

#include <cstdio>

namespace {

constexpr uint32_t kFullScale = 65535;
constexpr std::size_t kMaxDigits = 5; // "65535"

// Plain comparisons, free of the locale; bytes from 0x80, which are negative where char is signed,
// simply do not match.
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
    // Without the cast to unsigned char, a negative char would print with its sign extended: 0xE9
    // as 0xFFFFFFE9.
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
    // True only when the limit cut the text: 30 letters give 24 and an ellipsis, a line that stops
    // at its CR gives none.
    const bool more = length < text.size() && quotable(text[length]);
    return quoted(text.substr(0, length), more);
}

// Settles a row's verdict; given somewhere to put them, also the words for
// its fault, which only the first few faults of a file need.
class CarefulParser {
public:
    // row and inputBytes go into the words alone, so they do not matter when words is null. The
    // window is held by reference and must outlive the parser.
    CarefulParser(const RowWindow &window, std::string *words, uint64_t row, uint64_t inputBytes)
        : m_window(window), m_text(window.text), m_words(words), m_row(row),
          m_inputBytes(inputBytes)
    {
    }

    // Each value is stored once its digits pass, so a fault leaves those before it in values; they
    // make up a row only when the verdict's length is not 0.
    RowVerdict parse(RowValues &values)
    {
        std::size_t pos = 0;
        for (int column = 1; column <= kChannels; ++column) {
            if (pos == m_text.size())
                return cutOff();
            const char first = m_text[pos];
            if (!isDigit(first))
                return noValue(column, first);

            std::size_t end = pos;
            // Takes up to six digits, one more than a value may have: enough to tell that it is
            // too long, and few enough to keep number below a million. From "1234567" it takes
            // 123456.
            while (end < m_text.size() && isDigit(m_text[end]) && end - pos <= kMaxDigits)
                ++end;
            const std::string_view digits = m_text.substr(pos, end - pos);
            // Comes before the size test, so "000001" is named for its zero rather than its
            // length; a single "0" passes.
            if (digits.size() > 1 && digits[0] == '0')
                return fault(FaultKind::LeadingZero, column, [&] {
                    return cell(column) + ": " + quoteDigits(pos) +
                           " has a leading zero; values are written without";
                });
            uint32_t number = 0;
            for (char digit : digits)
                number = number * 10 + uint32_t(digit - '0');
            if (digits.size() > kMaxDigits || number > kFullScale)
                return fault(FaultKind::AboveFullScale, column, [&] {
                    return cell(column) + ": " + quoteDigits(pos) +
                           " is above 65535, the largest raw count";
                });
            pos = end;
            // Digits that reach the end may be part of a longer value, so even column 16 counts as
            // cut off without a line end.
            if (pos == m_text.size())
                return cutOff();
            values[column - 1] = uint16_t(number);

            const char next = m_text[pos++];
            if (column < kChannels) {
                if (next == ',')
                    continue;
                if (next == '\r' || next == '\n')
                    return fault(FaultKind::TooFewValues, 0, [&] {
                        return rowName() + " ends after column " + std::to_string(column) +
                               ": a row holds 16 values";
                    });
                return fault(FaultKind::WrongSeparator, column, [&] {
                    return cell(column) + ": " + describeByte(next) +
                           " after the value, where a comma should be";
                });
            }
            if (next == ',' && pos < m_text.size() && isDigit(m_text[pos]))
                return fault(FaultKind::TooManyValues, 0,
                             [&] { return rowName() + " has a 17th value: a row holds 16"; });
            if (next == ',')
                return fault(FaultKind::TooManyValues, 0,
                             [&] { return rowName() + " has a comma after column 16, its last"; });
            // LF alone is accepted, and lfOnly tells the caller.
            if (next == '\n')
                return {pos, true};
            if (next != '\r')
                return fault(FaultKind::WrongLineEnd, column, [&] {
                    return cell(column) + ": " + describeByte(next) +
                           " after the value, where the row should end in CR LF";
                });
            if (pos == m_text.size())
                return cutOff();
            if (m_text[pos] != '\n')
                return fault(FaultKind::WrongLineEnd, 0, [&] {
                    return rowName() + " ends in CR without LF: every row ends in CR LF";
                });
            // pos is on the LF, so one more covers it: sixteen "0" values take 31 bytes with their
            // commas, and the length is 33.
            return {pos + 1, false};
        }
        return {}; // not reached: the last column returns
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
        // Scans again from pos because parse stops at six digits; up to 12 are shown, so 13 or
        // more end in an ellipsis.
        std::size_t end = pos;
        while (end < m_text.size() && isDigit(m_text[end]) && end - pos < kQuoted)
            ++end;
        const bool more = end < m_text.size() && isDigit(m_text[end]);
        return quoted(m_text.substr(pos, end - pos), more);
    }

    // The order of the tests decides the kind: a letter that opens the file is a Header, elsewhere
    // NotADigit, and a line end in column 1 is an EmptyRow, in a later one an EmptyValue.
    RowVerdict noValue(int column, char first) const
    {
        if (m_window.firstRow && column == 1 && (isLetter(first) || first == '"'))
            return fault(FaultKind::Header, 0, [&] {
                return "row 1 is a header, " + quoteStart(m_text) +
                       ": a Log.csv has none and begins with the first scan's values";
            });
        if (first == '-' || first == '+')
            return fault(FaultKind::Sign, column, [&] {
                return cell(column) + ": a sign \"" + first +
                       "\" before the value; the values have none";
            });
        if (first == ',')
            return fault(FaultKind::EmptyValue, column, [&] { return cell(column) + " is empty"; });
        if (column == 1 && (first == '\r' || first == '\n'))
            return fault(FaultKind::EmptyRow, 0,
                         [&] { return rowName() + " is empty: a row holds 16 values"; });
        if (first == '\r' || first == '\n')
            return fault(FaultKind::EmptyValue, column,
                         [&] { return cell(column) + " is empty: the row ends after a comma"; });
        return fault(FaultKind::NotADigit, column, [&] {
            return cell(column) + ": " + describeByte(first) + " where a digit should be";
        });
    }

    // The bytes end inside the row; every row has a window long enough to
    // settle it, so this is where the input ends.
    RowVerdict cutOff() const
    {
        return fault(FaultKind::CutOff, 0, [&] {
            return rowName() + " is cut off: the file ends inside it (" +
                   groupedDecimal(m_inputBytes) + " bytes)";
        });
    }

    // words is called only when there is a string to fill, so a verdict alone builds no text.
    // length keeps its 0, which marks the row as faulty.
    template <typename Words>
    RowVerdict fault(FaultKind kind, int column, const Words &words) const
    {
        if (m_words)
            *m_words = words();
        RowVerdict verdict;
        verdict.kind = kind;
        verdict.column = column;
        return verdict;
    }

    const RowWindow &m_window;
    std::string_view m_text;
    std::string *m_words;
    uint64_t m_row;
    uint64_t m_inputBytes;
};

} // namespace

RowVerdict parseRowCarefully(const RowWindow &window, RowValues &values)
{
    return CarefulParser(window, nullptr, 0, 0).parse(values);
}

// The words stay empty if the row turns out valid, as no fault is then reached; the parsed values
// are dropped.
std::string describeRowFault(const RowWindow &window, uint64_t row, uint64_t inputBytes)
{
    std::string words;
    RowValues values;
    CarefulParser(window, &words, row, inputBytes).parse(values);
    return words;
}
