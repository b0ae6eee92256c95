#pragma once

#include "LogScan.h"
#include "SignalSummary.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// The threads that read a file for its summary while Qt starts beside them
// (the viewer's window, inspect's picture): a few read a file as fast as it
// comes from the page cache; more only take the CPUs, and the process's
// memory map, that Qt's start needs.
inline unsigned threadsBesideQtStart()
{
    return std::min(usableCpus(), 4u);
}

// Builds the summary of a file as the scan reads it: give it as
// ScanOptions::rows, and take each file's summary once the file is read
// (LogInput::read gives each log as soon as it is read, before the next).
// The threads that read the file put their rows in place at once, with the
// finest blocks that lie whole among them; the rest of the levels is worked
// out once all are in.
class LogSummaryBuilder : public RowSink {
public:
    LogSummaryBuilder();

    void addLines(uint64_t firstLine, uint32_t lines, std::span<const uint16_t> samples,
                  std::span<const uint32_t> damaged) override;

    // The summary of the lines given so far; the next lines begin a new one.
    SignalSummary take();

private:
    // Room for a whole run, made as a file's first lines come.
    void makeRoom();

    std::atomic<bool> m_roomMade = false;
    std::mutex m_mutex; // for what follows
    SampleBlock m_samples; // so that no line moves them
    std::optional<FinestBlocks> m_finest;
    std::vector<uint32_t> m_gaps; // in the order given
    std::size_t m_rows = 0; // the end of the last line given
};
