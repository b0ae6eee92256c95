#include "RunCommand.h"

#include "Acquisition.h"
#include "BoardChoice.h"
#include "BoardLibrary.h"
#include "ChannelOutput.h"
#include "CommandOptions.h"
#include "ErrorMessage.h"
#include "FileWriter.h"
#include "Latin1.h"
#include "Limits.h"
#include "LogScan.h"
#include "PollTicker.h"
#include "ReportTarget.h"
#include "ResultsTargets.h"
#include "RunProgress.h"
#include "RunRecord.h"
#include "TerminalWindow.h"

#include <QByteArrayView>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

struct RunOptions {
    std::optional<int> slot;
    std::optional<std::string> calibration;
    std::optional<std::string> output;
    std::optional<std::string> limitsFile;
    std::optional<std::string> serial;
    std::optional<std::string> station;
    std::vector<std::string> results; // files and databases, each gets the record
    bool json = false;
    bool quiet = false; // no seconds left
};

// Accepts a whole decimal number from 0 to below kDeviceSlots. "3" gives 3; "3x" stops before the
// end, "" and "+3" do not parse, and "-3" parses but is negative, so the special index cannot be
// asked for here.
std::optional<int> parseSlot(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    int slot = -1;
    const char *end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, slot);
    if (error != std::errc() || stop != end || slot < 0 || slot >= kDeviceSlots)
        throw UsageError("--device takes a slot from 0 to 7, not '" + *text + "'.");
    return slot;
}

// The options; nothing when help is asked. Throws UsageError.
std::optional<RunOptions> readOptions(const Arguments &args)
{
    const auto valued = [](const char *name, const char *valueName) {
        return QCommandLineOption(QString::fromLatin1(name), {}, QString::fromLatin1(valueName));
    };
    const CommandOptions given(
        {valued("device", "N"), valued("calibration", "NAME"), valued("output", "PATH"),
         valued("limits", "FILE"), valued("serial", "TEXT"), valued("station", "NAME"),
         valued("results", "FILE"),
         QCommandLineOption(QStringLiteral("json")),
         QCommandLineOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")})},
        args, 0, {"results"});
    if (given.helpAsked())
        return std::nullopt;
    RunOptions options;
    options.slot = parseSlot(given.value("device"));
    options.calibration = given.value("calibration");
    options.serial = given.value("serial");
    if (options.serial && options.serial->size() > kLongestSerial)
        throw UsageError("--serial takes at most " + groupedDecimal(kLongestSerial) +
                         " bytes, not " + groupedDecimal(options.serial->size()));
    if (options.serial && !QByteArrayView(*options.serial).isValidUtf8())
        throw UsageError("--serial is not UTF-8 text");
    options.station = given.value("station");
    if (options.station && options.station->empty())
        throw UsageError("--station needs a name.");
    if (options.station && !QByteArrayView(*options.station).isValidUtf8())
        throw UsageError("--station is not UTF-8 text");
    options.json = given.isSet("json");
    options.quiet = given.isSet("quiet");
    // A file option given empty would quietly mean the current folder or nothing.
    for (const auto &[name, value] :
         {std::pair{"output", &options.output}, std::pair{"limits", &options.limitsFile}}) {
        *value = given.value(name);
        if (*value && (*value)->empty())
            throw UsageError(std::string("--") + name + " needs a file name.");
    }
    options.results = given.values("results");
    if (std::ranges::find(options.results, "") != options.results.end())
        throw UsageError("--results needs a file name.");
    return options;
}

// Usage errors of a command line whose report or record would share standard
// output with something else.
void refuseSharedStandardOutput(const RunOptions &options, const RunContext &context)
{
    if (std::ranges::find(options.results, kStandardOutputName) != options.results.end())
        throw UsageError("--results takes a file, not -; --json prints the record on standard "
                         "output.");
    if (options.output != kStandardOutputName)
        return;
    if (options.json)
        throw UsageError("--json and --output - would both write to standard output.");
    if (::isatty(context.outDescriptor) == 1)
        throw UsageError("--output - writes the report to standard output, which is a terminal; "
                         "send it to a file or a pipe.");
}

bool toStandardOutput(const RunOptions &options)
{
    return options.output == kStandardOutputName;
}

// Where the log's lines, the readouts and the judgement go: standard error
// when standard output holds the record or the report.
std::ostream &textOutput(const RunOptions &options, const RunContext &context)
{
    return options.json || toStandardOutput(options) ? context.err : context.out;
}

// Ends the record with an outcome, its exit status and the message printed.
void endWith(RunRecord &record, RunOutcome outcome, int exitStatus, std::string_view message = {})
{
    record.outcome = outcome;
    record.exitStatus = exitStatus;
    record.message = message.empty() ? std::string() : asSentence(message);
}

// Ends the record on an error of the system, whose message has been printed.
void endWithFailure(RunRecord &record, Failure kind, std::string_view message)
{
    const RunOutcome outcome = kind == Failure::FileNotWritten ? RunOutcome::ReportError
                               : kind == Failure::OutOfMemory  ? RunOutcome::OutOfMemory
                                                               : RunOutcome::Other;
    endWith(record, outcome, exitStatusOf(kind), message);
}

// The error being handled, printed and recorded.
void endWithCurrentFailure(RunRecord &record, std::ostream &err)
{
    endWithFailure(record, reportFailure(err), currentExceptionMessage());
}

// Ends the record on the failure that a step of the run came back with, printed
// as the window's error box shows it; a report not written adds why.
void endWithStepFailure(RunRecord &record, std::ostream &err, const SystemFailure &failure,
                        const ReportPlace &place)
{
    printFailureMessage(err, failure.message);
    endWithFailure(record, failure.kind, failure.message);
    if (failure.reason.empty())
        return;
    const std::string why = (place.writing == ReportPlace::Writing::ToDescriptor
                                 ? "The report is not written to standard output: "
                                 : "The report " + place.path + " is not written: ") +
                            withFullStop(failure.reason);
    err << kProgramName << ": " << why << '\n';
    record.message += " " + why;
}

// Go, then a poll at every tick until the run ends; the record says how it ended.
void runAcquisition(const ChosenBoard &board, const RunOptions &options, const ReportPlace &place,
                    const RunContext &context, RunRecord &record)
{
    std::ostream &log = textOutput(options, context);
    RunProgress progress(context.err, context.errIsTerminal);
    TerminalWindow window(log, progress);
    // Declared after the window, so that it ends first; if the library may
    // still write into the sample buffer, it leaves the buffer to the
    // process's exit. A signal ends the report's write once it waits for its reader.
    Acquisition acquisition(context.board, window, context.system,
                            {kWriteStallLimit, context.ticker.endRequest()});
    acquisition.setDeviceIndex(board.index);
    acquisition.setReportPlace(place);
    const auto keepReadouts = [&] {
        if (!window.captions()[0].empty())
            record.readouts = acquisition.state().channelVolts;
    };
    try {
        RunStep step = acquisition.start(latin1FromText(
            QString::fromStdString(options.calibration.value_or(kDefaultCalibration))));
        context.ticker.start();
        // The countdown as the window's status bar shows it.
        std::string statusText;
        while (step.phase == RunStep::Phase::Running && !step.systemFailure) {
            if (const int signal = context.ticker.waitForTick()) {
                progress.clear();
                const std::string message = std::string("Ended by SIG") + sigabbrev_np(signal) +
                                            " while the data arrived; no report written.";
                reportError(context.err, message);
                keepReadouts();
                return endWith(record, RunOutcome::Interrupted, kExitSignalBase + signal, message);
            }
            step = acquisition.poll();
            if (step.secondsLeft)
                statusText = countdownText(*step.secondsLeft);
            if (step.phase == RunStep::Phase::Running && !step.systemFailure && !options.quiet)
                progress.show(statusText, acquisition.deliveredShare());
        }
        if (step.systemFailure) {
            progress.clear();
            keepReadouts();
            return endWithStepFailure(record, context.err, *step.systemFailure, place);
        }
        keepReadouts();
        if (step.phase == RunStep::Phase::Failed) {
            record.library = step.libraryFailure;
            return endWith(record, RunOutcome::LibraryError, kExitLibraryError,
                           libraryErrorLine(*step.libraryFailure));
        }
        record.reportPath = place.writing == ReportPlace::Writing::ToDescriptor
                                ? place.path
                                : std::filesystem::absolute(place.path).lexically_normal().string();
        record.reportBytes = step.reportBytes;
        if (options.json || !options.results.empty() || options.limitsFile)
            record.channels = runStatistics(acquisition.state());
    } catch (...) {
        progress.clear();
        keepReadouts();
        return endWithCurrentFailure(record, context.err);
    }

    if (!options.json) {
        log << '\n';
        for (const std::string &caption : window.captions())
            log << caption << '\n';
        log << std::flush;
    }
    endWith(record, RunOutcome::Completed, kExitCompleted);
}

// One attempt, from the options read to the end of the run or of whatever
// stopped it first, into record. Prints what went wrong to err.
void attempt(const RunOptions &options, const std::vector<std::string> &resultsFiles,
             const RunContext &context, RunRecord &record)
{
    const auto reportFileProblem = [&](const std::string &path, const std::string &cause) {
        const std::string message = "The report cannot be written to " + path + ": " + cause + ".";
        reportError(context.err, message);
        endWith(record, RunOutcome::ReportError, kExitReportFileError, message);
    };
    try {
        Limits limits;
        if (options.limitsFile)
            limits = readLimitsFile(*options.limitsFile);

        record.board = chooseRunBoard(context.board, options.slot);
        const int32_t index = record.board->index;
        // As at start-up: a board that takes no calibration offers no choice.
        if (!takesCalibration(context.board, index) && options.calibration)
            throw UsageError("The board at index " + std::to_string(index) +
                             " takes no calibration; leave out --calibration.");

        const ReportPlace place = reportPlaceFor(options.output, context.outDescriptor);
        const bool toStream = place.writing == ReportPlace::Writing::ToDescriptor;
        // The report must not take the place of a file the run reads or records in.
        std::vector<std::pair<const char *, std::string>> files;
        for (const std::string &file : resultsFiles)
            files.emplace_back("--results", file);
        if (options.limitsFile)
            files.emplace_back("--limits", *options.limitsFile);
        for (const auto &[option, file] : files)
            if (toStream ? isFileOf(place.descriptor, file) : isSameFile(place.path, file))
                throw UsageError("--output " + place.path + " and " + option + " " + file +
                                 " name the same file; the report would take its place.");
        std::optional<std::string> problem;
        if (toStream) {
            problem = reportStreamProblem(place.descriptor);
        } else {
            problem = reportTargetProblem(place.path);
            if (!problem)
                problem =
                    standardStreamProblem(place.path, context.outDescriptor, context.errDescriptor);
        }
        if (problem) {
            reportFileProblem(toStream ? "standard output" : place.path, *problem);
        } else {
            runAcquisition(*record.board, options, place, context, record);
        }
        if (record.channels && options.limitsFile) {
            record.limitsFile = options.limitsFile;
            record.limitFailures = judgeChannels(limits, *record.channels);
            writeJudgement(textOutput(options, context), *options.limitsFile, record.limitFailures);
            if (!record.limitFailures.empty())
                record.exitStatus = kExitFailedLimits;
        }
    } catch (const UsageError &error) {
        reportUsageError(context.err, error.what());
        endWith(record, RunOutcome::Usage, kExitUsage, error.what());
    } catch (const LimitsError &error) {
        reportUsageError(context.err, error.what());
        endWith(record, RunOutcome::Usage, kExitUsage, error.what());
    } catch (const NoUsableBoard &error) {
        reportError(context.err, error.what());
        endWith(record, RunOutcome::NoUsableBoard, kExitNoUsableBoard, error.what());
    } catch (...) {
        endWithCurrentFailure(record, context.err);
    }
}

} // namespace

int runCommand(const Arguments &args, const RunContext &context)
{
    std::optional<RunOptions> options;
    std::optional<ResultsTargets> targets;
    try {
        options = readOptions(args);
        if (options) {
            refuseSharedStandardOutput(*options, context);
            targets.emplace(options->results, context.resultsRetryTime);
        }
    } catch (const UsageError &error) {
        return reportUsageError(context.err, error.what());
    }
    if (!options) {
        context.out << kHelpText;
        return settleOutput(context.out, context.err, kExitCompleted);
    }

    RunRecord record;
    record.attempt = newAttemptId();
    record.station = options->station.value_or(hostName());
    record.serial = options->serial;
    record.calibration = options->calibration.value_or(kDefaultCalibration);
    record.start = std::chrono::system_clock::now();
    // A results target that cannot take the record is found before anything
    // else, and then gets nothing; the others take the record.
    if (const auto refusal = targets->check(record, context.err))
        endWith(record, RunOutcome::ReportError, kExitReportFileError, *refusal);
    else
        attempt(*options, targets->files(), context, record);
    record.end = std::chrono::system_clock::now();

    if (options->json)
        context.out
            << QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Indented).toStdString();
    // The results hold the status that the process ends with, so standard
    // output, which can still fail the run, is settled before them.
    if (const int settled = settleOutput(context.out, context.err, record.exitStatus);
        settled != record.exitStatus)
        endWith(record, RunOutcome::Other, settled, kOutputNotWritten);
    int status = record.exitStatus;
    // A unit whose result is lost is not taken as passed; the record in the
    // other targets cannot say so.
    if (!targets->store(record, context.err) &&
        (status == kExitCompleted || status == kExitFailedLimits))
        status = kExitReportFileError;
    return status;
}
