#pragma once

// The values of a made-up whole run.
enum class LogValues {
    Zeros, // 29,700,000 bytes
    FiveDigit, // 10000 to 65535 at random: 87,300,000 bytes
};

// Writes a whole run's Log.csv through the report writer. Throws what it throws.
void writeWholeRunLog(const char *fileName, LogValues values);
