#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The values of a made-up whole run.
enum class LogValues {
    Zeros, // 29,700,000 bytes
    FiveDigit, // 10000 to 65535 at random: 87,300,000 bytes
    Random, // 0 to 65535 at random, mostly five digits
};

// The values named "zeros", "five-digit" or "random"; nothing for another name.
std::optional<LogValues> logValuesNamed(std::string_view name);

// A whole run's samples of these values, the same at every call.
std::vector<uint16_t> wholeRunSamples(LogValues values);

// Writes a whole run's Log.csv through the report writer. Throws what it throws.
void writeWholeRunLog(const char *fileName, LogValues values);
