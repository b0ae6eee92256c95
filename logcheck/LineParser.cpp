#include "LineParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

RowWindow PieceText::window(std::size_t offset, bool firstRow) const
{
    return {{text + offset, std::min(kRowWindow, end - offset)}, firstRow};
}

namespace {

// Rows whose values are added to the totals at once: their samples stay in
// the first level of cache from the parse to the sums.
constexpr std::size_t kRowsAddedAtOnce = 512;

// Where the values of the rows read go: into the batch's samples, which are
// added to its totals kRowsAddedAtOnce rows at a time, and then kept (all
// of them, for the picture) or written over.
class SampleRows {
public:
    SampleRows(LineBatch &batch, bool keepAll, std::size_t mostRows)
        : m_batch(batch), m_keepAll(keepAll)
    {
        const std::size_t rows = keepAll ? mostRows : kRowsAddedAtOnce;
        if (batch.samples.size() < rows * kChannels)
            batch.samples.resize(rows * kChannels);
    }
    ~SampleRows() { addToTotals(); }
    SampleRows(const SampleRows &) = delete;
    SampleRows &operator=(const SampleRows &) = delete;

    // Where the next row's values go, and how many rows may go there in a row.
    uint16_t *next() { return &m_batch.samples[m_held * kChannels]; }
    std::size_t room() const
    {
        return m_keepAll ? m_batch.samples.size() / kChannels - m_held
                         : kRowsAddedAtOnce - (m_held - m_added);
    }

    void wrote(std::size_t rows)
    {
        m_held += rows;
        m_batch.readRows += uint32_t(rows);
        if (m_held - m_added >= kRowsAddedAtOnce)
            addToTotals();
    }

private:
    void addToTotals()
    {
        addRows(m_batch.totals,
                {next() - (m_held - m_added) * kChannels, (m_held - m_added) * kChannels});
        m_added = m_held;
        if (!m_keepAll)
            m_held = m_added = 0;
    }

    LineBatch &m_batch;
    bool m_keepAll;
    std::size_t m_held = 0; // rows in the samples
    std::size_t m_added = 0; // of them, those in the totals
};

} // namespace

LineParser::LineParser(bool quick, bool keepSamples)
    : m_quick(quick && quickParserAvailable()), m_keepSamples(keepSamples)
{
}

void LineParser::parse(const PieceText &piece, std::optional<uint64_t> firstLine, LineBatch &batch)
{
    batch.lines = 0;
    batch.readRows = 0;
    batch.totals = {};
    batch.skippedLines.clear();
    batch.firstDamaged.clear();
    batch.counts.fill(0);
    batch.firstLfLine.reset();
    batch.endsInsideLine = false;
    batch.cutOffLine.reset();
    batch.beyondRunLine.reset();
    // A valid row has at least 32 bytes; the last may start just before limit.
    SampleRows samples(batch, m_keepSamples,
                       (piece.limit - std::min(piece.begin, piece.limit)) / 32 + 2);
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
            const QuickRun run = parseRowsQuickly(
                m_shape, piece.text + pos, piece.limit - pos,
                std::min<uint64_t>(runLines - batch.lines, samples.room()), samples.next());
            noteLf(run.lfRows, batch.lines + uint32_t(run.firstLfRow));
            batch.lines += uint32_t(run.rows);
            samples.wrote(run.rows);
            pos += run.bytes;
            // Also when it stopped for the room of the samples.
            if (pos >= piece.limit || batch.lines == runLines || run.rows > 0)
                continue;
        }

        // A row the quick parser left: one it cannot read, or one with a fault.
        const RowWindow window = piece.window(pos, firstLine && *firstLine + batch.lines == 0);
        RowValues values;
        const RowVerdict verdict = parseRowCarefully(window, values);
        if (verdict.length > 0) {
            std::copy(values.begin(), values.end(), samples.next());
            if (verdict.lfOnly)
                noteLf(1, batch.lines);
            ++batch.lines;
            samples.wrote(1);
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
