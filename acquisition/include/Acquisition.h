#pragma once

#include "FileWriter.h"
#include "Report.h"
#include "RunFigures.h"
#include "RunStep.h"
#include "SampleStore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

class BoardLibrary;
class SystemServices;
class WindowOperations;

// Everything a run keeps between its steps, with its value at program start.
struct AcquisitionState {
    int32_t deviceIndex = 0;
    uint32_t startTicks = 0;
    std::array<uint8_t, kConfigSize> configBlock{};
    SampleStore sampleBuffer;
    int32_t readPos = 0;
    int32_t channelCursor = 0;
    uint32_t bytesLeft = 0;
    std::array<double, kChannels> channelVolts{};
};

// Where the report is written, and how the log names it.
struct ReportPlace {
    enum class Writing {
        InPlace, // saveFile, as the window writes it
        Replacing, // replaceFile: the old file or the new one whole
        ToDescriptor, // to descriptor, open already
    };
    std::string path = kReportFileName;
    std::string shownAs = std::string(".\\") + kReportFileName;
    Writing writing = Writing::InPlace;
    int descriptor = -1;
};

// A run of the board: its start, the polls that follow it to its end, the
// decoding with the channels' readout, and the report. Each step tells how it
// went as a value and throws nothing; the log's lines and the readout go to
// the window. Its state is changed only by its own operations; a front end
// sets the board and the report's place before a run.
class Acquisition {
public:
    // reportLimits: how long the report's write may wait for its reader.
    Acquisition(BoardLibrary &board, WindowOperations &window, const SystemServices &system,
                const WriteLimits &reportLimits = {});
    // Leaves the sample buffer to the process's exit when the library may still write into it.
    ~Acquisition();
    Acquisition(const Acquisition &) = delete;
    Acquisition &operator=(const Acquisition &) = delete;

    const AcquisitionState &state() const { return m_state; }
    // The report's text as far as the run has come; no block while idle.
    const ReportText &reportText() const { return m_reportText; }
    // The part of the run's data that has arrived and been decoded, 0 to 1.
    double deliveredShare() const;

    // The board index of every later library call.
    void setDeviceIndex(int32_t index) { m_state.deviceIndex = index; }
    void setReportPlace(ReportPlace place) { m_reportPlace = std::move(place); }

    // Starts a run with this calibration (Latin-1, as the library takes it):
    // Running once the library has accepted the acquisition, else Failed.
    RunStep start(const std::string &calibration);
    // Asks the library how far the run has come: Idle without a run; Running
    // while data arrive; Completed, with the report written, once all have.
    RunStep poll();

private:
    // Tests set up states that no run reaches (other range codes, chosen volts).
    friend class AcquisitionProbe;

    void startSteps(const std::string &calibration, RunStep &step);
    void pollSteps(RunStep &step);
    void failWith(LibraryFailure failure, RunStep &step);
    void decodeNewSamples(uint32_t reportedCount);
    void showChannelValues();
    // Returns the bytes written.
    uint64_t writeReport();
    // The samples from the first on that the library has delivered whole.
    std::size_t wholeSamples(uint32_t reportedCount) const;
    void formatDeliveredRows(uint32_t reportedCount);
    void releaseAfterTheTick(ReportText text);
    int64_t secondsLeft() const;

    BoardLibrary &m_board;
    WindowOperations &m_window;
    const SystemServices &m_system;
    const WriteLimits m_reportLimits;
    AcquisitionState m_state;
    ReportPlace m_reportPlace;
    // From an accepted acquisition until a poll ends the run.
    bool m_running = false;
    // The samples of the run delivered whole by the steps so far.
    std::size_t m_deliveredSamples = 0;
    // True from an accepted acquisition until a poll reports that nothing is left to come.
    bool m_libraryMayWrite = false;
    // Built while the samples arrive, from an accepted acquisition to the report.
    ReportText m_reportText;
    // Gives back the pages of the last report's text.
    std::jthread m_textRelease;
};
