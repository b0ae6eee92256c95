#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

// The report's whole text, built in one contiguous block: one row per 16
// samples, each the raw count in decimal, separated by "," and ended by CR LF.
class ReportText {
public:
    // Throws std::invalid_argument unless samples.size() is a multiple of 16,
    // and std::bad_alloc when the block cannot be had.
    explicit ReportText(std::span<const uint16_t> samples);

    std::span<const char> Bytes() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

// An error of the platform while the report file is created or written;
// what() is the message the user sees.
class ReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates fileName anew in the current directory (replacing one of that name)
// and writes bytes in one piece. Throws ReportFileError.
void WriteReportFile(const char *fileName, std::span<const char> bytes);
