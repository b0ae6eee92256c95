#pragma once

#include "LogScan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

// Every line that a scan gives its sink, in order: its 16 values, or none
// for a line without values.
class RecordedLines : public RowSink {
public:
    using Line = std::optional<std::array<uint16_t, kChannels>>;

    void addLines(uint64_t firstLine, uint32_t count, std::span<const uint16_t> samples,
                  std::span<const uint32_t> damaged) override
    {
        m_inOrder = m_inOrder && firstLine == m_lines.size();
        std::size_t read = 0;
        std::size_t gap = 0;
        for (uint32_t line = 0; line < count; ++line) {
            if (gap < damaged.size() && damaged[gap] == line) {
                m_lines.emplace_back();
                ++gap;
                continue;
            }
            if ((read + 1) * kChannels > samples.size()) {
                m_inOrder = false;
                return;
            }
            std::array<uint16_t, kChannels> values;
            std::copy_n(samples.begin() + std::ptrdiff_t(read * kChannels), kChannels, values.begin());
            m_lines.push_back(values);
            ++read;
        }
        m_inOrder = m_inOrder && read * kChannels == samples.size() && gap == damaged.size();
    }

    const std::vector<Line> &lines() const { return m_lines; }
    // Each line given once, in order, with as many values as it said.
    bool inOrder() const { return m_inOrder; }
    bool same(const RecordedLines &other) const
    {
        return m_inOrder == other.m_inOrder && m_lines == other.m_lines;
    }

private:
    std::vector<Line> m_lines;
    bool m_inOrder = true;
};
