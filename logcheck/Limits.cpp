/*
 * Turns the text of a limits file into limits per channel, and judges a run's channel summaries
 * against them. Text goes through a fixed order of steps: StrictJson refuses or rewrites what Qt's
 * parser treats differently from JSON, Qt parses the result, and LimitsReader checks the meaning
 * of the parsed document. The rewritten text keeps the newlines of the original, so a line counted
 * in it is also the line in the file; Qt's error offsets and the map from key paths to lines both
 * rely on this. Reading stops at the first fault with a LimitsError, while judging collects the
 * departures of all channels in a list.
 */
#include "Limits.h"

#include "EscapedText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than limits for every figure of every channel take.
constexpr std::size_t kLargestLimitsFile = std::size_t(1) << 20;

// Where a key sits in the document: the keys and array positions above it, then itself.
using KeyPath = std::vector<std::variant<std::string, int>>;

int lineAt(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

// Qt's parser takes some texts that are not JSON (".5", a raw newline in a
// string) and refuses a number so small that a double holds it only as 0.
// This pass over the text refuses, by its line, what JSON does not allow
// there, and gives the text for Qt with each such number written as 0.
class StrictJson {
public:
    // Keeps a view and a reference, so the text and the file name must outlive this object.
    StrictJson(std::string_view text, const std::string &file) : m_text(text), m_file(file) { }

    // Copies the text token by token. Numbers may get shorter, which shifts byte offsets, but
    // newlines outside strings are copied and those inside strings refused, so line numbers stay
    // the same.
    std::string forQt()
    {
        std::string result;
        result.reserve(m_text.size());
        for (m_at = 0; m_at < m_text.size();) {
            const char c = m_text[m_at];
            if (c == '"') {
                const std::size_t start = m_at;
                readString();
                result.append(m_text.substr(start, m_at - start));
            } else if (c == '-' || (c >= '0' && c <= '9') || c == '.' || c == '+') {
                result.append(readNumber());
            } else {
                // A byte order mark at the start of the file ends here too, as its first byte is
                // 0xEF.
                if (static_cast<unsigned char>(c) >= 0x80)
                    fail("a byte that is not part of a string, where JSON has none");
                // Letters, brackets and stray characters pass unchanged; whether they form valid
                // JSON is left to Qt's parser.
                result += c;
                ++m_at;
            }
        }
        return result;
    }

private:
    // Reports the line of m_at, so a caller must not have moved m_at beyond the fault's line.
    [[noreturn]] void fail(const std::string &problem) const
    {
        throw LimitsError(m_file, lineAt(m_text, m_at), problem);
    }

    // Starts with m_at on the opening quote and leaves it just past the closing one.
    void readString()
    {
        ++m_at;
        for (;;) {
            if (m_at >= m_text.size())
                fail("unterminated string");
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return;
            }
            // Refusing a raw newline here also keeps each string on one line, which keyLines
            // needs: it skips strings without counting lines in them.
            if (c < 0x20)
                fail("a control character inside a string, where JSON takes it only escaped "
                     "(\\n, \\u0000)");
            if (c == '\\') {
                readEscape();
                continue;
            }
            // Steps over a whole UTF-8 sequence at once; a length of 0 covers stray continuation
            // bytes, overlong forms, surrogates and sequences cut off by the end of the text.
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(m_text.substr(m_at));
                if (length == 0)
                    fail("a byte that is not UTF-8 inside a string");
                m_at += length;
                continue;
            }
            ++m_at;
        }
    }

    // Starts with m_at on the backslash and leaves it past the escape, so that an escaped quote is
    // not taken for the string's end.
    void readEscape()
    {
        ++m_at;
        if (m_at >= m_text.size())
            fail("unterminated string");
        const char c = m_text[m_at];
        if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) {
            ++m_at;
            return;
        }
        if (c == 'u' && m_at + 4 < m_text.size() &&
            std::all_of(m_text.begin() + std::ptrdiff_t(m_at) + 1,
                        m_text.begin() + std::ptrdiff_t(m_at) + 5,
                        [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
            m_at += 5;
            return;
        }
        fail("illegal escape sequence");
    }

    // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::string readNumber()
    {
        const std::size_t start = m_at;
        std::size_t end = m_at;
        while (end < m_text.size() &&
               std::string_view("+-.0123456789eE").find(m_text[end]) != std::string_view::npos)
            ++end;
        // Takes the longest run of characters that can occur in a number, so "1.2.3" is refused as
        // one literal instead of being split into pieces.
        const std::string literal(m_text.substr(start, end - start));
        std::size_t k = 0;
        const auto digits = [&] {
            const std::size_t from = k;
            while (k < literal.size() && literal[k] >= '0' && literal[k] <= '9')
                ++k;
            return k - from;
        };
        bool valid = true;
        if (k < literal.size() && literal[k] == '-')
            ++k;
        const std::size_t whole = k;
        const std::size_t wholeDigits = digits();
        // A leading zero must stand alone: "0" and "-0.5" pass, while "01" has two whole digits
        // beginning with 0 and fails. No digit at all, as in ".5" or "+1", fails too.
        valid = wholeDigits > 0 && (wholeDigits == 1 || literal[whole] != '0');
        if (valid && k < literal.size() && literal[k] == '.') {
            ++k;
            valid = digits() > 0;
        }
        if (valid && k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
            ++k;
            if (k < literal.size() && (literal[k] == '+' || literal[k] == '-'))
                ++k;
            valid = digits() > 0;
        }
        // A literal may begin well and go on wrongly: in "1-2" the grammar ends at k = 1 with the
        // size at 3.
        if (!valid || k != literal.size())
            fail("\"" + escapedText(literal) + "\" is not a number as JSON writes one");
        m_at = end;
        // Too small for a double but as 0 (or as a denormal): 0.
        if (std::fabs(std::strtod(literal.c_str(), nullptr)) < std::numeric_limits<double>::min())
            return "0";
        return literal;
    }

    std::string_view m_text;
    const std::string &m_file;
    // The next byte to read, and the place whose line fail reports.
    std::size_t m_at = 0;
};

// A JSON string literal, quotes included, as its text.
std::string decodedString(std::string_view literal)
{
    const QByteArray array = "[" + QByteArray(literal.data(), qsizetype(literal.size())) + "]";
    return QJsonDocument::fromJson(array).array().at(0).toString().toStdString();
}

// A key as a message shows it, every character visible.
std::string quotedKey(const std::string &key)
{
    std::string quoted = escapedText(key);
    quoted.insert(0, 1, '"');
    quoted += '"';
    return quoted;
}

// The line of every object key of text, which Qt's parser has accepted as
// JSON; Qt keeps neither lines nor keys given twice, so they are read here.
// Throws LimitsError for a key given twice in one object.
std::map<KeyPath, int> keyLines(std::string_view text, const std::string &file)
{
    // One object or array that is open at the current position.
    struct Level {
        bool object;
        int index = 0; // arrays: the position of the element being read
        std::string key; // objects: the key of the member being read
        bool expectKey = true;
    };
    std::vector<Level> levels;
    std::map<KeyPath, int> lines;
    // The path of the current member or element: one step for each open level, outermost first.
    // The index tells array elements apart, so the two "a" keys of [{"a":1},{"a":2}] do not clash.
    const auto path = [&levels]() {
        KeyPath keys;
        for (const Level &level : levels)
            keys.push_back(level.object ? std::variant<std::string, int>(level.key) : level.index);
        return keys;
    };
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\n': ++line; break;
        case '"': {
            std::size_t end = i + 1;
            // Has no bound check: it relies on the text having been accepted, so that each string
            // is closed. A backslash skips two bytes, so in "a\"b" the escaped quote is passed
            // over and the last one ends the string.
            while (text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            // A string in an object is a key until its member's key has been read; after that,
            // strings are values until the next comma.
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                levels.back().key = decodedString(text.substr(i, end + 1 - i));
                levels.back().expectKey = false;
                const auto [at, added] = lines.emplace(path(), line);
                if (!added)
                    throw LimitsError(file, line,
                                      quotedKey(levels.back().key) +
                                          " is given twice (first on line " +
                                          std::to_string(at->second) + ")");
            }
            // Continues after the closing quote, so brackets and commas inside a string do not
            // disturb the levels.
            i = end;
            break;
        }
        case '{': levels.push_back({true, 0, {}, true}); break;
        case '[': levels.push_back({false, 0, {}, true}); break;
        case '}':
        case ']': levels.pop_back(); break;
        // Accepted JSON has commas only inside an object or array, so levels is not empty here.
        case ',':
            if (levels.back().object)
                levels.back().expectKey = true;
            else
                ++levels.back().index;
            break;
        default: break;
        }
    }
    return lines;
}

// The checks of the document's meaning, each fault named by the line of its key.
class LimitsReader {
public:
    // The text must be the one that Qt's parser accepted, as keyLines depends on it. Duplicate
    // keys are refused here, before read sees the document.
    LimitsReader(std::string_view text, const std::string &file)
        : m_file(file), m_lines(keyLines(text, file))
    {
    }

    Limits read(const QJsonDocument &document)
    {
        if (!document.isObject())
            fail(1, "the limits are one JSON object, {\"channels\": {...}}");
        const QJsonObject root = document.object();
        for (auto member = root.begin(); member != root.end(); ++member) {
            if (member.key() != u"channels")
                fail({member.key().toStdString()}, "unknown key " +
                                                       quotedKey(member.key().toStdString()) +
                                                       "; the limits hold only \"channels\"");
        }
        Limits limits;
        const QJsonValue channels = root.value(u"channels");
        // "{}" is accepted and leaves the limits as they are by default. A "channels" of null is
        // not undefined, and fails the next check.
        if (channels.isUndefined())
            return limits;
        if (!channels.isObject())
            fail({"channels"}, "\"channels\" must be an object of channels \"0\" to \"15\"");
        const QJsonObject channelObject = channels.toObject();
        for (auto member = channelObject.begin(); member != channelObject.end(); ++member) {
            const std::string key = member.key().toStdString();
            const int channel = channelNumber(key);
            if (channel < 0)
                fail({"channels", key},
                     quotedKey(key) + " is not a channel: channels are \"0\" to \"15\"");
            limits[channel] = readChannel(key, member.value());
        }
        return limits;
    }

private:
    [[noreturn]] void fail(int line, const std::string &problem) const
    {
        throw LimitsError(m_file, line, problem);
    }
    [[noreturn]] void fail(const KeyPath &path, const std::string &problem) const
    {
        const auto found = m_lines.find(path);
        fail(found == m_lines.end() ? 1 : found->second, problem);
    }

    // 0 to 15 for "0" to "15", written as a decimal number; otherwise -1.
    static int channelNumber(const std::string &key)
    {
        // Compares texts, not values, so "07" and "+7" are not channels and no channel can be
        // given under two spellings.
        for (int channel = 0; channel < kChannels; ++channel) {
            if (key == std::to_string(channel))
                return channel;
        }
        return -1;
    }

    ChannelLimits readChannel(const std::string &channel, const QJsonValue &value) const
    {
        const std::string of = " of channel " + quotedKey(channel);
        if (!value.isObject())
            fail({"channels", channel},
                 "channel " + quotedKey(channel) + " must be an object of figures");
        ChannelLimits limits;
        const QJsonObject figures = value.toObject();
        for (auto member = figures.begin(); member != figures.end(); ++member) {
            const std::string key = member.key().toStdString();
            const KeyPath path = {"channels", channel, key};
            // The accepted keys are the names that limitFigureName gives, so changing a name there
            // changes the file format.
            const auto figure =
                std::find_if(std::begin(kLimitFigures), std::end(kLimitFigures),
                             [&key](LimitFigure f) { return limitFigureName(f) == key; });
            if (figure == std::end(kLimitFigures))
                fail(path, "unknown key " + quotedKey(key) + of +
                               "; a channel's figures are mean, rms, minimum, maximum, saturated "
                               "and flat");
            if (!isRangeFigure(*figure)) {
                // The boolean is the state the channel is expected to have, not a switch for the
                // check: false demands that the channel is not saturated or not flat.
                if (!member.value().isBool())
                    fail(path, quotedKey(key) + of + " must be true or false");
                (*figure == LimitFigure::Saturated ? limits.saturated : limits.flat) =
                    member.value().toBool();
                continue;
            }
            const QJsonArray range = member.value().toArray();
            // The size is tested before the elements are read; a value that is not an array gives
            // an empty one and fails.
            const bool twoNumbers = member.value().isArray() && range.size() == 2 &&
                                    range[0].isDouble() && range[1].isDouble() &&
                                    std::isfinite(range[0].toDouble()) &&
                                    std::isfinite(range[1].toDouble());
            if (!twoNumbers)
                fail(path, quotedKey(key) + of + " must be [low, high], two numbers of volts");
            const VoltRange volts{range[0].toDouble(), range[1].toDouble()};
            // Equal bounds are allowed: [1, 1] accepts exactly 1.
            if (volts.low > volts.high)
                fail(path, quotedKey(key) + of + " has its low " + number(volts.low) +
                               " above its high " + number(volts.high));
            // The figure's enumerator is the index, and judgeChannels reads the ranges back by the
            // same order.
            limits.ranges[std::size_t(*figure)] = volts;
        }
        return limits;
    }

    static std::string number(double value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    const std::string &m_file;
    // The lines of the keys by path, for the messages of fail.
    const std::map<KeyPath, int> m_lines;
};

} // namespace

std::string_view limitFigureName(LimitFigure figure)
{
    switch (figure) {
    case LimitFigure::Mean: return "mean";
    case LimitFigure::Rms: return "rms";
    case LimitFigure::Minimum: return "minimum";
    case LimitFigure::Maximum: return "maximum";
    case LimitFigure::Saturated: return "saturated";
    case LimitFigure::Flat: return "flat";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

LimitsError::LimitsError(const std::string &file, int line, const std::string &problem)
    : std::runtime_error(escapedText(file) +
                         (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " +
                         problem),
      m_line(line)
{
}

Limits parseLimits(std::string_view text, const std::string &file)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw LimitsError(file, 1, "the file is empty; limits are {\"channels\": {...}}");
    const std::string strict = StrictJson(text, file).forQt();
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(strict.data(), qsizetype(strict.size())), &error);
    // The offset refers to the rewritten text, so the line is counted there. A negative offset
    // becomes 0 before the cast, which would otherwise make it huge.
    if (error.error != QJsonParseError::NoError)
        throw LimitsError(file, lineAt(strict, std::size_t(std::max(0, error.offset))),
                          error.errorString().toStdString());
    return LimitsReader(strict, file).read(document);
}

Limits readLimitsFile(const std::string &path)
{
    // Takes the error as an argument so that callers can save errno before another call changes
    // it.
    const auto cannotRead = [&path](int error) {
        return LimitsError(path, 0, std::string("cannot be read: ") + std::strerror(error));
    };
    // Opened without waiting, so that a pipe without a writer cannot hold the command.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw cannotRead(errno);
    struct stat status { };
    // Checks the opened descriptor rather than the path, so the answer holds for the very file
    // that is read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        if (S_ISDIR(status.st_mode))
            throw cannotRead(EISDIR);
        throw LimitsError(path, 0, "is not a regular file");
    }
    std::string text;
    char piece[1 << 16];
    ssize_t got;
    // Stops once the text exceeds the limit, so a huge file is not read whole: 16 pieces of 64 KiB
    // make exactly 1 MiB, which is still allowed, and a 17th goes over it.
    while ((got = ::read(fd, piece, sizeof piece)) > 0 && text.size() <= kLargestLimitsFile)
        text.append(piece, std::size_t(got));
    // Saved before close, which may set errno itself.
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (readError)
        throw cannotRead(readError);
    if (text.size() > kLargestLimitsFile)
        throw LimitsError(path, 0, "is larger than 1 MiB; limits take a few lines");
    return parseLimits(text, path);
}

// Lists failures by channel, and within a channel the ranges first, then saturated, then flat. A
// limit that is not set judges nothing.
std::vector<LimitFailure> judgeChannels(const Limits &limits,
                                        const std::array<ChannelSummary, kChannels> &channels)
{
    std::vector<LimitFailure> failures;
    for (int channel = 0; channel < kChannels; ++channel) {
        const ChannelLimits &limit = limits[channel];
        const ChannelSummary &summary = channels[channel];
        // Must follow the order of LimitFigure, since the index selects the range and is cast back
        // to the figure.
        const double values[] = {summary.mean, summary.rmsDeviation, summary.minimum,
                                 summary.maximum};
        for (std::size_t figure = 0; figure < limit.ranges.size(); ++figure) {
            const std::optional<VoltRange> &range = limit.ranges[figure];
            // Both bounds are within the range. The test is negated so that a NaN, for which each
            // comparison is false, counts as a failure.
            if (range && !(values[figure] >= range->low && values[figure] <= range->high))
                failures.push_back({channel, LimitFigure(figure), values[figure], *range});
        }
        // A single sample at either end of the raw range makes the channel saturated.
        const bool saturated = summary.atLowEnd + summary.atHighEnd > 0;
        // Fails on any difference, so a channel expected to be saturated fails when it is not. The
        // 0 and the empty range fill fields that have no meaning for a yes-or-no figure.
        if (limit.saturated && *limit.saturated != saturated)
            failures.push_back({channel, LimitFigure::Saturated, 0, {}, saturated});
        if (limit.flat && *limit.flat != summary.flat)
            failures.push_back({channel, LimitFigure::Flat, 0, {}, summary.flat});
    }
    return failures;
}
