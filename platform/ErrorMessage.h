#pragma once

#include <string>
#include <string_view>

// The message of the exception being handled, for the user: what() of a
// standard exception, "Out of memory" for a lack of memory, empty for others.
// Only within a catch block, and valid while the exception is handled; it
// takes no memory, so it serves when memory has run out.
std::string_view currentExceptionMessage() noexcept;

// Whether the user reads the message with a full stop added: unless it is
// empty or already ends in a character up to ".". UTF-8.
bool needsFullStop(std::string_view message) noexcept;

// The message as the user reads it, with the full stop that it needs.
std::string withFullStop(std::string_view message);
