#pragma once

#include "Report.h"
#include "RunFigures.h"
#include "SampleStore.h"

#include <array>
#include <cstdint>
#include <string>
#include <thread>

class BoardLibrary;
class PlatformServices;
class WindowOperations;

// Everything a run keeps between events, with its value at program start.
struct AcquisitionState {
    int32_t DeviceIndex = 0;
    uint32_t StartTicks = 0;
    std::array<uint8_t, kConfigSize> ConfigBlock{};
    SampleStore SampleBuffer;
    int32_t ReadPos = 0;
    int32_t ChannelCursor = 0;
    uint32_t BytesLeft = 0;
    std::array<double, kChannels> ChannelVolts{};
};

// The run start, the poll cycle, the decoding with its readout and the report.
// Errors of the platform (memory, the report file) escape as exceptions.
class Acquisition {
public:
    // reportLimits: how long the report's write may wait for its reader.
    Acquisition(BoardLibrary &board, WindowOperations &window, const PlatformServices &platform,
                const ReportWriteLimits &reportLimits = {});
    // Leaves the sample buffer to the process's exit when the library may still write into it.
    ~Acquisition();
    Acquisition(const Acquisition &) = delete;
    Acquisition &operator=(const Acquisition &) = delete;

    AcquisitionState &state() { return m_state; }
    const AcquisitionState &state() const { return m_state; }
    // The report's text as far as the run has come; no block while idle.
    const ReportText &reportText() const { return m_reportText; }

    void GoButtonClick();
    void PollTimeTimer();
    void DecodeNewSamples(uint32_t reportedCount);
    void ShowChannelValues();
    void WriteReport();

private:
    void logError(uint32_t status, const char *step);
    void formatDeliveredRows(uint32_t reportedCount);
    void releaseAfterTheTick(ReportText text);
    int64_t secondsLeft() const;

    BoardLibrary &m_board;
    WindowOperations &m_window;
    const PlatformServices &m_platform;
    const ReportWriteLimits m_reportLimits;
    AcquisitionState m_state;
    // True from an accepted acquisition until a poll reports that nothing is left to come.
    bool m_libraryMayWrite = false;
    // Built while the samples arrive, from an accepted acquisition to the report.
    ReportText m_reportText;
    // Gives back the pages of the last report's text.
    std::jthread m_textRelease;
};
