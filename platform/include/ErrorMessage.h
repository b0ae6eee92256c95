#pragma once

#include <string>
#include <string_view>

// The message of the exception being handled, for the user: what() of a
// standard exception, "Out of memory" for a lack of memory, empty for others.
// Only within a catch block, and valid while the exception is handled; it
// takes no memory, so it serves when memory has run out.
std::string_view currentExceptionMessage() noexcept;

// What kind of error ended an operation.
enum class Failure {
    FileNotWritten, // a file that cannot be created or written
    OutOfMemory,
    Other,
};
// Within a catch block: the kind of the exception being handled.
Failure currentFailure() noexcept;

// An error that ended an operation, as a value, for an operation that tells
// its caller how it ended.
struct SystemFailure {
    Failure kind = Failure::Other;
    std::string message; // as currentExceptionMessage gives it
    // Of a file not written, why, where it is known (FileWriteError::reason).
    std::string reason;
};
// Within a catch block: the exception being handled as a value; when even
// its message cannot be copied, a lack of memory.
SystemFailure currentSystemFailure() noexcept;

// Whether the user reads the message with a full stop added: unless it is
// empty or already ends in a character up to ".". UTF-8.
bool needsFullStop(std::string_view message) noexcept;

// The message as the user reads it, with the full stop that it needs.
std::string withFullStop(std::string_view message);
