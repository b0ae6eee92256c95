/*
 * Calls the progress's clear before each log line and flushes the stream after it.
 */
#include "TerminalWindow.h"

void TerminalWindow::appendLogLine(std::string_view text)
{
    m_progress.clear();
    m_log << text << '\n' << std::flush;
}

void TerminalWindow::showChannelValue(int channel, std::string_view caption, int)
{
    m_captions.at(channel) = caption;
}
