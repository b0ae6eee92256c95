#pragma once

#include <string>
#include <string_view>

// What the run's logic may do to the main window. Texts shown are UTF-8.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // Empties the log and redraws it at once.
    virtual void clearLog() = 0;
    // Adds a line at the end of the log; an empty text adds an empty line.
    virtual void appendLogLine(std::string_view text) = 0;
    // 8-bit Latin-1 text, as the board library takes it.
    virtual std::string calibrationText() const = 0;
    virtual void showChannelPanels() = 0;
    // Both in the order CalCombo, RangeCombo, DiffCheck, GoButton.
    virtual void disableRunControls() = 0;
    virtual void enableRunControls() = 0;
    virtual void setPollTimerEnabled(bool enabled) = 0;
    virtual bool pollTimerEnabled() const = 0;
    virtual void setStatusText(std::string_view text) = 0;
    virtual void setChannelCaption(int channel, std::string_view caption) = 0;
    virtual void setChannelBar(int channel, int position) = 0;
};
