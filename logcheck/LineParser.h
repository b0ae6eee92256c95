#pragma once

#include "CarefulRow.h"
#include "ChannelStatistics.h"
#include "LogLayout.h"
#include "QuickRows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A stretch of a file's text whose lines are parsed in one go. A line is the
// bytes up to an LF, or to the input's end.
struct PieceText {
    const char *text;
    std::size_t begin = 0; // where its first line starts
    std::size_t limit = 0; // the lines that start before it are parsed
    // Bytes held: kRowWindow after each line start before limit (zeros past
    // the input's end), or up to the input's end.
    std::size_t end = 0;
    bool inputEnds = false; // the input ends at end

    // The row window of the line at offset.
    RowWindow window(std::size_t offset, bool firstRow) const;
};

// A row that breaks the layout, among a piece's lines.
struct DamagedLine {
    uint32_t line = 0; // of the piece's lines, from 0
    std::size_t offset = 0; // of its start in the piece's text
    FaultKind kind{};
    int column = 0;
};

// What the lines of a piece hold.
struct LineBatch {
    uint32_t lines = 0;
    uint32_t readRows = 0; // the rows whose values were read
    RunTotals totals{}; // of their values
    std::vector<uint16_t> samples; // 16 per read row, in order, when all are kept
    std::vector<uint32_t> skippedLines; // the damaged lines, in order
    std::vector<DamagedLine> firstDamaged; // the first kNamedRowFaults of them
    std::array<uint64_t, kFaultKinds> counts{}; // of damaged lines and of LF line ends
    std::optional<uint32_t> firstLfLine;
    std::size_t end = 0; // where the lines parsed end
    bool endsInsideLine = false; // the last line is damaged and goes on past the text's end
    std::optional<std::size_t> cutOffLine; // the offset of a last line that the input ends inside
    std::optional<std::size_t> beyondRunLine; // the offset of the row past a whole run
};

class LineParser {
public:
    // keepSamples: the batches keep the values of all their rows (for the
    // picture); otherwise only their totals.
    LineParser(bool quick, bool keepSamples);

    // Parses the piece's lines into batch. When firstLine (the index from 0 of
    // the piece's first line in the file) is known, parsing stops at the row
    // past a whole run, which it counts.
    void parse(const PieceText &piece, std::optional<uint64_t> firstLine, LineBatch &batch);

private:
    bool m_quick;
    bool m_keepSamples;
    QuickShape m_shape;
};
