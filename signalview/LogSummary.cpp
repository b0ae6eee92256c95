#include "LogSummary.h"

#include <stdexcept>

LogSummaryBuilder::LogSummaryBuilder() = default;

void LogSummaryBuilder::addLines(uint64_t firstLine, uint32_t lines,
                                 std::span<const uint16_t> samples,
                                 std::span<const uint32_t> damaged)
{
    if (firstLine != m_summary.rows())
        throw std::logic_error("a file's lines are summarised in their order");
    if (!m_reserved) { // room for a whole run, so that the samples never move
        m_summary = SignalSummary(kRowsPerRun);
        m_reserved = true;
    }
    std::size_t read = 0; // rows of samples taken
    uint32_t line = 0;
    for (const uint32_t gap : damaged) {
        const std::size_t rows = gap - line;
        m_summary.appendRows(samples.subspan(read * kChannels, rows * kChannels));
        read += rows;
        m_summary.appendGap();
        line = gap + 1;
    }
    m_summary.appendRows(samples.subspan(read * kChannels, (lines - line) * kChannels));
}

SignalSummary LogSummaryBuilder::take()
{
    SignalSummary summary = std::move(m_summary);
    m_summary = SignalSummary();
    m_reserved = false;
    return summary;
}
