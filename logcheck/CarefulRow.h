#pragma once

#include "LogLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using RowValues = std::array<uint16_t, kChannels>;

// Bytes from a row's start that settle whether it is valid (the longest row
// is 97) and that the quick parser may read: every row is given this many,
// or all that is left of the input.
inline constexpr std::size_t kRowWindow = 128;

// What the careful parser makes of a row.
struct RowVerdict {
    std::size_t length = 0; // with its line end; 0 when the row breaks the layout
    bool lfOnly = false; // it ends in LF without CR
    FaultKind kind{}; // when length is 0
    int column = 0; // from 1; 0 when the fault is the row's as a whole
};

// A row's first bytes (kRowWindow of them, or fewer where the input ends),
// and whether it is the file's first row.
struct RowWindow {
    std::string_view text;
    bool firstRow = false;
};

// Parses one row byte by byte and settles its first departure from the
// layout. It never reads past an LF.
RowVerdict parseRowCarefully(const RowWindow &window, RowValues &values);

// The words for the departure that parseRowCarefully finds in a row that
// breaks the layout, for its row number and an input of inputBytes.
std::string describeRowFault(const RowWindow &window, uint64_t row, uint64_t inputBytes);
