#pragma once

#include "ChannelStatistics.h"
#include "LogScan.h"

#include <span>
#include <string>
#include <vector>

// A PNG of every channel over a whole run's time: one strip per channel with
// its min/max envelope per pixel column, the ends of the ±5 V range marked,
// channel names and a time axis in seconds. channels is empty when no row was
// read. Creates a QGuiApplication on the offscreen platform when none exists
// (text needs one). Throws std::runtime_error when the image cannot be encoded.
std::vector<char> drawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                                 const std::string &title);
