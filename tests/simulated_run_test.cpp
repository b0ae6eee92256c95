// A whole run of the acquisition engine on the simulated board library, sped up.
#include "FileText.h"
#include "ReferenceReport.h"
#include "ScratchDirectory.h"
#include "SimulatedAcquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

using SimulatedRun = SimulatedAcquisitionTest;

TEST_F(SimulatedRun, RunsToTheEndAndWritesTheReport)
{
    using namespace std::chrono_literals;
    ScratchDirectory scratch;

    RunStep step = acquisition.start(":AUTO:");
    ASSERT_EQ(window.log, (std::vector<std::string>{"Acquiring...", ""}));

    std::set<int64_t> countdown;
    std::size_t delivered = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (step.phase == RunStep::Phase::Running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        platform.now += 1000; // a second of the run goes by at every tick
        step = acquisition.poll();
        if (step.secondsLeft)
            countdown.insert(*step.secondsLeft);
        if (step.delivered) {
            EXPECT_EQ(step.delivered->first, delivered) << "a sample missed or given twice";
            delivered = step.delivered->last + 1;
        }
    }
    ASSERT_EQ(step.phase, RunStep::Phase::Completed) << "the run did not end";

    const AcquisitionState &s = acquisition.state();
    EXPECT_EQ(s.bytesLeft, 0u);
    EXPECT_EQ(s.readPos, 14'400'000);
    EXPECT_GE(countdown.size(), 3u) << "the countdown did not move";
    EXPECT_EQ(delivered, 14'400'000u);
    EXPECT_FALSE(step.systemFailure);
    ASSERT_GE(window.log.size(), 7u);
    EXPECT_EQ(*(window.log.end() - 7), "Display complete.");
    EXPECT_EQ(*(window.log.end() - 3), "Saving Report.");
    EXPECT_EQ(*(window.log.end() - 2), "Saved Report as .\\Log.csv");

    // The readout shows the last sample of each channel, and the channels differ.
    const uint16_t *last = s.sampleBuffer.samples().data() + 14'400'000 - 16;
    std::set<uint16_t> distinct(last, last + 16);
    EXPECT_GT(distinct.size(), 4u);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(s.channelVolts[channel], (last[channel] - 32768.0) * 5 / 32768);

    const std::string report = fileText("Log.csv");
    EXPECT_GE(report.size(), 29'700'000u);
    EXPECT_LE(report.size(), 87'300'000u);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 900'000);
    EXPECT_TRUE(report.ends_with("\r\n"));
    // Built over the ticks as the library's counts came, it is the text of the samples.
    EXPECT_TRUE(report == referenceReport(s.sampleBuffer.samples()));
}

} // namespace
