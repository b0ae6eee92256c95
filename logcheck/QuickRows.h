#pragma once

#include <cstddef>
#include <cstdint>

// The quick parser: rows that are plainly valid, read with the CPU's vector
// instructions (AVX2). Consecutive rows of a run mostly have the same shape
// (the same number of digits in each column), so the parser keeps the last
// row's shape: the bytes each place may hold, and where each value's digits
// are. A row that fits the shape is checked and converted in a few
// instructions, whatever its values; one that does not gets a shape of its
// own. Whatever is not plainly valid is left to the careful parser, which
// names the fault.
struct alignas(32) QuickShape {
    // Byte k of a row of this shape lies in [low[k], low[k] + span[k]];
    // past the row's end anything may follow.
    uint8_t low[128];
    uint8_t span[128];
    // Where to take each value's digits from, to line them up in slots with
    // the last digit at the slot's end: from the 16 bytes at each of
    // valueStart, two values in 8-byte slots (values 2j, 2j + 1 from
    // valueStart[j]); or, when no value has more than three digits
    // (shortValues), four values in 4-byte slots (values 4j to 4j + 3).
    uint8_t shuffle[4][32];
    uint8_t valueStart[8];
    uint8_t length = 0; // 0: no shape yet
    uint8_t words = 0; // 32-byte words the row touches
    bool shortValues = false;
    bool lfOnly = false;
};

// Rows parsed in one go.
struct QuickRun {
    std::size_t bytes = 0;
    std::size_t rows = 0;
    std::size_t lfRows = 0; // that end in LF without CR
    std::size_t firstLfRow = 0; // of the run's rows, when lfRows > 0
};

// Whether this CPU has what the quick parser needs.
bool quickParserAvailable();

// Parses rows from text on while each is plainly valid, starts before limit
// and fewer than maxRows are done; writes each row's 16 values to samples.
// 128 bytes from each row's start must be readable. Needs quickParserAvailable().
QuickRun parseRowsQuickly(QuickShape &shape, const char *text, std::size_t limit,
                          std::size_t maxRows, uint16_t *samples);
