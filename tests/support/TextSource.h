#pragma once

#include "LogScan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// A stream of text in memory, in one read as far as the room goes; the text
// must outlive the source.
class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view text) : m_text(text) { }

    std::size_t read(char *to, std::size_t room) override
    {
        const std::size_t count = std::min(room, m_text.size() - m_at);
        std::memcpy(to, m_text.data() + m_at, count);
        m_at += count;
        return count;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};
