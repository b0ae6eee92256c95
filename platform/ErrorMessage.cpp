#include "ErrorMessage.h"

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
