#include "Acquisition.h"

#include "BoardLibrary.h"
#include "FileWriter.h"
#include "Readout.h"
#include "Report.h"
#include "SupportAddress.h"
#include "SystemServices.h"
#include "WindowOperations.h"

#include <exception>
#include <iterator>
#include <utility>

namespace {

// Each call whose status can end a run, with what the log says of it, in
// the order of LibraryOperation.
struct OperationText {
    LibraryOperation operation;
    std::string_view function;
    std::string_view logTail;
};
constexpr OperationText kOperationTexts[] = {
    {LibraryOperation::SetCalibration, "ADC_SetCal", " setting calibration."},
    {LibraryOperation::StartAcquisition, "ADC_BulkAcquire", " starting acquisition."},
    {LibraryOperation::Poll, "ADC_BulkPoll", " from ADC_BulkPoll."},
};
static_assert([] {
    for (std::size_t row = 0; row < std::size(kOperationTexts); ++row)
        if (static_cast<std::size_t>(kOperationTexts[row].operation) != row)
            return false;
    return true;
}());

const OperationText &textOf(LibraryOperation operation)
{
    return kOperationTexts[static_cast<std::size_t>(operation)];
}

} // namespace

std::string_view functionName(LibraryOperation operation)
{
    return textOf(operation).function;
}

std::string libraryErrorLine(const LibraryFailure &failure)
{
    return "Error " + std::to_string(failure.status) +
           std::string(textOf(failure.operation).logTail);
}

Acquisition::Acquisition(BoardLibrary &board, WindowOperations &window,
                         const SystemServices &system, const WriteLimits &reportLimits)
    : m_board(board), m_window(window), m_system(system), m_reportLimits(reportLimits)
{
}

Acquisition::~Acquisition()
{
    if (m_libraryMayWrite)
        m_state.sampleBuffer.leaveForProcessExit();
}

double Acquisition::deliveredShare() const
{
    if (m_state.sampleBuffer.size() == 0)
        return 0.0;
    return 1.0 - m_state.bytesLeft /
                     (double{kSampleBytes} * static_cast<double>(m_state.sampleBuffer.size()));
}

RunStep Acquisition::start(const std::string &calibration)
{
    RunStep step;
    step.phase = RunStep::Phase::Failed;
    try {
        startSteps(calibration, step);
    } catch (...) {
        step.systemFailure = currentSystemFailure();
    }
    return step;
}

RunStep Acquisition::poll()
{
    RunStep step;
    if (!m_running)
        return step;
    step.phase = RunStep::Phase::Running;
    try {
        pollSteps(step);
    } catch (...) {
        step.systemFailure = currentSystemFailure();
    }
    return step;
}

void Acquisition::startSteps(const std::string &calibration, RunStep &step)
{
    AcquisitionState &s = m_state;
    if (const uint32_t status = m_board.ADC_SetCal(s.deviceIndex, calibration.c_str()))
        return failWith({status, LibraryOperation::SetCalibration}, step);

    double stopped = 0.0;
    m_board.CTR_StartOutputFreq(s.deviceIndex, kPacingCounter, &stopped);

    for (int channel = 0; channel < kChannels; ++channel)
        s.configBlock[channel] = kRangeCode;
    s.configBlock[16] = 0;
    s.configBlock[17] = 5;
    s.configBlock[18] = 0xF0; // scan channels 0 (low nibble) to 15 (high nibble)
    s.configBlock[19] = 0;
    uint32_t configSize = kConfigSize;
    m_board.ADC_SetConfig(s.deviceIndex, s.configBlock.data(), &configSize);

    double pacing = kPacingHz;
    m_board.CTR_StartOutputFreq(s.deviceIndex, kPacingCounter, &pacing);

    s.sampleBuffer.resize(kSamplesPerRun);
    s.bytesLeft = static_cast<uint32_t>(s.sampleBuffer.size() * kSampleBytes);
    if (const uint32_t status =
            m_board.ADC_BulkAcquire(s.deviceIndex, s.bytesLeft, s.sampleBuffer.data()))
        return failWith({status, LibraryOperation::StartAcquisition}, step);
    m_libraryMayWrite = true;
    m_deliveredSamples = 0;
    // Without room for the report's text now, the run goes on and the report
    // builds the whole text at the end.
    m_reportText.reserve(s.sampleBuffer.size());

    m_window.appendLogLine("Acquiring...");
    m_window.appendLogLine("");
    s.readPos = 0;
    s.channelCursor = 0;
    s.startTicks = m_system.tickCount();
    m_running = true;
    step.phase = RunStep::Phase::Running;
}

void Acquisition::pollSteps(RunStep &step)
{
    // Above any count of a run: a library that reports success without writing
    // the count has told of nothing new, never of the end.
    uint32_t reportedCount = UINT32_MAX;
    if (const uint32_t status = m_board.ADC_BulkPoll(m_state.deviceIndex, &reportedCount)) {
        failWith({status, LibraryOperation::Poll}, step);
        m_running = false;
        m_reportText = ReportText(); // no report comes: an idle program holds no text
        return;
    }
    if (const std::size_t whole = wholeSamples(reportedCount); whole > m_deliveredSamples) {
        step.delivered = SampleRange{m_deliveredSamples, whole - 1};
        m_deliveredSamples = whole;
    }
    // A 0 ends the run even when an earlier odd count has already taken the
    // decoding to the end of the buffer.
    if (reportedCount >= m_state.bytesLeft && reportedCount != 0)
        return; // nothing new has arrived

    step.secondsLeft = secondsLeft();
    if (reportedCount == 0) {
        m_libraryMayWrite = false;
        m_window.appendLogLine("Display complete.");
        m_window.appendLogLine("");
        m_running = false;
        step.phase = RunStep::Phase::Completed;
        step.reportBytes = writeReport();
    }
    decodeNewSamples(reportedCount);
    showChannelValues();
    formatDeliveredRows(reportedCount);
}

void Acquisition::failWith(LibraryFailure failure, RunStep &step)
{
    m_window.appendLogLine(libraryErrorLine(failure));
    m_window.appendLogLine("");
    step.phase = RunStep::Phase::Failed;
    step.libraryFailure = failure;
}

void Acquisition::decodeNewSamples(uint32_t reportedCount)
{
    AcquisitionState &s = m_state;

    std::array<RangeScale, kChannels> ranges;
    for (int channel = 0; channel < kChannels; ++channel)
        ranges[channel] = rangeScale(s.configBlock[channel]);

    const uint16_t *samples = s.sampleBuffer.data();
    int32_t readPos = s.readPos;
    int32_t channel = s.channelCursor;
    uint32_t bytesLeft = s.bytesLeft;
    std::array<double, kChannels> volts = s.channelVolts;
    while (bytesLeft > reportedCount) {
        volts[channel] = samples[readPos] * ranges[channel].scale + ranges[channel].offset;
        bytesLeft -= kSampleBytes;
        ++readPos;
        if (++channel == kChannels)
            channel = 0;
    }
    s.channelVolts = volts;
    s.readPos = readPos;
    s.channelCursor = channel;
    s.bytesLeft = bytesLeft;
}

void Acquisition::showChannelValues()
{
    const std::string decimalSymbol = m_system.decimalSymbol();
    for (int channel = 0; channel < kChannels; ++channel) {
        const double volts = m_state.channelVolts[channel];
        m_window.showChannelValue(
            channel, "Ch " + std::to_string(channel) + ": " + formatVolts(volts, decimalSymbol),
            barPosition(volts));
    }
}

uint64_t Acquisition::writeReport()
{
    // Out of the run's keeping, so that the text is released however the report ends.
    ReportText text = std::exchange(m_reportText, ReportText());
    m_window.appendLogLine("Generating Report.");
    text.complete(m_state.sampleBuffer.samples());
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

std::size_t Acquisition::wholeSamples(uint32_t reportedCount) const
{
    const std::size_t bytes = m_state.sampleBuffer.samples().size_bytes();
    return reportedCount < bytes ? (bytes - reportedCount) / kSampleBytes : 0;
}

// The rows whose samples the library has delivered whole go into the report's
// text at every tick, so that the completing tick has only the last ones left.
// An odd count leaves out the sample that lacks a byte.
void Acquisition::formatDeliveredRows(uint32_t reportedCount)
{
    m_reportText.appendRows(m_state.sampleBuffer.samples().first(wholeSamples(reportedCount)));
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

// The whole seconds of the run minus the whole seconds since its start; the
// unsigned difference of the tick counts survives their wrap past 2^32.
int64_t Acquisition::secondsLeft() const
{
    const int32_t runSeconds =
        static_cast<int32_t>(m_state.sampleBuffer.size()) / kSamplesPerSecond;
    const uint32_t elapsedSeconds = (m_system.tickCount() - m_state.startTicks) / 1000u;
    return int64_t{runSeconds} - int64_t{elapsedSeconds};
}
