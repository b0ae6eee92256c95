#include "ErrorMessage.h"

#include "FileWriter.h"

#include <exception>
#include <new>

std::string_view currentExceptionMessage() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return "Out of memory";
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

Failure currentFailure() noexcept
{
    try {
        throw;
    } catch (const FileWriteError &) {
        return Failure::FileNotWritten;
    } catch (const std::bad_alloc &) {
        return Failure::OutOfMemory;
    } catch (...) {
        return Failure::Other;
    }
}

SystemFailure currentSystemFailure() noexcept
{
    SystemFailure failure;
    failure.kind = currentFailure();
    try {
        failure.message = currentExceptionMessage();
        try {
            throw;
        } catch (const FileWriteError &error) {
            failure.reason = error.reason();
        } catch (...) {
        }
    } catch (const std::bad_alloc &) {
        // "Out of memory" fits in the string itself.
        failure = {Failure::OutOfMemory, "Out of memory", {}};
    }
    return failure;
}

bool needsFullStop(std::string_view message) noexcept
{
    // A character beyond ASCII ends in a byte of 0x80 or above, so the last
    // byte decides as the last character would.
    return !message.empty() && static_cast<unsigned char>(message.back()) > '.';
}

std::string withFullStop(std::string_view message)
{
    std::string text(message);
    if (needsFullStop(message))
        text += '.';
    return text;
}
