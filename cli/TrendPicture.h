#pragma once

#include "Trend.h"

#include <string>
#include <vector>

// One control chart: a figure's points in time order with its centre, control
// limits and limits, and the units that break a rule marked.
struct TrendChart {
    std::string title; // UTF-8
    const FigureTrend *trend = nullptr;
    std::string first; // the first and last unit's start, for the time axis
    std::string last;
};

// A PNG of the charts, one under the other. Qt Gui draws it, in a module of
// its own, loaded for the first picture (see PrivateModule.h). Throws
// std::runtime_error when the module cannot be loaded or the image cannot be encoded.
using DrawTrendPictureFunction = std::vector<char> (*)(const std::vector<TrendChart> &);
inline constexpr char kTrendPictureModule[] = "libpellumax-trendpicture.so";
inline constexpr char kTrendPictureEntry[] = "pellumaxDrawTrendPicture";
