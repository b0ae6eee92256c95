/*
 * Reads and writes files as raw bytes and splits text into lines. Binary mode keeps "\r\n"
 * unchanged.
 */
#include "FileText.h"

#include <fstream>

std::string fileText(const std::filesystem::path &path)
{
    std::string text;
    std::error_code ignored;
    // A report is tens of megabytes: one block, read in large pieces.
    if (const auto size = std::filesystem::file_size(path, ignored); !ignored)
        text.reserve(size);
    std::ifstream file(path, std::ios::binary);
    char chunk[1 << 16];
    // The last, short read fails but still reports its bytes through gcount: 70,000 bytes arrive
    // as 65,536 and 4,464.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
    return text;
}

void writeFile(const std::filesystem::path &path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    // "a\r\n\nb" gives "a\r" and an empty line; "b" is dropped.
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        result.emplace_back(text.substr(start, end - start));
    return result;
}
