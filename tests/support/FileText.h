#pragma once

#include <filesystem>
#include <string>

// The whole of a file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path &path);
