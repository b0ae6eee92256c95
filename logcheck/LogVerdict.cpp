/*
 * Turns a scan's result, or a failure to read, into a sentence.
 */
#include "LogVerdict.h"

#include "EscapedText.h"

std::string verdictText(const LogScan &scan)
{
    return scan.valid() ? "valid, a whole run" : "invalid: " + scan.faults.front().message;
}

std::string unreadableText(const std::string &file, const std::string &why)
{
    const std::string text = "Cannot read " + escapedText(file) + ": " + escapedText(why);
    // A reason already ending in a full stop gets no second.
    return text.ends_with('.') ? text : text + '.';
}
