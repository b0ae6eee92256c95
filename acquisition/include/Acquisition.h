#pragma once

#include "FileWriter.h"
#include "Report.h"
#include "RunFigures.h"
#include "SampleStore.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class BoardLibrary;
class SystemServices;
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

// The call of the board library whose status ended a run.
struct LibraryFailure {
    uint32_t status = 0;
    std::string_view operation; // "ADC_SetCal", "ADC_BulkAcquire" or "ADC_BulkPoll"
};
// The log's line for it, e.g. "Error 5 from ADC_BulkPoll.".
std::string libraryErrorLine(const LibraryFailure &failure);

// Where a run stands after the run start or a tick.
struct RunStep {
    enum class Phase {
        Idle, // no run: a tick while the poll timer is off
        Running, // the data are arriving
        Completed, // all have arrived and the report is written
        LibraryError, // the board library ended the run; failure says how
    };
    RunStep(Phase phase, LibraryFailure failure = {}) : phase(phase), failure(failure) { }

    Phase phase;
    LibraryFailure failure; // with LibraryError
    uint64_t reportBytes = 0; // with Completed: the bytes written to the report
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

// The run start, the poll cycle, the decoding with its readout and the report.
// Errors of the operating system (memory, the report file) escape as exceptions.
// Its state is changed only by its own operations; a front end sets the board
// and the report's place before a run.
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
    void setDeviceIndex(int32_t index) { m_state.DeviceIndex = index; }
    void setReportPlace(ReportPlace place) { m_reportPlace = std::move(place); }

    RunStep GoButtonClick();
    RunStep PollTimeTimer();
    void DecodeNewSamples(uint32_t reportedCount);
    void ShowChannelValues();
    // Returns the bytes written.
    uint64_t WriteReport();

private:
    // Tests set up states that no run reaches (other range codes, chosen volts).
    friend class AcquisitionProbe;

    RunStep logError(LibraryFailure failure);
    void formatDeliveredRows(uint32_t reportedCount);
    void releaseAfterTheTick(ReportText text);
    int64_t secondsLeft() const;

    BoardLibrary &m_board;
    WindowOperations &m_window;
    const SystemServices &m_system;
    const WriteLimits m_reportLimits;
    AcquisitionState m_state;
    ReportPlace m_reportPlace;
    // True from an accepted acquisition until a poll reports that nothing is left to come.
    bool m_libraryMayWrite = false;
    // Built while the samples arrive, from an accepted acquisition to the report.
    ReportText m_reportText;
    // Gives back the pages of the last report's text.
    std::jthread m_textRelease;
};
