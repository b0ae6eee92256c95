#pragma once

#include "LogScan.h"
#include "SignalSummary.h"

// Builds the summary of a file as the scan reads it: give it as
// ScanOptions::rows, and take each file's summary once the file is read
// (LogInput::read gives each log as soon as it is read, before the next).
class LogSummaryBuilder : public RowSink {
public:
    LogSummaryBuilder();

    void addLines(uint64_t firstLine, uint32_t lines, std::span<const uint16_t> samples,
                  std::span<const uint32_t> damaged) override;

    // The summary of the lines given so far; the next lines begin a new one.
    SignalSummary take();

private:
    SignalSummary m_summary;
    bool m_reserved = false;
};
