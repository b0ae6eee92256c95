#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The fixed figures of every run.
inline constexpr int kChannels = 16;
inline constexpr uint32_t kPacingCounter = 0;
inline constexpr double kPacingHz = 31'250.0;
inline constexpr int32_t kSamplesPerSecond = 500'000;
inline constexpr std::size_t kSamplesPerRun = 14'400'000;
// A raw sample's bytes, in which the library counts what is left to come.
inline constexpr uint32_t kSampleBytes = sizeof(uint16_t);
inline constexpr uint8_t kRangeCode = 3; // ±5 V
inline constexpr uint32_t kConfigSize = 21;
inline constexpr char kReportFileName[] = "Log.csv";
// The calibration a run loads unless the user names another.
inline constexpr char kDefaultCalibration[] = ":AUTO:";
// How often a front end polls a running acquisition.
inline constexpr std::chrono::milliseconds kPollPeriod{100};

// A whole run's report: one row per scan.
inline constexpr uint32_t kRowsPerRun = kSamplesPerRun / kChannels;
// The longest row of a report: 16 values of five digits, 15 commas, CR LF.
inline constexpr uint64_t kLongestRowBytes = kChannels * 5 + (kChannels - 1) + 2;
// The most a report takes: every row of a run at its longest.
inline constexpr uint64_t kLargestReportBytes = kRowsPerRun * kLongestRowBytes;
static_assert(kLongestRowBytes == 97 && kLargestReportBytes == 87'300'000);
