#pragma once

#include "LogScan.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// Every line that a scan gives its sink, in the file's order: its 16 values,
// or none for a line without values. The lines may come in any order and on
// several threads at once.
class RecordedLines : public RowSink {
public:
    using Line = std::optional<std::array<uint16_t, kChannels>>;

    void addLines(uint64_t firstLine, uint32_t count, std::span<const uint16_t> samples,
                  std::span<const uint32_t> damaged) override
    {
        std::vector<Line> lines;
        bool whole = true;
        std::size_t read = 0;
        std::size_t gap = 0;
        for (uint32_t line = 0; line < count; ++line) {
            if (gap < damaged.size() && damaged[gap] == line) {
                lines.emplace_back();
                ++gap;
                continue;
            }
            if ((read + 1) * kChannels > samples.size()) {
                whole = false;
                break;
            }
            std::array<uint16_t, kChannels> values;
            std::copy_n(samples.begin() + std::ptrdiff_t(read * kChannels), kChannels, values.begin());
            lines.push_back(values);
            ++read;
        }
        whole = whole && read * kChannels == samples.size() && gap == damaged.size();
        const std::lock_guard lock(m_mutex);
        m_eachOnce = m_eachOnce && whole && m_given.emplace(firstLine, std::move(lines)).second;
    }

    // The lines given, in the file's order.
    std::vector<Line> lines() const
    {
        std::vector<Line> all;
        for (const auto &[first, lines] : m_given)
            all.insert(all.end(), lines.begin(), lines.end());
        return all;
    }
    // Each line from the first on given once, with as many values as it said.
    bool eachOnce() const
    {
        uint64_t next = 0;
        for (const auto &[first, lines] : m_given) {
            if (first != next)
                return false;
            next += lines.size();
        }
        return m_eachOnce;
    }
    bool same(const RecordedLines &other) const
    {
        return eachOnce() == other.eachOnce() && lines() == other.lines();
    }

private:
    std::mutex m_mutex;
    std::map<uint64_t, std::vector<Line>> m_given; // by their first line
    bool m_eachOnce = true;
};
