#pragma once

#include "ErrorMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The calls of the board library whose status can end a run.
enum class LibraryOperation {
    SetCalibration,
    StartAcquisition,
    Poll,
};
// "ADC_SetCal", "ADC_BulkAcquire" or "ADC_BulkPoll".
std::string_view functionName(LibraryOperation operation);

// The call of the board library whose status ended a run.
struct LibraryFailure {
    uint32_t status = 0;
    LibraryOperation operation = LibraryOperation::Poll;
};
// The log's line for it, e.g. "Error 5 from ADC_BulkPoll.".
std::string libraryErrorLine(const LibraryFailure &failure);

// Samples of the run, by their index in its sample buffer, first to last.
struct SampleRange {
    std::size_t first = 0;
    std::size_t last = 0;

    bool operator==(const SampleRange &) const = default;
};

// Where the run stands after its start or a poll, and what that step did.
struct RunStep {
    enum class Phase {
        Idle, // no run: a poll before any run or after its end
        Running, // the data are arriving
        Completed, // all have arrived, and the report is written unless systemFailure says why not
        Failed, // the run ended or never started: the board library or the system says why
    };

    Phase phase = Phase::Idle;
    // The countdown's whole seconds left (below 0 once the run takes longer
    // than it should), at a poll that found new data.
    std::optional<int64_t> secondsLeft;
    // The samples that the library has delivered whole since the step before,
    // which a view may read from the run's samples; none when it delivered none.
    std::optional<SampleRange> delivered;
    // The board library's status that ended the run.
    std::optional<LibraryFailure> libraryFailure;
    // An error of the system that cut the step short: the report not written
    // (Completed), no room for the samples (Failed), or the readout not shown.
    std::optional<SystemFailure> systemFailure;
    // With Completed: the bytes written to the report, 0 when it was not.
    uint64_t reportBytes = 0;
};
