// pellumax-cli's run against a scripted board: the board it chooses, the calls
// it makes next to those of the window's Go, the progress it shows, the
// readouts, and its ends by signal.
#include "Acquisition.h"
#include "BoardChoice.h"
#include "CommandRig.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "FakeTicker.h"
#include "FileText.h"
#include "PollTicker.h"
#include "RecordingWindow.h"
#include "RunCommand.h"
#include "RunProgress.h"
#include "ScratchDirectory.h"
#include "TerminalWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace {

// The board calls alone, without what the recording window journals.
Journal boardCalls(const Journal &journal)
{
    Journal calls;
    for (const std::string &entry : journal) {
        // Journal entries are plain strings, so a board call is told by its parenthesis. Log lines
        // are ruled out by their prefix, since a logged text may hold a parenthesis too. The order
        // of the calls is kept, which the comparisons below rely on.
        if (entry.find('(') != std::string::npos && !entry.starts_with("log: "))
            calls.push_back(entry);
    }
    return calls;
}

// The rig is a base class, so tests use its board, platform, ticker, journal and streams by bare
// name. gtest builds a new fixture for each test, but cases looped over inside one test share it
// and must reset what they compare.
class CliRunTest : public ::testing::Test, protected CommandRig {
protected:
    ScratchDirectory scratch;
};

// ---- The run and the window's Go ----

TEST_F(CliRunTest, RunIsTheWindowsGoPolledToItsEnd)
{
    // Nothing at first, then three ticks of data, then the end; a second goes by every ten ticks.
    const std::deque<FakeBoard::Poll> polls = {
        {0, kRunBytes}, {0, 20'000'000}, {0, 9'000'000}, {0, 1'000}, {0, 0}};
    // Each poll is a library status and the bytes still to come. The script is kept in a constant
    // because the same one drives the window's run further down.
    board.polls = polls;
    // The window's run starts from the same clock value, so nothing taken from the time can make
    // the two reports differ.
    platform.now = 5'000;
    ASSERT_EQ(run(), 0) << err.str();
    // The second run writes Log.csv again, so the command's report is moved aside first; otherwise
    // the file would be compared with itself.
    std::filesystem::rename("Log.csv", "cli.csv");
    const Journal cliCalls = boardCalls(journal);

    // The window's run on the same script: Go, then a poll a tick while the run goes on.
    Journal windowJournal;
    // A journal of its own keeps the second run's calls apart from the command's. The board and
    // the window both write to it, which is why boardCalls filters it later.
    FakeBoard windowBoard(windowJournal);
    windowBoard.polls = polls;
    RecordingWindow window(windowJournal);
    FakeSystemServices windowPlatform;
    windowPlatform.now = 5'000;
    Acquisition acquisition(windowBoard, window, windowPlatform);
    acquisition.setDeviceIndex(kSpecialBoardIndex);
    // ":AUTO:" is what the command sends when no --calibration is given, so both runs begin with
    // the same call.
    RunStep step = acquisition.start(":AUTO:");
    while (step.phase == RunStep::Phase::Running) {
        // The clock moves before the poll, 100 ms a tick, so the fifth poll, which ends the run,
        // sees 5,500.
        windowPlatform.now += 100;
        step = acquisition.poll();
    }

    // Start-up's probe and calibration query, then Go's calls and a poll a tick.
    Journal expected = {
        "QueryDeviceInfo(-3, ptr, null, null, null, null)",
        "ADC_QueryCal(-3)",
    };
    // Acquisition is driven directly here, without choosing a board, so the two start-up calls are
    // put in front by hand before the lists are compared.
    const Journal goCalls = boardCalls(windowJournal);
    expected.insert(expected.end(), goCalls.begin(), goCalls.end());
    EXPECT_EQ(cliCalls, expected);
    // The comparison above would also hold if both runs went wrong alike, so the first call and
    // the number of polls are pinned on their own: five script entries, five polls, five ticks.
    EXPECT_EQ(goCalls.front(), "ADC_SetCal(-3, \":AUTO:\")");
    EXPECT_EQ(std::count(cliCalls.begin(), cliCalls.end(), "ADC_BulkPoll(-3)"), 5);
    EXPECT_EQ(ticker.ticks, 5);

    EXPECT_EQ(fileText("cli.csv"), fileText("Log.csv")) << "the report differs from the window's";

    // The log's lines, an empty line, and the rows' captions.
    std::vector<std::string> shown = window.log;
    shown.emplace_back();
    shown.insert(shown.end(), window.captions.begin(), window.captions.end());
    EXPECT_EQ(lines(out.str()), shown);
    // Nine log lines, the empty line and sixteen captions make 26. The fixed count keeps the
    // comparison from passing on a window that recorded too little.
    EXPECT_EQ(shown.size(), 9u + 1 + 16);
}

TEST_F(CliRunTest, CalibrationReachesTheLibraryAsTheWindowSendsIt)
{
    // The last column is the exact bytes expected at the library. The two UTF-8 bytes C2 B5 are
    // U+00B5 and become the single byte B5; E2 82 AC is U+20AC, above FF, so its three bytes
    // become one question mark. An empty name is sent as it is and does not fall back to ":AUTO:".
    const struct {
        const char *name;
        Arguments args;
        const char *sent;
    } cases[] = {
        {"the window's default", {}, ":AUTO:"},
        {"a name of the user's", {"--calibration", ":1TO1:"}, ":1TO1:"},
        {"an empty name", {"--calibration="}, ""},
        {"UTF-8 turned into Latin-1", {"--calibration", "\xC2\xB5V cal"}, "\xB5V cal"},
        {"beyond Latin-1 a question mark", {"--calibration", "\xE2\x82\xAC"}, "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        board.statuses["ADC_SetCal"] = {2}; // the run ends there
        EXPECT_EQ(run(c.args), 1);
        // The failing status stops the run at this call, so it is the last one in the journal.
        EXPECT_EQ(boardCalls(journal).back(), std::string("ADC_SetCal(-3, \"") + c.sent + "\")");
    }
    EXPECT_EQ(lines(out.str()).front(), "Error 2 setting calibration.");
}

TEST_F(CliRunTest, BoardWithoutCalibrationRefusesACalibrationButRunsWithAuto)
{
    // A status other than 0 from the query marks the board as taking no calibration. That is a
    // usage error only when the user named one; the default is still sent, as the second half
    // shows.
    board.statuses["ADC_QueryCal"] = {5};
    EXPECT_EQ(run({"--calibration", ":1TO1:"}), 64);
    EXPECT_EQ(err.str(), "pellumax-cli: The board at index -3 takes no calibration; leave out "
                         "--calibration.\nTry 'pellumax-cli --help'.\n");
    EXPECT_EQ(boardCalls(journal).back(), "ADC_QueryCal(-3)") << "no run after a usage error";

    journal.clear();
    board.statuses["ADC_QueryCal"] = {5};
    // This failure ends the second run at ADC_SetCal, so the last call shows what was sent. The
    // run's exit status is of no interest here.
    board.statuses["ADC_SetCal"] = {2};
    run();
    EXPECT_EQ(boardCalls(journal).back(), "ADC_SetCal(-3, \":AUTO:\")");
}

// ---- The board ----

TEST(BoardChoiceTest, ChoosesAsStartUpDoesOrTheSlotAskedFor)
{
    // The first field is the status the probe returns, and the second decides whether the board is
    // compatible: 0x8142 passes and 0x8045 does not.
    const FakeBoard::Device compatible{0, 0x8142, "Bench board", std::nullopt};
    const FakeBoard::Device incompatible{0, 0x8045, "Old board", std::nullopt};
    const std::string probe = "QueryDeviceInfo(-3, ptr, null, null, null, null)";
    const std::string scan = "GetDevices()";
    // A table, one case a row.
    // clang-format off
    const struct {
        const char *name;
        // Without a value, no device is set up at index -3.
        std::optional<FakeBoard::Device> special;
        std::map<int32_t, FakeBoard::Device> slots;
        std::optional<int> slot;
        int32_t chosen; // or, when refused, the message
        // Empty means that a board must be chosen. The calls are compared only in that case, so
        // the refused rows leave them empty.
        std::string refusal;
        Journal calls;
    } cases[] = {
        {"compatible at -3: kept without a scan", compatible, {{4, compatible}}, {}, -3, "",
         {probe}},
        {"a slot asked for wins over -3", compatible, {{4, compatible}}, 4, 4, "",
         {scan, "QueryDeviceInfo(4, ptr, 256, ptr, null, null)"}},
        {"no board at -3, slot asked for", std::nullopt, {{0, incompatible}, {4, compatible}}, 4, 4,
         "", {scan, "QueryDeviceInfo(0, ptr, 256, ptr, null, null)",
              "QueryDeviceInfo(4, ptr, 256, ptr, null, null)"}},
        {"incompatible at -3 without --device", incompatible, {{4, compatible}, {6, compatible}}, {},
         0, "No usable board at index -3; choose a slot with --device. Usable slots: 4, 6.", {}},
        {"a failing probe without --device", FakeBoard::Device{6, 0x8142, "", std::nullopt},
         {{4, compatible}}, {}, 0,
         "No usable board at index -3; choose a slot with --device. Usable slots: 4.", {}},
        {"an incompatible slot asked for", std::nullopt, {{2, incompatible}, {4, compatible}}, 2, 0,
         "Slot 2 cannot run: Old board <not for this sample>. Usable slots: 4.", {}},
        {"an empty slot asked for, -3 usable", compatible, {}, 3, 0,
         "Slot 3 cannot run: <no device at this index>. Usable slots: none. Without --device "
         "the board at index -3 runs.", {}},
        {"nothing usable anywhere", incompatible, {{2, incompatible}}, {}, 0,
         "No usable board at index -3 or in slots 0-7.", {}},
        {"nothing usable, a slot asked for", std::nullopt, {}, 5, 0,
         "No usable board at index -3 or in slots 0-7.", {}},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        FakeBoard board(journal);
        if (c.special)
            board.devices[-3] = *c.special;
        for (const auto &[slot, device] : c.slots) {
            board.devices[slot] = device;
            // A slot needs its bit in the mask as well as its device entry. Slots 4 and 6 give
            // 0x10 | 0x40 = 0x50.
            board.deviceMask |= 1u << slot;
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(chooseRunBoard(board, c.slot).index, c.chosen);
            EXPECT_EQ(journal, c.calls);
        } else {
            try {
                chooseRunBoard(board, c.slot);
                // Reached only when nothing was thrown; without it, a wrongly accepted board would
                // pass unnoticed. An exception of another type is not caught here and fails the
                // test through gtest.
                ADD_FAILURE() << "a board was chosen";
            } catch (const NoUsableBoard &error) {
                EXPECT_EQ(error.what(), c.refusal);
            }
        }
    }
}

TEST_F(CliRunTest, UnusableBoardsEndBeforeAnyRun)
{
    const struct {
        const char *name;
        uint32_t slotMask;
        int status;
        const char *message;
    } cases[] = {
        {"a usable slot to name", 1u << 4, 3,
         "pellumax-cli: No usable board at index -3; choose a slot with --device. Usable "
         "slots: 4.\n"},
        {"no usable board", 0, 3, "pellumax-cli: No usable board at index -3 or in slots 0-7.\n"},
    };
    board.devices[-3] = {0, 0x8045, "", std::nullopt};
    // This device stays in place for both cases and just the mask changes. With mask 0 it is not
    // found, so the message no longer offers a slot.
    board.devices[4] = {0, 0x8140, "Bench board", std::nullopt};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        // The error stream gathers text from one run to the next, so it is emptied to compare this
        // case's message alone.
        err.str("");
        board.deviceMask = c.slotMask;
        EXPECT_EQ(run(), c.status);
        EXPECT_EQ(err.str(), c.message);
        // Choosing a board uses QueryDeviceInfo and GetDevices, which lack this prefix, so a count
        // of 0 means that neither calibration nor acquisition was touched.
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const std::string &call) { return call.starts_with("ADC_"); }),
                  0);
        EXPECT_TRUE(out.str().empty());
    }
}

// ---- Usage ----

TEST_F(CliRunTest, ArgumentsItCannotTakeAreUsageErrors)
{
    // A missing value and an empty one are different errors, as the two bare --device rows show.
    // An option that takes a value takes the next argument even if it starts with a dash: "-j"
    // becomes the calibration's name, and "-jx" is then the unknown option.
    const struct {
        Arguments args;
        const char *message;
    } cases[] = {
        {{"--device", "8"}, "--device takes a slot from 0 to 7, not '8'."},
        {{"--device=-3"}, "--device takes a slot from 0 to 7, not '-3'."},
        {{"--device", "4x"}, "--device takes a slot from 0 to 7, not '4x'."},
        {{"--device", ""}, "--device takes a slot from 0 to 7, not ''."},
        {{"--device"}, "Missing value after '--device'."},
        // "--outptu" first comes as --calibration's value.
        {{"--calibration", "--outptu", "--outptu"}, "Unknown option '--outptu'."},
        {{"--calibration", "-j", "-jx"}, "Unknown option '-jx'."},
        {{"--speed", "2"}, "Unknown option '--speed'."},
        {{"--output="}, "--output needs a file name."},
        {{"--limits", ""}, "--limits needs a file name."},
        {{"slot4"}, "Unexpected argument 'slot4'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        journal.clear();
        err.str("");
        EXPECT_EQ(run(c.args), 64);
        EXPECT_EQ(err.str(),
                  std::string("pellumax-cli: ") + c.message + "\nTry 'pellumax-cli --help'.\n");
        EXPECT_TRUE(journal.empty()) << "a board call before the arguments were read";
    }
}

// ---- Ending ----

TEST_F(CliRunTest, SignalEndsTheRunAtOnceWithoutAReport)
{
    // The exit status is 128 plus the signal's number, as shells report it: SIGINT is 2 and gives
    // 130, SIGTERM is 15 and gives 143.
    const struct {
        int signal;
        int status;
        const char *message;
    } cases[] = {
        {SIGINT, 130, "pellumax-cli: Ended by SIGINT while the data arrived; no report written.\n"},
        {SIGTERM, 143,
         "pellumax-cli: Ended by SIGTERM while the data arrived; no report written.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        journal.clear();
        err.str("");
        // The count starts again so that signalAtTick means the third tick of this run.
        ticker.ticks = 0;
        ticker.signalAtTick = 3;
        ticker.signal = c.signal;
        // Two polls happen before the signal, so the third entry, which would end the run normally
        // with a report, must stay unused. The script is set anew because the case before leaves
        // that entry behind.
        board.polls = {{0, 20'000'000}, {0, 10'000'000}, {0, 0}};
        EXPECT_EQ(run(), c.status);
        EXPECT_EQ(err.str(), std::string("28 Seconds Left\n") + c.message);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "ADC_BulkPoll(-3)"), 2)
            << "a poll after the signal";
        EXPECT_FALSE(std::filesystem::exists("Log.csv"));
    }
}

TEST_F(CliRunTest, LibraryErrorEndsWithItsLineAndNoReadouts)
{
    // The largest 32-bit status checks that the number is printed unsigned, not as -1.
    board.polls = {{0, 20'000'000}, {4294967295u, 0}};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(
        lines(out.str()),
        (std::vector<std::string>{"Acquiring...", "", "Error 4294967295 from ADC_BulkPoll.", ""}));
    EXPECT_EQ(ticker.ticks, 2) << "ticks after the timer went off";
    EXPECT_FALSE(std::filesystem::exists("Log.csv"));
}

// ---- Progress ----

TEST(RunProgressTest, PlainLineForEachNewCount)
{
    // False stands for an error stream that is not a terminal. There a line is written when the
    // text changes, whatever the fraction does, and clear adds nothing because each line is
    // already ended.
    std::ostringstream err;
    RunProgress progress(err, false);
    progress.show("28 Seconds Left", 0.01);
    progress.show("28 Seconds Left", 0.02);
    progress.show("27 Seconds Left", 0.05);
    progress.clear();
    EXPECT_EQ(err.str(), "28 Seconds Left\n27 Seconds Left\n");
}

TEST(RunProgressTest, CountdownTextIsTheWindowsStatusText)
{
    // The text has one form for all counts: no singular for 1, and counts below zero are shown as
    // they are, not held at 0.
    const struct {
        int64_t secondsLeft;
        const char *text;
    } cases[] = {
        {28, "28 Seconds Left"}, {1, "1 Seconds Left"},   {0, "0 Seconds Left"},
        {-1, "-1 Seconds Left"}, {-3, "-3 Seconds Left"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(countdownText(c.secondsLeft), c.text);
}

TEST(RunProgressTest, TerminalBarRedrawnInPlaceAndClearedForOtherOutput)
{
    std::ostringstream err;
    std::ostringstream log;
    RunProgress progress(err, true);
    TerminalWindow window(log, progress);
    // The bar has 40 cells, and a part-filled one is not drawn: 0.26 * 40 = 10.4 gives 10 marks
    // and 30 dots.
    const std::string bar = "[##########" + std::string(30, '.') + "] 27 Seconds Left";
    progress.show("27 Seconds Left", 0.26);
    EXPECT_EQ(err.str(), "\r" + bar);
    progress.show("27 Seconds Left", 0.26);
    EXPECT_EQ(err.str(), "\r" + bar) << "an unchanged bar is not drawn again";
    progress.show("1 Seconds Left", 1.0);
    const std::string full = "[" + std::string(40, '#') + "] 1 Seconds Left";
    // The old line has 58 characters and the new one 57, so one space covers the last letter left
    // over.
    EXPECT_EQ(err.str(), "\r" + bar + "\r" + full + " ") << "the longer old line is blanked";

    err.str("");
    window.appendLogLine("Display complete.");
    // The size is the 57 characters of the bar's line plus a carriage return at each end. The
    // first goes back to the line's start, and the last leaves the cursor there for the log line.
    std::string blanked(full.size() + 2, ' '); // the bar's line, overwritten with spaces
    blanked.front() = blanked.back() = '\r';
    EXPECT_EQ(err.str(), blanked);
    EXPECT_EQ(log.str(), "Display complete.\n");
    err.str("");
    window.appendLogLine("");
    EXPECT_EQ(err.str(), "") << "nothing to clear";
}

TEST_F(CliRunTest, ProgressShowsTheSecondsLeftWhileTheDataArrive)
{
    // A tick without data, then data for twelve ticks of 100 ms: the countdown
    // moves on once. A poll error ends the run without a report to write.
    board.polls = {{0, kRunBytes}, {0, 20'000'000}, {0, 10'000'000}, {5, 0}};
    // The nine extra polls put the 10,000,000 one ten ticks after the 20,000,000 one. That is
    // 1,000 ms after the first data, just enough for the count to go from 28 to 27.
    board.polls.insert(board.polls.begin() + 2, 9, {0, 15'000'000});
    platform.now = 0;
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(err.str(), "28 Seconds Left\n27 Seconds Left\n");
}

TEST_F(CliRunTest, QuietShowsNoSecondsLeftAndKeepsEverythingElse)
{
    const std::deque<FakeBoard::Poll> polls = {
        {0, kRunBytes}, {0, 20'000'000}, {0, 10'000'000}, {0, 0}};
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "not on a terminal");
        // Each run gets a rig of its own, so its streams hold that run's text alone and can be
        // compared whole.
        CommandRig shown;
        shown.board.polls = polls;
        ASSERT_EQ(shown.run({"--output", "shown.csv"}, terminal), 0);
        // A search, not an equality, because on a terminal the text comes inside the redrawn bar.
        EXPECT_NE(shown.err.str().find("28 Seconds Left"), std::string::npos) << shown.err.str();
        for (const char *quiet : {"--quiet", "-q"}) {
            SCOPED_TRACE(quiet);
            CommandRig rig;
            rig.board.polls = polls;
            // The output name is the same as in the run above, so --quiet is the one difference
            // between the two command lines.
            ASSERT_EQ(rig.run({quiet, "--output", "shown.csv"}, terminal), 0);
            EXPECT_EQ(rig.err.str(), "");
            EXPECT_EQ(rig.out.str(), shown.out.str()) << "the log's lines and the readouts";
        }
    }

    // The log goes to standard error with --json, and stays; a failure's message too.
    CommandRig json;
    json.board.polls = {{0, 20'000'000}, {5, 0}};
    EXPECT_EQ(json.run({"--json", "-q"}), 1);
    EXPECT_EQ(lines(json.err.str()),
              (std::vector<std::string>{"Acquiring...", "", "Error 5 from ADC_BulkPoll.", ""}));
    // Even a failed run leaves JSON on standard output, with the log's lines kept out of it.
    EXPECT_TRUE(json.out.str().starts_with("{")) << json.out.str();
}

} // namespace
