#pragma once

#include <string>
#include <string_view>

// The board library's 8-bit texts are Latin-1; the terminal's are UTF-8.
std::string utf8FromLatin1(std::string_view latin1);
// As the window hands its text to the library: a character beyond Latin-1 becomes "?".
std::string latin1FromUtf8(std::string_view utf8);
