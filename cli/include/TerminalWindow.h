#pragma once

#include "RunFigures.h"
#include "RunProgress.h"
#include "WindowOperations.h"

#include <array>
#include <ostream>
#include <string>

// What a run shows, in a terminal: the log's lines go to a stream as they
// come, the rows' captions are kept for the end.
class TerminalWindow final : public WindowOperations {
public:
    TerminalWindow(std::ostream &log, RunProgress &progress) : m_log(log), m_progress(progress) { }

    const std::array<std::string, kChannels> &captions() const { return m_captions; }

    void appendLogLine(std::string_view text) override;
    // The bars have no place in a terminal.
    void showChannelValue(int channel, std::string_view caption, int barPosition) override;

private:
    std::ostream &m_log;
    RunProgress &m_progress;
    std::array<std::string, kChannels> m_captions{};
};
