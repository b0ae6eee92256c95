#include "Acquisition.h"

#include "BoardLibrary.h"
#include "FileWriter.h"
#include "Readout.h"
#include "Report.h"
#include "SupportAddress.h"
#include "SystemServices.h"
#include "WindowOperations.h"

#include <exception>
#include <utility>

Acquisition::Acquisition(BoardLibrary &board, WindowOperations &window,
                         const SystemServices &system, const WriteLimits &reportLimits)
    : m_board(board), m_window(window), m_system(system), m_reportLimits(reportLimits)
{
}

Acquisition::~Acquisition()
{
    if (m_libraryMayWrite)
        m_state.SampleBuffer.leaveForProcessExit();
}

double Acquisition::deliveredShare() const
{
    if (m_state.SampleBuffer.size() == 0)
        return 0.0;
    return 1.0 - m_state.BytesLeft / (2.0 * static_cast<double>(m_state.SampleBuffer.size()));
}

RunStep Acquisition::GoButtonClick()
{
    AcquisitionState &s = m_state;
    m_window.clearLog();

    const std::string calibration = m_window.calibrationText();
    if (const uint32_t status = m_board.ADC_SetCal(s.DeviceIndex, calibration.c_str()))
        return logError({status, "ADC_SetCal"});

    double stopped = 0.0;
    m_board.CTR_StartOutputFreq(s.DeviceIndex, kPacingCounter, &stopped);

    for (int channel = 0; channel < kChannels; ++channel)
        s.ConfigBlock[channel] = kRangeCode;
    s.ConfigBlock[16] = 0;
    s.ConfigBlock[17] = 5;
    s.ConfigBlock[18] = 0xF0; // scan channels 0 (low nibble) to 15 (high nibble)
    s.ConfigBlock[19] = 0;
    uint32_t configSize = kConfigSize;
    m_board.ADC_SetConfig(s.DeviceIndex, s.ConfigBlock.data(), &configSize);

    m_window.showChannelPanels();

    double pacing = kPacingHz;
    m_board.CTR_StartOutputFreq(s.DeviceIndex, kPacingCounter, &pacing);

    s.SampleBuffer.resize(kSamplesPerRun);
    s.BytesLeft = static_cast<uint32_t>(s.SampleBuffer.size() * sizeof(uint16_t));
    if (const uint32_t status =
            m_board.ADC_BulkAcquire(s.DeviceIndex, s.BytesLeft, s.SampleBuffer.data()))
        return logError({status, "ADC_BulkAcquire"});
    m_libraryMayWrite = true;
    // Without room for the report's text now, the run goes on and the report
    // builds the whole text at the end.
    m_reportText.reserve(s.SampleBuffer.size());

    m_window.appendLogLine("Acquiring...");
    m_window.appendLogLine("");
    s.ReadPos = 0;
    s.ChannelCursor = 0;
    m_window.disableRunControls();
    m_window.setPollTimerEnabled(true);
    s.StartTicks = m_system.tickCount();
    return {RunStep::Phase::Running};
}

RunStep Acquisition::PollTimeTimer()
{
    if (!m_window.pollTimerEnabled())
        return {RunStep::Phase::Idle};

    // Above any count of a run: a library that reports success without writing
    // the count has told of nothing new, never of the end.
    uint32_t reportedCount = UINT32_MAX;
    if (const uint32_t status = m_board.ADC_BulkPoll(m_state.DeviceIndex, &reportedCount)) {
        const RunStep failed = logError({status, "ADC_BulkPoll"});
        m_window.enableRunControls();
        m_window.setPollTimerEnabled(false);
        m_reportText = ReportText(); // no report comes: an idle program holds no text
        return failed;
    }
    // A 0 ends the run even when an earlier odd count has already taken the
    // decoding to the end of the buffer.
    if (reportedCount >= m_state.BytesLeft && reportedCount != 0)
        return {RunStep::Phase::Running}; // nothing new has arrived

    m_window.setStatusText(std::to_string(secondsLeft()) + " Seconds Left");
    RunStep step{RunStep::Phase::Running};
    if (reportedCount == 0) {
        m_libraryMayWrite = false;
        m_window.setStatusText("0");
        m_window.appendLogLine("Display complete.");
        m_window.appendLogLine("");
        m_window.enableRunControls();
        m_window.setPollTimerEnabled(false);
        step.phase = RunStep::Phase::Completed;
        step.reportBytes = WriteReport();
    }
    DecodeNewSamples(reportedCount);
    ShowChannelValues();
    formatDeliveredRows(reportedCount);
    return step;
}

void Acquisition::DecodeNewSamples(uint32_t reportedCount)
{
    AcquisitionState &s = m_state;

    std::array<RangeScale, kChannels> ranges;
    for (int channel = 0; channel < kChannels; ++channel)
        ranges[channel] = rangeScale(s.ConfigBlock[channel]);

    const uint16_t *samples = s.SampleBuffer.data();
    int32_t readPos = s.ReadPos;
    int32_t channel = s.ChannelCursor;
    uint32_t bytesLeft = s.BytesLeft;
    std::array<double, kChannels> volts = s.ChannelVolts;
    while (bytesLeft > reportedCount) {
        volts[channel] = samples[readPos] * ranges[channel].scale + ranges[channel].offset;
        bytesLeft -= 2;
        ++readPos;
        if (++channel == kChannels)
            channel = 0;
    }
    s.ChannelVolts = volts;
    s.ReadPos = readPos;
    s.ChannelCursor = channel;
    s.BytesLeft = bytesLeft;
}

void Acquisition::ShowChannelValues()
{
    const std::string decimalSymbol = m_system.decimalSymbol();
    for (int channel = 0; channel < kChannels; ++channel) {
        const double volts = m_state.ChannelVolts[channel];
        m_window.setChannelCaption(channel, "Ch " + std::to_string(channel) + ": " +
                                                formatVolts(volts, decimalSymbol));
        m_window.setChannelBar(channel, barPosition(volts));
    }
}

uint64_t Acquisition::WriteReport()
{
    // Out of the run's keeping, so that the text is released however the report ends.
    ReportText text = std::exchange(m_reportText, ReportText());
    m_window.appendLogLine("Generating Report.");
    text.complete(m_state.SampleBuffer.samples());
    m_window.appendLogLine("Generated Report.");
    m_window.appendLogLine("Saving Report.");
    switch (m_reportPlace.writing) {
    case ReportPlace::Writing::InPlace:
        saveFile(m_reportPlace.path.c_str(), text.bytes(), m_reportLimits);
        break;
    case ReportPlace::Writing::Replacing:
        replaceFile(m_reportPlace.path.c_str(), text.bytes(), m_reportLimits);
        break;
    case ReportPlace::Writing::ToDescriptor:
        writeToDescriptor(m_reportPlace.descriptor, text.bytes(), m_reportLimits);
        break;
    }
    m_window.appendLogLine("Saved Report as " + m_reportPlace.shownAs);
    m_window.appendLogLine(std::string("Please zip and email this file to ") + kSupportAddress);
    const uint64_t written = text.bytes().size();
    releaseAfterTheTick(std::move(text));
    return written;
}

// The rows whose samples the library has delivered whole go into the report's
// text at every tick, so that the completing tick has only the last ones left.
// An odd count leaves out the sample that lacks a byte.
void Acquisition::formatDeliveredRows(uint32_t reportedCount)
{
    const std::span<const uint16_t> samples = m_state.SampleBuffer.samples();
    const std::size_t delivered =
        reportedCount < samples.size_bytes() ? (samples.size_bytes() - reportedCount) / 2 : 0;
    m_reportText.appendRows(samples.first(delivered));
}

// Giving back the pages of tens of megabytes takes milliseconds, a sizeable
// share of the report's write: a helper thread does it while the tick returns.
// Without a thread to be had, the text goes here.
void Acquisition::releaseAfterTheTick(ReportText text)
{
    try {
        m_textRelease = std::jthread([text = std::move(text)]() mutable { text = ReportText(); });
    } catch (const std::exception &) {
    }
}

std::string libraryErrorLine(const LibraryFailure &failure)
{
    const char *step = failure.operation == "ADC_SetCal"        ? " setting calibration."
                       : failure.operation == "ADC_BulkAcquire" ? " starting acquisition."
                                                                : " from ADC_BulkPoll.";
    return "Error " + std::to_string(failure.status) + step;
}

RunStep Acquisition::logError(LibraryFailure failure)
{
    m_window.appendLogLine(libraryErrorLine(failure));
    m_window.appendLogLine("");
    return {RunStep::Phase::LibraryError, failure};
}

// The whole seconds of the run minus the whole seconds since its start; the
// unsigned difference of the tick counts survives their wrap past 2^32.
int64_t Acquisition::secondsLeft() const
{
    const int32_t runSeconds =
        static_cast<int32_t>(m_state.SampleBuffer.size()) / kSamplesPerSecond;
    const uint32_t elapsedSeconds = (m_system.tickCount() - m_state.StartTicks) / 1000u;
    return int64_t{runSeconds} - int64_t{elapsedSeconds};
}
