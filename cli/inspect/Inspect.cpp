/*
 * Checks one log file against the layout of a whole run, prints a verdict with figures for each
 * channel as text or JSON, and draws a picture on request. parseArguments yields either the
 * Options or an exit status that ends the command. The scan of the file then fills one Findings,
 * from which both writers and the picture take their verdict. The summary is written and flushed
 * before the picture is tried, so a failed picture adds a message on err and changes the status,
 * but leaves the summary as it was.
 */
#include "Inspect.h"

#include "ChannelSummary.h"
#include "LogPicture.h"
#include "LogScan.h"
#include "Report.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include <sys/stat.h>
#include <sysexits.h>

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

// Shortest text that reads back as the same double.
std::string shortest(double value)
{
    // to_chars writes no terminating zero; the ptr it returns marks where the text ends.
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// Fixed decimals, and no sign on a value that rounds to zero.
std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // The test is on the rounded text: -0.00001 at four decimals prints as "-0.0000", made up of
    // '-', '0' and '.' alone, and loses its sign, while "-0.0001" keeps it.
    const bool zero = std::strspn(text, "-0.") == std::strlen(text);
    return zero && text[0] == '-' ? text + 1 : text;
}

// The time rows of a run take, in as many decimals as it needs (six at most).
std::string seconds(uint32_t rows)
{
    char text[32];
    const double value = rows / kPacingHz;
    return {text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr};
}

// A rough share as a percentage; a few samples are not shown as none.
std::string percentage(double share, uint32_t samples)
{
    // Below 0.005 % two decimals would round to 0.00: 3 samples of 900,000 are about 0.0003 %,
    // shown as "<0.01 %". Zero samples still give "0.00 %".
    if (samples > 0 && share < 0.00005)
        return "<0.01 %";
    return fixed(share * 100, 2) + " %";
}

// The width counts bytes, so only ASCII text lines up; text that is too wide is returned whole,
// not cut.
std::string padLeft(const std::string &text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string &text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string channelName(int channel) { return "Ch " + std::to_string(channel); }

std::string verdict(const Findings &findings)
{
    return findings.problem ? "invalid: " + findings.problem->message : "valid, a whole run";
}

// The span points into findings, which must outlive it; it is empty when no whole row was read.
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
    // Returning here is what lets the table below dereference channels unchecked.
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

// A JSON string. Bytes that are not UTF-8 (a file name may hold any) become U+FFFD.
std::string jsonString(std::string_view text)
{
    std::string json = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += char(byte);
            ++pos;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
            ++pos;
        } else if (byte < 0x80) {
            json += char(byte);
            ++pos;
        } else {
            // The length a lead byte announces, and whether the sequence is well formed.
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
            // A sequence that runs past the end of the text, or whose later bytes are not of the
            // form 10xxxxxx, counts as invalid; setting valid to 0 also ends the loop. C3 A9
            // passes with length 2, a C3 as the last byte does not.
            std::size_t valid = length > 0 && pos + length <= text.size() ? length : 0;
            for (std::size_t k = 1; k < valid; ++k)
                if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80)
                    valid = 0;
            if (byte > 0xF4)
                valid = 0;
            json += valid ? std::string(text.substr(pos, valid)) : "\uFFFD";
            // After an invalid lead byte only that byte is skipped, so the next is judged by
            // itself: C3 28 becomes U+FFFD and "(".
            pos += valid ? valid : 1;
        }
    }
    return json + '"';
}

void writeJson(const Findings &findings, std::ostream &out)
{
    const LogScan &scan = findings.scan;
    // wholeRun looks at the row count alone, while valid needs that no problem of any kind was
    // found.
    out << "{\n  \"file\": " << jsonString(findings.file) << ",\n  \"bytes\": " << findings.bytes
        << ",\n  \"valid\": " << (findings.problem ? "false" : "true")
        << ",\n  \"wholeRun\": " << (scan.rows == kRowsPerRun ? "true" : "false")
        << ",\n  \"rows\": " << scan.rows << ",\n  \"seconds\": " << seconds(scan.rows)
        << ",\n  \"problem\": ";
    if (const auto &problem = findings.problem) {
        // A 0 stands for no particular row or column and is written as null, as for a file that
        // merely ends too early.
        out << "{\"row\": " << (problem->row ? std::to_string(problem->row) : "null")
            << ", \"column\": " << (problem->column ? std::to_string(problem->column) : "null")
            << ", \"message\": " << jsonString(problem->message) << '}';
    } else {
        out << "null";
    }
    out << ",\n  \"rangeVolts\": [" << shortest(kRangeLowVolts) << ", " << shortest(kRangeHighVolts)
        << "],\n  \"channels\": [";
    if (findings.channels) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const ChannelSummary &c = (*findings.channels)[channel];
            out << (channel ? ",\n" : "\n") << "    {\"channel\": " << channel << ", \"name\": \""
                << channelName(channel) << "\", \"minimum\": " << shortest(c.minimum)
                << ", \"maximum\": " << shortest(c.maximum) << ", \"mean\": " << shortest(c.mean)
                << ", \"rmsDeviation\": " << shortest(c.rmsDeviation)
                << ", \"saturated\": " << shortest(c.saturatedShare)
                << ", \"atLowEnd\": " << c.atLowEnd << ", \"atHighEnd\": " << c.atHighEnd
                << ", \"flat\": " << (c.flat ? "true" : "false") << '}';
        }
        out << "\n  ";
    }
    out << "]\n}\n";
}

int usageError(std::ostream &err, const std::string &problem)
{
    err << kCommand << ": " << problem << '\n' << kInspectUsage;
    return EX_USAGE;
}

// The options, or the exit status when there is nothing more to do.
std::variant<Options, int> parseArguments(std::span<const std::string> args, std::ostream &out,
                                          std::ostream &err)
{
    Options options;
    // A flag of its own lets an empty argument count as FILE, so that a second name after it is
    // still refused.
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string &arg = args[k];
        // Options may stand before or after FILE. A lone "-" is taken for an unknown option; after
        // "--" a name may begin with a dash.
        if (!optionsEnded && arg.starts_with('-')) {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "--help" || arg == "-h") {
                // Help ends the parsing at once: what follows is not checked, but an error in an
                // earlier argument has already won.
                out << kInspectUsage;
                return EX_OK;
            } else if (arg == "--json") {
                options.json = true;
            } else if (arg == "--png" || arg.starts_with("--png=")) {
                if (options.picture)
                    return usageError(err, "--png is given twice");
                if (arg == "--png" && k + 1 == args.size())
                    return usageError(err, "--png needs the picture's file name");
                // The word after --png is taken as it is, even one that looks like an option, and
                // ++k keeps the loop from reading it again. In "--png=a.png" the name starts at
                // index 6.
                options.picture = arg == "--png" ? args[++k] : arg.substr(6);
                if (options.picture->empty())
                    return usageError(err, "--png needs the picture's file name");
            } else {
                return usageError(err, "unknown option " + arg);
            }
            continue;
        }
        if (haveFile)
            return usageError(err, "one FILE only, not also " + arg);
        options.file = arg;
        haveFile = true;
    }
    if (!haveFile)
        return usageError(err, "FILE is missing");
    return options;
}

} // namespace

int inspectCommand(std::span<const std::string> args, std::ostream &out, std::ostream &err)
{
    const std::variant<Options, int> parsed = parseArguments(args, out, err);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const Options &options = std::get<Options>(parsed);

    Findings findings;
    findings.file = options.file;
    try {
        // Only its descriptor is read; "e": closed on exec.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> input(
            std::fopen(options.file.c_str(), "rbe"), std::fclose);
        // errno still holds fopen's reason here; the catch below turns it into words.
        if (!input)
            throw std::system_error(errno, std::generic_category());
        const int fd = ::fileno(input.get());
        findings.scan = scanLog(fd);
        struct stat status;
        // A pipe has no size to ask for, so the bytes read are given instead. For a regular file
        // the size is the whole file's, even if the scan read less.
        const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        findings.bytes = regular ? uint64_t(status.st_size) : findings.scan.bytesRead;
    } catch (const std::system_error &error) {
        err << kCommand << ": cannot read " << options.file << ": "
            << std::strerror(error.code().value()) << '\n';
        return EX_NOINPUT;
    }

    const LogScan &scan = findings.scan;
    // summarizeChannels throws on zero rows; channels then stays unset, which the writers check.
    if (scan.rows > 0)
        findings.channels = summarizeChannels(scan);
    // A violation is reported ahead of a shortage, as it may be what cut the row count. Only a
    // scan without one is judged by its rows, and zero rows then means an empty input.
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
    // The summary is out before the picture is tried, so a failure there cannot hold it back.
    out.flush();

    if (options.picture) {
        try {
            // The picture is tried for an invalid file too, even one without a whole row, whose
            // channels are then an empty span.
            const std::vector<char> png =
                drawLogPicture(scan, channels(findings), findings.file + ": " + verdict(findings));
            writeReportFile(options.picture->c_str(), png);
        } catch (const std::exception &error) {
            err << kCommand << ": the picture is not written: " << error.what() << '\n';
            // This status takes precedence over EX_DATAERR: an invalid file whose picture fails
            // ends with EX_CANTCREAT.
            return EX_CANTCREAT;
        }
    }
    return findings.problem ? EX_DATAERR : EX_OK;
}
