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
    std::array<std::string, kChannels> captions{};
    std::array<int, kChannels> bars{};

    void appendLogLine(std::string_view text) override;
    void showChannelValue(int channel, std::string_view caption, int barPosition) override;

private:
    // Held by reference: the journal must outlive the window, and other fakes can write to the
    // same one.
    Journal &m_journal;
};
