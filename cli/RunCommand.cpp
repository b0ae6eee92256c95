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
#include "PollTicker.h"
#include "ReportTarget.h"
#include "ResultsTargets.h"
#include "RunProgress.h"
#include "RunRecord.h"
#include "TerminalWindow.h"

#include <QJsonDocument>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

struct RunOptions {
    std::optional<int> slot;
    std::optional<std::string> calibration;
    std::optional<std::string> output;
    std::optional<std::string> limitsFile;
    std::optional<std::string> serial;
    std::optional<std::string> station;
    std::vector<std::string> results; // files and databases
    bool json = false;
};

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
    const CommandOptions given({valued("device", "N"), valued("calibration", "NAME"),
                                valued("output", "PATH"), valued("limits", "FILE"),
                                valued("serial", "TEXT"), valued("results", "FILE"),
                                valued("station", "NAME"),
                                QCommandLineOption(QStringLiteral("json"))},
                               args);
    if (given.helpAsked())
        return std::nullopt;
    RunOptions options;
    options.slot = parseSlot(given.value("device"));
    options.calibration = given.value("calibration");
    options.serial = given.value("serial");
    options.station = given.value("station");
    if (options.station && options.station->empty())
        throw UsageError("--station needs a name.");
    options.results = given.values("results");
    options.json = given.isSet("json");
    // A file option given empty would quietly mean the current folder or nothing.
    for (const auto &[name, value] :
         {std::pair{"output", &options.output}, std::pair{"limits", &options.limitsFile}}) {
        *value = given.value(name);
        if (*value && (*value)->empty())
            throw UsageError(std::string("--") + name + " needs a file name.");
    }
    return options;
}

// Ends the record with an outcome, its exit status and the message printed.
void endWith(RunRecord &record, RunOutcome outcome, int exitStatus, std::string message = {})
{
    record.outcome = outcome;
    record.exitStatus = exitStatus;
    record.message = std::move(message);
}

// The error being handled, printed as the window's error box shows it.
void endWithFailure(RunRecord &record, std::ostream &err)
{
    const Failure failure = reportFailure(err);
    const RunOutcome outcome = failure == Failure::FileNotWritten ? RunOutcome::ReportError
                               : failure == Failure::OutOfMemory  ? RunOutcome::OutOfMemory
                                                                  : RunOutcome::Other;
    endWith(record, outcome, exitStatusOf(failure), withFullStop(currentExceptionMessage()));
}

// Go, then a poll at every tick until the run ends; the record says how it ended.
void runAcquisition(const ChosenBoard &board, const RunOptions &options, const ReportPlace &place,
                    const RunContext &context, RunRecord &record)
{
    // With --json standard output holds the document alone.
    std::ostream &log = options.json ? context.err : context.out;
    RunProgress progress(context.err, context.errIsTerminal);
    TerminalWindow window(
        log, progress,
        latin1FromText(QString::fromStdString(options.calibration.value_or(kDefaultCalibration))));
    // Declared after the window, so that it ends first; if the library may
    // still write into the sample buffer, it leaves the buffer to the
    // process's exit. A signal ends the report's write once it waits for its reader.
    Acquisition acquisition(context.board, window, context.system,
                            {kWriteStallLimit, context.ticker.endRequest()});
    acquisition.setDeviceIndex(board.index);
    acquisition.setReportPlace(place);
    const auto keepReadouts = [&] {
        if (!window.captions()[0].empty())
            record.readouts = acquisition.state().ChannelVolts;
    };
    try {
        RunStep step = acquisition.GoButtonClick();
        context.ticker.start();
        while (step.phase == RunStep::Phase::Running) {
            if (const int signal = context.ticker.waitForTick()) {
                progress.clear();
                const std::string message = std::string("Ended by SIG") + sigabbrev_np(signal) +
                                            " while the data arrived; no report written.";
                context.err << kProgramName << ": " << message << '\n';
                keepReadouts();
                return endWith(record, RunOutcome::Interrupted, kExitSignalBase + signal, message);
            }
            step = acquisition.PollTimeTimer();
            if (step.phase == RunStep::Phase::Running)
                progress.show(window.statusText(), acquisition.deliveredShare());
        }
        keepReadouts();
        if (step.phase == RunStep::Phase::LibraryError) {
            record.library = step.failure;
            return endWith(record, RunOutcome::LibraryError, kExitLibraryError,
                           libraryErrorLine(step.failure));
        }
        record.reportPath = std::filesystem::absolute(place.path).lexically_normal().string();
        record.reportBytes = step.reportBytes;
        if (options.json || !options.results.empty() || options.limitsFile)
            record.channels = runStatistics(acquisition.state());
    } catch (...) {
        progress.clear();
        keepReadouts();
        return endWithFailure(record, context.err);
    }

    if (!options.json) {
        context.out << '\n';
        for (const std::string &caption : window.captions())
            context.out << caption << '\n';
        context.out << std::flush;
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
        context.err << kProgramName << ": " << message << '\n';
        endWith(record, RunOutcome::ReportError, kExitReportFileError, message);
    };
    try {
        Limits limits;
        if (options.limitsFile)
            limits = readLimitsFile(*options.limitsFile);

        record.board = chooseRunBoard(context.board, options.slot);
        const int32_t index = record.board->index;
        // As at start-up: a board that takes no calibration offers no choice.
        if (context.board.ADC_QueryCal(index) != 0 && options.calibration)
            throw UsageError("The board at index " + std::to_string(index) +
                             " takes no calibration; leave out --calibration.");

        const ReportPlace place = reportPlaceFor(options.output);
        // The report must not take the place of a file the run reads or records in.
        std::vector<std::pair<const char *, std::string>> ownFiles;
        for (const std::string &file : resultsFiles)
            ownFiles.emplace_back("--results", file);
        if (options.limitsFile)
            ownFiles.emplace_back("--limits", *options.limitsFile);
        for (const auto &[option, file] : ownFiles)
            if (isSameFile(place.path, file))
                throw UsageError("--output names " + file + ", the file of " + option +
                                 "; the report would take its place.");
        if (const auto problem = reportTargetProblem(place.path)) {
            reportFileProblem(place.path, *problem);
        } else {
            runAcquisition(*record.board, options, place, context, record);
        }
        if (record.channels && options.limitsFile) {
            record.limitsFile = options.limitsFile;
            record.limitFailures = judgeChannels(limits, *record.channels);
            writeJudgement(options.json ? context.err : context.out, *options.limitsFile,
                           record.limitFailures);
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
        context.err << kProgramName << ": " << error.what() << '\n';
        endWith(record, RunOutcome::NoUsableBoard, kExitNoUsableBoard, error.what());
    } catch (...) {
        endWithFailure(record, context.err);
    }
}

} // namespace

int runCommand(const Arguments &args, const RunContext &context)
{
    std::optional<RunOptions> options;
    std::optional<ResultsTargets> targets;
    try {
        options = readOptions(args);
        if (options)
            targets.emplace(options->results, context.resultsRetryTime);
    } catch (const UsageError &error) {
        return reportUsageError(context.err, error.what());
    }
    if (!options) {
        context.out << kHelpText;
        return kExitCompleted;
    }

    RunRecord record;
    record.attempt = newAttemptId();
    record.station = options->station.value_or(hostName());
    record.serial = options->serial;
    record.calibration = options->calibration.value_or(kDefaultCalibration);
    record.start = std::chrono::system_clock::now();
    // A results target that cannot take the record is found before anything
    // else, and then gets nothing.
    if (const auto problem = targets->check(record, context.err))
        endWith(record, RunOutcome::ReportError, kExitReportFileError, *problem);
    else
        attempt(*options, targets->files(), context, record);
    record.end = std::chrono::system_clock::now();
    int status = record.exitStatus;
    // A unit whose result is lost is not taken as passed; the record keeps
    // how the attempt itself ended.
    if (!targets->store(record, context.err) &&
        (status == kExitCompleted || status == kExitFailedLimits))
        status = kExitReportFileError;
    if (options->json)
        context.out
            << QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Indented).toStdString()
            << std::flush;
    return status;
}
