#include "InspectCommand.h"

#include "ChannelOutput.h"
#include "ChannelStatistics.h"
#include "CommandOptions.h"
#include "EscapedText.h"
#include "FileWriter.h"
#include "Limits.h"
#include "LogInput.h"
#include "LogPicture.h"
#include "LogScan.h"
#include "LogSummary.h"
#include "LogVerdict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A wrong command line is reported as every command reports it.
static_assert(kExitUsage == EX_USAGE);

namespace {

// Stands for standard input among the FILEs and for standard output as the picture's name.
constexpr char kStandardStream[] = "-";

enum class Format { Text, Json, Csv };

struct Options {
    std::vector<std::string> files;
    std::optional<std::string> picture; // "-": standard output
    Format format = Format::Text;
    std::optional<std::string> limitsFile;
    Limits limits; // read from limitsFile, before any FILE
};

// One log inspected, ready to be written out.
struct Findings {
    LogEntry entry;
    SignalSummary samples; // kept for the picture only
    std::optional<std::array<ChannelSummary, kChannels>> channels; // none without a row read
    std::vector<LimitFailure> limitFailures; // judged only with --limits and a row read
};

// The rows of a run that a file spans.
uint32_t runRows(const LogScan &scan)
{
    // The minimum is taken in 64 bits, before narrowing, so a row count beyond 32 bits ends as
    // kRowsPerRun instead of wrapping.
    return uint32_t(std::min<uint64_t>(scan.rows, kRowsPerRun));
}

double durationSeconds(uint32_t rows)
{
    return rows / kPacingHz;
}

// The time rows of a run take, in as many decimals as it needs (six at most).
std::string seconds(uint32_t rows)
{
    // to_chars without a precision gives the shortest decimals that read back as the same double,
    // and writes no terminating null, so the string is built from the two pointers.
    char text[32];
    return {text,
            std::to_chars(text, text + sizeof text, durationSeconds(rows), std::chars_format::fixed)
                .ptr};
}

// A rough share as a percentage; a few samples are not shown as none.
std::string percentage(double share, uint32_t samples)
{
    // Two decimals would show one sample in 100,000, a share of 0.00001 or 0.001 %, as 0.00 %. A
    // count of zero skips this case and prints a plain zero.
    if (samples > 0 && share < 0.00005)
        return "<0.01 %";
    return fixedDecimals(share * 100, 2) + " %";
}

std::string padLeft(const std::string &text, std::size_t width)
{
    // The size is tested first because width - text.size() is unsigned and would wrap. A text
    // already as wide is returned whole, not cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string &text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "2 damaged rows, line ends changed to LF": the faults of a file in short.
std::string faultsInShort(const LogScan &scan)
{
    // Kinds that count as damaged rows are folded into one number, which comes first; any other
    // kind that occurred adds its name without a count.
    std::string words;
    const auto add = [&](const std::string &more) { words += (words.empty() ? "" : ", ") + more; };
    if (const uint64_t damaged = scan.damagedRows())
        add(groupedDecimal(damaged) + (damaged == 1 ? " damaged row" : " damaged rows"));
    for (int kind = 0; kind < kFaultKinds; ++kind)
        if (!isDamagedRow(FaultKind(kind)) && scan.faultCounts[kind] > 0)
            add(std::string(faultName(FaultKind(kind))));
    return words;
}

void writeText(const Findings &findings, std::ostream &out)
{
    const LogScan &scan = findings.entry.scan;
    out << "File:    " << escapedText(findings.entry.name) << ", "
        << groupedDecimal(findings.entry.bytes)
        << (scan.inputGoesOn ? " bytes read, and the input goes on" : " bytes") << '\n';
    out << "Layout:  " << verdictText(scan) << '\n';
    if (!scan.valid()) {
        const char *label = "Faults:  ";
        for (const Fault &fault : scan.faults) {
            out << label << fault.message << '\n';
            label = "         ";
        }
        std::size_t named = 0;
        for (const Fault &fault : scan.faults)
            named += isDamagedRow(fault.kind);
        if (scan.damagedRows() > named)
            out << label << "and " << groupedDecimal(scan.damagedRows() - named)
                << " more damaged rows\n";
        out << "Counts:  ";
        const char *separator = "";
        for (int kind = 0; kind < kFaultKinds; ++kind) {
            if (scan.faultCounts[kind] == 0)
                continue;
            out << separator << faultName(FaultKind(kind)) << ' '
                << groupedDecimal(scan.faultCounts[kind]);
            separator = ", ";
        }
        out << '\n';
    }
    const uint32_t rows = runRows(scan);
    out << "Rows:    " << groupedDecimal(scan.rows);
    if (scan.rows < kRowsPerRun)
        out << ", fewer than the " << groupedDecimal(kRowsPerRun) << " of a whole run ("
            << seconds(rows) << " s of " << seconds(kRowsPerRun) << " s)\n";
    else if (scan.rows > kRowsPerRun)
        out << ", more than the " << groupedDecimal(kRowsPerRun) << " of a whole run\n";
    else
        out << " (" << seconds(rows) << " s)\n";
    if (!findings.channels) {
        out << "No row could be read: nothing to summarise.\n";
        return;
    }

    out << "\nStatistics of the " << groupedDecimal(scan.statisticsRows)
        << (scan.statisticsRows == 1 ? " row" : " rows")
        << " read, in volts of the ±5 V range; RMS of the deviation from the mean; saturated: "
           "at raw 0 or 65535\n";
    constexpr std::size_t kName = 7;
    constexpr std::size_t kNumber = 10;
    constexpr std::size_t kShare = 11;
    out << padRight("Channel", kName) << padLeft("Minimum", kNumber) << padLeft("Maximum", kNumber)
        << padLeft("Mean", kNumber) << padLeft("RMS", kNumber) << padLeft("Saturated", kShare)
        << "  Flat\n";
    for (int channel = 0; channel < kChannels; ++channel) {
        const ChannelSummary &c = (*findings.channels)[channel];
        const std::string line =
            padRight(channelName(channel), kName) + padLeft(fixedDecimals(c.minimum, 4), kNumber) +
            padLeft(fixedDecimals(c.maximum, 4), kNumber) +
            padLeft(fixedDecimals(c.mean, 4), kNumber) +
            padLeft(fixedDecimals(c.rmsDeviation, 4), kNumber) +
            padLeft(percentage(c.saturatedShare, c.atLowEnd + c.atHighEnd), kShare) +
            (c.flat ? "  flat" : "");
        out << line << '\n';
    }
}

QJsonValue numberOrNull(uint64_t number)
{
    // Zero stands for no row or column here and becomes null, so a reader of the JSON cannot take
    // it for a position.
    return number ? QJsonValue(qint64(number)) : QJsonValue();
}

QJsonObject faultJson(const Fault &fault)
{
    return {
        {u"kind"_s, QString::fromLatin1(faultKey(fault.kind))},
        {u"row"_s, numberOrNull(fault.row)},
        {u"column"_s, numberOrNull(uint64_t(fault.column))},
        {u"message"_s, QString::fromStdString(fault.message)},
    };
}

// A file name may hold any bytes: in JSON and CSV, those that are not UTF-8 become U+FFFD.
QString nameAsUtf8(const std::string &name)
{
    return QString::fromStdString(name);
}

QJsonObject findingsJson(const Findings &findings)
{
    const LogScan &scan = findings.entry.scan;
    QJsonValue problem;
    if (!scan.valid()) {
        const Fault &first = scan.faults.front();
        problem = QJsonObject{
            {u"row"_s, numberOrNull(first.row)},
            {u"column"_s, numberOrNull(uint64_t(first.column))},
            {u"message"_s, QString::fromStdString(first.message)},
        };
    }
    QJsonArray faults;
    for (const Fault &fault : scan.faults)
        faults.append(faultJson(fault));
    QJsonObject counts;
    for (int kind = 0; kind < kFaultKinds; ++kind)
        if (scan.faultCounts[kind] > 0)
            counts.insert(QString::fromLatin1(faultKey(FaultKind(kind))),
                          qint64(scan.faultCounts[kind]));
    const QJsonArray channelList =
        findings.channels ? channelsJson(*findings.channels) : QJsonArray();
    return {
        {u"file"_s, nameAsUtf8(findings.entry.name)},
        {u"bytes"_s, qint64(findings.entry.bytes)},
        {u"inputGoesOn"_s, scan.inputGoesOn},
        {u"valid"_s, scan.valid()},
        {u"wholeRun"_s, scan.wholeRun()},
        {u"rows"_s, qint64(scan.rows)},
        {u"statisticsRows"_s, qint64(scan.statisticsRows)},
        {u"seconds"_s, durationSeconds(runRows(scan))},
        {u"problem"_s, problem},
        {u"faults"_s, faults},
        {u"faultCounts"_s, counts},
        {u"rangeVolts"_s, QJsonArray{kRangeLowVolts, kRangeHighVolts}},
        {u"channels"_s, channelList},
    };
}

// The findings, with the judgement when there is one.
QJsonObject findingsJson(const Findings &findings, const Options &options)
{
    QJsonObject json = findingsJson(findings);
    // The same condition as in report. The key is left out, not null, when nothing was judged, so
    // a present key with no failures means that the limits were met.
    if (options.limitsFile && findings.channels)
        json.insert(u"limits"_s, judgementJson(*options.limitsFile, findings.limitFailures));
    return json;
}

// A text cell of the CSV table, quoted when it must be. A spreadsheet takes
// a cell that starts with one of "=+-@", a tab or a CR for a formula: such a
// cell is written as text, behind a "'", which the spreadsheet does not show.
std::string csvText(const std::string &text)
{
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text)
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    return quoted + '"';
}

// Fourteen names that must stay in the order in which writeCsv prints its fields.
constexpr char kCsvHeader[] = "file,valid,rows,statisticsRows,channel,name,minimum,maximum,mean,"
                              "rmsDeviation,saturated,atLowEnd,atHighEnd,flat\n";

void writeCsv(const Findings &findings, std::ostream &out)
{
    const LogScan &scan = findings.entry.scan;
    const std::string file = csvText(nameAsUtf8(findings.entry.name).toStdString()) +
                             (scan.valid() ? ",true," : ",false,") + std::to_string(scan.rows) +
                             ',' + std::to_string(scan.statisticsRows);
    for (int channel = 0; channel < kChannels; ++channel) {
        out << file << ',' << channel << ',' << csvText(channelName(channel));
        if (findings.channels) {
            const ChannelSummary &c = (*findings.channels)[channel];
            out << ',' << shortestNumber(c.minimum) << ',' << shortestNumber(c.maximum) << ','
                << shortestNumber(c.mean) << ',' << shortestNumber(c.rmsDeviation) << ','
                << shortestNumber(c.saturatedShare) << ',' << c.atLowEnd << ',' << c.atHighEnd
                << ',' << (c.flat ? "true" : "false");
        } else {
            out << ",,,,,,,,";
        }
        out << '\n';
    }
}

// The device and inode of a file, after following links; nothing for a name
// that names nothing yet.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string &file)
{
    // Standard input is asked by its descriptor, so a log redirected into it from a file is still
    // recognised as that file.
    struct stat status;
    const int result =
        file == kStandardStream ? ::fstat(STDIN_FILENO, &status) : ::stat(file.c_str(), &status);
    if (result != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

// The options; nothing when help is asked. Throws UsageError.
std::optional<Options> readOptions(const Arguments &args)
{
    const CommandOptions given({QCommandLineOption(u"json"_s),
                                QCommandLineOption(u"format"_s, {}, u"FORMAT"_s),
                                QCommandLineOption(u"png"_s, {}, u"OUT.png"_s),
                                QCommandLineOption(u"limits"_s, {}, u"FILE"_s)},
                               args, std::numeric_limits<std::size_t>::max());
    if (given.helpAsked())
        return std::nullopt;
    Options options;
    const std::optional<std::string> format = given.value("format");
    if (format) {
        if (*format == "text")
            options.format = Format::Text;
        else if (*format == "json")
            options.format = Format::Json;
        else if (*format == "csv")
            options.format = Format::Csv;
        else
            throw UsageError("--format takes text, json or csv, not '" + *format + "'");
    }
    if (given.isSet("json")) {
        if (options.format != Format::Json && format)
            throw UsageError("--json and --format " + *format + " ask for two outputs");
        options.format = Format::Json;
    }
    options.picture = given.value("png");
    if (options.picture && options.picture->empty())
        throw UsageError("--png needs the picture's file name");
    options.files = given.arguments();
    if (options.files.empty())
        throw UsageError("FILE is missing");
    options.limitsFile = given.value("limits");
    if (options.limitsFile) {
        if (options.limitsFile->empty())
            throw UsageError("--limits needs a file name");
        options.limits = readLimitsFile(*options.limitsFile);
    }
    if (options.picture == kStandardStream) {
        if (options.format != Format::Text)
            throw UsageError("--png - writes the picture to standard output, where the " +
                             std::string(options.format == Format::Json ? "JSON" : "CSV") +
                             " would go");
        if (options.files.size() > 1)
            throw UsageError("--png - writes one picture: give one FILE");
    }
    return options;
}

// The name of the index-th picture (from 0): the name given, then with -2,
// -3, … before its extension.
std::string pictureName(const std::string &given, std::size_t index)
{
    if (index == 0 || given == kStandardStream)
        return given;
    const std::size_t slash = given.rfind('/');
    std::size_t dot = given.rfind('.');
    // A dot starts an extension only inside the file name and not as its first character. For
    // index 1, out.png becomes out-2.png, logs.d/out becomes logs.d/out-2 and .png becomes .png-2.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = given.size();
    return given.substr(0, dot) + "-" + std::to_string(index + 1) + given.substr(dot);
}

// The summary's columns: the verdict, the rows.
constexpr std::size_t kVerdictWidth = 11;
constexpr std::size_t kRowsWidth = 16;
// The most a line of the summary takes: it is all that is kept of each log
// until the end, so that an archive of any number of members is read in the
// same memory. A longer name is cut.
constexpr std::size_t kSummaryLineBytes = 256;
// Leave room for the rest of a summary line, and a name at least this long.
constexpr std::size_t kShortestSummaryName = 32;

// A line of the summary: the verdict, the rows, the name, within kSummaryLineBytes.
std::string summaryLine(const std::string &verdict, const std::string &rows,
                        const std::string &name, const std::string &after)
{
    const std::string before = padRight(verdict, kVerdictWidth) + padLeft(rows, kRowsWidth);
    const std::size_t room = kSummaryLineBytes - std::min(kSummaryLineBytes - kShortestSummaryName,
                                                          before.size() + after.size());
    return before + escapedText(name, room) + after;
}

// Pictures are drawn for at most so many logs in a command: an archive of a
// few kilobytes may hold thousands of members.
constexpr std::size_t kMostPictures = 100;

class Inspection {
public:
    Inspection(const Options &options, std::ostream &out, std::ostream &err)
        : m_options(options), m_out(out), m_err(err),
          // With the picture on standard output, the summary goes to standard error.
          m_summary(options.picture == kStandardStream ? err : out)
    {
        // Identities are taken in the order of options.files, so an index into m_inputs also finds
        // the name. A file that cannot be asked keeps its place as an empty entry.
        for (const std::string &file : options.files)
            m_inputs.push_back(identity(file));
    }

    // A picture that would overwrite an input, or nothing.
    std::optional<std::string> pictureOverwritingInput(const std::string &picture) const
    {
        if (picture == kStandardStream)
            return std::nullopt;
        const auto target = identity(picture);
        for (std::size_t k = 0; k < m_inputs.size(); ++k)
            if (target && m_inputs[k] == target)
                return "The picture " + picture + " is the file " + m_options.files[k] +
                       ", which it would overwrite";
        return std::nullopt;
    }

    // drawPicture: with --png, what draws each picture.
    int run(const DrawLogPicture *drawPicture = nullptr)
    {
        m_drawPicture = drawPicture;
        if (m_options.format == Format::Csv)
            m_summary << kCsvHeader;
        for (const std::string &file : m_options.files)
            inspectFile(file);
        if (m_options.format == Format::Json && m_listStarted)
            m_summary << "\n]\n";
        if (m_options.format == Format::Text && m_lines.size() > 1) {
            m_summary << '\n' << "Summary of " << m_lines.size() << " files:\n";
            for (const std::string &line : m_lines)
                m_summary << line << '\n';
        }
        if (m_options.format == Format::Text && m_picturesNotDrawn > 0)
            m_summary << "\nPictures not drawn: " << groupedDecimal(m_picturesNotDrawn)
                      << " (drawn only for a log with a row read, and for at most " << kMostPictures
                      << " logs in a command)\n";
        m_summary.flush();
        return m_status;
    }

private:
    void inspectFile(const std::string &file)
    {
        try {
            LogInput input(file);
            m_list = m_list || m_options.files.size() > 1 || input.isArchive();
            ScanOptions scanOptions;
            if (m_options.picture) {
                scanOptions.rows = &m_samples;
                scanOptions.threads = threadsBesideQtStart();
            }
            input.read(scanOptions, [&](LogEntry &&entry) { report(std::move(entry)); });
        } catch (const InputError &error) {
            reportError(m_err, unreadableText(file, error.what()));
            m_list = m_list || m_options.files.size() > 1;
            if (m_options.format == Format::Json)
                writeJson(QJsonObject{{u"file"_s, nameAsUtf8(file)},
                                      {u"error"_s, QString::fromUtf8(error.what())}});
            if (m_options.format == Format::Text)
                m_lines.push_back(summaryLine("unreadable", "", file,
                                              "  (" + escapedText(error.what(), 128) + ")"));
            settle(EX_NOINPUT);
        }
    }

    // Writes the findings of a log (or why a file is unreadable) at once, as
    // an element of the list when the JSON is one.
    void writeJson(const QJsonObject &json)
    {
        const QByteArray document = QJsonDocument(json).toJson(QJsonDocument::Indented);
        if (!m_list) {
            m_summary << document.toStdString();
            return;
        }
        // Indented as an element of a list.
        m_summary << (m_listStarted ? ",\n" : "[\n");
        m_listStarted = true;
        const QList<QByteArray> lines = document.trimmed().split('\n');
        for (qsizetype k = 0; k < lines.size(); ++k)
            m_summary << (k > 0 ? "\n    " : "    ") << lines[k].toStdString();
    }

    void report(LogEntry &&entry)
    {
        Findings findings{std::move(entry), m_samples.take(), std::nullopt, {}};
        const LogScan &scan = findings.entry.scan;
        if (scan.statisticsRows > 0)
            findings.channels = summarizeChannels(scan.totals, scan.statisticsRows);
        const bool judged = m_options.limitsFile && findings.channels;
        if (judged)
            findings.limitFailures = judgeChannels(m_options.limits, *findings.channels);
        switch (m_options.format) {
        case Format::Text:
            if (m_entries > 0)
                m_summary << '\n';
            writeText(findings, m_summary);
            if (judged)
                writeJudgement(m_summary, *m_options.limitsFile, findings.limitFailures);
            break;
        case Format::Json: break;
        case Format::Csv: writeCsv(findings, m_summary); break;
        }
        int status = !scan.valid()                     ? EX_DATAERR
                     : !findings.limitFailures.empty() ? kExitFailedLimits
                                                       : EX_OK;
        // A picture only for a log with a row read, and only so many.
        const bool drawn = m_options.picture && findings.channels && m_pictures < kMostPictures;
        if (m_options.picture && !drawn)
            ++m_picturesNotDrawn;
        if (drawn) {
            if (const int pictureStatus = drawPicture(findings, m_pictures); pictureStatus != EX_OK)
                status = pictureStatus;
            ++m_pictures;
        }
        if (m_options.format == Format::Json) {
            QJsonObject json = findingsJson(findings, m_options);
            if (m_options.picture)
                json.insert(u"picturesNotDrawn"_s, drawn ? 0 : 1);
            writeJson(json);
        }
        m_summary.flush();
        if (m_options.format == Format::Text) {
            std::string after = scan.valid() ? "" : "  (" + faultsInShort(scan) + ")";
            if (!findings.limitFailures.empty())
                after += "  (failed limits: " + std::to_string(findings.limitFailures.size()) + ")";
            m_lines.push_back(summaryLine(scan.valid() ? "valid" : "invalid",
                                          groupedDecimal(scan.rows) + " rows  ",
                                          findings.entry.name, after));
        }
        ++m_entries;
        settle(status);
    }

    // Draws the index-th picture; returns EX_OK, or the status of why it was not written.
    int drawPicture(const Findings &findings, std::size_t index)
    {
        const std::string name = pictureName(*m_options.picture, index);
        if (const auto problem = pictureOverwritingInput(name)) {
            reportError(m_err, escapedText(*problem) + "; it is not written");
            return EX_USAGE;
        }
        if (name == kStandardStream && index > 0) {
            reportError(m_err, "The picture of " + escapedText(findings.entry.name) +
                                   " is not written: standard output holds one picture");
            return EX_CANTCREAT;
        }
        try {
            const std::span<const ChannelSummary> channels =
                findings.channels ? std::span<const ChannelSummary>(*findings.channels)
                                  : std::span<const ChannelSummary>();
            const PictureTitle title{escapedText(findings.entry.name), findings.entry.bytes};
            const std::vector<char> png =
                (*m_drawPicture)({findings.entry.scan, findings.samples, channels, title});
            if (name == kStandardStream)
                m_out.write(png.data(), std::streamsize(png.size())).flush();
            else
                saveFile(name.c_str(), png);
        } catch (const std::exception &error) {
            reportError(m_err, "The picture is not written: " + escapedText(error.what()));
            return EX_CANTCREAT;
        }
        return EX_OK;
    }

    // The command's status is that of the first file that is not valid.
    void settle(int status)
    {
        // Later statuses are dropped: EX_OK, kExitFailedLimits and EX_NOINPUT in this order leave
        // kExitFailedLimits.
        if (m_status == EX_OK)
            m_status = status;
    }

    const Options &m_options;
    std::ostream &m_out;
    std::ostream &m_err;
    std::ostream &m_summary;
    std::vector<std::optional<std::pair<dev_t, ino_t>>> m_inputs;
    const DrawLogPicture *m_drawPicture = nullptr;
    LogSummaryBuilder m_samples; // of the log being read, with a picture
    bool m_list = false; // the JSON is a list: several files, or an archive
    bool m_listStarted = false; // its first element is written
    std::vector<std::string> m_lines; // one per file, for the summary
    std::size_t m_entries = 0;
    std::size_t m_pictures = 0; // drawn or tried
    std::size_t m_picturesNotDrawn = 0;
    int m_status = EX_OK;
};

} // namespace

int inspectCommand(const Arguments &args, std::ostream &out, std::ostream &err)
{
    std::optional<Options> read;
    try {
        read = readOptions(args);
    } catch (const UsageError &error) {
        return reportUsageError(err, error.what());
    } catch (const LimitsError &error) {
        return reportUsageError(err, error.what());
    }
    if (!read) {
        out << kHelpText;
        return EX_OK;
    }
    Inspection inspection(*read, out, err);
    // A picture must never take the place of a file it shows: refused before anything is read.
    if (read->picture)
        if (const auto problem = inspection.pictureOverwritingInput(*read->picture))
            return reportUsageError(err, escapedText(*problem));
    if (read->picture)
        return drawLogPicturesBeside(
            [&](const DrawLogPicture &drawPicture) { return inspection.run(&drawPicture); });
    return inspection.run();
}
