#include "EscapedText.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view kCut = "…";

// The length of the valid UTF-8 sequence at the start of text, and its code
// point; 0 when the first byte does not begin one (overlong forms and
// surrogates are not valid).
std::size_t utf8Sequence(std::string_view text, char32_t &codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(0);
    std::size_t length;
    char32_t lowest;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        lowest = 0x80;
        codePoint = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        lowest = 0x800;
        codePoint = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        codePoint = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (byte(k) & 0x3F);
    }
    if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isBidiControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string hexEscape(const char *format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The character at the start of text as it is shown, and how many bytes it takes.
std::string shown(std::string_view text, std::size_t &length)
{
    char32_t c = 0;
    length = utf8Sequence(text, c);
    if (length == 0) {
        length = 1;
        return hexEscape("\\x%02x", static_cast<unsigned char>(text[0]));
    }
    switch (c) {
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    }
    if (c < 0x20 || c == 0x7F)
        return hexEscape("\\x%02x", unsigned(c));
    if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c))
        return hexEscape("\\u{%x}", unsigned(c));
    return std::string(text.substr(0, length));
}

} // namespace

std::size_t utf8SequenceLength(std::string_view text)
{
    char32_t codePoint;
    return text.empty() ? 0 : utf8Sequence(text, codePoint);
}

std::string escapedText(std::string_view text, std::size_t mostBytes)
{
    std::string result;
    // Where the text ends if what follows must give way to the cut's mark.
    std::size_t fitsWithCut = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length;
        const std::string character = shown(text.substr(at), length);
        if (result.size() + character.size() > mostBytes) {
            result.resize(fitsWithCut);
            return result + std::string(kCut);
        }
        result += character;
        if (result.size() + kCut.size() <= mostBytes)
            fitsWithCut = result.size();
        at += length;
    }
    return result;
}
