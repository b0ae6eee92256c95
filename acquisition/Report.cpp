#include "Report.h"

#include "RunFigures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::size_t kMaxValueBytes = 6; // "65535,"
// The last ',' becomes CR LF.
static_assert(kChannels * kMaxValueBytes + 1 == kLongestRowBytes);

// Per value: its digits and ',' in the low bytes, their count in the top byte,
// so one unaligned 8-byte store and one add write a value.
constexpr std::array<uint64_t, 65536> makeValueTable()
{
    std::array<uint64_t, 65536> table{};
    for (uint32_t value = 0; value < table.size(); ++value) {
        // The digits of value / 10, then the last digit.
        const uint64_t head = value < 10 ? uint64_t(1) << 56 : table[value / 10];
        const unsigned digits = unsigned(head >> 56) - 1;
        const uint64_t headDigits = head & ((uint64_t(1) << 8 * digits) - 1);
        table[value] = headDigits | uint64_t('0' + value % 10) << 8 * digits |
                       uint64_t(',') << 8 * (digits + 1) | uint64_t(digits + 2) << 56;
    }
    return table;
}

// g++ fills it at compile time; a compiler whose constexpr budget is smaller
// fills it before main.
const std::array<uint64_t, 65536> kValueTable = makeValueTable();

// Writes one row at out, storing up to 5 bytes past its end; returns its end.
inline char *formatRow(const uint16_t *samples, char *out)
{
#pragma GCC unroll 16
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        const uint64_t entry = kValueTable[samples[channel]];
        std::memcpy(out, &entry, sizeof entry);
        out += entry >> 56;
    }
    std::memcpy(out - 1, "\r\n", 2);
    return out + 1;
}

// Writes rows at out and returns the end. Nothing is stored past the end, so
// two parts of the block can be written side by side at once.
char *formatRows(const uint16_t *samples, std::size_t rows, char *out)
{
    if (rows == 0)
        return out;
    for (std::size_t row = 1; row < rows; ++row, samples += kChannels)
        out = formatRow(samples, out);
    char last[kLongestRowBytes + sizeof(uint64_t)];
    const std::size_t size = formatRow(samples, last) - last;
    std::memcpy(out, last, size);
    return out + size;
}

// The text's size for these rows, without formatting them.
std::size_t textSize(const uint16_t *samples, std::size_t rows)
{
    std::size_t size = 0;
    for (std::size_t row = 0; row < rows; ++row, samples += kChannels) {
        unsigned rowSize = kChannels * 2 + 1; // one digit and ',' each, and the LF
        for (std::size_t channel = 0; channel < kChannels; ++channel) {
            const uint16_t value = samples[channel];
            rowSize += (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000);
        }
        size += rowSize;
    }
    return size;
}

// Fewer rows are formatted in the calling thread alone, as starting a thread
// costs tens of microseconds.
constexpr std::size_t kMinRowsToSplit = 16384;

// Writes rows at out and returns the end; many rows are shared with a second core.
char *formatRowsSplit(const uint16_t *samples, std::size_t rows, char *out) noexcept
{
    if (rows < kMinRowsToSplit)
        return formatRows(samples, rows, out);
    // The second half goes on another core, at the offset the first half will end at.
    const std::size_t firstRows = rows / 2;
    const uint16_t *const second = samples + firstRows * kChannels;
    char *end = nullptr;
    const auto formatSecondHalf = [&] {
        end = formatRows(second, rows - firstRows, out + textSize(samples, firstRows));
    };
    {
        std::jthread helper;
        try {
            helper = std::jthread(formatSecondHalf);
        } catch (const std::exception &) {
            formatSecondHalf(); // no thread to be had: only slower
        }
        formatRows(samples, firstRows, out);
    }
    return end;
}

} // namespace

ReportText::ReportText(std::span<const uint16_t> samples)
{
    complete(samples);
}

bool ReportText::reserve(std::size_t samples) noexcept
{
    const std::size_t rows = samples / kChannels;
    m_rows = 0;
    m_size = 0;
    if (m_bytes && m_capacityRows == rows)
        return true;
    m_bytes.reset(); // the old block goes before a new one is asked for
    m_capacityRows = 0;
    // The pages are taken as the text reaches them, so the room for the
    // longest text costs only the text's own size.
    m_bytes.reset(new (std::nothrow) char[rows * kLongestRowBytes]);
    if (!m_bytes)
        return false;
    m_capacityRows = rows;
    return true;
}

void ReportText::appendRows(std::span<const uint16_t> delivered) noexcept
{
    const std::size_t rows = std::min(delivered.size() / kChannels, m_capacityRows);
    if (rows <= m_rows)
        return;
    char *const begin = m_bytes.get();
    const uint16_t *const first = delivered.data() + m_rows * kChannels;
    m_size = formatRowsSplit(first, rows - m_rows, begin + m_size) - begin;
    m_rows = rows;
}

void ReportText::complete(std::span<const uint16_t> samples)
{
    if (samples.size() % kChannels != 0)
        throw std::invalid_argument("The samples do not fill whole rows");
    if ((!m_bytes || m_capacityRows != samples.size() / kChannels) && !reserve(samples.size()))
        throw std::bad_alloc();
    appendRows(samples);
}
