// The run start, the poll cycle, the decoding with its readout and the report,
// against a scripted board, a recording window and a settable tick count: what
// each step calls and shows, and the step it returns.
#include "Acquisition.h"
#include "AcquisitionProbe.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "FileText.h"
#include "FileWriter.h"
#include "NamedPipe.h"
#include "RecordingWindow.h"
#include "ReferenceReport.h"
#include "Report.h"
#include "ScratchDirectory.h"
#include "SupportAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace {
// While set, every array asked for without exceptions is refused: of the
// program's, that is only the report's block, so this stands for a lack of
// memory at the run start.
std::atomic<bool> g_refuseNothrowArrays{false};
} // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of SampleRange, outside the unnamed ones. A mismatch in delivered then reads "samples 0 to 39"
// instead of a dump of bytes.
void PrintTo(const SampleRange &range, std::ostream *out)
{
    *out << "samples " << range.first << " to " << range.last;
}

// Replaces the global nothrow array form of new for the whole test program. A replacement needs
// external linkage, which is why this sits between the two unnamed namespaces. Storage comes from
// the ordinary array new, so the usual delete[] still matches it.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (g_refuseNothrowArrays)
        return nullptr;
    // The function is noexcept, so a bad_alloc that got out would end the program. A real lack of
    // memory is therefore turned into the null that callers of the nothrow form expect.
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

using Phase = RunStep::Phase;

// 900,000 rows of 16 channels. At two bytes a sample this is the 28,800,000 bytes asked for in
// ADC_BulkAcquire below.
constexpr std::size_t kRunSamples = 14'400'000;
// What every run start does up to the acquisition, on the board at -3.
const Journal kCallsUpToTheAcquisition = {
    "ADC_SetCal(-3, \":AUTO:\")",    "CTR_StartOutputFreq(-3, 0, 0.0)",
    "ADC_SetConfig(-3, 21)",         "CTR_StartOutputFreq(-3, 0, 31250.0)",
    "ADC_BulkAcquire(-3, 28800000)",
};
// Has to stay above kCompletedRunLog, which copies it: namespace-scope objects of one file are
// initialized in the order of their definitions.
const std::string kSupportLine =
    std::string("Please zip and email this file to ") + kSupportAddress;
// How the log of a completed run ends.
const std::vector<std::string> kCompletedRunLog = {
    "Display complete.",  "",
    "Generating Report.", "Generated Report.",
    "Saving Report.",     "Saved Report as .\\Log.csv",
    kSupportLine};

// Each test gets a fresh board, window, platform and acquisition. Board and window write to one
// shared journal, so the order of calls between them can be checked, while the platform joins in
// only where a test sets its journal.
class AcquisitionTest : public ::testing::Test {
protected:
    // The index -3 turns up as the first argument in the journalled board calls, so a call made
    // with some other index shows.
    AcquisitionTest() { acquisition.setDeviceIndex(-3); }

    // Starts a run and forgets what the start did, so a test sees only what follows.
    void startRun()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and may fail again further down. Note that the journal is cleared here but window.log
        // is not.
        ASSERT_EQ(acquisition.start(":AUTO:").phase, Phase::Running);
        journal.clear();
    }

    // Runs one poll in which the library succeeds and reports bytesLeft as the bytes still to
    // come. The samples that have arrived are (kRunBytes - bytesLeft) / 2, so kRunBytes - 32
    // stands for one row of 16.
    RunStep tick(uint32_t bytesLeft)
    {
        board.polls = {{0, bytesLeft}};
        return acquisition.poll();
    }

    // The order of the members matters: the journal must exist before the board and window that
    // refer to it, and acquisition comes last because it is built on the three fakes and must be
    // destroyed before them.
    ScratchDirectory scratch;
    Journal journal;
    FakeBoard board{journal};
    RecordingWindow window{journal};
    FakeSystemServices platform;
    // A report's write that waits for its reader fails sooner than in the programs.
    Acquisition acquisition{board, window, platform, {std::chrono::milliseconds(200)}};
};

// What the window shows for a volts value of a ±5 V channel decoded from raw.
double bipolar5(uint16_t raw)
{
    // Raw 32768 is 0 V, 0 is -5 V and 65535 is just under 5 V. For example, 32000 gives -768 * 5 /
    // 32768 = -0.1171875.
    return (raw - 32768.0) * 5 / 32768;
}

// ---- Run start ----

TEST_F(AcquisitionTest, RunStartCallsTheBoardAndWindowInOrder)
{
    platform.now = 123'456;
    // With the journal attached, reading the tick count becomes an entry too. That lets the test
    // pin the reading to the very end of the start, after the acquisition has begun and the log
    // lines are out.
    platform.journal = &journal;
    const RunStep step = acquisition.start(":AUTO:");

    Journal expected = kCallsUpToTheAcquisition;
    expected.insert(expected.end(), {"log: Acquiring...", "log: ", "tickCount"});
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(step.phase, Phase::Running);
    EXPECT_FALSE(step.secondsLeft);
    EXPECT_FALSE(step.delivered);
    EXPECT_FALSE(step.libraryFailure);
    EXPECT_FALSE(step.systemFailure);

    // 21 bytes, as in the ADC_SetConfig call: one range code for each of the 16 channels, where 3
    // selects ±5 V, and then five further bytes.
    const std::vector<uint8_t> config = {3, 3, 3, 3, 3, 3, 3, 3,    3, 3, 3,
                                         3, 3, 3, 3, 3, 0, 5, 0xF0, 0, 0};
    EXPECT_EQ(board.lastConfig, config);

    const AcquisitionState &s = acquisition.state();
    EXPECT_EQ(s.sampleBuffer.size(), kRunSamples);
    EXPECT_EQ(s.bytesLeft, kRunBytes);
    EXPECT_EQ(s.readPos, 0);
    EXPECT_EQ(s.channelCursor, 0);
    EXPECT_EQ(s.startTicks, 123'456u);
    EXPECT_EQ(window.log, (std::vector<std::string>{"Acquiring...", ""}));
}

TEST_F(AcquisitionTest, CalibrationTextReachesTheBoardUnchanged)
{
    for (const std::string text : {"", ":1TO1:", "C:\\cal\\board 7.cal"}) {
        // Each pass starts again without ending the run before it, so the journal is emptied to
        // make entry 0 the calibration call of this pass.
        journal.clear();
        acquisition.start(text);
        EXPECT_EQ(journal.at(0), "ADC_SetCal(-3, \"" + text + "\")");
    }
}

TEST_F(AcquisitionTest, FailedCalibrationLogsTheStatusAndChangesNothingElse)
{
    // The second status is the largest 32-bit value. It would be logged as -1 if it were formatted
    // as a signed number on the way.
    const struct {
        uint32_t status;
        const char *line;
    } cases[] = {
        {2, "Error 2 setting calibration."},
        {4294967295u, "Error 4294967295 setting calibration."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        journal.clear();
        window.log.clear();
        board.statuses["ADC_SetCal"] = {c.status};
        const RunStep step = acquisition.start(":AUTO:");

        EXPECT_EQ(journal,
                  (Journal{"ADC_SetCal(-3, \":AUTO:\")", std::string("log: ") + c.line, "log: "}));
        EXPECT_EQ(window.log, (std::vector<std::string>{c.line, ""}));
        // Calibration is the first step of a start, so its failure must come before the buffer is
        // allocated and before bytesLeft is set. Both still have their initial values, also after
        // the second failure.
        EXPECT_EQ(acquisition.state().sampleBuffer.size(), 0u);
        EXPECT_EQ(acquisition.state().bytesLeft, 0u);
        EXPECT_EQ(step.phase, Phase::Failed);
        ASSERT_TRUE(step.libraryFailure);
        EXPECT_EQ(step.libraryFailure->status, c.status);
        EXPECT_EQ(step.libraryFailure->operation, LibraryOperation::SetCalibration);
        EXPECT_EQ(libraryErrorLine(*step.libraryFailure), c.line);
        EXPECT_EQ(acquisition.poll().phase, Phase::Idle) << "no run follows a failed start";
    }
}

TEST_F(AcquisitionTest, FailedAcquisitionLeavesTheCounterRunningAndThePositionAsItWas)
{
    // The first pass has only initial values to keep. The second has a read position of 14,400,000
    // and a start tick of 5000, so a start that reset them too early would be seen.
    for (const bool afterACompletedRun : {false, true}) {
        SCOPED_TRACE(afterACompletedRun ? "after a completed run" : "first run");
        if (afterACompletedRun) {
            platform.now = 5000;
            startRun();
            tick(0);
            ASSERT_EQ(acquisition.state().readPos, static_cast<int32_t>(kRunSamples));
        }
        const int32_t readPos = acquisition.state().readPos;
        const uint32_t startTicks = acquisition.state().startTicks;

        // A scripted status serves one call: startRun in the second pass needs ADC_BulkAcquire to
        // succeed again although 7 was set for it in the first.
        board.statuses["ADC_BulkAcquire"] = {7};
        platform.now = 90'000;
        journal.clear();
        const RunStep step = acquisition.start(":AUTO:");

        Journal expected = kCallsUpToTheAcquisition;
        expected.insert(expected.end(), {"log: Error 7 starting acquisition.", "log: "});
        EXPECT_EQ(journal, expected);
        EXPECT_EQ(step.phase, Phase::Failed);
        ASSERT_TRUE(step.libraryFailure);
        EXPECT_EQ(step.libraryFailure->status, 7u);
        EXPECT_EQ(step.libraryFailure->operation, LibraryOperation::StartAcquisition);
        const AcquisitionState &s = acquisition.state();
        // The buffer and bytesLeft are set up before ADC_BulkAcquire is called, so they change
        // even though the call fails. After a completed run bytesLeft goes from 0 back to
        // kRunBytes, while readPos and startTicks wait for the call to succeed.
        EXPECT_EQ(s.bytesLeft, kRunBytes);
        EXPECT_EQ(s.readPos, readPos);
        EXPECT_EQ(s.channelCursor, 0);
        EXPECT_EQ(s.startTicks, startTicks);
        EXPECT_EQ(s.sampleBuffer.size(), kRunSamples);
        EXPECT_EQ(acquisition.poll().phase, Phase::Idle) << "no run follows a failed start";
    }
}

TEST_F(AcquisitionTest, SecondRunReusesTheBufferWithoutClearingIt)
{
    startRun();
    tick(0);
    const uint16_t *first = acquisition.state().sampleBuffer.samples().data();
    const uint16_t lastSample = first[kRunSamples - 1];

    // No tick follows this start, so whatever the buffer holds is from the first run. Samples past
    // the delivered range may be old ones, which is why readers must keep to the ranges in the
    // steps.
    acquisition.start(":AUTO:");
    EXPECT_EQ(acquisition.state().sampleBuffer.samples().data(), first);
    EXPECT_EQ(acquisition.state().sampleBuffer.samples().data()[kRunSamples - 1], lastSample);
    EXPECT_EQ(acquisition.state().readPos, 0);
    EXPECT_EQ(acquisition.state().bytesLeft, kRunBytes);
}

// ---- Poll cycle ----

TEST_F(AcquisitionTest, PollWithoutARunDoesNothing)
{
    // The cases run one after another on the same fixture, each leaving the acquisition without an
    // active run in a different way. The bytesLeft they leave differs as well: 0 after a completed
    // run, kRunBytes after the two failures.
    const struct {
        const char *name;
        std::function<void()> before;
    } cases[] = {
        {"before any run", [] {}},
        {"after a completed run",
         [this] {
             startRun();
             tick(0);
         }},
        {"after a poll error",
         [this] {
             startRun();
             board.polls = {{5, 0}};
             acquisition.poll();
         }},
        {"after a start that failed",
         [this] {
             board.statuses["ADC_BulkAcquire"] = {6};
             acquisition.start(":AUTO:");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const uint32_t bytesLeft = acquisition.state().bytesLeft;
        journal.clear();
        // The scripted count would be news to an active run. The empty journal shows that the
        // board was not even asked.
        const RunStep step = tick(1000);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(step.phase, Phase::Idle);
        EXPECT_FALSE(step.secondsLeft);
        EXPECT_FALSE(step.delivered);
        EXPECT_EQ(acquisition.state().bytesLeft, bytesLeft);
    }
}

TEST_F(AcquisitionTest, TickWithNothingNewChangesNothing)
{
    // A count is news only when it is lower than the one held. The three values are equal,
    // slightly higher and the 32-bit maximum, which a signed comparison would take for -1 and so
    // for progress.
    const uint32_t counts[] = {kRunBytes, kRunBytes + 2, 4294967295u};
    startRun();
    platform.journal = &journal;
    for (const uint32_t count : counts) {
        SCOPED_TRACE(count);
        journal.clear();
        const RunStep step = tick(count);
        EXPECT_EQ(journal, (Journal{"ADC_BulkPoll(-3)"}));
        EXPECT_EQ(step.phase, Phase::Running);
        EXPECT_FALSE(step.secondsLeft) << "a step without news has no countdown";
        EXPECT_FALSE(step.delivered);
        EXPECT_EQ(acquisition.state().bytesLeft, kRunBytes);
    }
}

TEST_F(AcquisitionTest, PollErrorEndsTheRun)
{
    const struct {
        uint32_t status;
        const char *line;
    } cases[] = {
        {5, "Error 5 from ADC_BulkPoll."},
        {4294967295u, "Error 4294967295 from ADC_BulkPoll."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        startRun();
        // 160 bytes are 80 samples. Decoding some first gives the error a position that it must
        // leave alone, checked below as readPos 80.
        tick(kRunBytes - 160);
        journal.clear();
        // The failing poll also carries a count of 0. If the count were looked at before the
        // status, this would complete the run and write a report instead of ending it with the
        // error.
        board.polls = {{c.status, 0}};
        const RunStep step = acquisition.poll();

        EXPECT_EQ(journal, (Journal{"ADC_BulkPoll(-3)", std::string("log: ") + c.line, "log: "}));
        EXPECT_EQ(step.phase, Phase::Failed);
        ASSERT_TRUE(step.libraryFailure);
        EXPECT_EQ(step.libraryFailure->status, c.status);
        EXPECT_EQ(step.libraryFailure->operation, LibraryOperation::Poll);
        EXPECT_EQ(libraryErrorLine(*step.libraryFailure), c.line);
        EXPECT_FALSE(step.secondsLeft);
        EXPECT_FALSE(step.delivered);
        EXPECT_EQ(acquisition.state().bytesLeft, kRunBytes - 160);
        EXPECT_EQ(acquisition.state().readPos, 80);

        journal.clear();
        EXPECT_EQ(acquisition.poll().phase, Phase::Idle);
        EXPECT_TRUE(journal.empty()) << "a tick after the error still acted";
    }
}

TEST_F(AcquisitionTest, CountdownShowsWholeSecondsLeft)
{
    // The countdown is 28 less the whole seconds elapsed, so 27,999 ms gives 28 - 27 = 1 and
    // 29,000 ms gives -1. It is not held at zero when a run takes longer than expected.
    const struct {
        uint32_t elapsedMs;
        int64_t secondsLeft;
    } cases[] = {
        {0, 28},     {999, 28},   {1000, 27},   {27'000, 1},  {27'999, 1},
        {28'000, 0}, {28'999, 0}, {29'000, -1}, {29'999, -1}, {31'000, -3},
    };
    // The second start makes every elapsed time above 255 ms cross the 32-bit wrap.
    for (const uint32_t start : {0u, 4294967040u}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(c.elapsedMs));
            platform.now = start;
            startRun();
            // The sum may wrap, and unsigned subtraction undoes it: 4294967040 + 1000 becomes 744,
            // and 744 - 4294967040 is again 1000 modulo 2^32.
            platform.now = start + c.elapsedMs;
            // The tick has to bring new samples, here one row, because a step without news carries
            // no countdown.
            EXPECT_EQ(tick(kRunBytes - 32).secondsLeft, c.secondsLeft);
        }
    }
}

TEST_F(AcquisitionTest, TickDecodesEveryNewSampleAndShowsEachChannelsLatest)
{
    board.pattern = [](std::size_t k) { return static_cast<uint16_t>(1000 * k); };
    startRun();
    // 40 samples: channels 0-7 three times, 8-15 twice
    EXPECT_EQ(tick(kRunBytes - 80).delivered, (SampleRange{0, 39}));

    const AcquisitionState &s = acquisition.state();
    EXPECT_EQ(s.readPos, 40);
    // The cursor is the channel of the next sample: 40 samples are two full rows and 8 more, so
    // decoding goes on at channel 8.
    EXPECT_EQ(s.channelCursor, 8);
    EXPECT_EQ(s.bytesLeft, kRunBytes - 80);
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        // Index of the last of the 40 samples that belongs to this channel. Channels 0 to 7 were
        // reached in the third row, at 32 to 39, and the others last in the second row, at 24 to
        // 31.
        const int latest = channel < 8 ? 32 + channel : 16 + channel;
        EXPECT_EQ(s.channelVolts[channel], bipolar5(static_cast<uint16_t>(1000 * latest)));
    }
    EXPECT_EQ(window.captions[0], "Ch 0: -0.117"); // raw 32000: -0.1171875 V
    EXPECT_EQ(window.bars[0], -117);
    EXPECT_EQ(window.captions[15], "Ch 15: -0.270"); // raw 31000: -0.26977... V
    EXPECT_EQ(window.bars[15], -270);
}

TEST_F(AcquisitionTest, TickOfFewSamplesRewritesEveryRowWithOldValuesForTheOthers)
{
    board.pattern = [](std::size_t) { return uint16_t{65535}; };
    startRun();
    // Six bytes are three samples. The other 13 channels keep the 0 V they had, and their rows are
    // still written again, which the count of 16 captions below confirms.
    tick(kRunBytes - 6); // channels 0-2 only

    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        const bool reached = channel < 3;
        EXPECT_EQ(window.captions[channel],
                  "Ch " + std::to_string(channel) + (reached ? ": 5.000" : ": 0.000"));
        EXPECT_EQ(window.bars[channel], reached ? 5000 : 0);
    }
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string &e) { return e.starts_with("caption "); }),
              16);
}

TEST_F(AcquisitionTest, OddCountStopsOneByteBelowItAndTheNextTickGoesOn)
{
    startRun();
    // Three bytes have arrived, one and a half samples. The decoding rounds up to whole samples
    // and stops at kRunBytes - 4 with readPos 2, while delivered rounds down and names sample 0
    // alone.
    const RunStep first = tick(kRunBytes - 3);
    EXPECT_EQ(acquisition.state().readPos, 2);
    EXPECT_EQ(acquisition.state().bytesLeft, kRunBytes - 4);
    EXPECT_EQ(first.delivered, (SampleRange{0, 0})) << "sample 1 lacks a byte";

    // The count now equals the position held, so nothing is decoded or shown, yet the missing byte
    // has arrived. The delivered range thus has to be worked out apart from the decoding.
    const RunStep second = tick(kRunBytes - 4);
    EXPECT_EQ(acquisition.state().readPos, 2) << "an equal count is nothing new";
    EXPECT_FALSE(second.secondsLeft);
    EXPECT_EQ(second.delivered, (SampleRange{1, 1})) << "but sample 1 is whole now";

    // Seven bytes have arrived, which round up to eight, hence four samples decoded.
    tick(kRunBytes - 7);
    EXPECT_EQ(acquisition.state().readPos, 4);
    EXPECT_EQ(acquisition.state().channelCursor, 4);
}

// A view reads the run's samples through the steps' ranges: each sample the
// library has delivered whole exactly once, in order, and none before.
TEST_F(AcquisitionTest, StepsDeliverEverySampleOnceInOrder)
{
    using Poll = FakeBoard::Poll;
    // In bytes arrived: 40 give samples 0 to 19, 63 give 31 whole ones and so 20 to 30, and 66
    // give 33, so 31 and 32 follow. A repeated, missing or risen count delivers nothing, and the
    // next range takes up where the last one ended.
    const struct {
        const char *name;
        Poll poll;
        std::optional<SampleRange> delivered;
    } polls[] = {
        {"nothing yet", {0, kRunBytes}, std::nullopt},
        {"a row and a part", {0, kRunBytes - 40}, SampleRange{0, 19}},
        {"the same count", {0, kRunBytes - 40}, std::nullopt},
        {"an odd count: the last sample lacks a byte", {0, kRunBytes - 63}, SampleRange{20, 30}},
        {"success without a count", {0, 0, false}, std::nullopt},
        {"the sample that lacked a byte and one more", {0, kRunBytes - 66}, SampleRange{31, 32}},
        {"a count that rose", {0, kRunBytes - 10}, std::nullopt},
        {"mid-run", {0, kRunBytes / 2}, SampleRange{33, kRunSamples / 2 - 1}},
        {"the end", {0, 0}, SampleRange{kRunSamples / 2, kRunSamples - 1}},
    };
    startRun();
    for (const auto &p : polls) {
        SCOPED_TRACE(p.name);
        board.polls = {p.poll};
        const RunStep step = acquisition.poll();
        EXPECT_EQ(step.delivered, p.delivered);
    }
    EXPECT_FALSE(tick(0).delivered) << "the run has ended";

    startRun();
    EXPECT_EQ(tick(kRunBytes - 32).delivered, (SampleRange{0, 15})) << "a new run starts at 0";
}

TEST_F(AcquisitionTest, CompletingTickReportsBeforeItDecodesTheLastSamples)
{
    // Channel 0 is at full scale in every row, so its caption is known in advance. The other
    // channels carry the low 16 bits of the sample index, which tells the last row from the ones
    // before it.
    board.pattern = [](std::size_t k) { return static_cast<uint16_t>(k % 16 == 0 ? 65535 : k); };
    startRun();
    tick(kRunBytes / 2);
    journal.clear();
    const RunStep step = tick(0);

    const Journal head = {
        "ADC_BulkPoll(-3)",
        "log: Display complete.",
        "log: ",
        "log: Generating Report.",
        "log: Generated Report.",
        "log: Saving Report.",
        "log: Saved Report as .\\Log.csv",
        "log: " + kSupportLine,
        "caption 0: Ch 0: 5.000",
    };
    ASSERT_GE(journal.size(), head.size());
    EXPECT_EQ(Journal(journal.begin(), journal.begin() + head.size()), head);
    // The head already holds the first caption, so 31 of the 32 readout calls are left.
    EXPECT_EQ(journal.size(), head.size() + 31) << "16 captions and 16 bars end the tick";

    // Only the journal was cleared, and window.log still begins with the lines of the run start,
    // so just its end is compared.
    EXPECT_EQ(
        std::vector<std::string>(window.log.end() - kCompletedRunLog.size(), window.log.end()),
        kCompletedRunLog);
    EXPECT_EQ(step.phase, Phase::Completed);
    // The tick count was not moved during this run, so no time has elapsed and the full 28 seconds
    // remain, even on the completing step.
    EXPECT_EQ(step.secondsLeft, 28);
    EXPECT_EQ(step.delivered, (SampleRange{kRunSamples / 2, kRunSamples - 1}));
    EXPECT_FALSE(step.libraryFailure);
    EXPECT_FALSE(step.systemFailure);
    EXPECT_EQ(step.reportBytes, std::filesystem::file_size("Log.csv"));

    const AcquisitionState &s = acquisition.state();
    EXPECT_EQ(s.bytesLeft, 0u);
    EXPECT_EQ(s.readPos, static_cast<int32_t>(kRunSamples));
    EXPECT_EQ(s.channelCursor, 0);
    // Each row shows the last sample of its channel.
    for (int channel = 1; channel < 16; ++channel)
        EXPECT_EQ(s.channelVolts[channel],
                  bipolar5(static_cast<uint16_t>(kRunSamples - 16 + channel)));

    journal.clear();
    EXPECT_EQ(acquisition.poll().phase, Phase::Idle);
    EXPECT_TRUE(journal.empty()) << "the run is idle after completing";
}

TEST_F(AcquisitionTest, ReportHoldsEveryRawSampleOfTheRun)
{
    // The default pattern repeats every 4096 rows, this one only after 524,288:
    // a block of rows out of its place shows.
    board.pattern = [](std::size_t k) { return static_cast<uint16_t>((k * 2654435761u) >> 7); };
    startRun();
    // 500 samples come first and the rest in a single tick, so the report is put together from two
    // very unequal parts, with the join in the middle of a row.
    tick(kRunBytes - 1000);
    tick(0);

    // The expected samples are computed from the pattern again and not read from the acquisition's
    // buffer, so an error in the buffer cannot hide in both texts.
    std::vector<uint16_t> samples(kRunSamples);
    for (std::size_t k = 0; k < kRunSamples; ++k)
        samples[k] = board.pattern(k);
    const std::string written = fileText("Log.csv");
    const std::string expected = referenceReport(samples);
    ASSERT_EQ(written.size(), expected.size());
    // Compared as a bool on purpose: EXPECT_EQ would print both texts on a mismatch, and each has
    // 900,000 rows. The sizes are compared first because they print as two numbers.
    EXPECT_TRUE(written == expected);
}

// A library that bends its contract: the run still ends once, on the 0, with
// the whole report, and never before it.
TEST_F(AcquisitionTest, RunEndsOnlyOnAReportedZero)
{
    using Poll = FakeBoard::Poll;
    // The third field is false: the poll returns success but leaves the count unwritten. Such a
    // poll must not be mistaken for a reported 0.
    const Poll noCount{0, 0, false};
    // An odd count of 1 rounds down to position 0, so the decoding is at the end while the library
    // still owes a byte. Completion must therefore depend on the reported count and not on readPos
    // or bytesLeft.
    const struct {
        const char *name;
        std::vector<Poll> polls; // the last one reports 0
    } cases[] = {
        {"success without a count at the first poll", {noCount, {0, 0}}},
        {"success without a count mid-run", {{0, kRunBytes / 2}, noCount, noCount, {0, 0}}},
        {"an odd count of 1 takes the decoding to the end before the 0", {{0, 1}, {0, 0}}},
        {"odd counts all the way", {{0, kRunBytes - 1}, {0, 3}, {0, 1}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case would otherwise satisfy the check for existence and hold
        // the right contents too.
        std::filesystem::remove("Log.csv");
        startRun();
        window.log.clear();
        for (std::size_t i = 0; i + 1 < c.polls.size(); ++i) {
            board.polls = {c.polls[i]};
            ASSERT_EQ(acquisition.poll().phase, Phase::Running) << "poll " << i << " ended the run";
            // The message calls front() on a log that is normally empty. That is allowed because
            // GoogleTest evaluates the streamed part only when the assertion fails.
            ASSERT_TRUE(window.log.empty()) << window.log.front();
        }
        board.polls = {c.polls.back()};
        const RunStep last = acquisition.poll();

        EXPECT_EQ(last.phase, Phase::Completed);
        EXPECT_EQ(window.log, kCompletedRunLog);
        EXPECT_EQ(acquisition.state().readPos, static_cast<int32_t>(kRunSamples));
        ASSERT_TRUE(std::filesystem::exists("Log.csv"));
        EXPECT_TRUE(fileText("Log.csv") == defaultPatternRunReport());
    }
}

// Whatever a step meets comes back in the step; the run stands where the step
// left it, as a handler that an error stopped left it before.
TEST_F(AcquisitionTest, AnErrorInAStepComesBackInItAndTheRunStandsWhereItWas)
{
    // Makes the board throw just before a call whose journal text begins with the given name. The
    // auto parameter keeps the concrete type of the error, which decides between Failure::Other
    // with its own message and Failure::OutOfMemory.
    const auto throwAt = [this](const std::string &function, auto error) {
        board.beforeCall = [function, error](const std::string &call) {
            if (call.starts_with(function))
                throw error;
        };
    };

    throwAt("ADC_BulkAcquire", std::runtime_error("Disk on fire"));
    const RunStep start = acquisition.start(":AUTO:");
    EXPECT_EQ(start.phase, Phase::Failed);
    ASSERT_TRUE(start.systemFailure);
    EXPECT_EQ(start.systemFailure->kind, Failure::Other);
    EXPECT_EQ(start.systemFailure->message, "Disk on fire");
    EXPECT_EQ(acquisition.poll().phase, Phase::Idle) << "no run after a start that failed";

    board.beforeCall = nullptr;
    startRun();
    tick(kRunBytes - 32);
    throwAt("ADC_BulkPoll", std::bad_alloc());
    // The error strikes before the poll returns a count, so no state has moved. The run stays
    // active, and the next tick with the same count delivers samples 16 to 31 as if this one had
    // not taken place.
    const RunStep poll = tick(kRunBytes - 64);
    EXPECT_EQ(poll.phase, Phase::Running);
    ASSERT_TRUE(poll.systemFailure);
    EXPECT_EQ(poll.systemFailure->kind, Failure::OutOfMemory);
    EXPECT_EQ(poll.systemFailure->message, "Out of memory");
    EXPECT_FALSE(poll.delivered);

    board.beforeCall = nullptr;
    const RunStep next = tick(kRunBytes - 64);
    EXPECT_EQ(next.phase, Phase::Running) << "the run goes on at the next poll";
    EXPECT_EQ(next.delivered, (SampleRange{16, 31}));
    EXPECT_FALSE(next.systemFailure);
    EXPECT_EQ(tick(0).phase, Phase::Completed);
}

TEST_F(AcquisitionTest, ReportThatCannotBeWrittenEndsTheTickBeforeTheReadout)
{
    const struct {
        const char *name;
        // What stands in the way, until the case ends.
        std::function<std::shared_ptr<void>()> prepare;
        const char *message;
    } cases[] = {
        {"Log.csv a folder",
         [] {
             std::filesystem::create_directory("Log.csv");
             return nullptr;
         },
         "Cannot create file Log.csv"},
        // The write waits for room until the stall limit, then fails.
        {"Log.csv a pipe that is never read",
         [] { return std::make_shared<NeverReadPipe>("Log.csv"); }, "Stream write error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The shared_ptr<void> keeps the deleter of the real type, so the pipe is closed properly
        // when this iteration ends. The folder case returns null and relies on remove_all below.
        const std::shared_ptr<void> obstacle = c.prepare();
        startRun();
        tick(kRunBytes - 32);
        journal.clear();

        board.polls = {{0, 0}};
        const RunStep step = acquisition.poll();
        // The phase is Completed although the report failed: the samples are all in and the run is
        // over, so the failure is told by systemFailure and by reportBytes staying 0.
        EXPECT_EQ(step.phase, Phase::Completed);
        ASSERT_TRUE(step.systemFailure);
        EXPECT_EQ(step.systemFailure->kind, Failure::FileNotWritten);
        EXPECT_EQ(step.systemFailure->message, c.message);
        EXPECT_EQ(step.reportBytes, 0u);
        EXPECT_EQ(window.log.back(), "Saving Report.");
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const std::string &e) { return e.starts_with("caption "); }),
                  0);
        // Still the 16 samples of the first tick. The report comes before the decoding in the
        // completing step, so its failure leaves the last samples undecoded and the rows
        // unwritten.
        EXPECT_EQ(acquisition.state().readPos, 16);
        EXPECT_EQ(acquisition.poll().phase, Phase::Idle);
        std::filesystem::remove_all("Log.csv");
    }
}

// ---- The report's text, built while the samples arrive ----

// While it lives, the report's block cannot be had.
class NoRoomForTheText {
public:
    // Tied to an object's lifetime, so that a failed ASSERT that leaves the test early cannot keep
    // the refusal on for the tests after it.
    NoRoomForTheText() { g_refuseNothrowArrays = true; }
    ~NoRoomForTheText() { g_refuseNothrowArrays = false; }
    // Copying is ruled out because the first copy destroyed would lift the refusal while the other
    // still lives.
    NoRoomForTheText(const NoRoomForTheText &) = delete;
    NoRoomForTheText &operator=(const NoRoomForTheText &) = delete;
};

TEST_F(AcquisitionTest, TextBuiltOverTheTicksIsThatOfTheWholeRun)
{
    board.pattern = [](std::size_t k) { return static_cast<uint16_t>((k * 2654435761u) >> 9); };
    startRun();
    // The public state is read-only. The probe gives write access, so the test can play the
    // library finishing a sample between two polls.
    uint16_t *const samples = AcquisitionProbe::state(acquisition).sampleBuffer.data();
    // wholeRows counts the rows whose samples have all arrived whole. With kRunBytes / 2 + 1 bytes
    // left, 7,199,999 samples are whole and the next lacks a byte, so row 449,999 is incomplete
    // and the text stops before it.
    const struct {
        uint32_t bytesLeft;
        std::size_t wholeRows;
        // A sample whose last byte the poll has not reported yet: the library
        // writes it afterwards, here with a value the report must show.
        std::size_t unfinished;
    } ticks[] = {
        {kRunBytes - 40, 1, 0}, // 20 samples: a row and a part
        {kRunBytes - 63, 1, 31}, // the last sample of row 1 lacks a byte
        {kRunBytes - 66, 2, 0}, // now it is whole
        {kRunBytes / 2 + 1, 449'999, 7'199'999}, // mid-run, odd
        {3, 899'999, kRunSamples - 2}, // all but a byte of the last row
    };
    for (const auto &t : ticks) {
        SCOPED_TRACE(t.bytesLeft);
        tick(t.bytesLeft);
        if (t.unfinished) {
            // If the sample already had this value, changing it would prove nothing. An unfinished
            // index of 0 means there is none, so sample 0 itself cannot be named in the table.
            ASSERT_NE(samples[t.unfinished], 54321);
            samples[t.unfinished] = 54321;
        }
        // The text must hold exactly the whole rows so far. Formatting a row earlier would fix the
        // value of a half-written sample, and the changed value would be missing from the text
        // checked at a later tick.
        const std::string expected = referenceReport(std::span(samples, t.wholeRows * 16));
        const std::span<const char> text = acquisition.reportText().bytes();
        EXPECT_TRUE(std::string_view(text.data(), text.size()) == expected)
            << text.size() << " bytes, not " << expected.size();
    }
    tick(0);

    const std::string written = fileText("Log.csv");
    // The reference is built from the buffer and not from the pattern, because the buffer has the
    // values changed above.
    EXPECT_TRUE(written == referenceReport(acquisition.state().sampleBuffer.samples()));
}

TEST_F(AcquisitionTest, NoTextIsHeldOnceTheRunHasEnded)
{
    const struct {
        const char *name;
        std::function<void()> end;
    } endings[] = {
        {"completed", [this] { tick(0); }},
        {"poll error",
         [this] {
             board.polls = {{5, 0}};
             acquisition.poll();
         }},
        {"report that cannot be created",
         [this] {
             // The completed case has left a Log.csv file, and a folder cannot be created under a
             // name that is taken.
             std::filesystem::remove("Log.csv");
             std::filesystem::create_directory("Log.csv");
             EXPECT_TRUE(tick(0).systemFailure);
             std::filesystem::remove("Log.csv");
         }},
    };
    EXPECT_FALSE(acquisition.reportText().hasBlock()) << "before any run";
    for (const auto &e : endings) {
        SCOPED_TRACE(e.name);
        startRun();
        // The block is obtained at the run start, before any sample arrives. Each ending must
        // release it, and the next pass shows that a new start gets one again.
        EXPECT_TRUE(acquisition.reportText().hasBlock());
        tick(kRunBytes - 160);
        e.end();
        EXPECT_EQ(acquisition.poll().phase, Phase::Idle);
        EXPECT_FALSE(acquisition.reportText().hasBlock());
    }

    board.statuses["ADC_BulkAcquire"] = {6};
    acquisition.start(":AUTO:");
    EXPECT_FALSE(acquisition.reportText().hasBlock()) << "after a run start that failed";
}

TEST_F(AcquisitionTest, WithoutRoomForTheTextAtTheStartTheRunBuildsItAtTheEnd)
{
    {
        // The inner scope limits the refusal to the run start. Memory is to be had again when the
        // run completes, and the whole text is then built from the sample buffer in one go.
        const NoRoomForTheText refused;
        startRun();
    }
    EXPECT_FALSE(acquisition.reportText().hasBlock());
    tick(kRunBytes - 1000);
    EXPECT_TRUE(acquisition.reportText().bytes().empty());
    tick(0);

    EXPECT_EQ(
        std::vector<std::string>(window.log.end() - kCompletedRunLog.size(), window.log.end()),
        kCompletedRunLog);
    EXPECT_TRUE(fileText("Log.csv") == defaultPatternRunReport());
}

TEST_F(AcquisitionTest, LackOfMemoryForTheTextShowsAtTheEndAndKeepsTheEarlierReport)
{
    // The stream is a temporary, closed at the end of this statement, so the earlier text is on
    // disk before the run begins.
    std::ofstream("Log.csv", std::ios::binary) << "earlier\r\n";
    {
        const NoRoomForTheText refused;
        startRun();
        tick(kRunBytes - 32);
        journal.clear();
        // The refusal is still in force here, so building the text fails before Log.csv is opened.
        // The log therefore ends at "Generating Report." and the earlier file keeps its contents.
        const RunStep step = tick(0);
        EXPECT_EQ(step.phase, Phase::Completed);
        ASSERT_TRUE(step.systemFailure);
        EXPECT_EQ(step.systemFailure->kind, Failure::OutOfMemory);
        EXPECT_EQ(step.systemFailure->message, "Out of memory");
    }
    EXPECT_EQ(window.log.back(), "Generating Report.");
    EXPECT_EQ(fileText("Log.csv"), "earlier\r\n");
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string &e) { return e.starts_with("caption "); }),
              0);
    EXPECT_EQ(acquisition.state().readPos, 16);
    EXPECT_EQ(acquisition.poll().phase, Phase::Idle);

    startRun();
    tick(0);
    EXPECT_EQ(window.log.back(), kSupportLine) << "the next run does not report";
    EXPECT_TRUE(fileText("Log.csv") == defaultPatternRunReport());
}

// ---- Decoding and readout ----

class DecodingTest : public AcquisitionTest {
protected:
    // Decodes raw as the next sample of channel 0 with the given range code.
    double decode(uint8_t code, uint16_t raw)
    {
        // Sets up by hand the state a poll would find, without a run start and its full-size
        // buffer. Going from 32 bytes left to 30 decodes exactly one sample, the one placed at
        // index 0 for channel 0.
        AcquisitionState &s = AcquisitionProbe::state(acquisition);
        s.sampleBuffer.resize(16);
        s.sampleBuffer.data()[0] = raw;
        s.configBlock[0] = code;
        s.readPos = 0;
        s.channelCursor = 0;
        s.bytesLeft = 32;
        AcquisitionProbe::decodeNewSamples(acquisition, 30);
        return s.channelVolts[0];
    }
};

TEST_F(DecodingTest, EveryRangeCodeGivesItsVolts)
{
    // The low three bits choose the range: even codes run from 0 to 10, 5, 2 or 1 V, odd ones to
    // the same limit on both sides of zero. The divisors are powers of two, so the volts are exact
    // doubles and can be compared with EXPECT_EQ.
    const struct {
        uint8_t code;
        double atZero, atMid, atTop;
    } cases[] = {
        {0, 0, 5, 9.999847412109375},      {1, -10, 0, 9.99969482421875},
        {2, 0, 2.5, 4.9999237060546875},   {3, -5, 0, 4.999847412109375},
        {4, 0, 1, 1.999969482421875},      {5, -2, 0, 1.99993896484375},
        {6, 0, 0.5, 0.9999847412109375},   {7, -1, 0, 0.999969482421875},
        {8 + 3, -5, 0, 4.999847412109375}, // bits above bit 2 are not looked at
        {0xF8, 0, 5, 9.999847412109375},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int{c.code});
        EXPECT_EQ(decode(c.code, 0), c.atZero);
        EXPECT_EQ(decode(c.code, 32768), c.atMid);
        EXPECT_EQ(decode(c.code, 65535), c.atTop);
    }
}

TEST_F(DecodingTest, CaptionRoundsHalvesAwayFromZeroAndBarToEven)
{
    // Raw 30720 is -0.3125 V: the caption rounds the half away from zero to -0.313, while the bar,
    // in millivolts, rounds -312.5 to the even -312. Raw 38912 is 937.5 mV, where both rules lead
    // to 938.
    const struct {
        const char *name;
        uint8_t code;
        uint16_t raw;
        const char *value;
        int bar;
    } cases[] = {
        {"negative full scale", 3, 0, "-5.000", -5000},
        {"negative exact half", 3, 30720, "-0.313", -312},
        {"just below zero", 3, 32764, "-0.001", -1},
        {"negative rounding to zero has no sign", 3, 32765, "0.000", 0},
        {"just below mid-scale", 3, 32767, "0.000", 0},
        {"mid-scale", 3, 32768, "0.000", 0},
        {"positive exact half", 3, 34816, "0.313", 312},
        {"half with an odd neighbour", 3, 38912, "0.938", 938},
        {"positive full scale", 3, 65535, "5.000", 5000},
        {"0 to 10 V top rounds up to ten", 0, 65535, "10.000", 10000},
        {"±10 V bottom", 1, 0, "-10.000", -10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        decode(c.code, c.raw);
        // Shows the volts left by decode without a poll, so the row of channel 0 depends on this
        // one sample alone.
        AcquisitionProbe::showChannelValues(acquisition);
        EXPECT_EQ(window.captions[0], std::string("Ch 0: ") + c.value);
        EXPECT_EQ(window.bars[0], c.bar);
    }
}

TEST_F(DecodingTest, CaptionUsesTheLocalesDecimalSymbolAtEachReadout)
{
    decode(3, 34816);
    // Changed after decoding, and below once more between two readouts of the same value. The
    // symbol must therefore be fetched at each readout and not kept from the start of a run.
    platform.decimal = ",";
    AcquisitionProbe::showChannelValues(acquisition);
    EXPECT_EQ(window.captions[0], "Ch 0: 0,313");
    EXPECT_EQ(window.captions[1], "Ch 1: 0,000");

    platform.decimal = "\u066B"; // a symbol of more than one byte
    AcquisitionProbe::showChannelValues(acquisition);
    EXPECT_EQ(window.captions[0], "Ch 0: 0\u066B313");
}

} // namespace
