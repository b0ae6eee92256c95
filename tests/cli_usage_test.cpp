// Every command's command line: an option given twice, two output forms at
// once and a serial that a record cannot hold are usage errors, said as every
// message of the program is said, before anything else is done.
#include "CommandRig.h"
#include "InspectCommand.h"
#include "ListCommand.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

enum class Command { List, Run, Inspect };

struct Ended {
    int status;
    std::string out;
    std::string err;
    bool boardAsked;
};

Ended runCommandLine(Command command, const Arguments &args)
{
    CommandRig rig;
    int status = 0;
    switch (command) {
    case Command::List: status = listCommand(rig.board, args, rig.out, rig.err); break;
    case Command::Run: status = rig.run(args); break;
    case Command::Inspect: status = inspectCommand(args, rig.out, rig.err); break;
    }
    return {status, rig.out.str(), rig.err.str(), !rig.journal.empty()};
}

TEST(CommandLineTest, OptionGivenTwiceOrTwoOutputFormsAreUsageErrors)
{
    const ScratchDirectory scratch;
    const std::string longSerial(1025, 'S');
    // A table, one case a row.
    // clang-format off
    const struct {
        Command command;
        Arguments args;
        std::string message;
    } cases[] = {
        {Command::List, {"--json", "--json"}, "--json is given twice."},
        {Command::List, {"-h", "--help"}, "--help (-h) is given twice."},
        // Today's last value would win: slot 0 would run, b.json would be judged.
        {Command::Run, {"--device", "9", "--device", "0"}, "--device is given twice."},
        {Command::Run, {"--limits", "a.json", "--limits=b.json"}, "--limits is given twice."},
        {Command::Run, {"--calibration", ":AUTO:", "--calibration", ":1TO1:"}, "--calibration is given twice."},
        {Command::Run, {"--output", "a.csv", "--json", "--output", "b.csv"}, "--output is given twice."},
        {Command::Run, {"--serial", "SN1", "--serial", "SN2"}, "--serial is given twice."},
        {Command::Run, {"--json", "--json"}, "--json is given twice."},
        {Command::Run, {"--quiet", "--quiet"}, "--quiet (-q) is given twice."},
        {Command::Run, {"-q", "--quiet"}, "--quiet (-q) is given twice."},
        {Command::Run, {"-qq"}, "--quiet (-q) is given twice."},
        {Command::Run, {"--help", "--help"}, "--help (-h) is given twice."},
        {Command::Inspect, {"a.csv", "--json", "--json"}, "--json is given twice."},
        {Command::Inspect, {"a.csv", "--format=csv", "--format", "csv"}, "--format is given twice."},
        {Command::Inspect, {"a.csv", "--png", "a.png", "--png=b.png"}, "--png is given twice."},
        {Command::Inspect, {"a.csv", "--limits", "a.json", "--limits", "a.json"}, "--limits is given twice."},
        {Command::Inspect, {"a.csv", "--json", "--format", "csv"}, "--json and --format csv ask for two outputs."},
        {Command::Inspect, {"a.csv", "--format", "text", "--json"}, "--json and --format text ask for two outputs."},
        // A record holds the serial; it must stay small and be text.
        {Command::Run, {"--serial", longSerial}, "--serial takes at most 1,024 bytes, not 1,025."},
        {Command::Run, {"--serial", "SN\xff" "1"}, "--serial is not UTF-8 text."},
        {Command::Run, {"--serial", "SN\xc0\x80"}, "--serial is not UTF-8 text."},
        {Command::Run, {"--results", "r.jsonl", "--results="}, "--results needs a file name."},
        // Qt's parser's own message keeps its one full stop.
        {Command::Run, {"--device"}, "Missing value after '--device'."},
        {Command::Inspect, {}, "FILE is missing."},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const Ended ended = runCommandLine(c.command, c.args);
        EXPECT_EQ(ended.status, 64);
        EXPECT_EQ(ended.err, "pellumax-cli: " + c.message + "\nTry 'pellumax-cli --help'.\n");
        EXPECT_EQ(ended.out, "");
        EXPECT_FALSE(ended.boardAsked) << "the board was asked before the command line was read";
        EXPECT_FALSE(std::filesystem::exists("r.jsonl")) << "a usage error recorded the attempt";
    }

    // Neither a repeat nor a usage error: the same form twice, the longest serial.
    EXPECT_EQ(runCommandLine(Command::Inspect, {"--json", "--format=json", "a.csv"}).status, 66);
    CommandRig rig;
    rig.board.polls = {{0, 0}};
    EXPECT_EQ(rig.run({"--serial", std::string(1024, 'S'), "--output", "x.csv"}), 0)
        << rig.err.str();
}

} // namespace
