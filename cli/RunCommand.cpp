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
    std::optional<std::string> resultsFile;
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
                                QCommandLineOption(QStringLiteral("json"))},
                               args);
    if (given.helpAsked())
        return std::nullopt;
    RunOptions options;
    options.slot = parseSlot(given.value("device"));
    options.calibration = given.value("calibration");
    options.serial = given.value("serial");
    options.json = given.isSet("json");
    // A file option given empty would quietly mean the current folder or nothing.
    for (const auto &[name, value] :
         {std::pair{"output", &options.output}, std::pair{"limits", &options.limitsFile},
          std::pair{"results", &options.resultsFile}}) {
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

// Ends the record on an error of the system, whose message has been printed.
void endWithFailure(RunRecord &record, Failure kind, std::string_view message)
{
    const RunOutcome outcome = kind == Failure::FileNotWritten ? RunOutcome::ReportError
                               : kind == Failure::OutOfMemory  ? RunOutcome::OutOfMemory
                                                               : RunOutcome::Other;
    endWith(record, outcome, exitStatusOf(kind), withFullStop(message));
}

// The error being handled, printed as the window's error box shows it.
void endWithCurrentFailure(RunRecord &record, std::ostream &err)
{
    endWithFailure(record, reportFailure(err), currentExceptionMessage());
}

// Go, then a poll at every tick until the run ends; the record says how it ended.
void runAcquisition(const ChosenBoard &board, const RunOptions &options, const ReportPlace &place,
                    const RunContext &context, RunRecord &record)
{
    // With --json standard output holds the document alone.
    std::ostream &log = options.json ? context.err : context.out;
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
                context.err << kProgramName << ": " << message << '\n';
                keepReadouts();
                return endWith(record, RunOutcome::Interrupted, kExitSignalBase + signal, message);
            }
            step = acquisition.poll();
            if (step.secondsLeft)
                statusText = countdownText(*step.secondsLeft);
            if (step.phase == RunStep::Phase::Running && !step.systemFailure)
                progress.show(statusText, acquisition.deliveredShare());
        }
        if (step.systemFailure) {
            progress.clear();
            keepReadouts();
            printFailureMessage(context.err, step.systemFailure->message);
            return endWithFailure(record, step.systemFailure->kind, step.systemFailure->message);
        }
        keepReadouts();
        if (step.phase == RunStep::Phase::Failed) {
            record.library = step.libraryFailure;
            return endWith(record, RunOutcome::LibraryError, kExitLibraryError,
                           libraryErrorLine(*step.libraryFailure));
        }
        record.reportPath = std::filesystem::absolute(place.path).lexically_normal().string();
        record.reportBytes = step.reportBytes;
        if (options.json || options.resultsFile || options.limitsFile)
            record.channels = runStatistics(acquisition.state());
    } catch (...) {
        progress.clear();
        keepReadouts();
        return endWithCurrentFailure(record, context.err);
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
void attempt(const RunOptions &options, const RunContext &context, RunRecord &record)
{
    record.serial = options.serial;
    record.calibration = options.calibration.value_or(kDefaultCalibration);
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
        if (!takesCalibration(context.board, index) && options.calibration)
            throw UsageError("The board at index " + std::to_string(index) +
                             " takes no calibration; leave out --calibration.");

        const ReportPlace place = reportPlaceFor(options.output);
        // The report must not take the place of a file the run reads or records in.
        for (const auto &[option, file] : {std::pair{"--results", options.resultsFile},
                                           std::pair{"--limits", options.limitsFile}})
            if (file && isSameFile(place.path, *file))
                throw UsageError("--output names " + *file + ", the file of " + option +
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
        endWithCurrentFailure(record, context.err);
    }
}

} // namespace

int runCommand(const Arguments &args, const RunContext &context)
{
    std::optional<RunOptions> options;
    try {
        options = readOptions(args);
    } catch (const UsageError &error) {
        return reportUsageError(context.err, error.what());
    }
    if (!options) {
        context.out << kHelpText;
        return kExitCompleted;
    }

    RunRecord record;
    record.start = std::chrono::system_clock::now();
    // A results file that cannot take a line is found before anything else,
    // and then nothing is appended to it.
    const std::optional<std::string> resultsProblem =
        options->resultsFile ? resultsFileProblem(*options->resultsFile) : std::nullopt;
    if (resultsProblem) {
        record.serial = options->serial;
        record.calibration = options->calibration.value_or(kDefaultCalibration);
        const std::string message = "The results cannot be recorded in " + *options->resultsFile +
                                    ": " + *resultsProblem + ".";
        context.err << kProgramName << ": " << message << '\n';
        endWith(record, RunOutcome::ReportError, kExitReportFileError, message);
    } else {
        attempt(*options, context, record);
    }
    record.end = std::chrono::system_clock::now();
    if (options->resultsFile && !resultsProblem) {
        const std::string line =
            QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Compact).toStdString() +
            '\n';
        if (const auto problem = appendLine(*options->resultsFile, line)) {
            const std::string message =
                "The result is not recorded in " + *options->resultsFile + ": " + *problem + ".";
            context.err << kProgramName << ": " << message << '\n';
            // A unit whose result is lost is not taken as passed.
            if (record.exitStatus == kExitCompleted || record.exitStatus == kExitFailedLimits)
                endWith(record, RunOutcome::ReportError, kExitReportFileError, message);
        }
    }
    if (options->json)
        context.out
            << QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Indented).toStdString()
            << std::flush;
    return record.exitStatus;
}
