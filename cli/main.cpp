// pellumax-cli: the board's run from a terminal. Each command is one entry
// of the table below.
#include "HostSystemServices.h"
#include "InspectCommand.h"
#include "ListCommand.h"
#include "PollTicker.h"
#include "RunCommand.h"
#include "StandardDescriptors.h"
#include "TrendCommand.h"
#include "Usage.h"
#include "ZarnixBoard.h"

#include <csignal>
#include <iostream>
#include <string_view>

#include <unistd.h>

namespace {

using CommandFunction = int (*)(const Arguments &args, std::ostream &out, std::ostream &err);

int list(const Arguments &args, std::ostream &out, std::ostream &err)
{
    ZarnixBoard board;
    return settleOutput(out, err, listCommand(board, args, out, err));
}

int inspect(const Arguments &args, std::ostream &out, std::ostream &err)
{
    return settleOutput(out, err, inspectCommand(args, out, err));
}

int trend(const Arguments &args, std::ostream &out, std::ostream &err)
{
    return settleOutput(out, err, trendCommand(args, out, err));
}

// Settles its output itself, before the record of the run is written.
int run(const Arguments &args, std::ostream &out, std::ostream &err)
{
    ZarnixBoard board;
    HostSystemServices system;
    SignalTicker ticker;
    return runCommand(args, {board, system, ticker, out, err, ::isatty(STDERR_FILENO) == 1,
                             STDOUT_FILENO, STDERR_FILENO});
}

constexpr struct {
    std::string_view name;
    CommandFunction function;
} kCommands[] = {
    {"list", list},
    {"run", run},
    {"inspect", inspect},
    {"trend", trend},
};

int dispatch(const Arguments &args, std::ostream &out, std::ostream &err)
{
    if (args.empty())
        return reportUsageError(err, "No command given.");
    const std::string &first = args.front();
    if (first == "-h" || first == "--help") {
        out << kHelpText;
        return settleOutput(out, err, kExitCompleted);
    }
    if (first == "--version") {
        out << versionText() << '\n';
        return settleOutput(out, err, kExitCompleted);
    }
    for (const auto &command : kCommands) {
        if (first == command.name)
            return command.function(Arguments(args.begin() + 1, args.end()), out, err);
    }
    return reportUsageError(err, "Unknown command '" + first + "'.");
}

} // namespace

int main(int argc, char **argv)
{
    if (!openStandardDescriptors())
        return kExitOtherFailure;
    // A reader that goes (`| head -1`) makes the writes to standard output fail
    // instead of ending the program: a run still completes and writes its
    // report, and the exit status tells.
    std::signal(SIGPIPE, SIG_IGN);
    int status;
    try {
        status = dispatch(Arguments(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (...) {
        return exitStatusOf(reportFailure(std::cerr));
    }
    // A run that a signal ended, its record kept, ends by that signal, so that
    // a shell's loop stops as it does for any program that the signal ends.
    if (const int signal = endingSignalOf(status))
        endBySignal(signal);
    return status;
}
