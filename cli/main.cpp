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
    return listCommand(board, args, out, err);
}

int run(const Arguments &args, std::ostream &out, std::ostream &err)
{
    ZarnixBoard board;
    HostSystemServices system;
    SignalTicker ticker;
    return runCommand(args, {board, system, ticker, out, err, ::isatty(STDERR_FILENO) == 1});
}

constexpr struct {
    std::string_view name;
    CommandFunction function;
} kCommands[] = {
    {"list", list},
    {"run", run},
    {"inspect", inspectCommand},
    {"trend", trendCommand},
};

int dispatch(const Arguments &args, std::ostream &out, std::ostream &err)
{
    if (args.empty())
        return reportUsageError(err, "No command given.");
    const std::string &first = args.front();
    if (first == "-h" || first == "--help") {
        out << kHelpText;
        return kExitCompleted;
    }
    if (first == "--version") {
        out << versionText() << '\n';
        return kExitCompleted;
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
    // A script that reads the output must not be told it worked when the
    // output could not be written (a full disk, a closed pipe).
    if (!std::cout.flush()) {
        std::cerr << kProgramName << ": cannot write to standard output\n";
        return status == kExitCompleted ? kExitOtherFailure : status;
    }
    return status;
}
