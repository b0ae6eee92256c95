#pragma once

#include "ChannelStatistics.h"
#include "LogScan.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SignalSummary;

// What the picture's title says of the file besides the findings.
struct PictureTitle {
    std::string name; // any bytes; shown as UTF-8
    uint64_t bytes = 0;
};

// A PNG of the whole run's view of a file (drawSignalView at kStillSize):
// every channel over the run's 28.8 s, from summary, the samples of the
// file that scan describes; channels is empty when no row was read.
//
// The drawing needs Qt Gui, which is a module of its own, loaded on the first
// picture, so that a command that draws none does not load it. Throws
// std::runtime_error when the module cannot be loaded or the image cannot be
// encoded.
std::vector<char> drawLogPicture(const LogScan &scan, const SignalSummary &summary,
                                 std::span<const ChannelSummary> channels,
                                 const PictureTitle &title);

// The module's entry point, as drawLogPicture finds it.
using DrawLogPictureFunction = std::vector<char> (*)(const LogScan &, const SignalSummary &,
                                                     std::span<const ChannelSummary>,
                                                     const PictureTitle &);
inline constexpr char kLogPictureModule[] = "libpellumax-logpicture.so";
inline constexpr char kLogPictureEntry[] = "pellumaxDrawLogPicture";
