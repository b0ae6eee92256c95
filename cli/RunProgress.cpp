/*
 * Shows a run's progress as a bar redrawn in place on a terminal, or as plain lines elsewhere.
 * m_shown holds what was last written, to skip repeats and to know how much to blank out.
 */
#include "RunProgress.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarWidth = 40;
}

std::string countdownText(int64_t secondsLeft)
{
    return std::to_string(secondsLeft) + " Seconds Left";
}

void RunProgress::show(std::string_view statusText, double delivered)
{
    if (!m_terminal) {
        if (statusText == m_shown)
            return;
        m_shown = statusText;
        m_out << m_shown << '\n' << std::flush;
        return;
    }
    // A share of 0.5 fills 20 of the 40 places; rounding down keeps the bar from looking full
    // before everything is delivered.
    const int filled = static_cast<int>(std::floor(std::clamp(delivered, 0.0, 1.0) * kBarWidth));
    std::string line(1, '[');
    line.append(filled, '#').append(kBarWidth - filled, '.').append("] ").append(statusText);
    if (m_barOnLine && line == m_shown)
        return;
    // Padded to the old line's length, so that nothing of it stays behind.
    const std::size_t width = std::max(line.size(), m_barOnLine ? m_shown.size() : 0);
    m_out << '\r' << line << std::string(width - line.size(), ' ') << std::flush;
    m_shown = std::move(line);
    m_barOnLine = true;
}

void RunProgress::clear()
{
    if (!m_barOnLine)
        return;
    // Leaves the cursor at the line's start, so the next message begins on an empty line.
    m_out << '\r' << std::string(m_shown.size(), ' ') << '\r' << std::flush;
    m_barOnLine = false;
}
