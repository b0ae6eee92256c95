#include "ErrorMessage.h"

#include <exception>
#include <new>

std::string currentExceptionMessage()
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

std::string withFullStop(std::string_view message)
{
    std::string text(message);
    // A character beyond ASCII ends in a byte of 0x80 or above, so the last
    // byte decides as the last character would.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}
