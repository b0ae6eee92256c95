#include "TerminalWindow.h"

void TerminalWindow::appendLogLine(std::string_view text)
{
    // The run's every error of the library is one such line.
    if (text.starts_with("Error "))
        m_libraryErrorLogged = true;
    m_progress.clear();
    m_log << text << '\n' << std::flush;
}

void TerminalWindow::setChannelCaption(int channel, std::string_view caption)
{
    m_captions.at(channel) = caption;
}
