#pragma once

#include "Acquisition.h"
#include "RunProgress.h"
#include "WindowOperations.h"

#include <array>
#include <ostream>
#include <string>

// The window operations of a run in a terminal: the log's lines go to a
// stream as they come, the status text and the rows' captions are kept for
// the end; controls to lock and panels to show there are none.
class TerminalWindow final : public WindowOperations {
public:
    // calibration: Latin-1, as the library takes it.
    TerminalWindow(std::ostream &log, RunProgress &progress, std::string calibration)
        : m_log(log), m_progress(progress), m_calibration(std::move(calibration))
    {
    }

    const std::string &statusText() const { return m_status; }
    const std::array<std::string, kChannels> &captions() const { return m_captions; }

    void clearLog() override { }
    void appendLogLine(std::string_view text) override;
    std::string calibrationText() const override { return m_calibration; }
    void showChannelPanels() override { }
    void disableRunControls() override { }
    void enableRunControls() override { }
    void setPollTimerEnabled(bool enabled) override { m_pollTimerEnabled = enabled; }
    bool pollTimerEnabled() const override { return m_pollTimerEnabled; }
    void setStatusText(std::string_view text) override { m_status = text; }
    void setChannelCaption(int channel, std::string_view caption) override;
    void setChannelBar(int, int) override { }

private:
    std::ostream &m_log;
    RunProgress &m_progress;
    const std::string m_calibration;
    bool m_pollTimerEnabled = false;
    std::string m_status;
    std::array<std::string, kChannels> m_captions{};
};
