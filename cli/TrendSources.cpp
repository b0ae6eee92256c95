/*
 * Reads the records of attempts from one source, the lines of a file or the rows of a database
 * table, and appends those of completed runs to the caller's list. readRuns chooses the way in and
 * gives each text to one RecordReader, whose parser is used again from record to record. A
 * malformed record raises BadRecord, which is reported with its line or row number and skipped; a
 * source that fails raises SourceError, which ends the read. Both ways must leave kRecordPadding
 * readable bytes after each text, because the parser reads in place.
 */
#include "TrendSources.h"

#include "ResultsDatabase.h"
#include "EscapedText.h"
#include "ResultsTargets.h"
#include "Usage.h"

#include <simdjson.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

// A missing key and a JSON null fail here just as text does. An integer such as 3 is accepted and
// converted to 3.0.
double number(simdjson::dom::object channel, const char *key)
{
    double value = 0;
    if (channel[key].get_double().get(value) != simdjson::SUCCESS)
        throw BadRecord(std::string("a channel's \"") + key + "\" is not a number");
    return value;
}

std::optional<std::string> optionalText(simdjson::dom::object record, const char *key)
{
    simdjson::dom::element value;
    // A missing key and an explicit null both mean no value, while an empty string counts as a
    // value. Another type makes the whole record bad.
    if (record[key].get(value) != simdjson::SUCCESS || value.is_null())
        return std::nullopt;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS)
        throw BadRecord(std::string("\"") + key + "\" is not text");
    // The view points into the parser's own memory, which the next parse overwrites, so the text
    // is copied.
    return std::string(text);
}

// Each line of the file at path, with the reader's padding readable past it,
// read in blocks so that memory holds a block and a line, not the file.
template <typename Each> void eachLine(const std::string &path, Each each)
{
    // As inspect opens its files: a pipe waits for its writer, as cat's does.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SourceError(std::strerror(errno));
    // Closes the descriptor on every way out, also when read fails or the callback throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<char> buffer(kBlock + kRecordPadding);
    std::size_t used = 0;
    uint64_t lineNumber = 0;
    for (;;) {
        // Keeps at least half a block free, so that read is never asked for 0 bytes, whose result
        // would look like the end of the file. With 600 KiB of an unfinished line held, only 424
        // KiB are free, and the buffer doubles.
        if (buffer.size() - used < kBlock / 2 + kRecordPadding)
            buffer.resize(buffer.size() * 2);
        const ssize_t count = ::read(fd, buffer.data() + used, buffer.size() - kRecordPadding - used);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw SourceError(std::strerror(errno));
        const bool atEnd = count == 0;
        used += std::size_t(count);
        std::size_t start = 0;
        for (;;) {
            const void *newline = std::memchr(buffer.data() + start, '\n', used - start);
            // At the end of the file, a last line without a newline is still handed over. When the
            // file ends in a newline, start equals used and no extra empty line appears.
            if (!newline && !(atEnd && start < used))
                break;
            const std::size_t end =
                newline ? std::size_t(static_cast<const char *>(newline) - buffer.data()) : used;
            // The view is good only during the call, as the buffer is moved and refilled
            // afterwards.
            each(++lineNumber, std::string_view(buffer.data() + start, end - start));
            start = newline ? end + 1 : used;
        }
        // Moves the unfinished line to the front, where the next read continues it.
        std::memmove(buffer.data(), buffer.data() + start, used - start);
        used -= start;
        if (atEnd)
            return;
    }
}

} // namespace

const std::size_t kRecordPadding = simdjson::SIMDJSON_PADDING;

// Appends ".0" to integers of 19 digits or more, so that they are parsed as doubles:
// 123456789012345678901 becomes 123456789012345678901.0. Up to 18 digits fit a signed 64-bit
// integer and stay as they are, as do digits inside strings.
std::string withLongIntegersAsFractions(std::string_view line)
{
    std::string widened;
    widened.reserve(line.size() + 16);
    bool inString = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (inString) {
            widened += c;
            // An escaped character is copied together with its backslash, so that \" does not end
            // the string.
            if (c == '\\' && i + 1 < line.size())
                widened += line[++i];
            else if (c == '"')
                inString = false;
            ++i;
        } else if (c >= '0' && c <= '9') {
            const std::size_t end = std::min(line.find_first_not_of("0123456789", i), line.size());
            widened.append(line.substr(i, end - i));
            // Digits after a point or in an exponent are no integer of their own.
            const char before = i > 0 ? line[i - 1] : ' ';
            // In 1e-5 the digit 5 follows a minus sign that follows an e, so it belongs to the
            // exponent. The minus of a plain -5 does not count.
            const bool inNumber = std::strchr(".eE+", before) ||
                                  (before == '-' && i > 1 && std::strchr("eE", line[i - 2]));
            const bool fraction = end < line.size() && std::strchr(".eE", line[end]);
            if (end - i >= 19 && !inNumber && !fraction)
                widened += ".0";
            i = end;
        } else {
            inString = c == '"';
            widened += c;
            ++i;
        }
    }
    return widened;
}

struct RecordReader::Parser {
    simdjson::dom::parser parser;
};

RecordReader::RecordReader() : m_parser(std::make_unique<Parser>()) { }

// Defined here, where Parser is complete, as unique_ptr needs in order to delete it.
RecordReader::~RecordReader() = default;

std::optional<UnitRun> RecordReader::read(std::string_view line)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return std::nullopt;
    simdjson::dom::element document;
    // The false tells simdjson not to copy the text, which is why the caller must provide the
    // padding.
    auto error = m_parser->parser.parse(line.data(), line.size(), false).get(document);
    if (error == simdjson::NUMBER_ERROR) // a long integer, maybe: rare, so read again
        error = m_parser->parser.parse(withLongIntegersAsFractions(line)).get(document);
    if (error)
        throw BadRecord(std::string("not JSON: ") + simdjson::error_message(error));
    simdjson::dom::object record;
    if (document.get_object().get(record) != simdjson::SUCCESS)
        throw BadRecord("not a JSON object");
    std::string_view outcome;
    if (record["outcome"].get_string().get(outcome) != simdjson::SUCCESS)
        throw BadRecord("no \"outcome\"");
    // Checked before the other keys, so that an attempt that ended early may lack channels without
    // being reported as bad.
    if (outcome != "completed")
        return std::nullopt;
    UnitRun run;
    run.attempt = optionalText(record, "attempt");
    run.serial = optionalText(record, "serial");
    std::string_view started;
    if (record["started"].get_string().get(started) != simdjson::SUCCESS)
        throw BadRecord("no \"started\"");
    run.started = started;
    simdjson::dom::array channels;
    if (record["channels"].get_array().get(channels) != simdjson::SUCCESS ||
        channels.size() != std::size_t(kChannels))
        throw BadRecord("\"channels\" is not a list of 16");
    std::size_t k = 0;
    for (const simdjson::dom::element element : channels) {
        simdjson::dom::object channel;
        int64_t index = -1;
        if (element.get_object().get(channel) != simdjson::SUCCESS ||
            channel["channel"].get_int64().get(index) != simdjson::SUCCESS || index != int64_t(k))
            throw BadRecord("channel " + std::to_string(k) + " is not in its place");
        run.figures[k] = {number(channel, "mean"), number(channel, "rmsDeviation"),
                          number(channel, "minimum"), number(channel, "maximum")};
        ++k;
    }
    return run;
}

// Returns how many runs this source added. Those added before a SourceError stay in runs. The
// since limit goes only to the database query; a file's runs are added whatever their start.
std::size_t readRuns(const std::string &source, const std::optional<std::string> &since,
                     UnitRuns &runs, std::ostream &err)
{
    RecordReader reader;
    const std::size_t before = runs.size();
    // Named in messages as it is shown safely.
    const auto take = [&](const std::string &name, uint64_t line, std::string_view text) {
        try {
            if (std::optional<UnitRun> run = reader.read(text))
                runs.push_back(std::move(*run));
        } catch (const BadRecord &bad) {
            reportError(err, escapedText(name) + (isDatabaseUri(source) ? ", row " : ", line ") +
                                 std::to_string(line) + ": " + bad.what() + "; skipped");
        }
    };
    if (!isDatabaseUri(source)) {
        eachLine(source, [&](uint64_t line, std::string_view text) { take(source, line, text); });
        return runs.size() - before;
    }
    // Outside the try, so that a UsageError for a bad table name is not turned into a SourceError.
    const DatabaseUri uri = parseDatabaseUri(source);
    try {
        const std::unique_ptr<ResultsTable> table = openResultsTable(uri);
        uint64_t row = 0;
        std::vector<char> padded;
        table->completedRecords(since, [&](std::string_view text) {
            // The row's text is copied to gain the padding, and the view passed on leaves the
            // padding out. The vector keeps its memory from row to row.
            padded.assign(text.begin(), text.end());
            padded.resize(text.size() + kRecordPadding);
            take(uri.shown, ++row, std::string_view(padded.data(), text.size()));
        });
    } catch (const std::runtime_error &error) {
        // The server's reason, or why the module cannot be loaded.
        throw SourceError(error.what());
    }
    return runs.size() - before;
}
