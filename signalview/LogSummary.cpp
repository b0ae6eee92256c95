/*
 * Gathers blocks of a run's lines, in any order and from several threads, into one SignalSummary.
 * Rows go straight to the place their line number gives, outside the mutex, so concurrent blocks
 * must not overlap; gaps and row count are merged under it. take() locks nothing: call it once
 * every addLines has returned.
 */
#include "LogSummary.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

LogSummaryBuilder::LogSummaryBuilder() = default;

void LogSummaryBuilder::makeRoom()
{
    if (m_roomMade.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(m_mutex);
    if (m_roomMade.load(std::memory_order_relaxed))
        return;
    m_samples.reserve(std::size_t(kRowsPerRun) * kChannels);
    m_finest.emplace(kRowsPerRun);
    // Stored last, with release, so that a thread seeing true without the lock also sees the room
    // made.
    m_roomMade.store(true, std::memory_order_release);
}

void LogSummaryBuilder::addLines(uint64_t firstLine, uint32_t lines,
                                 std::span<const uint16_t> samples,
                                 std::span<const uint32_t> damaged)
{
    if (firstLine + lines > kRowsPerRun)
        throw std::logic_error("a file's summary holds a whole run at most");
    makeRoom();
    // Each stretch of read lines between the damaged ones goes to its place.
    std::size_t read = 0; // rows of samples taken
    uint32_t line = 0;
    const auto place = [&](uint32_t end) {
        const std::size_t rows = end - line;
        m_samples.write((firstLine + line) * kChannels, samples.data() + read * kChannels,
                        rows * kChannels);
        m_finest->addRows(firstLine + line, rows, samples.data() + read * kChannels);
        read += rows;
    };
    for (const uint32_t gap : damaged) {
        place(gap);
        line = gap + 1;
    }
    place(lines);
    const std::lock_guard lock(m_mutex);
    for (const uint32_t gap : damaged)
        m_gaps.push_back(uint32_t(firstLine + gap));
    m_rows = std::max<std::size_t>(m_rows, firstLine + lines);
}

SignalSummary LogSummaryBuilder::take()
{
    if (!m_roomMade)
        return SignalSummary();
    std::vector<uint32_t> gaps = std::move(m_gaps);
    // Blocks append their gaps in the order they finish.
    std::sort(gaps.begin(), gaps.end());
    m_samples.setSize(m_rows * kChannels);
    SignalSummary summary(std::exchange(m_samples, SampleBlock()), std::move(gaps),
                          std::move(*m_finest));
    m_finest.reset();
    // The next addLines makes room anew.
    m_roomMade = false;
    m_gaps.clear();
    m_rows = 0;
    return summary;
}
