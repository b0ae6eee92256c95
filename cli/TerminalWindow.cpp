/*
 * Writes log lines after wiping the progress bar and keeps each channel's latest caption.
 */
#include "TerminalWindow.h"

void TerminalWindow::appendLogLine(std::string_view text)
{
    m_progress.clear();
    m_log << text << '\n' << std::flush;
}

void TerminalWindow::setChannelCaption(int channel, std::string_view caption)
{
    // at() throws for a channel outside the array.
    m_captions.at(channel) = caption;
}
