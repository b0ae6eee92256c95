#include "InspectCommand.h"

#include "ChannelStatistics.h"
#include "CommandOptions.h"
#include "FileWriter.h"
#include "LogPicture.h"
#include "LogScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A wrong command line is reported as every command reports it.
static_assert(kExitUsage == EX_USAGE);

namespace {

constexpr char kCommand[] = "pellumax-cli inspect";

struct Options {
    std::string file;
    std::optional<std::string> picture;
    bool json = false;
};

// What the command found, ready to be written out.
struct Findings {
    std::string file;
    uint64_t bytes = 0;
    LogScan scan;
    std::optional<std::array<ChannelSummary, kChannels>> channels; // none without a row
    // Why the file is not a valid whole run, if it is not.
    std::optional<LayoutViolation> problem;
};

// Fixed decimals, and no sign on a value that rounds to zero.
std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    const bool zero = std::strspn(text, "-0.") == std::strlen(text);
    return zero && text[0] == '-' ? text + 1 : text;
}

double durationSeconds(uint32_t rows)
{
    return rows / kPacingHz;
}

// The time rows of a run take, in as many decimals as it needs (six at most).
std::string seconds(uint32_t rows)
{
    char text[32];
    return {text,
            std::to_chars(text, text + sizeof text, durationSeconds(rows), std::chars_format::fixed)
                .ptr};
}

// A rough share as a percentage; a few samples are not shown as none.
std::string percentage(double share, uint32_t samples)
{
    if (samples > 0 && share < 0.00005)
        return "<0.01 %";
    return fixed(share * 100, 2) + " %";
}

std::string padLeft(const std::string &text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string &text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string channelName(int channel)
{
    return "Ch " + std::to_string(channel);
}

std::string verdict(const Findings &findings)
{
    return findings.problem ? "invalid: " + findings.problem->message : "valid, a whole run";
}

std::span<const ChannelSummary> channels(const Findings &findings)
{
    if (!findings.channels)
        return {};
    return *findings.channels;
}

void writeText(const Findings &findings, std::ostream &out)
{
    const LogScan &scan = findings.scan;
    out << "File:    " << findings.file << ", " << groupedDecimal(findings.bytes) << " bytes\n";
    out << "Layout:  " << verdict(findings) << '\n';
    out << "Rows:    " << groupedDecimal(scan.rows)
        << (scan.violation ? " whole rows before the fault" : "");
    if (scan.rows < kRowsPerRun)
        out << ", fewer than the " << groupedDecimal(kRowsPerRun) << " of a whole run ("
            << seconds(scan.rows) << " s of " << seconds(kRowsPerRun) << " s)\n";
    else
        out << " (" << seconds(scan.rows) << " s)\n";
    if (!findings.channels) {
        out << "No whole row: nothing to summarise.\n";
        return;
    }

    out << "\nVolts in the ±5 V range; RMS of the deviation from the mean; saturated: at raw 0 "
           "or 65535\n";
    constexpr std::size_t kName = 7;
    constexpr std::size_t kNumber = 10;
    constexpr std::size_t kShare = 11;
    out << padRight("Channel", kName) << padLeft("Minimum", kNumber) << padLeft("Maximum", kNumber)
        << padLeft("Mean", kNumber) << padLeft("RMS", kNumber) << padLeft("Saturated", kShare)
        << "  Flat\n";
    for (int channel = 0; channel < kChannels; ++channel) {
        const ChannelSummary &c = (*findings.channels)[channel];
        const std::string line =
            padRight(channelName(channel), kName) + padLeft(fixed(c.minimum, 4), kNumber) +
            padLeft(fixed(c.maximum, 4), kNumber) + padLeft(fixed(c.mean, 4), kNumber) +
            padLeft(fixed(c.rmsDeviation, 4), kNumber) +
            padLeft(percentage(c.saturatedShare, c.atLowEnd + c.atHighEnd), kShare) +
            (c.flat ? "  flat" : "");
        out << line << '\n';
    }
}

QJsonValue numberOrNull(uint32_t number)
{
    return number ? QJsonValue(qint64(number)) : QJsonValue();
}

void writeJson(const Findings &findings, std::ostream &out)
{
    const LogScan &scan = findings.scan;
    QJsonValue problem;
    if (const auto &violation = findings.problem)
        problem = QJsonObject{
            {u"row"_s, numberOrNull(violation->row)},
            {u"column"_s, numberOrNull(uint32_t(violation->column))},
            {u"message"_s, QString::fromStdString(violation->message)},
        };
    QJsonArray channelList;
    for (int channel = 0; channel < kChannels && findings.channels; ++channel) {
        const ChannelSummary &c = (*findings.channels)[channel];
        channelList.append(QJsonObject{
            {u"channel"_s, channel},
            {u"name"_s, QString::fromStdString(channelName(channel))},
            {u"minimum"_s, c.minimum},
            {u"maximum"_s, c.maximum},
            {u"mean"_s, c.mean},
            {u"rmsDeviation"_s, c.rmsDeviation},
            {u"saturated"_s, c.saturatedShare},
            {u"atLowEnd"_s, qint64(c.atLowEnd)},
            {u"atHighEnd"_s, qint64(c.atHighEnd)},
            {u"flat"_s, c.flat},
        });
    }
    // A file name may hold any bytes: those that are not UTF-8 become U+FFFD.
    const QJsonObject document{
        {u"file"_s, QString::fromStdString(findings.file)},
        {u"bytes"_s, qint64(findings.bytes)},
        {u"valid"_s, !findings.problem},
        {u"wholeRun"_s, scan.rows == kRowsPerRun},
        {u"rows"_s, qint64(scan.rows)},
        {u"seconds"_s, durationSeconds(scan.rows)},
        {u"problem"_s, problem},
        {u"rangeVolts"_s, QJsonArray{kRangeLowVolts, kRangeHighVolts}},
        {u"channels"_s, channelList},
    };
    out << QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

// The options; nothing when help is asked. Throws UsageError.
std::optional<Options> readOptions(const Arguments &args)
{
    const CommandOptions given(
        {QCommandLineOption(u"json"_s), QCommandLineOption(u"png"_s, {}, u"OUT.png"_s)}, args, 1);
    if (given.helpAsked())
        return std::nullopt;
    Options options;
    options.json = given.isSet("json");
    const std::vector<std::string> pictures = given.values("png");
    if (!pictures.empty() && pictures.front().empty())
        throw UsageError("--png needs the picture's file name");
    if (pictures.size() > 1)
        throw UsageError("--png is given twice");
    if (!pictures.empty())
        options.picture = pictures.front();
    const std::vector<std::string> &files = given.arguments();
    if (files.empty())
        throw UsageError("FILE is missing");
    // Qt's parser reads a lone "-" as an argument (standard input); only after
    // "--" is it a file's name.
    if (files.front() == "-" && std::ranges::find(args, "--") == args.end())
        throw UsageError("unknown option -");
    options.file = files.front();
    return options;
}

} // namespace

int inspectCommand(const Arguments &args, std::ostream &out, std::ostream &err)
{
    std::optional<Options> read;
    try {
        read = readOptions(args);
    } catch (const UsageError &error) {
        return reportUsageError(err, error.what());
    }
    if (!read) {
        out << kHelpText;
        return EX_OK;
    }
    const Options &options = *read;

    Findings findings;
    findings.file = options.file;
    try {
        // Only its descriptor is read; "e": closed on exec.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> input(
            std::fopen(options.file.c_str(), "rbe"), std::fclose);
        if (!input)
            throw std::system_error(errno, std::generic_category());
        const int fd = ::fileno(input.get());
        findings.scan = scanLog(fd);
        struct stat status;
        const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        findings.bytes = regular ? uint64_t(status.st_size) : findings.scan.bytesRead;
        // A pipe's size is all that comes through it, also past a fault.
        char rest[1 << 16];
        for (ssize_t got; !regular && (got = ::read(fd, rest, sizeof rest)) > 0;)
            findings.bytes += uint64_t(got);
    } catch (const std::system_error &error) {
        err << kCommand << ": cannot read " << options.file << ": "
            << std::strerror(error.code().value()) << '\n';
        return EX_NOINPUT;
    }

    const LogScan &scan = findings.scan;
    if (scan.rows > 0)
        findings.channels = summarizeChannels(scan.totals, scan.rows);
    if (scan.violation)
        findings.problem = scan.violation;
    else if (scan.rows < kRowsPerRun)
        findings.problem = LayoutViolation{
            scan.rows == 0
                ? "the file is empty: a whole run has " + groupedDecimal(kRowsPerRun) + " rows"
                : "the file ends after row " + std::to_string(scan.rows) +
                      ", short of a whole run of " + groupedDecimal(kRowsPerRun) + " rows",
            0, 0};

    if (options.json)
        writeJson(findings, out);
    else
        writeText(findings, out);
    out.flush();

    if (options.picture) {
        try {
            const std::vector<char> png =
                drawLogPicture(scan, channels(findings), findings.file + ": " + verdict(findings));
            saveFile(options.picture->c_str(), png);
        } catch (const std::exception &error) {
            err << kCommand << ": the picture is not written: " << error.what() << '\n';
            return EX_CANTCREAT;
        }
    }
    return findings.problem ? EX_DATAERR : EX_OK;
}
