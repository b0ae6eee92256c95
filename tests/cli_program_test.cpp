// The built pellumax-cli as a script meets it, on the simulated board library:
// every exit status, help and version, ends by signal, and a completed run
// whose Log.csv and readouts are those of the window's run.
#include "Acquisition.h"
#include "ChildProcess.h"
#include "FakeSystemServices.h"
#include "FileText.h"
#include "JsonObject.h"
#include "NamedPipe.h"
#include "RecordingWindow.h"
#include "ScratchDirectory.h"
#include "SupportAddress.h"
#include "ZarnixBoard.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Drives the built command-line program as a child process in scratch folders and checks its exit
// status or ending signal, what it prints on each stream, and the files it leaves. The simulated
// board is steered through ZARNIX_SIM_ environment variables, mostly to shorten a run or to make
// one library call fail. Tests with many cases start their children together and then collect them
// in order, while the timing tests poll the child's output first, so that a pipe or a signal meets
// the intended phase. Expected logs are shared constants, and complete reports are compared with
// one cached plain run, with a run made inside the test process, or with what the inspect command
// finds.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

const fs::path kProgram = PELLUMAX_CLI;

// The whole run of 28.8 s takes about 0.3 s.
const std::string kFast = "ZARNIX_SIM_SPEED=100";
// The checks before a run refuse a pipe as the report's file; one made while
// the data arrive is met only by the report's write. A run at this speed
// leaves a second for it.
const std::string kWhileThePipeIsMade = "ZARNIX_SIM_SPEED=20";

// What the sanitizers print when they find a fault.
bool hasSanitizerReport(const std::string &err)
{
    // Two texts are needed: the banners of AddressSanitizer and its relatives contain "Sanitizer",
    // while UndefinedBehaviorSanitizer's lines say "runtime error" and need not name the tool.
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error") != std::string::npos;
}

// The log of a run whose report could not be written.
const std::vector<std::string> kLogUntilSaving = {
    "Acquiring...",   "", "Display complete.", "", "Generating Report.", "Generated Report.",
    "Saving Report.",
};

// Holds the first nine lines of a completed run's output. An empty line and 16 channel rows follow
// them in a real run, so tests cut the output to this size before comparing. The doubled backslash
// is one character in the printed text.
const std::vector<std::string> kCompletedLog = {
    "Acquiring...",
    "",
    "Display complete.",
    "",
    "Generating Report.",
    "Generated Report.",
    "Saving Report.",
    "Saved Report as .\\Log.csv",
    std::string("Please zip and email this file to ") + kSupportAddress,
};

class CliProgramTest : public ::testing::Test {
protected:
    // Only joins the path and creates nothing. A test that puts files in the folder before the
    // start has to create it first.
    fs::path directory(const std::string &name) const { return scratch.path() / name; }

    // The Log.csv of a plain run, the same for every run on the simulated board.
    static const std::string &plainRunReport()
    {
        // A function-local static, so the run happens once, at the first call, and later calls
        // reuse the text. The file is read inside the lambda, while the folder object still
        // exists. EXPECT_EQ is used because ASSERT_EQ returns without a value, which a lambda that
        // returns a string cannot do.
        static const std::string report = [] {
            const ScratchDirectory folder;
            ChildProcess child(kProgram, {{"run"}, {kFast}, folder.path(), {}});
            EXPECT_EQ(child.wait(60s).exitStatus, 0);
            return fileText(folder.path() / "Log.csv");
        }();
        return report;
    }

    // GoogleTest builds a new fixture object for each test, so tests do not share this member.
    ScratchDirectory scratch;
};

// Waits until the child's standard output holds text; false after a minute.
bool waitForOutput(const ChildProcess &child, const std::string &text)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Searches the whole output collected so far, not just the newest piece, so a text that
    // arrives in two parts is still found, and one that is already there returns at once. The
    // deadline is looked at only after a failed search.
    while (child.outSoFar().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// ---- Exit statuses ----

TEST_F(CliProgramTest, EveryExitPath)
{
    // prepare makes the case's folder before the program starts in it.
    // A table, one case a row.
    // clang-format off
    const struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        // May be left empty. A case that sets it puts something at Log.csv itself, which also
        // switches off the check below that no such file exists.
        std::function<void(const fs::path &)> prepare;
        int status;
        // The lines of standard output, or its first lines when partOfOut.
        std::vector<std::string> out;
        // Set for completed runs, whose channel rows follow the nine log lines and are not
        // compared here.
        bool partOfOut;
        // The expected error stream after the progress lines have been removed, compared as a
        // whole.
        std::string err;
        // True asks for a report of full size; false asks that no file exists, unless prepare made
        // one.
        bool reportWritten;
    } cases[] = {
        {"completed run", {"run"}, {kFast}, {}, 0, kCompletedLog, true, "", true},
        {"completed run on a slot", {"run", "--device", "0"}, {kFast}, {}, 0, kCompletedLog, true,
         "", true},
        {"calibration refused", {"run"}, {"ZARNIX_SIM_FAIL=ADC_SetCal:2"}, {}, 1,
         {"Error 2 setting calibration.", ""}, false, "", false},
        {"unknown calibration", {"run", "--calibration", "CAL7"}, {}, {}, 1,
         {"Error 2 setting calibration.", ""}, false, "", false},
        {"acquisition refused", {"run"}, {"ZARNIX_SIM_FAIL=ADC_BulkAcquire:6"}, {}, 1,
         {"Error 6 starting acquisition.", ""}, false, "", false},
        {"poll fails on the 2nd", {"run"}, {"ZARNIX_SIM_FAIL=ADC_BulkPoll:5@2"}, {}, 1,
         {"Acquiring...", "", "Error 5 from ADC_BulkPoll.", ""}, false, "", false},
        {"Log.csv a folder", {"run"}, {kFast}, [](const fs::path &at) { fs::create_directory(at / "Log.csv"); },
         2, {}, false, "pellumax-cli: The report cannot be written to Log.csv: it is a folder.\n",
         false},
        {"Log.csv read-only", {"run"}, {kFast},
         [](const fs::path &at) {
             { std::ofstream(at / "Log.csv") << "old"; }
             ::chmod((at / "Log.csv").c_str(), 0444);
         },
         2, {}, false, "pellumax-cli: The report cannot be written to Log.csv: it is read-only.\n",
         false},
        {"Log.csv on a full device", {"run"}, {kFast},
         [](const fs::path &at) { fs::create_symlink("/dev/full", at / "Log.csv"); }, 2,
         kLogUntilSaving, false,
         "pellumax-cli: Stream write error.\npellumax-cli: The report Log.csv is not written: No space left on "
         "device.\n", false},
        {"no board anywhere", {"run"}, {"ZARNIX_SIM_SPECIAL=none", "ZARNIX_SIM_SLOTS="}, {}, 3, {},
         false, "pellumax-cli: No usable board at index -3 or in slots 0-7.\n", false},
        {"incompatible board at -3", {"run"}, {"ZARNIX_SIM_SPECIAL=0x8045"}, {}, 3, {}, false,
         "pellumax-cli: No usable board at index -3; choose a slot with --device. Usable slots: "
         "0.\n", false},
        {"a slot without a board", {"run", "--device", "4"},
         {"ZARNIX_SIM_SPECIAL=none", "ZARNIX_SIM_SLOTS=2:0x8045:Old board;5:0x8143"}, {}, 3, {},
         false, "pellumax-cli: Slot 4 cannot run: <no device at this index>. Usable slots: 5.\n",
         false},
        {"no command", {}, {}, {}, 64, {}, false,
         "pellumax-cli: No command given.\nTry 'pellumax-cli --help'.\n", false},
        {"unknown command", {"go"}, {}, {}, 64, {}, false,
         "pellumax-cli: Unknown command 'go'.\nTry 'pellumax-cli --help'.\n", false},
        {"unknown option", {"run", "--speed", "2"}, {}, {}, 64, {}, false,
         "pellumax-cli: Unknown option '--speed'.\nTry 'pellumax-cli --help'.\n", false},
    };
    // clang-format on

    // All at once: each runs in a folder of its own.
    std::vector<std::unique_ptr<ChildProcess>> children;
    // This loop only starts the children; waiting here would run the cases one after another.
    // Results are matched to cases by index, so children has to keep the order of the table.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const fs::path at = directory("case" + std::to_string(i));
        fs::create_directories(at);
        // Calling an empty std::function throws std::bad_function_call, so rows without a
        // preparation are skipped.
        if (cases[i].prepare)
            cases[i].prepare(at);
        children.push_back(std::make_unique<ChildProcess>(
            kProgram, ChildProcess::Options{cases[i].arguments, cases[i].environment, at, {}}));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChildProcess::Result result = children[i]->wait();
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        std::vector<std::string> out = lines(result.out);
        // Cuts only when there is more than expected. A completed run prints 26 lines and is cut
        // to 9; an output of 5 lines stays at 5 and fails the comparison, where a plain resize
        // would pad it with empty strings.
        if (c.partOfOut && out.size() > c.out.size())
            out.resize(c.out.size());
        EXPECT_EQ(out, c.out);
        // The progress goes to the error stream, in lines as it is not a terminal.
        std::string err = result.err;
        // Each pass erases from the start through the next progress line; 14 is the length of "
        // Seconds Left" with its line end. "3 Seconds Left\n2 Seconds Left\nX" becomes "2 Seconds
        // Left\nX" and then "X". Text that stands before a progress line goes with it, so what is
        // compared is what follows the last one.
        while (err.find(" Seconds Left\n") != std::string::npos)
            err.erase(0, err.find(" Seconds Left\n") + 14);
        EXPECT_EQ(err, c.err);
        const fs::path report = directory("case" + std::to_string(i)) / "Log.csv";
        if (c.reportWritten) {
            // A lower bound catches a report that was cut short without tying this table to an
            // exact size; the content is compared in other tests.
            EXPECT_GT(fs::file_size(report), 29'700'000u);
        } else if (!c.prepare) {
            EXPECT_FALSE(fs::exists(report));
        }
    }
}

// Starts the program with a limit on its memory, next to an old report, and checks that the
// failure is reported as such and that the old file survives.
TEST_F(CliProgramTest, OutOfMemoryIsAnyOtherFailureAndLeavesTheOldReport)
{
#if defined(__SANITIZE_ADDRESS__)
    // GTEST_SKIP returns from the test, so nothing below runs in such a build. AddressSanitizer
    // reserves a very large range of addresses for its shadow memory, far above any limit useful
    // here.
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // Room for the program and the sample buffer, not for the report's text.
    const fs::path at = directory("memory");
    fs::create_directories(at);
    {
        // The temporary stream is closed at the end of its statement, so the text is in the file
        // before the child starts.
        std::ofstream(at / "Log.csv") << "old";
    }
    // The last option is the limit in bytes: 130 shifted left by 20 is 136,314,880, or 130 MiB. It
    // has to stay above what the program and its samples need and below what the report's text
    // adds; a change in either size can move the failure to another place or remove it.
    ChildProcess child(kProgram, {{"run"}, {kFast}, at, uint64_t{130} << 20});
    const ChildProcess::Result result = child.wait();
    EXPECT_EQ(result.exitStatus, 70);
    // Progress lines come earlier on the same stream, so only its end is compared.
    EXPECT_TRUE(result.err.ends_with("pellumax-cli: Out of memory.\n")) << result.err;
    // The old content survives only if the program leaves the existing file alone until the memory
    // for the new text has been obtained.
    EXPECT_EQ(fileText(at / "Log.csv"), "old");
}

TEST_F(CliProgramTest, HelpAndVersion)
{
    ChildProcess help(kProgram, {{"--help"}, {}, directory("help"), {}});
    ChildProcess commandHelp(kProgram, {{"run", "-h"}, {}, directory("run-help"), {}});
    ChildProcess version(kProgram, {{"--version"}, {}, directory("version"), {}});
    const ChildProcess::Result helpResult = help.wait();
    EXPECT_EQ(helpResult.exitStatus, 0);
    // Looks for single pieces of the help, so that the wording around them can change while the
    // options and exit statuses stay documented.
    for (const char *part :
         {"Usage: pellumax-cli COMMAND", "  list [--json]",
          "  run [--device N] [--calibration NAME]", "--output PATH", "--limits FILE",
          "--serial TEXT", "--results FILE", "--json", "-q, --quiet", "  3    no usable board",
          "  4    the run completed but broke", "  64   usage error", "  130  ended by SIGINT",
          "  143  ended by SIGTERM"})
        EXPECT_NE(helpResult.out.find(part), std::string::npos) << part;
    // Help asked for after a command has to be the same text as the general help, to the last
    // character.
    EXPECT_EQ(commandHelp.wait().out, helpResult.out);
    // PELLUMAX_VERSION has to be a string literal, since the compiler joins it with its neighbours
    // here.
    EXPECT_EQ(version.wait().out, "pellumax-cli " PELLUMAX_VERSION "\n");
}

// ---- Ending by signal ----

// The run's record is kept, then the signal ends the program, as it would
// end a program that does not catch it.
TEST_F(CliProgramTest, SignalWhileTheDataArriveEndsTheProgramByItWithoutAReport)
{
    const struct {
        int signal;
        // The shell's convention of 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM
        // is 15 and gives 143, SIGHUP is 1 and gives 129. The number is expected in the record,
        // while the process itself ends by the signal and not with a status.
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        const fs::path at = directory("signal" + std::to_string(c.signal));
        fs::create_directories(at);
        std::ofstream(at / "Log.csv") << "old";
        // At the board's own pace, so that the data are still arriving.
        ChildProcess child(kProgram,
                           {{"run", "--results", "r.jsonl"}, {"ZARNIX_SIM_SPEED=1"}, at, {}});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Unlike waitForOutput, this goes on after its deadline; a child that never got so far is
        // then caught by the checks below.
        while (child.outSoFar().find("Acquiring...") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms); // a few polls, with the library writing
        ::kill(child.pid(), c.signal);
        const ChildProcess::Result result = child.wait();

        // A process that caught the signal and then exited with 130 would show signal 0 here. The
        // difference matters to a calling shell, which tells an interrupted program from one that
        // merely failed.
        EXPECT_EQ(result.signal, c.signal) << "status " << result.exitStatus << ": " << result.err;
        EXPECT_EQ(lines(result.out), (std::vector<std::string>{"Acquiring...", ""}));
        EXPECT_EQ(fileText(at / "Log.csv"), "old");
        EXPECT_FALSE(hasSanitizerReport(result.err)) << result.err;
        // sigabbrev_np gives the name without its prefix, "INT" for SIGINT, so the prefix is part
        // of the literal before it.
        EXPECT_TRUE(result.err.ends_with(std::string(": Ended by SIG") + sigabbrev_np(c.signal) +
                                         " while the data arrived; no report written.\n"))
            << result.err;
        const std::vector<std::string> records = lines(fileText(at / "r.jsonl"));
        // An assertion that stops the test, because records[0] below would be out of range in an
        // empty list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(jsonObject(records[0])[u"outcome"_s], u"interrupted"_s);
        EXPECT_EQ(jsonObject(records[0])[u"exitStatus"_s], c.status);
    }
}

// A station's loop of two units on a terminal, as README's test-units runs
// them: Ctrl-C during the first ends the loop, and the first run is recorded.
TEST_F(CliProgramTest, CtrlCOnTheTerminalStopsAStationsLoop)
{
    const fs::path at = directory("station");
    fs::create_directories(at);
    // With bash -c the argument after the script becomes $0, here the program's path. Standard
    // output goes to a text file for each unit, so the terminal shows the progress from standard
    // error and the echoed verdicts. The if takes up a failing status, so a plain failure in the
    // first unit would let the loop go on to SN2.
    const std::string loop =
        "for serial in SN1 SN2; do if \"$0\" run --serial \"$serial\" --output \"$serial.csv\" "
        "--results results.jsonl >\"$serial.txt\"; then echo \"$serial: passed\"; else echo "
        "\"$serial: FAILED with exit status $?\"; fi; done";
    const std::string program = kProgram.string();
    const std::string directoryText = at.string();
    // The arrays hold bare pointers into loop, program and speed, so those strings must stay alive
    // and unchanged until execve. They are built before the fork, because the child of a process
    // with several threads should call only async-signal-safe functions, which rules out
    // allocating memory there.
    std::vector<char *> argv{const_cast<char *>("/bin/bash"), const_cast<char *>("-c"),
                             const_cast<char *>(loop.c_str()), const_cast<char *>(program.c_str()),
                             nullptr};
    // 2.9 s a unit: long enough to press Ctrl-C in the first.
    std::string speed = "ZARNIX_SIM_SPEED=10";
    std::vector<char *> envp;
    // Copies the environment without an existing speed setting, since with two entries of one name
    // it would be open which one counts. The new entry and the closing null pointer follow.
    for (char **entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("ZARNIX_SIM_SPEED="))
            envp.push_back(*entry);
    }
    envp.push_back(speed.data());
    envp.push_back(nullptr);
    int terminal = -1;
    // forkpty gives the child a new session with the new terminal as its controlling terminal and
    // its three standard streams. That is what makes the interrupt key reach both the shell and
    // the program it runs; a signal sent with kill to one process would not show how they act
    // together.
    const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0) << std::strerror(errno);
    if (shell == 0) {
        // Ignored signals stay ignored across execve, so a test started with SIGINT ignored, as in
        // a background job, would pass that on to the shell. For SIGKILL and SIGSTOP the call
        // fails and changes nothing.
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        // If either call fails, the child leaves through _exit, which skips the exit handlers and
        // stream buffers it copied from the test process. 127 is the status shells give for a
        // command that cannot be run.
        if (::chdir(directoryText.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // What the terminal shows, until the shell has ended and the terminal closes.
    std::string shown;
    bool pressed = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (char chunk[4096]; std::chrono::steady_clock::now() < deadline;) {
        pollfd readable{terminal, POLLIN, 0};
        // The wait is limited to 100 ms so that the deadline is checked even while the terminal is
        // silent.
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        const ssize_t got = ::read(terminal, chunk, sizeof chunk);
        // On Linux, reading this side of the terminal fails with EIO once the last process has
        // closed the other side, so an error here is the normal end of the loop.
        if (got <= 0)
            break;
        shown.append(chunk, std::size_t(got));
        // The first progress text shows that the first unit's run is under way. The search covers
        // everything shown so far, as a read can split the text, and pressed keeps the key from
        // being sent again.
        if (!pressed && shown.find("Seconds Left") != std::string::npos) {
            struct termios settings;
            ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
            // Takes the interrupt character from the terminal's own settings instead of assuming
            // its code. Written to this side, it counts as typed, and the terminal turns it into
            // SIGINT for the foreground process group.
            const char interrupt = char(settings.c_cc[VINTR]); // Ctrl-C
            ASSERT_EQ(::write(terminal, &interrupt, 1), 1);
            pressed = true;
        }
    }
    int status = 0;
    // The shell is collected before the terminal is closed, because closing this side hangs the
    // terminal up and sends SIGHUP, which could change how the shell ends.
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ::close(terminal);

    EXPECT_TRUE(pressed) << shown;
    // Bash ends itself by SIGINT when the command it waited for has died of that signal. Had the
    // program exited with a plain status instead, the loop would have gone on to the next unit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "the shell went on: " << status << "\n"
        << shown;
    EXPECT_EQ(shown.find("SN2"), std::string::npos) << shown;
    const std::vector<std::string> records = lines(fileText(at / "results.jsonl"));
    ASSERT_EQ(records.size(), 1u) << fileText(at / "results.jsonl");
    EXPECT_EQ(jsonObject(records[0])[u"serial"_s], u"SN1"_s);
    EXPECT_EQ(jsonObject(records[0])[u"outcome"_s], u"interrupted"_s);
    EXPECT_EQ(jsonObject(records[0])[u"exitStatus"_s], 130);
    EXPECT_FALSE(fs::exists(at / "SN1.csv"));
    // The shell creates this file for its redirection before it starts the program, so its absence
    // shows that the second pass did not begin, not merely that it wrote no report.
    EXPECT_FALSE(fs::exists(at / "SN2.txt"));
}

// Log.csv a pipe whose reader holds it open and never reads: the write waits
// for room, but not for ever.
TEST_F(CliProgramTest, ReportToAReaderThatNeverReadsEndsAsAWriteErrorAfterTheLimit)
{
    const fs::path at = directory("held");
    fs::create_directories(at);
    ChildProcess child(kProgram, {{"run"}, {kWhileThePipeIsMade}, at, {}});
    ASSERT_TRUE(waitForOutput(child, "Acquiring..."));
    // Made between the two waits on purpose: after the checks that refuse a pipe, before the
    // report is opened. It has to stay in scope until the child has ended, since a write to a pipe
    // whose reader has gone fails at once with a broken pipe instead of waiting.
    const NeverReadPipe held(at / "Log.csv");
    ASSERT_TRUE(waitForOutput(child, "Saving Report."));
    const auto saving = std::chrono::steady_clock::now();
    // A generous bound on a child that hangs; the real limits on the time are checked below.
    const ChildProcess::Result result = child.wait(6 * kWriteStallLimit);
    const auto waited = std::chrono::steady_clock::now() - saving;

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(lines(result.out), kLogUntilSaving);
    EXPECT_TRUE(result.err.ends_with("\npellumax-cli: Stream write error.\npellumax-cli: The report Log.csv is "
                                     "not written: its reader took nothing for 5 s.\n"))
        << result.err;
    // The lower bound shows that the program did wait for the reader, the upper one that it gave
    // up. Both are wide, since the clock starts when the test notices the log line, up to a
    // polling step late, and a loaded machine adds delay.
    EXPECT_GT(waited, kWriteStallLimit / 2);
    EXPECT_LT(waited, 2 * kWriteStallLimit);
}

// SIGINT, SIGTERM and SIGHUP while the report's write waits for such a reader.
TEST_F(CliProgramTest, SignalEndsAReportWriteThatWaitsAtOnce)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path at = directory("held" + std::to_string(signal));
        fs::create_directories(at);
        ChildProcess child(kProgram, {{"run"}, {kWhileThePipeIsMade}, at, {}});
        ASSERT_TRUE(waitForOutput(child, "Acquiring..."));
        const NeverReadPipe held(at / "Log.csv");
        ASSERT_TRUE(waitForOutput(child, "Saving Report."));
        std::this_thread::sleep_for(300ms); // the pipe is full: the write waits
        ::kill(child.pid(), signal);
        const auto sent = std::chrono::steady_clock::now();
        const ChildProcess::Result result = child.wait(6 * kWriteStallLimit);

        // The error text below speaks of 0.5 s, much less than the usual limit. Half that limit
        // leaves room for a slow machine and still tells a shortened wait from a full one.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, kWriteStallLimit / 2);
        // At this stage the signal does not end the process itself: the run ends as a failed
        // report write, with status 2, unlike a signal that comes while the data arrive.
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_EQ(lines(result.out), kLogUntilSaving);
        EXPECT_TRUE(result.err.ends_with(
            "\npellumax-cli: Stream write error.\npellumax-cli: The report Log.csv is not written: the program "
            "was asked to end, and its reader took nothing for 0.5 s.\n"))
            << result.err;
        EXPECT_FALSE(hasSanitizerReport(result.err)) << result.err;
    }
}

// The same signals while the report's write goes on: it completes, whole.
TEST_F(CliProgramTest, SignalLetsAReportWriteThatProgressesComplete)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path at = directory("read" + std::to_string(signal));
        fs::create_directories(at);
        ChildProcess child(kProgram, {{"run"}, {kWhileThePipeIsMade}, at, {}});
        ASSERT_TRUE(waitForOutput(child, "Acquiring..."));
        // This reader keeps taking data, so the write never stalls and the signal alone must not
        // cut it short.
        PipeReader reader(at / "Log.csv");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Tens of megabytes still to come.
        while (reader.bytesSoFar() < (1u << 20) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ::kill(child.pid(), signal);
        // Taken after the signal was sent, so it covers the part of the report written before and
        // after it.
        const std::string received = reader.text();
        const ChildProcess::Result result = child.wait(60s);

        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::vector<std::string> out = lines(result.out);
        // The minimum keeps resize from lengthening a short output with empty lines.
        out.resize(std::min(out.size(), kCompletedLog.size()));
        EXPECT_EQ(out, kCompletedLog);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both reports, tens of
        // megabytes each, when they differ. The sizes are given instead.
        EXPECT_TRUE(received == plainRunReport())
            << received.size() << " bytes, not the " << plainRunReport().size() << " of a run";
    }
}

// ---- Standard descriptors and readers that go ----

// A shell's `run >&- 2>&-` and the like: the run completes and writes its
// report; output that could not be written fails it, as on a full device.
TEST_F(CliProgramTest, ClosedStandardDescriptorsLeaveTheRunWhole)
{
    constexpr int usual = ChildProcess::kUsual;
    constexpr int closed = ChildProcess::kClosed;
    const struct {
        const char *name;
        // Indexed by descriptor number: standard input, output, error. A new file gets the lowest
        // free number, so with one of these closed, a file the program opens could take its place
        // and receive text meant for that stream. Comparing the whole report below would show such
        // a mixture.
        std::array<int, 3> standard;
        // 70 where standard output is closed, whatever the other two are; closed input or error
        // alone leaves the status at 0.
        int status;
    } cases[] = {
        {"run <&-", {closed, usual, usual}, 0},
        {"run 2>&-", {usual, usual, closed}, 0},
        {"run >&- 2>&-", {usual, closed, closed}, 70},
        {"run <&- >&-", {closed, closed, usual}, 70},
        {"run <&- >&- 2>&-", {closed, closed, closed}, 70},
    };
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        children.push_back(std::make_unique<ChildProcess>(
            kProgram,
            ChildProcess::Options{
                {"run"}, {kFast}, directory("closed" + std::to_string(i)), {}, cases[i].standard}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChildProcess::Result result = children[i]->wait(60s);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        // What lands in the files is what the open descriptors carried.
        if (c.standard[1] == usual) {
            std::vector<std::string> out = lines(result.out);
            // Nine log lines, one empty line and 16 channel rows make 26.
            EXPECT_EQ(out.size(), kCompletedLog.size() + 1 + 16);
            out.resize(std::min(out.size(), kCompletedLog.size()));
            EXPECT_EQ(out, kCompletedLog);
        } else {
            EXPECT_EQ(result.out, "");
        }
        if (c.standard[2] == usual) {
            // Checks both directions at once: the message has to be there when the status is 70
            // and must be missing when it is 0.
            EXPECT_EQ(result.err.ends_with("pellumax-cli: Cannot write to standard output.\n"),
                      c.status == 70)
                << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
        // Holds in the failing cases too: losing standard output costs the status, not the report.
        EXPECT_TRUE(fileText(directory("closed" + std::to_string(i)) / "Log.csv") ==
                    plainRunReport());
    }
}

// `run | head -1`: the reader takes the first line and goes.
TEST_F(CliProgramTest, ReaderThatGoesLeavesTheRunToCompleteAndFailsIt)
{
    int out[2];
    // With O_CLOEXEC the child does not inherit the reading end. If it held a copy, the pipe would
    // still have a reader after the test closes its own, and the child's writes would not fail.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const fs::path at = directory("head");
    // Slower than the other runs, so that the reader is gone well before the
    // run's end and its report.
    ChildProcess child(kProgram, {{"run", "--results", "r.jsonl"},
                                  {"ZARNIX_SIM_SPEED=20"},
                                  at,
                                  {},
                                  {ChildProcess::kUsual, out[1], ChildProcess::kUsual}});
    ::close(out[1]);
    std::string firstLine;
    // Reads one byte at a time so that nothing after the first line end is taken, and stops at the
    // end of the data if the child ends early.
    for (char byte; firstLine.find('\n') == std::string::npos && ::read(out[0], &byte, 1) == 1;)
        firstLine += byte;
    ::close(out[0]);
    const ChildProcess::Result result = child.wait(60s);

    EXPECT_EQ(firstLine, "Acquiring...\n");
    // By default a write to a pipe without a reader kills the process with SIGPIPE. Signal 0 shows
    // that the program outlived it and could finish its report.
    EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
    EXPECT_EQ(result.exitStatus, 70) << result.err;
    EXPECT_TRUE(result.err.ends_with("pellumax-cli: Cannot write to standard output.\n"))
        << result.err;
    EXPECT_TRUE(fileText(at / "Log.csv") == plainRunReport());
    const std::vector<std::string> recorded = lines(fileText(at / "r.jsonl"));
    ASSERT_EQ(recorded.size(), 1u);
    // The default of -1 makes a missing or non-numeric entry fail instead of passing for some
    // status.
    EXPECT_EQ(jsonObject(recorded[0])[u"exitStatus"_s].toInt(-1), 70);
}

// The record says the status that the process ends with: standard output is
// settled before the results file takes the record.
TEST_F(CliProgramTest, RecordHoldsTheStatusOfAProcessWhoseOutputFails)
{
    // Linux refuses every write to this device with "No space left on device", though opening it
    // succeeds, so the failure shows only when output is really written.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    constexpr int usual = ChildProcess::kUsual;
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int out;
        int status;
    } cases[] = {
        {"run >/dev/full", {"run"}, full, 70},
        {"run --json >/dev/full", {"run", "--json"}, full, 70},
        {"run >&-", {"run"}, ChildProcess::kClosed, 70},
        {"run", {"run"}, usual, 0},
    };
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> arguments = cases[i].arguments;
        // The case's name doubles as the serial number, which puts spaces and shell characters
        // through the program's arguments as well.
        arguments.insert(arguments.end(), {"--results", "r.jsonl", "--serial", cases[i].name});
        children.push_back(std::make_unique<ChildProcess>(
            kProgram, ChildProcess::Options{arguments,
                                            {kFast},
                                            directory("full" + std::to_string(i)),
                                            {},
                                            {usual, cases[i].out, usual}}));
    }
    ::close(full);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChildProcess::Result result = children[i]->wait(60s);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        const std::vector<std::string> recorded =
            lines(fileText(directory("full" + std::to_string(i)) / "r.jsonl"));
        ASSERT_EQ(recorded.size(), 1u);
        const QJsonObject record = jsonObject(recorded[0]);
        // Compared with how the process really ended, not with the table, since the agreement of
        // the two is the point of this test.
        EXPECT_EQ(record[u"exitStatus"_s].toInt(-1), result.exitStatus);
        // The default of true makes a missing entry fail in the cases whose run did not pass.
        EXPECT_EQ(record[u"passed"_s].toBool(true), result.exitStatus == 0);
        // The report is recorded even where the run counts as failed, because only standard output
        // was lost.
        EXPECT_TRUE(record[u"report"_s].isObject()) << "the run completed";
        if (c.status == 70) {
            EXPECT_EQ(record[u"outcome"_s], u"other"_s);
            EXPECT_EQ(record[u"message"_s], u"Cannot write to standard output."_s);
            EXPECT_TRUE(result.err.ends_with("pellumax-cli: Cannot write to standard output.\n"))
                << result.err;
        }
    }
}

// ---- The report on standard output ----

// All that a descriptor gives until its writers have gone, read by a thread;
// or only its first bytes, after which the reader goes.
class DescriptorReader {
public:
    // Starts reading at once and takes over the descriptor, which the thread closes; the caller
    // must not close it too. The size is checked before each read, so a limited reader can take up
    // to 65,535 bytes more than upTo. Closing then leaves the writer without a reader, which is
    // how a reader that goes is played.
    DescriptorReader(int fd, std::size_t upTo = std::string::npos)
        : m_thread([this, fd, upTo] {
              char chunk[65536];
              for (ssize_t got;
                   m_text.size() < upTo && (got = ::read(fd, chunk, sizeof chunk)) > 0;)
                  m_text.append(chunk, std::size_t(got));
              ::close(fd);
          })
    {
    }
    ~DescriptorReader()
    {
        // Needed when text() was not called: destroying a std::thread that can still be joined
        // ends the whole program.
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string text()
    {
        // Waits for the thread, after which m_text can be read without a race. Call it once: a
        // second join throws std::system_error.
        m_thread.join();
        return m_text;
    }

private:
    // Declared before m_thread because members are initialised in this order, and the thread
    // appends to the text as soon as it starts.
    std::string m_text;
    std::thread m_thread;
};

TEST_F(CliProgramTest, ReportOnStandardOutputAloneWithEverythingElseOnStandardError)
{
    // To a file: the whole report, and the record names it "-".
    const fs::path atFile = directory("to-file");
    ChildProcess toFile(kProgram,
                        {{"run", "--output", "-", "--results", "r.jsonl"}, {kFast}, atFile, {}});
    const ChildProcess::Result written = toFile.wait(60s);
    EXPECT_EQ(written.exitStatus, 0) << written.err;
    // Exact equality also proves that no log line or channel row got into the report.
    EXPECT_TRUE(written.out == plainRunReport()) << written.out.size() << " bytes";
    EXPECT_NE(written.err.find("Saved Report as -\n"), std::string::npos) << written.err;
    EXPECT_NE(written.err.find("\nCh 15: "), std::string::npos) << written.err;
    EXPECT_FALSE(fs::exists(atFile / "Log.csv"));
    // The file is parsed whole as one object, so it has to hold a single record.
    const QJsonObject record = jsonObject(fileText(atFile / "r.jsonl"));
    // Compares the complete object: a further key beside path and bytes would fail too.
    EXPECT_EQ(record[u"report"_s].toObject(),
              (QJsonObject{{u"path"_s, u"-"_s}, {u"bytes"_s, qint64(plainRunReport().size())}}));

    // Through a pipe, to a reader that reads it all, and to one that goes.
    const struct {
        const char *name;
        // 1 << 20 is 1 MiB, a small part of a report of over 29.7 million bytes, so the program
        // still has much to write when the reader goes.
        std::size_t readerTakes;
        int status;
        // For the reader to the end this may stand anywhere in the error stream, as more rows'
        // text follows it; for the one that goes it has to be the very end.
        const char *errEnd;
    } readers[] = {
        {"a reader to the end", std::string::npos, 0, "\nCh 15: "},
        {"a reader that goes", 1 << 20, 2,
         "Stream write error.\npellumax-cli: The report is not written to standard output: "
         "Broken pipe.\n"},
    };
    for (const auto &r : readers) {
        SCOPED_TRACE(r.name);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ChildProcess child(kProgram, {{"run", "--output", "-"},
                                      {kFast},
                                      directory(r.name),
                                      {},
                                      {ChildProcess::kUsual, out[1], ChildProcess::kUsual}});
        ::close(out[1]);
        DescriptorReader reader(out[0], r.readerTakes);
        const std::string received = reader.text();
        const ChildProcess::Result result = child.wait(60s);
        EXPECT_EQ(result.exitStatus, r.status) << result.err;
        // The broken pipe has to come back as a write error with a message, not as death by
        // SIGPIPE.
        EXPECT_EQ(result.signal, 0);
        if (r.status == 0) {
            EXPECT_TRUE(received == plainRunReport()) << received.size() << " bytes";
            EXPECT_NE(result.err.find(r.errEnd), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(result.err.ends_with(r.errEnd)) << result.err;
        }
    }
}

// What would mix the report with other output is refused before the run: a
// terminal, --json, a report file that is where standard output or error goes.
TEST_F(CliProgramTest, ReportThatWouldShareStandardOutputIsRefused)
{
    int terminal = -1;
    int terminalSide = -1;
    // The child gets terminalSide as its standard output and so finds a terminal there. The other
    // side stays open until the children have ended, since closing it would hang the terminal up
    // under them.
    ASSERT_EQ(::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
    constexpr int usual = ChildProcess::kUsual;
    const std::string sharing = ", which takes the program's other output; --output - writes the "
                                "report to standard output alone.\n";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int out;
        // Options that contradict each other or the kind of output are usage errors, 64; a path
        // that turns out to be a file already in use by a standard stream is a report file error,
        // 2.
        int status;
        std::string err;
    } cases[] = {
        {"a terminal",
         {"run", "--output", "-"},
         terminalSide,
         64,
         "pellumax-cli: --output - writes the report to standard output, which is a terminal; "
         "send it to a file or a pipe.\nTry 'pellumax-cli --help'.\n"},
        {"--json",
         {"run", "--output", "-", "--json"},
         usual,
         64,
         "pellumax-cli: --json and --output - would both write to standard output.\nTry "
         "'pellumax-cli --help'.\n"},
        {"--results -",
         {"run", "--results", "-"},
         usual,
         64,
         "pellumax-cli: --results takes a file, not -; --json prints the record on standard "
         "output.\nTry 'pellumax-cli --help'.\n"},
        {"standard output's file",
         {"run", "--output", "/dev/stdout"},
         usual,
         2,
         "pellumax-cli: The report cannot be written to /dev/stdout: it is the file of standard "
         "output" +
             sharing},
        {"standard error's file",
         {"run", "--output", "/dev/stderr"},
         usual,
         2,
         "pellumax-cli: The report cannot be written to /dev/stderr: it is the file of standard "
         "error" +
             sharing},
        {"a device", {"run", "--output", "/dev/null"}, usual, 0, ""},
    };
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const auto &c : cases)
        children.push_back(std::make_unique<ChildProcess>(
            kProgram, ChildProcess::Options{
                          c.arguments, {kFast}, directory(c.name), {}, {usual, c.out, usual}}));
    ::close(terminalSide);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChildProcess::Result result = children[i]->wait(60s);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        std::string err = result.err;
        // Matters for the last case alone, the one that really runs and so prints progress.
        while (err.find(" Seconds Left\n") != std::string::npos)
            err.erase(0, err.find(" Seconds Left\n") + 14);
        EXPECT_EQ(err, c.err);
        if (c.status != 0) {
            // A refusal must leave standard output empty, since a script may be taking it for the
            // report.
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find("Saved Report as /dev/null\n"), std::string::npos);
        }
    }
    ::close(terminal);
}

// ---- The window's run ----

TEST_F(CliProgramTest, CompletedRunWritesTheWindowsReportAndShowsItsRows)
{
    const fs::path cliFolder = directory("cli");
    // Started before the window's run and collected after it, so the two run side by side.
    ChildProcess child(kProgram, {{"run"}, {kFast}, cliFolder, {}});

    // The window's run on the same simulated board, here: the same samples.
    fs::create_directories(directory("window"));
    // The run below writes to the current folder of the test process, and the relative "Log.csv"
    // read later is resolved there as well. The child has its own folder, so the two reports do
    // not overwrite each other.
    fs::current_path(directory("window"));
    Journal journal;
    ZarnixBoard board;
    RecordingWindow window(journal);
    FakeSystemServices platform;
    Acquisition acquisition(board, window, platform);
    // The index the program itself tries first when no --device is given, as in the child's run.
    acquisition.setDeviceIndex(-3);
    RunStep step = acquisition.start(":AUTO:");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (step.phase == RunStep::Phase::Running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        // The fake clock is moved by hand, in step with the real sleep, so that the acquisition
        // sees 100 ms pass between polls.
        platform.now += 100;
        step = acquisition.poll();
    }
    // Stops here, as the comparisons below make sense only for a run that has completed.
    ASSERT_EQ(step.phase, RunStep::Phase::Completed) << "the window's run did not end";

    const ChildProcess::Result result = child.wait();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string cliReport = fileText(cliFolder / "Log.csv");
    const std::string windowReport = fileText("Log.csv");
    // Two missing or empty reports would also be equal, so the size is checked before the
    // comparison.
    EXPECT_GT(windowReport.size(), 29'700'000u);
    EXPECT_TRUE(cliReport == windowReport) << "Log.csv differs from the window's";

    // Builds the program's output from what the window received: its log, one empty line, then its
    // channel captions.
    std::vector<std::string> expected = window.log;
    expected.emplace_back();
    expected.insert(expected.end(), window.captions.begin(), window.captions.end());
    EXPECT_EQ(lines(result.out), expected);
    EXPECT_EQ(window.captions[0].substr(0, 6), "Ch 0: ");
}

// ---- A test station ----

TEST_F(CliProgramTest, JsonOfTheRunHasTheStatisticsThatInspectFindsInItsFile)
{
    // Created before the run because --output is given the folder itself; the report is then
    // expected inside it as Log.csv.
    const fs::path unit = directory("unit");
    fs::create_directories(unit);
    ChildProcess run(kProgram, {{"run", "--json", "--output", unit.string(), "--serial", "A-1"},
                                {kFast},
                                directory("station"),
                                {}});
    const ChildProcess::Result ran = run.wait();
    ASSERT_EQ(ran.exitStatus, 0) << ran.err;
    // Parsing the whole of standard output as one object would not work with log lines in it, so
    // those are looked for on standard error.
    const QJsonObject record = jsonObject(ran.out);
    EXPECT_NE(ran.err.find("Saved Report as " + (unit / "Log.csv").string() + "\n"),
              std::string::npos)
        << "the log goes to standard error";

    // Started only after the run has ended, as it reads the file that the run writes.
    ChildProcess inspect(
        kProgram,
        {{"inspect", "--json", (unit / "Log.csv").string()}, {}, directory("inspect"), {}});
    const ChildProcess::Result inspected = inspect.wait();
    ASSERT_EQ(inspected.exitStatus, 0) << inspected.err;
    const QJsonObject findings = jsonObject(inspected.out);

    // Without this count, two records that both lack the channels would pass as equal below.
    EXPECT_EQ(record[u"channels"_s].toArray().size(), 16);
    // The run works out its figures and inspect derives them from the written file; the values
    // must agree exactly, without a tolerance.
    EXPECT_EQ(record[u"channels"_s], findings[u"channels"_s]) << "the figures differ";
    EXPECT_EQ(record[u"report"_s][u"path"_s].toString().toStdString(), (unit / "Log.csv").string());
    EXPECT_EQ(record[u"report"_s][u"bytes"_s], findings[u"bytes"_s]);
    EXPECT_EQ(record[u"serial"_s], u"A-1"_s);
    EXPECT_EQ(record[u"board"_s][u"productId"_s], u"0x8142"_s);
}

TEST_F(CliProgramTest, TwoStationsRecordEveryRunInOneResultsFile)
{
    // Each station runs three units in a row, at the same time as the other.
    const fs::path results = directory("results.jsonl");
    std::vector<std::unique_ptr<ChildProcess>> stations;
    for (const char *station : {"A", "B"}) {
        // $0 is the program and $1 the results file. The station's letter and the loop's number
        // form the serial, A1 to A3 and B1 to B3. "|| exit" ends the loop with the failing run's
        // status; without it the shell would report only the last run's.
        const std::string loop = "for n in 1 2 3; do \"$0\" run --serial " + std::string(station) +
                                 "$n --results \"$1\" --output $n.csv || exit; done";
        stations.push_back(std::make_unique<ChildProcess>(
            "/bin/sh", ChildProcess::Options{{"-c", loop, kProgram.string(), results.string()},
                                             {kFast},
                                             directory(station),
                                             {}}));
    }
    for (auto &station : stations) {
        const ChildProcess::Result result = station->wait();
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    std::vector<std::string> serials;
    // Each line has to parse by itself, which would not hold if two programs' records were written
    // into one another.
    for (const std::string &line : lines(fileText(results))) {
        const QJsonObject record = jsonObject(line);
        EXPECT_EQ(record[u"outcome"_s], u"completed"_s);
        EXPECT_EQ(record[u"channels"_s].toArray().size(), 16);
        serials.push_back(record[u"serial"_s].toString().toStdString());
    }
    // The order of the lines depends on which station finishes first. Sorted, the list shows both
    // a lost record and a doubled one.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"A1", "A2", "A3", "B1", "B2", "B3"}));
}

} // namespace
