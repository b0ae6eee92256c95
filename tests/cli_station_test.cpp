// pellumax-cli run as one step of a test station, against a scripted board:
// every outcome with its exit status and record, the checks of the report's
// place before the run, the judgement against limits, and results appended
// by several writers at once.
#include "ChannelStatistics.h"
#include "CommandRig.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "FakeTicker.h"
#include "FileText.h"
#include "FileWriter.h"
#include "JsonObject.h"
#include "ReportTarget.h"
#include "RunCommand.h"
#include "ScratchDirectory.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;

// One station's run: a compatible board at -3 that delivers half the data,
// then the rest.
struct Station : CommandRig {
    // Each pair is a poll's status and the bytes still to come, so a run takes two polls: half is
    // outstanding at the first, nothing at the second. Tests that interfere while the data arrive
    // act at the second poll and count on this script having one.
    Station() { board.polls = {{0, kRunBytes / 2}, {0, 0}}; }

    // Whether the run made any library call of Go's.
    bool runCalled() const
    {
        // Prefixes are compared, so whatever follows the call's name in a journal entry does not
        // matter. Queries such as ADC_QueryCal are left out on purpose: a refused attempt may ask
        // the board what it can do, but must not set a calibration or start an acquisition.
        return std::any_of(journal.begin(), journal.end(), [](const std::string &call) {
            return call.starts_with("ADC_SetCal") || call.starts_with("ADC_BulkAcquire");
        });
    }
};

// ---- Outcomes ----

TEST(StationTest, EveryOutcomeHasItsExitStatusAndRecord)
{
    // The relative paths below resolve inside this folder, so it has to exist before the first
    // file is written and outlive every Station that uses them.
    const ScratchDirectory scratch;
    // Both limits are out of reach for the fake board's samples, which swing over the whole range:
    // their mean is not between 4 and 5, and no channel is flat. The run therefore completes and
    // ends with 4.
    writeFile("failing.json", R"({"channels": {"2": {"mean": [4, 5]}, "9": {"flat": true}}})");
    writeFile("typo.json", "{\"channels\": {\"2\": {\"meen\": [4, 5]}}}");
    // Runs thrower in the middle of the acquisition, when the first half of the data has already
    // been taken in. It need not throw: one case creates a folder there to get in the way of the
    // report.
    const auto throwAtSecondPoll = [](Station &s, std::function<void()> thrower) {
        // The hook outlives this call and is held in a copyable std::function, so the count lives
        // on the heap, where copies of the hook share it.
        auto polls = std::make_shared<int>(0);
        s.board.beforeCall = [polls, thrower](const std::string &call) {
            // The name is tested first, so other library calls do not advance the count.
            if (call.starts_with("ADC_BulkPoll") && ++*polls == 2)
                thrower();
        };
    };
    // A table, one case a row.
    // clang-format off
    const struct Case {
        // Also passed as --serial, so that each record can be traced back to its row and the
        // serial is checked on the way.
        const char *name;
        Arguments args;
        // Left empty where the default board and ticker will do; otherwise it is called before the
        // run, on a Station that no other row sees.
        std::function<void(Station &)> prepare;
        int status;
        const char *outcome;
        // The status and the operation the record must name, or nothing where the failure did not
        // come from the library and the record must hold null.
        std::optional<std::pair<uint32_t, const char *>> library;
        bool completed; // a report, statistics and readouts
        const char *message; // the start of the record's message, or "" for none
    } cases[] = {
        {"completed", {}, {}, 0, "completed", {}, true, ""},
        {"calibration refused", {}, [](Station &s) { s.board.statuses["ADC_SetCal"] = {2}; }, 1,
         "library error", {{2, "ADC_SetCal"}}, false, "Error 2 setting calibration."},
        {"acquisition refused", {}, [](Station &s) { s.board.statuses["ADC_BulkAcquire"] = {6}; },
         1, "library error", {{6, "ADC_BulkAcquire"}}, false, "Error 6 starting acquisition."},
        {"poll fails", {}, [](Station &s) { s.board.polls = {{0, kRunBytes / 2}, {5, 0}}; }, 1,
         "library error", {{5, "ADC_BulkPoll"}}, false, "Error 5 from ADC_BulkPoll."},
        {"report place refused before the run", {"--output", "nowhere/Log.csv"}, {}, 2,
         "report error", {}, false, "The report cannot be written to nowhere/Log.csv: its folder"},
        {"report fails after the run", {"--output", "late.csv"},
         [&](Station &s) { throwAtSecondPoll(s, [] { fs::create_directory("late.csv"); }); }, 2,
         "report error", {}, false, "Cannot create file late.csv."},
        {"results file cannot be opened", {"--results", "."}, {}, 2, "report error", {}, false,
         "The results cannot be recorded in .: "},
        {"no usable board", {}, [](Station &s) { s.board.devices.clear(); }, 3, "no usable board",
         {}, false, "No usable board at index -3 or in slots 0-7."},
        {"an empty slot", {"--device", "4"}, {}, 3, "no usable board", {}, false, "Slot 4 cannot run"},
        {"limits broken", {"--limits", "failing.json"}, {}, 4, "completed", {}, true, ""},
        {"limits that do not parse", {"--limits", "typo.json"}, {}, 64, "usage error", {}, false,
         "typo.json, line 1: unknown key \"meen\""},
        {"a calibration the board cannot take", {"--calibration", ":1TO1:"},
         [](Station &s) { s.board.statuses["ADC_QueryCal"] = {5}; }, 64, "usage error", {}, false,
         "The board at index -3 takes no calibration"},
        {"SIGINT", {}, [](Station &s) { s.ticker.signalAtTick = 1; s.ticker.signal = SIGINT; }, 130,
         "interrupted", {}, false, "Ended by SIGINT while the data arrived"},
        {"SIGTERM", {}, [](Station &s) { s.ticker.signalAtTick = 2; s.ticker.signal = SIGTERM; },
         143, "interrupted", {}, false, "Ended by SIGTERM while the data arrived"},
        {"out of memory", {}, [&](Station &s) { throwAtSecondPoll(s, [] { throw std::bad_alloc(); }); },
         70, "out of memory", {}, false, "Out of memory."},
        {"any other failure", {},
         [&](Station &s) { throwAtSecondPoll(s, [] { throw std::runtime_error("Bus gone"); }); }, 70,
         "other", {}, false, "Bus gone."},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Board, ticker and output streams start afresh for each row, while the scratch folder and
        // results.jsonl are shared, which is why the lines are counted before and after.
        Station station;
        if (c.prepare)
            c.prepare(station);
        // The first row finds no results file, which counts as no lines; its own run makes the
        // file.
        const std::size_t recordedBefore =
            fs::exists("results.jsonl") ? lines(fileText("results.jsonl")).size() : 0;
        Arguments args = {"--json", "--serial", c.name};
        // A row that brings its own --results must not get the shared file as well: several files
        // may be named at once, and the attempt would then be recorded in both.
        if (std::ranges::find(c.args, "--results") == c.args.end())
            args.insert(args.end(), {"--results", "results.jsonl"});
        args.insert(args.end(), c.args.begin(), c.args.end());

        EXPECT_EQ(station.run(args), c.status) << station.err.str();
        const QJsonObject record = jsonObject(station.out.str());
        EXPECT_EQ(record[u"outcome"_s].toString().toStdString(), c.outcome);
        // The fallback -1 keeps a missing key from reading as 0, which would look like a pass in
        // the first row.
        EXPECT_EQ(record[u"exitStatus"_s].toInt(-1), c.status);
        // An outcome of "completed" is not enough to pass: the row with broken limits completes
        // and still ends with 4.
        EXPECT_EQ(record[u"passed"_s].toBool(), c.status == 0);
        EXPECT_EQ(record[u"serial"_s].toString().toStdString(), c.name);
        // One row sets a calibration, and its record must repeat the argument although the board
        // refused it. The size is tested first because the argument list may be empty.
        EXPECT_EQ(record[u"calibration"_s].toString().toStdString(),
                  c.args.size() == 2 && c.args[0] == "--calibration" ? c.args[1] : ":AUTO:");
        // Timestamps of one fixed-width format, year first and in UTC, sort as text in order of
        // time, so comparing strings is enough.
        EXPECT_LE(record[u"started"_s].toString(), record[u"ended"_s].toString());
        // 10 characters of date, the T, 12 of time with milliseconds and the Z make 24.
        EXPECT_EQ(record[u"started"_s].toString().size(), 24) << "YYYY-MM-DDThh:mm:ss.mmmZ";
        const std::string message = record[u"message"_s].toString().toStdString();
        // Every string starts with "", so for a row without a message the second half decides: the
        // record must hold null, not an empty text. For the other rows *c.message is not zero and
        // the prefix alone counts.
        EXPECT_TRUE(message.starts_with(c.message) && (*c.message || record[u"message"_s].isNull()))
            << message;
        if (c.library) {
            EXPECT_EQ(record[u"library"_s][u"status"_s].toInteger(), c.library->first);
            EXPECT_EQ(record[u"library"_s][u"operation"_s].toString().toStdString(),
                      c.library->second);
        } else {
            EXPECT_TRUE(record[u"library"_s].isNull());
        }
        EXPECT_EQ(record[u"report"_s].isObject(), c.completed);
        // toArray() gives an empty array for null or a missing key, so a run that did not complete
        // compares as 0.
        EXPECT_EQ(record[u"channels"_s].toArray().size(), c.completed ? kChannels : 0);
        EXPECT_EQ(record[u"limits"_s].isObject(), c.status == 4);
        // Readouts once the rows have shown values: after the first tick with data.
        const bool readouts = c.completed || c.status == 143 || c.status == 70 ||
                              std::string(c.name) == "poll fails" ||
                              std::string(c.name) == "report fails after the run";
        // The two signal rows show the boundary: SIGINT at tick 1 comes before any row has a value
        // and leaves no readouts, SIGTERM at tick 2 comes after the first half of the data and
        // leaves one for each channel.
        EXPECT_EQ(record[u"readouts"_s].toArray().size(), readouts ? kChannels : 0);

        // The same object, as one line of the results file.
        if (std::ranges::find(c.args, "--results") == c.args.end()) {
            const std::vector<std::string> recorded = lines(fileText("results.jsonl"));
            // Exactly one more line: a failed attempt is recorded too, and no attempt twice. It is
            // an ASSERT because back() below needs a line to be there.
            ASSERT_EQ(recorded.size(), recordedBefore + 1);
            EXPECT_EQ(jsonObject(recorded.back()), record);
        }
        // The log went to standard error, and with it every message.
        if (*c.message) {
            EXPECT_NE(station.err.str().find(c.message), std::string::npos) << station.err.str();
        }
    }
}

TEST(StationTest, RecordOfACompletedRunHoldsTheBoardTheReportAndTheRunsFigures)
{
    const ScratchDirectory scratch;
    Station station;
    // The board sits in slot 4 and has bit 4 set in the mask (1u << 4 is 16), so --device 4 finds
    // it there and the record must show index 4, not the default -3.
    station.board.devices[4] = {0, 0x8140, "Bench board", std::nullopt};
    station.board.deviceMask = 1u << 4;
    fs::create_directory("unit");
    ASSERT_EQ(station.run({"--json", "--device", "4", "--output", "unit"}), 0) << station.err.str();
    const QJsonObject record = jsonObject(station.out.str());

    // The whole object is compared, so an extra key fails as well as a missing or wrong one.
    EXPECT_EQ(record[u"board"_s].toObject(),
              (QJsonObject{
                  {u"index"_s, 4}, {u"productId"_s, u"0x8140"_s}, {u"name"_s, u"Bench board"_s}}));
    // --output named a folder, so the report is Log.csv inside it. The record gives the absolute
    // path, which holds wherever the record is read later, while the log line below shows the path
    // relative, as it was given.
    const fs::path report = scratch.path() / "unit" / "Log.csv";
    EXPECT_EQ(record[u"report"_s][u"path"_s].toString().toStdString(), report.string());
    EXPECT_EQ(record[u"report"_s][u"bytes"_s].toInteger(), qint64(fs::file_size(report)));
    EXPECT_NE(station.err.str().find("Saved Report as unit/Log.csv\n"), std::string::npos)
        << station.err.str();

    // The figures of the samples the board delivered, as the file check adds them up.
    std::vector<uint16_t> samples(kRunBytes / 2);
    // A sample takes two bytes, hence kRunBytes / 2 of them. The board's pattern depends on the
    // index alone, so the test can rebuild what was delivered without reading the report.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = station.board.pattern(k);
    // The expected figures go through the same summing code as the file check, in one call over
    // all samples, whereas the run got its data in two portions. Equal results show that the split
    // does not change the figures.
    RunTotals totals{};
    addRows(totals, samples);
    const auto expected = summarizeChannels(totals, samples.size() / kChannels);
    const QJsonArray channels = record[u"channels"_s].toArray();
    ASSERT_EQ(channels.size(), kChannels);
    QJsonArray readouts = record[u"readouts"_s].toArray();
    for (int channel = 0; channel < kChannels; ++channel) {
        SCOPED_TRACE(channel);
        const QJsonObject figures = channels[channel].toObject();
        // Doubles are compared exactly, without a tolerance: the run must reach the very same
        // value, and the JSON text must carry it without loss.
        EXPECT_EQ(figures[u"mean"_s].toDouble(), expected[channel].mean);
        EXPECT_EQ(figures[u"rmsDeviation"_s].toDouble(), expected[channel].rmsDeviation);
        EXPECT_EQ(figures[u"minimum"_s].toDouble(), expected[channel].minimum);
        EXPECT_EQ(figures[u"maximum"_s].toDouble(), expected[channel].maximum);
        // The last sample of the channel, to the millivolt as its row shows it.
        const double last = countToVolts(samples[samples.size() - kChannels + channel]);
        // Samples are interleaved by channel, so the last row is the last kChannels samples:
        // channel 0 is the 16th from the end and channel 15 the last. Rounding works in
        // millivolts: 1.23456 becomes 1234.56, then 1235, then 1.235.
        EXPECT_EQ(readouts[channel].toDouble(), std::round(last * 1000) / 1000);
    }
}

// A path need not be UTF-8: the record shows it as text and keeps its bytes.
TEST(StationTest, RecordKeepsTheBytesOfAReportPathThatIsNotUtf8)
{
    const ScratchDirectory scratch;
    // 0xE9 is an e with acute accent in Latin-1, but in UTF-8 it opens a sequence of three bytes,
    // and the dot after it cannot continue one. Decoding therefore puts U+FFFD in its place, and
    // the text alone no longer leads back to the file.
    const std::string latin1 = "caf\xE9.csv";
    Station station;
    ASSERT_EQ(station.run({"--json", "--output", latin1}), 0) << station.err.str();
    const QJsonObject report = jsonObject(station.out.str())[u"report"_s].toObject();
    const std::string absolute = (scratch.path() / latin1).string();
    EXPECT_EQ(report[u"path"_s].toString(), QString::fromStdString(absolute));
    EXPECT_TRUE(report[u"path"_s].toString().endsWith(u"caf\uFFFD.csv"_s));
    // The Base64 form brings back the absolute path byte for byte, which is what a reader needs to
    // open the file.
    EXPECT_EQ(QByteArray::fromBase64(report[u"pathBytes"_s].toString().toLatin1()).toStdString(),
              absolute);
    EXPECT_TRUE(fs::exists(latin1));

    // The counterpart: C3 A9 is valid UTF-8 for U+00E9, so the text already says everything and
    // pathBytes must be left out.
    Station utf8;
    ASSERT_EQ(utf8.run({"--json", "--output", "caf\xC3\xA9.csv"}), 0) << utf8.err.str();
    const QJsonObject text = jsonObject(utf8.out.str())[u"report"_s].toObject();
    EXPECT_TRUE(text[u"path"_s].toString().endsWith(u"caf\u00E9.csv"_s));
    EXPECT_FALSE(text.contains(u"pathBytes"_s));
}

TEST(StationTest, WithoutJsonTheLogAndReadoutsGoToStandardOutput)
{
    const ScratchDirectory scratch;
    Station station;
    ASSERT_EQ(station.run({"--output", "x.csv"}), 0);
    const std::string out = station.out.str();
    EXPECT_NE(out.find("Saved Report as x.csv\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nCh 15: "), std::string::npos) << out;
    // A brace would mean that the JSON record had been printed to standard error although nobody
    // asked for it.
    EXPECT_EQ(station.err.str().find('{'), std::string::npos);

    Station plain;
    ASSERT_EQ(plain.run({}), 0);
    EXPECT_NE(plain.out.str().find("Saved Report as .\\Log.csv\n"), std::string::npos);
    // Both boards deliver the same pattern, so the reports must agree byte for byte; neither the
    // file's name nor the time of the run may find its way into them.
    EXPECT_EQ(fileText("x.csv"), fileText("Log.csv"));
}

// ---- Limits ----

TEST(StationTest, LimitsPassOrNameEveryFailureOrStopTheRunBeforeItStarts)
{
    const ScratchDirectory scratch;
    // The fake board's pattern spreads every channel over the whole range.
    writeFile("pass.json", R"({"channels": {"0": {"mean": [-1, 1], "flat": false},
                                            "15": {"minimum": [-5, -4.9], "maximum": [4.9, 5]}}})");
    // Four figures break their limits, spread over three channels: the mean and rms of channel 3,
    // the flatness of channel 7 and the maximum of channel 11. One failure must not hide the next,
    // not even in the same channel.
    writeFile("fail.json", R"({"channels": {"3": {"mean": [2, 3], "rms": [0, 0.1]},
                                            "7": {"flat": true}, "11": {"maximum": [-1, 0]}}})");
    writeFile("broken.json", "{\"channels\": {\n  \"16\": {\"mean\": [0, 1]}\n}}");

    Station passing;
    EXPECT_EQ(passing.run({"--limits", "pass.json"}), 0) << passing.err.str();
    EXPECT_NE(passing.out.str().find("\nLimits of pass.json: passed\n"), std::string::npos);

    Station failing;
    EXPECT_EQ(failing.run({"--limits", "fail.json"}), 4) << failing.err.str();
    const std::string out = failing.out.str();
    // If the heading is missing, find() returns npos and substr() throws, which fails the test
    // here instead of comparing the wrong text.
    const std::string verdict = out.substr(out.find("Limits of fail.json: failed\n"));
    std::vector<std::string> lines;
    std::istringstream stream(verdict);
    // Keeps each line up to the second space found from position 4 on, which drops the measured
    // values. In "Ch 3: mean 0.1" the spaces are at 5 and 10, leaving "Ch 3: mean"; "Ch 11:
    // maximum" works out the same with 6 and 14, and the heading shrinks to "Limits of".
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line.substr(0, line.find(' ', line.find(' ', 4) + 1)));
    EXPECT_EQ(lines, (std::vector<std::string>{"Limits of", "Ch 3: mean", "Ch 3: rms", "Ch 7: flat",
                                               "Ch 11: maximum"}))
        << verdict;
    EXPECT_NE(verdict.find("Ch 7: flat false, limit true\n"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find(", limit [2, 3]\n"), std::string::npos) << verdict;

    Station jsonFailing;
    EXPECT_EQ(jsonFailing.run({"--limits", "fail.json", "--json"}), 4);
    const QJsonObject limits = jsonObject(jsonFailing.out.str())[u"limits"_s].toObject();
    EXPECT_EQ(limits[u"file"_s], u"fail.json"_s);
    // The fallback is true, so a missing key fails the check instead of passing for false.
    EXPECT_FALSE(limits[u"passed"_s].toBool(true));
    const QJsonArray failures = limits[u"failures"_s].toArray();
    // The entries are indexed below, so the count has to be right before the test goes on.
    ASSERT_EQ(failures.size(), 4);
    EXPECT_EQ(failures[0][u"name"_s], u"Ch 3"_s);
    EXPECT_EQ(failures[0][u"figure"_s], u"mean"_s);
    EXPECT_EQ(failures[0][u"limit"_s].toArray(), (QJsonArray{2, 3}));
    // For flat, value and limit are JSON booleans, where mean and the other ranges have a limit of
    // two numbers; comparing the whole object pins down the types too.
    EXPECT_EQ(failures[2].toObject(), (QJsonObject{{u"channel"_s, 7},
                                                   {u"name"_s, u"Ch 7"_s},
                                                   {u"figure"_s, u"flat"_s},
                                                   {u"value"_s, false},
                                                   {u"limit"_s, true}}));

    Station broken;
    EXPECT_EQ(broken.run({"--limits", "broken.json"}), 64);
    EXPECT_EQ(broken.err.str(), "pellumax-cli: broken.json, line 2: \"16\" is not a channel: "
                                "channels are \"0\" to \"15\".\nTry 'pellumax-cli --help'.\n");
    // Stricter than runCalled(): the journal must hold no call whatever, not even a query.
    EXPECT_TRUE(broken.journal.empty()) << "the board was asked before the limits were read";
}

// ---- Checks before the run ----

// Whether this process may mount file systems of its own: as root, in a mount
// namespace of its own, so that nothing is seen outside the test.
bool canMount()
{
    // Worked out once and kept, because it changes the process for good. The order counts: the
    // namespace is split off first, and then its mounts are made private, since a new namespace
    // may still pass mounts on to the one it was copied from. For a user other than root the chain
    // stops before it changes anything.
    static const bool can = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return can;
}

// A tmpfs at a new folder of path, unmounted at the end.
class SmallFileSystem {
public:
    // A failed mount is not reported here: the folder then remains an ordinary one and mounted()
    // tells. Options go to tmpfs as they are, such as "size=200m".
    SmallFileSystem(const fs::path &path, const char *options) : m_path(path)
    {
        fs::create_directory(path);
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    // Has to run before the scratch folder around it goes, so tests declare the ScratchDirectory
    // first.
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount(m_path.c_str());
    }
    bool mounted() const { return m_mounted; }
    // Takes away write access even from root, which permission bits do not do. Files have to be
    // put in place before this call.
    void makeReadOnly()
    {
        ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    }

private:
    // May be relative, in which case unmounting depends on the current directory still being the
    // one the constructor saw.
    fs::path m_path;
    bool m_mounted = false;
};

// Another process that holds a lock on path until it ends.
class LockHolder {
public:
    // Linux keeps flock locks apart from the record locks of fcntl on a local file, so a check for
    // one kind does not see the other. A process record lock belongs to the process and does not
    // conflict with requests of its own, which is why the holder has to be another process.
    enum Kind { Flock, OpenFileRecord, ProcessRecord };

    // Returns once the child has reported through the pipe that it holds the lock. Without that
    // wait the run could check the file before it is locked. The file must exist already, as it is
    // opened without O_CREAT.
    LockHolder(const fs::path &path, Kind kind)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            // Zeroed, so the range starts at 0 and has length 0, which means up to the end of the
            // file however far it grows. F_OFD_SETLK also requires l_pid to be 0.
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const bool locked = kind == Flock            ? ::flock(fd, LOCK_EX) == 0
                                : kind == OpenFileRecord ? ::fcntl(fd, F_OFD_SETLK, &whole) == 0
                                                         : ::fcntl(fd, F_SETLK, &whole) == 0;
            const char byte = locked ? '1' : '0';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so if the child dies without a word, read()
        // returns 0 and the test fails instead of waiting for good.
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, '1') << "the other process could not lock the file";
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// Contents and time of modification together: a file rewritten with the same bytes still counts as
// touched.
struct FileState {
    std::string bytes;
    struct timespec modified;
    // Written out by hand because struct timespec has no comparison of its own.
    bool operator==(const FileState &other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Returns nothing for a path that is missing or is not a regular file, so two such states compare
// equal. lstat() looks at a link itself and does not follow it.
std::optional<FileState> fileState(const fs::path &path)
{
    struct stat status;
    // A pipe has to be turned away before its contents are asked for, since opening one to read
    // would wait for a writer.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileState{fileText(path), status.st_mtim};
}

// Each row sets up one obstacle, runs, and then checks four things: status 2, the reason on
// standard error, no call that starts a run, and a target in the state it had before.
TEST(StationTest, ChecksBeforeTheRunRefuseAPlaceTheReportCannotGoWithoutTouchingIt)
{
    const ScratchDirectory scratch;
    const std::string old = "an old report\r\n";
    // clang-format off
    const struct Case {
        const char *name;
        // Empty for the default place, Log.csv in the current directory.
        Arguments output;
        // For a lock, a mount or a limit the returned pointer undoes the setup when it is
        // released; rows that merely create files return an empty one.
        std::function<std::shared_ptr<void>()> prepare; // what it returns lives through the run
        // What must follow "The report cannot be written to ". It may stop short where the
        // system's own error text comes next.
        const char *message;
        bool needsMount;
    } cases[] = {
        {"no such folder", {"--output", "gone/Log.csv"}, {}, "gone/Log.csv: its folder gone does not exist", false},
        {"a folder that cannot be written", {"--output", "locked-folder/unit.csv"},
         [] {
             // The folder is made unwritable in the way that works for the user at hand.
             // Permission bits stop an ordinary user; root passes over them, so root gets a file
             // system mounted read-only, and only then does the row need a mount.
             if (::geteuid() != 0) {
                 fs::create_directory("locked-folder");
                 fs::permissions("locked-folder", fs::perms::owner_read | fs::perms::owner_exec);
                 return std::shared_ptr<void>();
             }
             auto mount = std::make_shared<SmallFileSystem>("locked-folder", "size=200m");
             mount->makeReadOnly();
             return std::shared_ptr<void>(mount);
         },
         "locked-folder/unit.csv: its folder locked-folder cannot be written: ", ::geteuid() == 0},
        {"a folder as the target", {},
         [] { fs::create_directory("Log.csv"); return std::shared_ptr<void>(); },
         "Log.csv: it is a folder", false},
        {"a folder's Log.csv a folder", {"--output", "unit"},
         [] { fs::create_directories("unit/Log.csv"); return std::shared_ptr<void>(); },
         "unit/Log.csv: it is a folder", false},
        {"a link into a folder that does not exist", {"--output", "dangling.csv"},
         [] { EXPECT_EQ(::symlink("gone/unit.csv", "dangling.csv"), 0); return std::shared_ptr<void>(); },
         "dangling.csv: its folder ./gone does not exist", false},
        {"a pipe", {"--output", "pipe"},
         [] { ::mkfifo("pipe", 0666); return std::shared_ptr<void>(); }, "pipe: it is a pipe", false},
        {"a read-only file", {"--output", "read-only.csv"},
         [&] { writeFile("read-only.csv", old); ::chmod("read-only.csv", 0444); return std::shared_ptr<void>(); },
         "read-only.csv: it is read-only", false},
        {"flock of another program", {"--output", "flock.csv"},
         [&] { writeFile("flock.csv", old); return std::shared_ptr<void>(std::make_shared<LockHolder>("flock.csv", LockHolder::Flock)); },
         "flock.csv: another program has it locked", false},
        {"open file record lock of another program", {"--output", "ofd.csv"},
         [&] { writeFile("ofd.csv", old); return std::shared_ptr<void>(std::make_shared<LockHolder>("ofd.csv", LockHolder::OpenFileRecord)); },
         "ofd.csv: another program has it locked", false},
        {"process record lock of another program", {"--output", "posix.csv"},
         [&] { writeFile("posix.csv", old); return std::shared_ptr<void>(std::make_shared<LockHolder>("posix.csv", LockHolder::ProcessRecord)); },
         "posix.csv: another program has it locked", false},
        {"a full file system", {"--output", "small/Log.csv"},
         [&] {
             // 1 MiB is 1,048,576 bytes. The old report is a few bytes long but takes a whole page
             // of 4,096, which leaves the 1,044,480 in the message.
             auto mount = std::make_shared<SmallFileSystem>("small", "size=1m");
             writeFile("small/Log.csv", old);
             return std::shared_ptr<void>(mount);
         },
         // The old report's blocks are not counted: it stays until the new one is whole.
         "small/Log.csv: its file system has room for 1,044,480 bytes, and a report takes up to 87,300,000", true},
        {"a file-size limit", {"--output", "limited.csv"},
         [] {
             struct rlimit limit;
             ::getrlimit(RLIMIT_FSIZE, &limit);
             // Kept on the heap because it has to outlast this function: the deleter below reads
             // it when the row is over.
             auto previous = std::make_shared<struct rlimit>(limit);
             limit.rlim_cur = 1 << 20;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             // The pointer is just a handle whose deleter puts the limit back. The limit holds for
             // the whole process and would otherwise spoil the rows that follow. Lowering the soft
             // limit alone is what lets it be raised again without privileges.
             return std::shared_ptr<void>(previous.get(), [previous](void *) { ::setrlimit(RLIMIT_FSIZE, previous.get()); });
         },
         "limited.csv: the file-size limit (ulimit -f) is 1,048,576 bytes", false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Passed over with continue, since GTEST_SKIP would end the whole test and with it the
        // rows that need no mount. canMount() is asked only for a row that needs it, because it
        // moves the process into another namespace.
        if (c.needsMount && !canMount()) {
            std::cout << "Not checked without a file system of the test's own: " << c.name << '\n';
            continue;
        }
        Station station;
        // Must stay alive until the last check of the row: releasing it ends the lock, unmounts
        // the file system or restores the limit.
        const std::shared_ptr<void> held = c.prepare ? c.prepare() : nullptr;
        const fs::path target = c.output.empty() ? "Log.csv" : c.output[1];
        // Taken after prepare, whose own writing would otherwise count as touching the file.
        const std::optional<FileState> before = fileState(target);

        EXPECT_EQ(station.run(c.output), 2);
        const std::string expected =
            std::string("pellumax-cli: The report cannot be written to ") + c.message;
        EXPECT_TRUE(station.err.str().starts_with(expected)) << station.err.str();
        EXPECT_TRUE(station.err.str().ends_with(".\n")) << station.err.str();
        EXPECT_FALSE(station.runCalled()) << "the run started";
        EXPECT_TRUE(station.out.str().empty()) << station.out.str();
        // Where there was no regular file before, both sides are empty, so this also shows that
        // the check did not leave a new one behind.
        EXPECT_EQ(fileState(target), before) << "the file was touched";
    }
}

// An ext4 file system of 4 MiB at a new folder of path, a quarter of it kept
// for root, as mkfs keeps a share; unmounted at the end. Not mounted when the
// tools or loop devices are missing.
class SmallExt4 {
public:
    // Used where tmpfs will not do: a tmpfs keeps no blocks back for root, so free and available
    // room would be the same number there. The image lies beside the folder, not in it, since the
    // mount covers what the folder holds.
    explicit SmallExt4(const fs::path &path) : m_path(path)
    {
        fs::create_directory(path);
        const std::string image =
            (path.parent_path() / (path.filename().string() + ".img")).string();
        // The && makes the exit status 0 only if both the file system was made and the mount
        // succeeded. Output is thrown away, so a missing tool shows up merely as mounted() being
        // false.
        const std::string command = "mkfs.ext4 -q -F -m 25 '" + image +
                                    "' 4M >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                                    path.string() + "' 2>/dev/null";
        m_mounted = std::system(command.c_str()) == 0;
    }
    ~SmallExt4()
    {
        if (m_mounted)
            ::umount(m_path.c_str());
    }
    bool mounted() const { return m_mounted; }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// A file at path that takes all but about leave bytes of what its file system
// gives to anyone but root.
void fillUpTo(const fs::path &path, uint64_t leave)
{
    // The function returns nothing because gtest's ASSERT macros leave it with a plain return.
    struct statvfs room;
    ASSERT_EQ(::statvfs(path.parent_path().c_str(), &room), 0);
    // f_bavail leaves out the blocks kept for root, which f_bfree would include; both count in
    // units of f_frsize.
    const uint64_t available = uint64_t(room.f_bavail) * room.f_frsize;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Real blocks are allocated; setting the length alone would make a sparse file that takes up
    // no room. The condition keeps the unsigned subtraction from wrapping round.
    EXPECT_EQ(::posix_fallocate(fd, 0, off_t(available > leave ? available - leave : 0)), 0);
    ::close(fd);
}

// The disk fills while the data arrive: the report cannot be written whole,
// and the unit's earlier report stays as it was, with nothing beside it; once
// there is room again, the re-test replaces it.
TEST(StationTest, DiskThatFillsDuringTheRunLeavesTheEarlierWholeReport)
{
    if (!canMount())
        GTEST_SKIP() << "a file system of the test's own needs root (CI runs as root)";
    const ScratchDirectory scratch;
    // Room for two reports, so that the check before the second run passes.
    const SmallFileSystem units("units", "size=200m");
    ASSERT_TRUE(units.mounted());
    const Arguments args = {"--serial", "SN", "--output", "units/SN.csv", "--results", "r.jsonl"};
    Station earlier;
    ASSERT_EQ(earlier.run(args), 0) << earlier.err.str();
    const std::string earlierReport = fileText("units/SN.csv");
    // The size is what makes the next run fail. About half of a report, over 14,000,000 bytes, is
    // still to come at the second poll, and the filler will leave no more than some 10,485,760.
    ASSERT_GT(earlierReport.size(), 29'000'000u);

    Station filling;
    auto polls = std::make_shared<int>(0);
    filling.board.beforeCall = [polls](const std::string &call) {
        // The disk fills at the second poll, long after the check of the report's place has found
        // enough room, so the failure happens while writing.
        if (call.starts_with("ADC_BulkPoll") && ++*polls == 2)
            fillUpTo("units/filler", 10 << 20);
    };
    EXPECT_EQ(filling.run(args), 2);
    const std::string reason = "The report units/SN.csv is not written: No space left on device.";
    EXPECT_TRUE(filling.err.str().ends_with("Stream write error.\npellumax-cli: " + reason + "\n"))
        << filling.err.str();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both reports, tens of megabytes,
    // on failure.
    EXPECT_TRUE(fileText("units/SN.csv") == earlierReport) << "the earlier report was harmed";
    std::vector<std::string> entries;
    for (const auto &entry : fs::directory_iterator("units"))
        entries.push_back(entry.path().filename());
    // A directory is listed in no particular order. Sorted by bytes, capital S comes before small
    // f, hence SN.csv first.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"SN.csv", "filler"}));
    const QJsonObject record = jsonObject(lines(fileText("r.jsonl")).back());
    EXPECT_EQ(record[u"outcome"_s], u"report error"_s);
    // The record joins into one message what standard error shows as two lines, without the
    // program's name.
    EXPECT_EQ(record[u"message"_s].toString().toStdString(), "Stream write error. " + reason);

    fs::remove("units/filler");
    Station retest;
    // The data arrive in other portions than before, two thirds and then one third, and the report
    // must come out the same size.
    retest.board.polls = {{0, kRunBytes / 3}, {0, 0}};
    ASSERT_EQ(retest.run(args), 0) << retest.err.str();
    EXPECT_EQ(fs::file_size("units/SN.csv"), earlierReport.size());
    // One line each for the first run, the failed one and the re-test.
    EXPECT_EQ(lines(fileText("r.jsonl")).size(), 3u);
}

// Room for a record is checked as for the report, before the run: what df
// shows, without the blocks kept for root, who could still write there.
TEST(StationTest, ResultsFileOnAFullFileSystemStopsTheRunBeforeItStarts)
{
    if (!canMount())
        GTEST_SKIP() << "a file system of the test's own needs root (CI runs as root)";
    const ScratchDirectory scratch;
    const SmallExt4 disk(scratch.path() / "disk");
    if (!disk.mounted())
        GTEST_SKIP()
            << "no ext4 file system of the test's own: mkfs.ext4 or a loop device is missing";
    writeFile("disk/r.jsonl", "{\"earlier\": 1}\n");
    // 16 KiB is 16,384 bytes, a quarter of the 65,536 a record may take. The report goes to
    // unit.csv outside this disk, so the results file is what stops the run.
    fillUpTo("disk/filler", 16 << 10);
    struct statvfs room;
    ASSERT_EQ(::statvfs("disk", &room), 0);
    // Makes sure the case is the intended one: counting root's blocks there is room enough, so a
    // check that looked at f_bfree would let the run start. The test itself runs as root and could
    // really write there.
    ASSERT_GT(uint64_t(room.f_bfree) * room.f_frsize, kLargestRecordBytes) << "root's blocks";

    Station full;
    EXPECT_EQ(full.run({"--results", "disk/r.jsonl", "--output", "unit.csv"}), 2);
    // The number between the two parts is left open, as it depends on how the file system hands
    // out its blocks.
    EXPECT_TRUE(full.err.str().starts_with(
        "pellumax-cli: The results cannot be recorded in disk/r.jsonl: its file system has room "
        "for "))
        << full.err.str();
    EXPECT_TRUE(full.err.str().ends_with(" bytes, and a record takes up to 65,536.\n"))
        << full.err.str();
    EXPECT_FALSE(full.runCalled());
    // The refused attempt is not recorded either, since the place for its record is the very thing
    // that was refused.
    EXPECT_EQ(fileText("disk/r.jsonl"), "{\"earlier\": 1}\n");

    // With room for a record, the run goes ahead and is recorded.
    ASSERT_EQ(::truncate("disk/filler", 0), 0);
    Station roomy;
    EXPECT_EQ(roomy.run({"--results", "disk/r.jsonl", "--output", "unit.csv"}), 0)
        << roomy.err.str();
    EXPECT_EQ(lines(fileText("disk/r.jsonl")).size(), 2u);
}

TEST(StationTest, ResultsFileRefusedBeforeTheRunIsNotMade)
{
    const ScratchDirectory scratch;
    // Room for less than a record: the check refuses a file that is not there yet.
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit previous = limit;
    // 16,384 bytes, below the 65,536 of a record. The soft limit alone is lowered, so the old
    // value can be restored afterwards.
    limit.rlim_cur = 16 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    Station limited;
    // The report goes to a device, which a file-size limit does not concern; a report file would
    // be refused under the same limit. The status is kept so that the limit can be lifted before
    // anything is checked.
    const int status = limited.run({"--results", "new.jsonl", "--output", "/dev/null"});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(status, 2) << limited.err.str();
    EXPECT_EQ(limited.err.str(),
              "pellumax-cli: The results cannot be recorded in new.jsonl: the file-size limit "
              "(ulimit -f) is 16,384 bytes, and a record takes up to 65,536.\n");
    EXPECT_FALSE(limited.runCalled());
    // symlink_status() does not follow links, so this would notice a leftover link that leads
    // nowhere too.
    EXPECT_FALSE(fs::exists(fs::symlink_status("new.jsonl")));

    // A folder that takes no new file is refused as before, and nothing is made.
    Station missing;
    EXPECT_EQ(missing.run({"--results", "gone/new.jsonl", "--output", "/dev/null"}), 2);
    EXPECT_EQ(missing.err.str(), "pellumax-cli: The results cannot be recorded in gone/new.jsonl: "
                                 "it cannot be opened to append: No such file or directory.\n");

    // With the limit gone, the file is made by the run's record, through a link
    // that leads to it as well.
    ASSERT_EQ(::symlink("made.jsonl", "link.jsonl"), 0);
    // At this point the link leads nowhere: made.jsonl comes into being when the record is
    // appended through it.
    Station roomy;
    EXPECT_EQ(roomy.run({"--results", "link.jsonl", "--output", "/dev/null"}), 0)
        << roomy.err.str();
    EXPECT_EQ(lines(fileText("made.jsonl")).size(), 1u);
}

TEST(StationTest, ChecksBeforeTheRunLetThroughWhatTheReportCanReplace)
{
    const ScratchDirectory scratch;
    writeFile("old.csv", "old");
    fs::create_directory("unit");
    ASSERT_EQ(::symlink("/dev/null", "device.csv"), 0);
    // The link's target is missing but its folder exists, so a report can be made there. That is
    // the difference from the dangling link refused in the test above.
    ASSERT_EQ(::symlink("unit/linked.csv", "link.csv"), 0);
    for (const char *path : {"new.csv", "old.csv", "unit/Log.csv", "device.csv", "link.csv"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(reportTargetProblem(path), std::nullopt);
    }
    // The check must leave no trace: the old file keeps its contents, and a file that was not
    // there is not created.
    EXPECT_EQ(fileText("old.csv"), "old");
    EXPECT_FALSE(fs::exists("new.csv"));
    // An existing folder gets Log.csv added; any other path given here is taken as the file
    // itself, whether it exists or not. Without a path the place is shown in the Windows manner,
    // with a backslash.
    EXPECT_EQ(reportPlaceFor("unit").path, "unit/Log.csv");
    EXPECT_EQ(reportPlaceFor("unit/unit-7.csv").path, "unit/unit-7.csv");
    EXPECT_EQ(reportPlaceFor(std::nullopt).shownAs, ".\\Log.csv");
}

// The report never takes the place of the run's own files, and a results file
// that cannot take a line is left alone, never waited for.
TEST(StationTest, TheReportTakesNoFileTheRunReadsOrRecordsIn)
{
    const ScratchDirectory scratch;
    writeFile("day.jsonl", "{\"earlier\": 1}\n");
    writeFile("limits.json", "{\"channels\": {}}");
    const struct {
        const char *name;
        Arguments args;
        // The file that is named twice and must keep what it holds.
        const char *file;
    } cases[] = {
        {"the results file", {"--results", "day.jsonl", "--output", "day.jsonl"}, "day.jsonl"},
        {"the limits file",
         {"--limits", "limits.json", "--output", "./limits.json"},
         "limits.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        const std::string before = fileText(c.file);
        // Status 64, not 2: naming one file for two purposes is a mistake in the command line, not
        // a fault of the place.
        EXPECT_EQ(station.run(c.args), 64);
        EXPECT_NE(station.err.str().find("the report would take its place."), std::string::npos)
            << station.err.str();
        EXPECT_FALSE(station.runCalled());
        // The results file keeps what it held; the attempt is recorded after it.
        EXPECT_TRUE(fileText(c.file).starts_with(before));
        // day.jsonl held one line and gains the record of the attempt, which makes 2. limits.json
        // ends without a line break, so lines() counts 0 in it, and a record appended there by
        // mistake would show.
        EXPECT_EQ(lines(fileText(c.file)).size(), std::string(c.file) == "day.jsonl" ? 2u : 0u);
    }

    // Two names of one file, each named as given.
    writeFile("hr.jsonl", "{\"earlier\": 1}\n");
    // A hard link gives one file two unrelated names, so no comparison of paths can find the
    // clash; the identity of the file has to be compared.
    ASSERT_EQ(::link("hr.jsonl", "hr.csv"), 0);
    Station linked;
    EXPECT_EQ(linked.run({"--output", "hr.csv", "--results", "hr.jsonl"}), 64);
    EXPECT_TRUE(linked.err.str().starts_with(
        "pellumax-cli: --output hr.csv and --results hr.jsonl name the same file; the report "
        "would take its place.\n"))
        << linked.err.str();

    // A pipe, and a file that nobody may write, even root.
    ASSERT_EQ(::mkfifo("pipe.jsonl", 0600), 0);
    writeFile("read-only.jsonl", "{\"earlier\": 1}\n");
    // Root could open this file for writing in spite of its mode, so the refusal has to come from
    // the permission bits and not from a failed open.
    ASSERT_EQ(::chmod("read-only.jsonl", 0444), 0);
    // "No such device or address" is what opening a pipe to write reports when nobody reads from
    // it and the open does not wait. A waiting open would hang the station, and this test with it.
    for (const auto &[file, problem] :
         {std::pair{"pipe.jsonl", "it cannot be opened to append: No such device or address"},
          std::pair{"read-only.jsonl", "it is read-only"}}) {
        SCOPED_TRACE(file);
        Station station;
        EXPECT_EQ(station.run({"--results", file}), 2);
        EXPECT_FALSE(station.runCalled());
        EXPECT_EQ(station.err.str(),
                  std::string("pellumax-cli: The results cannot be recorded in ") + file + ": " +
                      problem + ".\n");
    }
    EXPECT_EQ(fileText("read-only.jsonl"), "{\"earlier\": 1}\n");
}

// Each --results file takes the record, once however often it is named; one
// that cannot take it stops the attempt, which the others still record.
TEST(StationTest, EveryResultsFileTakesTheSameRecord)
{
    const ScratchDirectory scratch;
    fs::create_directory("day");
    Station station;
    // a.jsonl is named twice, the second time as ./a.jsonl, and must still get one line.
    ASSERT_EQ(station.run({"--results", "a.jsonl", "--serial", "SN1", "--results", "day/b.jsonl",
                           "--results", "./a.jsonl"}),
              0)
        << station.err.str();
    EXPECT_TRUE(station.runCalled());
    const std::vector<std::string> recorded = lines(fileText("a.jsonl"));
    ASSERT_EQ(recorded.size(), 1u);
    // The same text, not just an equal object: the record is the same line in both files.
    EXPECT_EQ(lines(fileText("day/b.jsonl")), recorded);
    EXPECT_EQ(jsonObject(recorded[0])[u"serial"_s], u"SN1"_s);

    Station refused;
    EXPECT_EQ(refused.run({"--results", "a.jsonl", "--results", "day", "--serial", "SN2"}), 2);
    EXPECT_FALSE(refused.runCalled());
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // text begins with this message.
    EXPECT_EQ(refused.err.str().rfind("pellumax-cli: The results cannot be recorded in day: ", 0),
              0u)
        << refused.err.str();
    const std::vector<std::string> after = lines(fileText("a.jsonl"));
    ASSERT_EQ(after.size(), 2u);
    const QJsonObject record = jsonObject(after[1]);
    EXPECT_EQ(record[u"serial"_s], u"SN2"_s);
    // This failure is known before the run, so unlike the one below the record can show it as exit
    // status 2.
    EXPECT_EQ(record[u"exitStatus"_s], 2);
    EXPECT_EQ(record[u"outcome"_s], u"report error"_s);

    // One that fails at the end turns a pass into 2, which the record given to
    // the others cannot show. A file-size limit set while the data arrive (after
    // the check before the run) holds the first one back; a device as the
    // report is not held to it.
    writeFile("full.jsonl", std::string(1 << 20, 'x'));
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit previous = limit;
    // The same 1,048,576 bytes that full.jsonl already holds, so not one more byte fits, while the
    // small day/b.jsonl stays far below the limit.
    limit.rlim_cur = 1 << 20;
    Station lost;
    // The limit is captured by reference, so the variable has to outlive the run. Setting it again
    // at each poll changes nothing.
    lost.board.beforeCall = [&limit](const std::string &call) {
        if (call.starts_with("ADC_BulkPoll")) {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
    };
    const int status = lost.run(
        {"--json", "--output", "/dev/null", "--results", "full.jsonl", "--results", "day/b.jsonl"});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(status, 2) << lost.err.str();
    EXPECT_NE(lost.err.str().find("pellumax-cli: The result is not recorded in full.jsonl: "),
              std::string::npos)
        << lost.err.str();
    // Still exactly what it held: no part of a line may be left at the end.
    EXPECT_EQ(fileText("full.jsonl"), std::string(1 << 20, 'x'));
    const std::vector<std::string> others = lines(fileText("day/b.jsonl"));
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(jsonObject(others[1]), jsonObject(lost.out.str()));
    // The record says 0 although the program returned 2: it was composed before the writing to
    // full.jsonl failed, and a caller has to trust the program's exit status here.
    EXPECT_EQ(jsonObject(others[1])[u"exitStatus"_s], 0);

    // The report takes the place of none of them.
    Station overwriting;
    EXPECT_EQ(overwriting.run(
                  {"--results", "a.jsonl", "--results", "day/b.jsonl", "--output", "day/b.jsonl"}),
              64);
    EXPECT_FALSE(overwriting.runCalled());
    // The lines are those of the first run, the run that lost its other record, and this refused
    // attempt.
    EXPECT_EQ(lines(fileText("day/b.jsonl")).size(), 3u) << "the attempt is recorded after it";
}

// ---- Results from several stations ----

TEST(StationTest, LinesAppendedByTwoProcessesAtOnceStayWhole)
{
    const ScratchDirectory scratch;
    constexpr int kLines = 400;
    // Lines from a few bytes to far more than a pipe's or a page's worth.
    const auto line = [](int writer, int n) {
        // Spreads the lengths without chance: n = 0 gives 0, n = 1 gives 7,919, and n = 9 gives
        // 71,271 - 70,000 = 1,271. The largest product, 399 * 7,919 = 3,159,681, fits an int.
        const std::size_t padding = std::size_t(n * 7919 % 70'000);
        return "{\"writer\":" + std::to_string(writer) + ",\"n\":" + std::to_string(n) +
               ",\"pad\":\"" + std::string(padding, char('a' + writer)) + "\"}\n";
    };
    pid_t writers[2];
    for (int writer = 0; writer < 2; ++writer) {
        // Separate processes, as two stations would be; threads would share the process and any
        // state in it.
        writers[writer] = ::fork();
        if (writers[writer] == 0) {
            for (int n = 0; n < kLines; ++n) {
                // A result that converts to true is a failure. The child leaves through _exit, so
                // it runs neither the destructor of the scratch folder, which the parent still
                // needs, nor the rest of the tests.
                if (appendLine("results.jsonl", line(writer, n)))
                    ::_exit(1);
            }
            ::_exit(0);
        }
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<std::string> recorded = lines(fileText("results.jsonl"));
    ASSERT_EQ(recorded.size(), std::size_t(2 * kLines));
    // The number of the line expected next from each writer. The two may interleave in any way,
    // but the lines of one writer must appear in the order it wrote them.
    int next[2] = {0, 0};
    for (const std::string &text : recorded) {
        const QJsonObject object = jsonObject(text);
        const int writer = object[u"writer"_s].toInt(-1);
        // Guards the index into next: a line without a usable writer gives -1. The text is cut to
        // 80 characters because a line can be some 70,000 long.
        ASSERT_TRUE(writer == 0 || writer == 1) << text.substr(0, 80);
        // Rebuilds the line from its writer and number and compares it whole, so lost padding or
        // bytes of the other writer are caught even where the JSON still parses.
        EXPECT_EQ(text + '\n', line(writer, next[writer])) << "a line was cut or mixed";
        ++next[writer];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

} // namespace
