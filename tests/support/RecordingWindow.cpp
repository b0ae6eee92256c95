/*
 * Journals each window operation before keeping the values it was given.
 */
#include "RecordingWindow.h"

void RecordingWindow::appendLogLine(std::string_view text)
{
    m_journal.push_back("log: " + std::string(text));
    log.emplace_back(text);
}

void RecordingWindow::showChannelValue(int channel, std::string_view caption, int barPosition)
{
    m_journal.push_back("caption " + std::to_string(channel) + ": " + std::string(caption));
    m_journal.push_back("bar " + std::to_string(channel) + ": " + std::to_string(barPosition));
    // at() throws for a channel outside the array, after both entries are journaled.
    captions.at(channel) = caption;
    bars.at(channel) = barPosition;
}
