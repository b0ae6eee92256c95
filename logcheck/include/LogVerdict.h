#pragma once

#include "LogScan.h"

#include <string>

// What inspect and the viewer say of a file: "valid, a whole run", or
// "invalid: " and its first fault.
std::string verdictText(const LogScan &scan);

// The message for a file that cannot be read, as a sentence: "Cannot read FILE: why.",
// both escaped (EscapedText.h).
std::string unreadableText(const std::string &file, const std::string &why);
