#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// The seconds left as the window's status bar shows them: "27 Seconds Left".
std::string countdownText(int64_t secondsLeft);

// The seconds left while the data arrive: on a terminal one bar redrawn in
// place, elsewhere a plain line each time the count changes (once a second).
class RunProgress {
public:
    RunProgress(std::ostream &out, bool terminal) : m_out(out), m_terminal(terminal) { }

    // statusText is the window's status text ("27 Seconds Left"); delivered
    // is the part of the run's data that has arrived, 0 to 1.
    void show(std::string_view statusText, double delivered);
    // Takes the bar off the line, so that other output starts on a clean one.
    void clear();

private:
    std::ostream &m_out;
    const bool m_terminal;
    std::string m_shown; // what the bar's line or the last plain line holds
    bool m_barOnLine = false;
};
