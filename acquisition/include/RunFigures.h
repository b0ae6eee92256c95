#pragma once

#include <cstddef>
#include <cstdint>

// The fixed figures of every run.
inline constexpr int kChannels = 16;
inline constexpr uint32_t kPacingCounter = 0;
inline constexpr double kPacingHz = 31'250.0;
inline constexpr int32_t kSamplesPerSecond = 500'000;
inline constexpr std::size_t kSamplesPerRun = 14'400'000;
inline constexpr uint8_t kRangeCode = 3; // ±5 V
inline constexpr uint32_t kConfigSize = 21;
inline constexpr char kReportFileName[] = "Log.csv";
// The calibration a run loads unless the user names another.
inline constexpr char kDefaultCalibration[] = ":AUTO:";
