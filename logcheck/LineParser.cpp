#include "LineParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

RowWindow PieceText::window(std::size_t offset, bool firstRow) const
{
    return {{text + offset, std::min(kRowWindow, end - offset)}, firstRow};
}

LineParser::LineParser(bool quick) : m_quick(quick && quickParserAvailable())
{
}

void LineParser::parse(const PieceText &piece, std::optional<uint64_t> firstLine, LineBatch &batch)
{
    batch.lines = 0;
    batch.readRows = 0;
    batch.skippedLines.clear();
    batch.firstDamaged.clear();
    batch.counts.fill(0);
    batch.firstLfLine.reset();
    batch.endsInsideLine = false;
    batch.cutOffLine.reset();
    batch.beyondRunLine.reset();
    // A valid row has at least 32 bytes; the last may start just before limit.
    const std::size_t mostRows = (piece.limit - std::min(piece.begin, piece.limit)) / 32 + 2;
    if (batch.samples.size() < mostRows * kChannels)
        batch.samples.resize(mostRows * kChannels);
    // The lines that may belong to a run, when it is known where the piece lies.
    const uint64_t runLines = firstLine ? kRowsPerRun - std::min<uint64_t>(*firstLine, kRowsPerRun)
                                        : std::numeric_limits<uint32_t>::max();

    const auto noteLf = [&](uint64_t rows, uint32_t firstRow) {
        if (rows > 0 && !batch.firstLfLine)
            batch.firstLfLine = firstRow;
        batch.counts[int(FaultKind::LfLineEnds)] += rows;
    };
    std::size_t pos = piece.begin;
    while (pos < piece.limit) {
        if (batch.lines == runLines) {
            batch.beyondRunLine = pos;
            ++batch.counts[int(FaultKind::BeyondRun)];
            ++batch.lines;
            break;
        }
        if (m_quick) {
            const QuickRun run = parseRowsQuickly(m_shape, piece.text + pos, piece.limit - pos,
                                                  runLines - batch.lines,
                                                  &batch.samples[batch.readRows * kChannels]);
            noteLf(run.lfRows, batch.lines + uint32_t(run.firstLfRow));
            batch.lines += uint32_t(run.rows);
            batch.readRows += uint32_t(run.rows);
            pos += run.bytes;
            if (pos >= piece.limit || batch.lines == runLines)
                continue;
        }

        // A row the quick parser left: one it cannot read, or one with a fault.
        const RowWindow window = piece.window(pos, firstLine && *firstLine + batch.lines == 0);
        RowValues values;
        const RowVerdict verdict = parseRowCarefully(window, values);
        if (verdict.length > 0) {
            std::copy(values.begin(), values.end(), &batch.samples[batch.readRows * kChannels]);
            if (verdict.lfOnly)
                noteLf(1, batch.lines);
            ++batch.lines;
            ++batch.readRows;
            pos += verdict.length;
            continue;
        }
        if (verdict.kind == FaultKind::CutOff) {
            batch.cutOffLine = pos;
            ++batch.lines;
            pos = piece.end;
            break;
        }
        ++batch.counts[int(verdict.kind)];
        batch.skippedLines.push_back(batch.lines);
        if (batch.firstDamaged.size() < kNamedRowFaults)
            batch.firstDamaged.push_back({batch.lines, pos, verdict.kind, verdict.column});
        ++batch.lines;
        // The damaged row ends at its LF, however far that is.
        const void *lineEnd = std::memchr(piece.text + pos, '\n', piece.end - pos);
        if (!lineEnd) {
            pos = piece.end;
            batch.endsInsideLine = !piece.inputEnds;
            break;
        }
        pos = std::size_t(static_cast<const char *>(lineEnd) - piece.text) + 1;
    }
    batch.end = pos;
}
