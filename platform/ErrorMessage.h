#pragma once

#include <string>
#include <string_view>

// The message of the exception being handled, for the user: what() of a
// standard exception, "Out of memory" for a lack of memory, empty for others.
// Only within a catch block.
std::string currentExceptionMessage();

// An error's message as the user reads it: with a full stop, unless it is
// empty or already ends in a character up to ".". UTF-8.
std::string withFullStop(std::string_view message);
