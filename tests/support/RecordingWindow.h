/*
 * Stands in for the main window, with its state in public fields that a test can read or set
 * beforehand. Operations that change the window are journaled, while the two getters just return
 * their fields and leave no entry.
 */
#pragma once

#include "Journal.h"
#include "RunFigures.h"
#include "WindowOperations.h"

#include <array>
#include <string>
#include <vector>

// A main window that keeps what it shows and journals every operation.
class RecordingWindow final : public WindowOperations {
public:
    explicit RecordingWindow(Journal &journal) : m_journal(journal) { }

    std::vector<std::string> log;
    std::string status;
    std::string calibration = ":AUTO:";
    std::array<std::string, kChannels> captions{};
    std::array<int, kChannels> bars{};
    // pollTimerEnabled() returns this, so the caller sees the state it set last. No real timer
    // runs.
    bool timerEnabled = false;
    bool runControlsEnabled = true;

    void clearLog() override;
    void appendLogLine(std::string_view text) override;
    std::string calibrationText() const override { return calibration; }
    void showChannelPanels() override;
    void disableRunControls() override;
    void enableRunControls() override;
    void setPollTimerEnabled(bool enabled) override;
    bool pollTimerEnabled() const override { return timerEnabled; }
    void setStatusText(std::string_view text) override;
    void setChannelCaption(int channel, std::string_view caption) override;
    void setChannelBar(int channel, int position) override;

private:
    // Held by reference: the journal must outlive the window, and other fakes can write to the
    // same one.
    Journal &m_journal;
};
