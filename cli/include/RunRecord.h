#pragma once

#include "Acquisition.h"
#include "BoardChoice.h"
#include "ChannelStatistics.h"
#include "Limits.h"

#include <QJsonObject>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest --serial, in bytes, so that a record stays well under 64 KiB.
inline constexpr std::size_t kLongestSerial = 1024;

// How an attempt to run ended.
enum class RunOutcome {
    Completed,
    LibraryError,
    ReportError, // the report or the results file cannot be written
    NoUsableBoard,
    Interrupted,
    OutOfMemory,
    Usage, // a limits file or an option that the board cannot take
    Other,
};
// "completed", "library error", ...: the outcome's word in the JSON.
std::string_view outcomeWord(RunOutcome outcome);

// Everything a station keeps of one attempt, for --json and --results.
struct RunRecord {
    std::string attempt; // a UUID of its own
    std::string station; // UTF-8
    RunOutcome outcome = RunOutcome::Other;
    int exitStatus = 0;
    std::string message; // the error as printed, without the program's name; empty without one
    std::optional<LibraryFailure> library;
    std::optional<ChosenBoard> board;
    std::string calibration; // UTF-8
    std::optional<std::string> serial;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::optional<std::string> reportPath; // absolute, once written; any bytes
    uint64_t reportBytes = 0;
    // As the rows show them, once they show values.
    std::optional<std::array<double, kChannels>> readouts;
    // Of the whole run, once it has completed.
    std::optional<std::array<ChannelSummary, kChannels>> channels;
    // Once judged.
    std::optional<std::string> limitsFile;
    std::vector<LimitFailure> limitFailures;
};

// The statistics of a whole run, from the samples in memory, as inspect gives
// them for its report.
std::array<ChannelSummary, kChannels> runStatistics(const AcquisitionState &state);

// The record as one JSON object; the README and the man page list its keys.
QJsonObject runRecordJson(const RunRecord &record);

// "2024-05-01T09:30:00.125Z".
std::string utcTimeText(std::chrono::system_clock::time_point time);
