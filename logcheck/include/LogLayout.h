#pragma once

#include "RunFigures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the check of a report says of a file: the run's layout as read back,
// and the faults a file can have.

// Reading stops once no more of a run can follow: after the row past a whole
// run, or after as many bytes as the largest run holds and one row more.
inline constexpr uint64_t kReadLimitBytes = kRowsPerRun * kLongestRowBytes + kLongestRowBytes;

// How a file departs from what a run writes.
enum class FaultKind : uint8_t {
    // A row that breaks the layout: it is counted and skipped.
    Header,
    Sign,
    EmptyRow,
    EmptyValue,
    NotADigit,
    LeadingZero,
    AboveFullScale,
    WrongSeparator,
    TooFewValues,
    TooManyValues,
    WrongLineEnd,
    // Rows that end in LF without CR: their values are read.
    LfLineEnds,
    // The file as a whole.
    CutOff, // the input ends inside its last row
    BeyondRun, // a row after the last of a whole run
    InputGoesOn, // reading stopped before the input's end
    ShortOfRun, // fewer rows than a whole run
    NoLogFile, // an archive that holds no .csv file
};
inline constexpr int kFaultKinds = int(FaultKind::NoLogFile) + 1;

// True for the kinds whose rows are skipped.
constexpr bool isDamagedRow(FaultKind kind)
{
    return kind <= FaultKind::WrongLineEnd;
}
// "leadingZero": the kind's name for scripts.
std::string_view faultKey(FaultKind kind);
// "leading zero": the kind's name in words.
std::string_view faultName(FaultKind kind);

struct Fault {
    FaultKind kind{};
    uint64_t row = 0; // from 1; 0 when the fault is the file's as a whole
    int column = 0; // from 1; 0 when the fault is the row's as a whole
    std::string message;

    bool operator==(const Fault &) const = default;
};

// Rows with faults that the findings name one by one.
inline constexpr std::size_t kNamedRowFaults = 5;

// 11975472 as "11,975,472".
inline std::string groupedDecimal(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t pos = 0; pos < digits.size(); ++pos) {
        if (pos > 0 && (digits.size() - pos) % 3 == 0)
            grouped += ',';
        grouped += digits[pos];
    }
    return grouped;
}
