/*
 * Journals each operation as a fixed text, then stores its value in the public field that tests
 * read. Changing a text here changes what journal comparisons see. Showing the channel panels
 * leaves only a journal entry, since no field holds that state.
 */
#include "RecordingWindow.h"

void RecordingWindow::clearLog()
{
    m_journal.push_back("clearLog");
    log.clear();
}

void RecordingWindow::appendLogLine(std::string_view text)
{
    m_journal.push_back("log: " + std::string(text));
    log.emplace_back(text);
}

void RecordingWindow::showChannelPanels()
{
    m_journal.push_back("showChannelPanels");
}

void RecordingWindow::disableRunControls()
{
    m_journal.push_back("disableRunControls");
    runControlsEnabled = false;
}

void RecordingWindow::enableRunControls()
{
    m_journal.push_back("enableRunControls");
    runControlsEnabled = true;
}

void RecordingWindow::setPollTimerEnabled(bool enabled)
{
    m_journal.push_back(enabled ? "timer on" : "timer off");
    timerEnabled = enabled;
}

void RecordingWindow::setStatusText(std::string_view text)
{
    m_journal.push_back("status: " + std::string(text));
    status = text;
}

void RecordingWindow::setChannelCaption(int channel, std::string_view caption)
{
    m_journal.push_back("caption " + std::to_string(channel) + ": " + std::string(caption));
    // at() throws std::out_of_range for a channel outside 0 to kChannels - 1, after the call was
    // journaled.
    captions.at(channel) = caption;
}

void RecordingWindow::setChannelBar(int channel, int position)
{
    m_journal.push_back("bar " + std::to_string(channel) + ": " + std::to_string(position));
    bars.at(channel) = position;
}
