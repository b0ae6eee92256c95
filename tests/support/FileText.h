#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The whole of a file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path &path);

// Makes the file, or replaces its contents, with text as it is.
void writeFile(const std::filesystem::path &path, std::string_view text);

// The lines of text, each without its "\n"; what follows the last "\n" is no
// line, so a program's last line that lacks its end shows as missing.
std::vector<std::string> lines(std::string_view text);
