#include "RunCommand.h"

#include "Acquisition.h"
#include "BoardChoice.h"
#include "BoardLibrary.h"
#include "CommandOptions.h"
#include "Latin1.h"
#include "PollTicker.h"
#include "RunProgress.h"
#include "TerminalWindow.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace {

// The window's calibration text until the user changes it.
constexpr char kDefaultCalibration[] = ":AUTO:";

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

// The part of the run's data that has arrived and been decoded, 0 to 1.
double deliveredPart(const AcquisitionState &state)
{
    return 1.0 - state.BytesLeft / (2.0 * static_cast<double>(state.SampleBuffer.size()));
}

// Go, then a poll at every tick until the poll timer is off.
int runAcquisition(int32_t index, std::string calibration, const RunContext &context)
{
    RunProgress progress(context.err, context.errIsTerminal);
    TerminalWindow window(context.out, progress, std::move(calibration));
    // Declared after the window, so that it ends first; if the library may
    // still write into the sample buffer, it leaves the buffer to the
    // process's exit. A signal ends the report's write once it waits for its reader.
    Acquisition acquisition(context.board, window, context.platform,
                            {kWriteStallLimit, context.ticker.endRequest()});
    acquisition.state().DeviceIndex = index;
    try {
        acquisition.GoButtonClick();
        context.ticker.start();
        while (window.pollTimerEnabled()) {
            if (const int signal = context.ticker.waitForTick()) {
                progress.clear();
                context.err << kProgramName << ": Ended by SIG" << sigabbrev_np(signal)
                            << " while the data arrived; no report written.\n";
                return kExitSignalBase + signal;
            }
            acquisition.PollTimeTimer();
            if (window.pollTimerEnabled())
                progress.show(window.statusText(), deliveredPart(acquisition.state()));
        }
    } catch (...) {
        progress.clear();
        return reportFailure(context.err);
    }
    if (window.libraryErrorLogged())
        return kExitLibraryError;

    context.out << '\n';
    for (const std::string &caption : window.captions())
        context.out << caption << '\n';
    context.out << std::flush;
    return kExitCompleted;
}

} // namespace

int runCommand(const Arguments &args, const RunContext &context)
{
    try {
        const CommandOptions options(
            {QCommandLineOption(QStringLiteral("device"), {}, QStringLiteral("N")),
             QCommandLineOption(QStringLiteral("calibration"), {}, QStringLiteral("NAME"))},
            args);
        if (options.helpAsked()) {
            context.out << kHelpText;
            return kExitCompleted;
        }
        const std::optional<int> slot = parseSlot(options.value("device"));
        const std::optional<std::string> calibration = options.value("calibration");

        const int32_t index = chooseRunBoard(context.board, slot);
        // As at start-up: a board that takes no calibration offers no choice.
        if (context.board.ADC_QueryCal(index) != 0 && calibration)
            throw UsageError("The board at index " + std::to_string(index) +
                             " takes no calibration; leave out --calibration.");
        return runAcquisition(index, latin1FromUtf8(calibration.value_or(kDefaultCalibration)),
                              context);
    } catch (const UsageError &error) {
        return reportUsageError(context.err, error.what());
    } catch (const NoUsableBoard &error) {
        context.err << kProgramName << ": " << error.what() << '\n';
        return kExitNoUsableBoard;
    }
}
