#pragma once

#include "ChannelStatistics.h"
#include "LogScan.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the picture's title says of the file besides the findings.
struct PictureTitle {
    std::string name; // any bytes; shown as UTF-8
    uint64_t bytes = 0;
};

// A PNG of every channel over a whole run's time: one strip per channel with
// its min/max envelope per pixel column (joined to the column before, so that
// no step is lost), the ends of the ±5 V range marked, each channel's figures
// beside its strip, faults marked at their rows, a title that says whether the
// file is valid. scan must hold the envelope's columns; channels is empty when
// no row was read.
//
// The drawing needs Qt Gui, which is a module of its own, loaded on the first
// picture, so that a command that draws none does not load it. Throws
// std::runtime_error when the module cannot be loaded or the image cannot be
// encoded.
std::vector<char> drawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                                 const PictureTitle &title);

// The module's entry point, as drawLogPicture finds it.
using DrawLogPictureFunction = std::vector<char> (*)(const LogScan &,
                                                     std::span<const ChannelSummary>,
                                                     const PictureTitle &);
inline constexpr char kLogPictureModule[] = "libpellumax-logpicture.so";
inline constexpr char kLogPictureEntry[] = "pellumaxDrawLogPicture";
