/*
 * Runs the trend command: it reads the options, gathers the runs of every source into one list,
 * reduces that to the units to judge, computes their trends, writes the report and, if asked, a
 * picture. Options are checked before a source is read, and the report is written only once every
 * source has been read. Report and the charts refer to units and trends by reference, pointer and
 * index, so these must stay alive and unchanged until the picture is done. A failed figure
 * outranks a failed picture in the exit status.
 */
#include "TrendCommand.h"

#include "ChannelOutput.h"
#include "CommandOptions.h"
#include "EscapedText.h"
#include "FileWriter.h"
#include "Limits.h"
#include "PrivateModule.h"
#include "ReportTarget.h"
#include "ResultsTargets.h"
#include "Trend.h"
#include "TrendPicture.h"
#include "TrendSources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <limits>
#include <set>

#include <sysexits.h>

using namespace Qt::StringLiterals;

namespace {

enum class Format { Text, Json, Csv };

// limits means something only when limitsFile is set; trendCommand passes null to trends
// otherwise, so that empty limits are not taken for given ones.
struct Options {
    std::vector<std::string> sources;
    std::optional<std::string> limitsFile;
    Limits limits;
    UnitSelection selection;
    Format format = Format::Text;
    std::optional<std::string> picture;
};

// The value of an option (given at most once); nothing when it is not given.
std::optional<std::string> single(const CommandOptions &given, const char *name)
{
    std::optional<std::string> value = given.value(name);
    // An option given with an empty value, such as --png=, is refused here, so callers see either
    // nothing or a non-empty text.
    if (value && value->empty())
        throw UsageError(std::string("--") + name + " needs a value.");
    return value;
}

// The options; nothing when help is asked. Throws UsageError or LimitsError.
std::optional<Options> readOptions(const Arguments &args)
{
    const auto valued = [](const char *name, const char *valueName) {
        return QCommandLineOption(QString::fromLatin1(name), {}, QString::fromLatin1(valueName));
    };
    const CommandOptions given(
        {valued("limits", "FILE"), valued("since", "DATE"), valued("serial", "GLOB"),
         QCommandLineOption(u"all-attempts"_s), QCommandLineOption(u"json"_s),
         valued("format", "FORMAT"), valued("png", "OUT.png")},
        args, std::numeric_limits<std::size_t>::max());
    if (given.helpAsked())
        return std::nullopt;
    Options options;
    options.sources = given.arguments();
    if (options.sources.empty())
        throw UsageError("SOURCE is missing: a results file or a postgresql:// URI.");
    // The parsed parts are dropped here; sourceName parses the URI again when a message needs it.
    for (const std::string &source : options.sources)
        if (isDatabaseUri(source))
            parseDatabaseUri(source);
    if (const auto format = single(given, "format")) {
        if (*format == "json")
            options.format = Format::Json;
        else if (*format == "csv")
            options.format = Format::Csv;
        else if (*format != "text")
            throw UsageError("--format takes text, json or csv, not '" + *format + "'.");
        // Asking for JSON in both ways is accepted; --json with text or csv is not. This has to
        // come before --json sets the format below, or the two would always agree.
        if (given.isSet("json") && options.format != Format::Json)
            throw UsageError("--json and --format " + *format + " ask for two outputs.");
    }
    if (given.isSet("json"))
        options.format = Format::Json;
    if (const auto since = single(given, "since")) {
        // Stored in full length, so 2025-05-01 becomes 2025-05-01T00:00:00.000Z and selects from
        // the start of that day in UTC.
        options.selection.since = sinceText(*since);
        if (!options.selection.since)
            throw UsageError("--since takes a date (2025-05-01) or a UTC date-time "
                             "(2025-05-01T09:30:00Z), not '" +
                             *since + "'.");
    }
    options.selection.serialPattern = single(given, "serial");
    options.selection.allAttempts = given.isSet("all-attempts");
    options.picture = single(given, "png");
    options.limitsFile = single(given, "limits");
    // The picture must never take the place of a file that the trend reads.
    if (options.picture) {
        // A database URI names no file and is skipped; the limits file counts as an input like any
        // source.
        std::vector<std::string> inputs = options.sources;
        if (options.limitsFile)
            inputs.push_back(*options.limitsFile);
        for (const std::string &input : inputs)
            if (!isDatabaseUri(input) && isSameFile(*options.picture, input))
                throw UsageError("--png " + escapedText(*options.picture) + " names " +
                                 escapedText(input) + ", which the trend reads.");
    }
    // Read last, so that a mistake in the other options is reported without reading the limits
    // file. A LimitsError passes through to trendCommand.
    if (options.limitsFile)
        options.limits = readLimitsFile(*options.limitsFile);
    return options;
}

// The cast is unchecked, so the entry must have exactly this type; the module holds itself to that
// with a static_assert. What the loading throws is caught in writePicture.
std::vector<char> drawPicture(const std::vector<TrendChart> &charts)
{
    // Loaded once; a failure is tried again the next time.
    static const auto draw = reinterpret_cast<DrawTrendPictureFunction>(
        privateModuleEntry(kTrendPictureModule, kTrendPictureEntry));
    return draw(charts);
}

// An unset value becomes an empty CSV cell, which keeps the later columns in place.
std::string optionalNumber(const std::optional<double> &value)
{
    return value ? shortestNumber(*value) : std::string();
}

// An unset value becomes a JSON null, so the key is present in every figure.
QJsonValue jsonNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

std::string figureTitle(const FigureTrend &trend)
{
    return channelName(trend.channel) + " " + std::string(trendFigureName(trend.figure));
}

// A source as messages name it: a database without its password; shown safely.
std::string sourceName(const std::string &source)
{
    return escapedText(isDatabaseUri(source) ? parseDatabaseUri(source).shown : source);
}

// A unit as the text names it: its serial and start, as the record gives them, shown safely.
std::string unitName(const UnitRun &unit)
{
    return (unit.serial ? escapedText(*unit.serial) : "(no serial)") + " started " +
           escapedText(unit.started);
}

// Writes one report in the chosen format. It holds references only, so what it is given must
// outlive it, and the trends must come from these same units, because a break finds its unit by
// index.
class Report {
public:
    Report(const Options &options, const UnitRuns &units,
           const std::vector<FigureTrend> &trends, std::ostream &out)
        : m_options(options), m_units(units), m_trends(trends), m_out(out)
    {
    }

    void write()
    {
        switch (m_options.format) {
        case Format::Text: return text();
        case Format::Json: return json();
        case Format::Csv: return csv();
        }
    }

private:
    std::string which() const
    {
        return m_options.selection.allAttempts ? "every attempt of each serial"
                                               : "the last attempt of each serial";
    }

    void text()
    {
        if (m_units.empty()) {
            m_out << "No completed run in the sources; nothing to judge.\n";
            return;
        }
        m_out << m_units.size() << (m_units.size() == 1 ? " unit" : " units")
              << " (completed runs, " << which() << "), started "
              << escapedText(m_units.front().started) << " to "
              << escapedText(m_units.back().started) << "\n";
        for (const FigureTrend &trend : m_trends) {
            m_out << '\n'
                  << figureTitle(trend) << ": mean " << shortestNumber(trend.mean)
                  << ", deviation " << orNone(trend.deviation) << ", lowest "
                  << shortestNumber(trend.lowest) << ", highest " << shortestNumber(trend.highest)
                  << '\n';
            // figureTrend sets the moving range, sigma and both control limits together from two
            // units on, so testing one allows reading all four.
            if (trend.meanMovingRange)
                m_out << "  centre " << shortestNumber(trend.mean) << ", control limits ["
                      << shortestNumber(*trend.lowerControlLimit) << ", "
                      << shortestNumber(*trend.upperControlLimit) << "], mean moving range "
                      << shortestNumber(*trend.meanMovingRange) << ", sigma "
                      << shortestNumber(*trend.sigma) << '\n';
            // A limit can be there without a Cpk, for a single unit or for values that do not
            // vary; it is then shown as none and not marked.
            if (trend.limit)
                m_out << "  limit [" << shortestNumber(trend.limit->low) << ", "
                      << shortestNumber(trend.limit->high) << "]: Cpk " << orNone(trend.cpk)
                      << ", Ppk " << orNone(trend.ppk)
                      << (trend.cpk && *trend.cpk < kLeastCpk ? " (below 1.33)" : "") << '\n';
            for (const RuleBreak &rule : trend.breaks)
                m_out << "  " << unitName(m_units[rule.unit]) << ": " << runRuleText(rule.rule)
                      << '\n';
        }
        // Both count figures, not breaks: a figure with three breaks and a Cpk of 1.1 adds one to
        // each. A figure without a Cpk is not incapable.
        std::size_t broken = 0;
        std::size_t incapable = 0;
        for (const FigureTrend &trend : m_trends) {
            broken += trend.breaks.empty() ? 0 : 1;
            incapable += trend.cpk && *trend.cpk < kLeastCpk ? 1 : 0;
        }
        m_out << '\n';
        // The JSON verdict and the exit status rest on failed() instead, so a change to this test
        // has to be matched there.
        if (broken == 0 && incapable == 0)
            m_out << "Trend: passed, no rule broken and every Cpk at least 1.33\n";
        else
            m_out << "Trend: failed, " << broken << " figures break a rule, " << incapable
                  << " have a Cpk below 1.33\n";
    }

    static std::string orNone(const std::optional<double> &value)
    {
        return value ? shortestNumber(*value) : "none";
    }

    // Without units, figures is an empty array, first and last are null and passed stays true.
    void json()
    {
        QJsonArray figures;
        bool passed = true;
        for (const FigureTrend &trend : m_trends) {
            QJsonArray breaks;
            for (const RuleBreak &rule : trend.breaks) {
                const UnitRun &unit = m_units[rule.unit];
                // The serial and the start go in as they are, since QJsonDocument escapes them.
                // The texts are passed by data() alone, which needs views that end in a null, as
                // those of literals do.
                breaks.append(QJsonObject{
                    {u"rule"_s, int(rule.rule)},
                    {u"text"_s, QString::fromUtf8(runRuleText(rule.rule).data())},
                    {u"serial"_s,
                     unit.serial ? QJsonValue(QString::fromStdString(*unit.serial)) : QJsonValue()},
                    {u"started"_s, QString::fromStdString(unit.started)},
                });
            }
            passed = passed && !trend.failed();
            figures.append(QJsonObject{
                {u"channel"_s, trend.channel},
                {u"name"_s, QString::fromStdString(channelName(trend.channel))},
                {u"figure"_s, QString::fromUtf8(trendFigureName(trend.figure).data())},
                {u"units"_s, qint64(trend.values.size())},
                {u"mean"_s, trend.mean},
                {u"deviation"_s, jsonNumber(trend.deviation)},
                {u"lowest"_s, trend.lowest},
                {u"highest"_s, trend.highest},
                {u"centre"_s, trend.mean},
                {u"lowerControlLimit"_s, jsonNumber(trend.lowerControlLimit)},
                {u"upperControlLimit"_s, jsonNumber(trend.upperControlLimit)},
                {u"meanMovingRange"_s, jsonNumber(trend.meanMovingRange)},
                {u"sigma"_s, jsonNumber(trend.sigma)},
                {u"limit"_s, trend.limit ? QJsonValue(QJsonArray{trend.limit->low,
                                                                  trend.limit->high})
                                         : QJsonValue()},
                {u"cpk"_s, jsonNumber(trend.cpk)},
                {u"ppk"_s, jsonNumber(trend.ppk)},
                {u"breaks"_s, breaks},
            });
        }
        m_out << QJsonDocument(QJsonObject{
                                   {u"units"_s, qint64(m_units.size())},
                                   {u"allAttempts"_s, m_options.selection.allAttempts},
                                   {u"first"_s, m_units.empty() ? QJsonValue()
                                                                : QJsonValue(QString::fromStdString(
                                                                      m_units.front().started))},
                                   {u"last"_s, m_units.empty() ? QJsonValue()
                                                               : QJsonValue(QString::fromStdString(
                                                                     m_units.back().started))},
                                   {u"figures"_s, figures},
                                   {u"passed"_s, passed},
                               })
                      .toJson(QJsonDocument::Indented)
                      .toStdString();
    }

    void csv()
    {
        // The order has to match the values written below. Without units this header is the whole
        // output.
        m_out << "channel,figure,units,mean,deviation,lowest,highest,centre,lowerControlLimit,"
                 "upperControlLimit,meanMovingRange,sigma,limitLow,limitHigh,cpk,ppk,rulesBroken\n";
        // The last column counts breaks, so a unit that breaks two rules counts twice, unlike in
        // the picture's title.
        for (const FigureTrend &trend : m_trends)
            m_out << trend.channel << ',' << trendFigureName(trend.figure) << ','
                  << trend.values.size() << ',' << shortestNumber(trend.mean) << ','
                  << optionalNumber(trend.deviation) << ',' << shortestNumber(trend.lowest) << ','
                  << shortestNumber(trend.highest) << ',' << shortestNumber(trend.mean) << ','
                  << optionalNumber(trend.lowerControlLimit) << ','
                  << optionalNumber(trend.upperControlLimit) << ','
                  << optionalNumber(trend.meanMovingRange) << ',' << optionalNumber(trend.sigma)
                  << ','
                  << optionalNumber(trend.limit ? std::optional(trend.limit->low) : std::nullopt)
                  << ','
                  << optionalNumber(trend.limit ? std::optional(trend.limit->high) : std::nullopt)
                  << ',' << optionalNumber(trend.cpk) << ',' << optionalNumber(trend.ppk) << ','
                  << trend.breaks.size() << '\n';
    }

    const Options &m_options;
    const UnitRuns &m_units;
    const std::vector<FigureTrend> &m_trends;
    std::ostream &m_out;
};

// The charts of the figures that have limits or break a rule, into the file
// the options name. Returns the exit status of the picture.
int writePicture(const std::string &name, const UnitRuns &units,
                 const std::vector<FigureTrend> &trends, std::ostream &err)
{
    // units must not be empty, as each chart takes the first and last start; trendCommand checks
    // that. A chart points to its trend, so trends must outlive the drawing.
    std::vector<TrendChart> charts;
    for (const FigureTrend &trend : trends) {
        if (!trend.limit && trend.breaks.empty())
            continue;
        // A title to read at a glance; the figures' every digit is in the text.
        std::string title = figureTitle(trend);
        if (trend.limit) {
            // Three significant digits, so 1.6667 reads 1.67; the initial text stays when there is
            // no Cpk.
            char cpk[32] = "none";
            if (trend.cpk)
                std::snprintf(cpk, sizeof cpk, "%.3g", *trend.cpk);
            title += std::string(", Cpk ") + cpk;
        }
        // A set, so a unit that breaks several rules is counted once.
        std::set<std::size_t> breaking;
        for (const RuleBreak &rule : trend.breaks)
            breaking.insert(rule.unit);
        if (!breaking.empty())
            title += ", " + std::to_string(breaking.size()) +
                     (breaking.size() == 1 ? " unit breaks a rule" : " units break a rule");
        charts.push_back({title, &trend, units.front().started, units.back().started});
    }
    // Having nothing to draw is no failure: it is told on err and leaves the status at EX_OK. A
    // file of that name is not touched.
    if (charts.empty()) {
        reportError(err,
                    "No figure has limits or breaks a rule; " + escapedText(name) + " is not written");
        return EX_OK;
    }
    try {
        // The picture is complete before saveFile is called, so a module that cannot be loaded or
        // an image that cannot be encoded leaves the named file as it was. Either ends as
        // EX_CANTCREAT, like a failed write.
        saveFile(name.c_str(), drawPicture(charts));
    } catch (const std::exception &error) {
        reportError(err, std::string("The picture is not written: ") + error.what());
        return EX_CANTCREAT;
    }
    return EX_OK;
}

} // namespace

int trendCommand(const Arguments &args, std::ostream &out, std::ostream &err)
{
    // Outside the try, because the options are used to the end; empty means that help was asked.
    std::optional<Options> options;
    try {
        options = readOptions(args);
    } catch (const UsageError &error) {
        return reportUsageError(err, error.what());
    } catch (const LimitsError &error) {
        return reportUsageError(err, error.what());
    }
    if (!options) {
        out << kHelpText;
        return EX_OK;
    }
    UnitRuns runs;
    for (const std::string &source : options->sources) {
        try {
            // A source without a run gets a message and the others still count; one that cannot be
            // read ends the command before any report, so a trend never rests on part of the
            // sources.
            if (readRuns(source, options->selection.since, runs, err) == 0)
                reportError(err, sourceName(source) + " holds no completed run");
        } catch (const SourceError &error) {
            reportError(err, sourceName(source) + " cannot be read: " + error.what());
            return EX_NOINPUT;
        }
    }
    // Selects over all the sources together, so that a repeated attempt or a later attempt in
    // another source is found.
    const UnitRuns units = selectUnits(std::move(runs), options->selection);
    const std::vector<FigureTrend> figures =
        trends(units, options->limitsFile ? &options->limits : nullptr);
    Report(*options, units, figures, out).write();
    // The report is out before the picture is tried and its messages go to err.
    out << std::flush;
    int status = std::any_of(figures.begin(), figures.end(),
                             [](const FigureTrend &trend) { return trend.failed(); })
                     ? kExitFailedLimits
                     : EX_OK;
    if (options->picture && !units.empty()) {
        // A drifting figure is not hidden behind a picture that failed.
        const int picture = writePicture(*options->picture, units, figures, err);
        if (status == EX_OK)
            status = picture;
    }
    return status;
}
