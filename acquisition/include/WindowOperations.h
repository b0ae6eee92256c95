#pragma once

#include <string_view>

// What a run shows in its front end's window. Texts shown are UTF-8.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // Adds a line at the end of the log; an empty text adds an empty line.
    virtual void appendLogLine(std::string_view text) = 0;
    // A channel's row: its caption, and its bar's position in millivolts.
    virtual void showChannelValue(int channel, std::string_view caption, int barPosition) = 0;
};
