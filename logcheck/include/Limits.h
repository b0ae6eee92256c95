#pragma once

#include "ChannelStatistics.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A range of volts, both ends included.
struct VoltRange {
    double low = 0;
    double high = 0;
};

// The figures of a channel that a limit can name, in the order a file lists them.
enum class LimitFigure { Mean, Rms, Minimum, Maximum, Saturated, Flat };
inline constexpr LimitFigure kLimitFigures[] = {LimitFigure::Mean,      LimitFigure::Rms,
                                                LimitFigure::Minimum,   LimitFigure::Maximum,
                                                LimitFigure::Saturated, LimitFigure::Flat};
// Its key in a limits file: "mean", "rms", "minimum", "maximum", "saturated", "flat".
std::string_view limitFigureName(LimitFigure figure);
// Mean, rms, minimum and maximum take a range; saturated and flat true or false.
constexpr bool isRangeFigure(LimitFigure figure)
{
    return figure != LimitFigure::Saturated && figure != LimitFigure::Flat;
}

// What one channel is expected to show; a figure without a limit is not judged.
struct ChannelLimits {
    std::array<std::optional<VoltRange>, 4> ranges; // by LimitFigure, Mean to Maximum
    std::optional<bool> saturated; // whether any sample is at raw 0 or 65535
    std::optional<bool> flat;
};
using Limits = std::array<ChannelLimits, kChannels>;

// A limits file that cannot be read or used; what() names the file, the line
// where there is one, and what is wrong.
class LimitsError : public std::runtime_error {
public:
    LimitsError(const std::string &file, int line, const std::string &problem);
    int line() const { return m_line; } // from 1; 0 when the file as a whole is at fault
private:
    int m_line;
};

// Reads limits from the JSON text of a file named file:
//   {"channels": {"3": {"mean": [-1.6, -1.3], "saturated": false}}}
// Channels "0" to "15", each key optional. An unknown key, a key given twice,
// a channel outside 0-15, a range that is not two numbers or whose low is
// above its high is an error, so that a typo never passes silently. Throws
// LimitsError naming the first fault by its line.
Limits parseLimits(std::string_view text, const std::string &file);
// The same for the file at path. Throws LimitsError.
Limits readLimitsFile(const std::string &path);

// A figure of a channel outside its limit.
struct LimitFailure {
    int channel = 0;
    LimitFigure figure = LimitFigure::Mean;
    // Range figures: the channel's value and the limit, in volts.
    double value = 0;
    VoltRange range;
    // Saturated and flat: what the channel is, and what the limit asked.
    bool state = false;
};

// Every figure of every channel that breaks its limit, by channel, in the
// order of kLimitFigures; empty when all pass.
std::vector<LimitFailure> judgeChannels(const Limits &limits,
                                        const std::array<ChannelSummary, kChannels> &channels);
