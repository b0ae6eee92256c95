#pragma once

#include "ChannelStatistics.h"
#include "Limits.h"

#include <QJsonArray>
#include <QJsonObject>

#include <ostream>
#include <span>
#include <string>
#include <vector>

// How the commands show channels' figures and a judgement against limits, in
// text and as JSON, so that run and inspect show them alike.

// "Ch 3".
std::string channelName(int channel);
// Fixed decimals, and no sign on a value that rounds to zero: "0.0000", not "-0.0000".
std::string fixedDecimals(double value, int decimals);
// A number as JSON writes it: the shortest text that reads back as the same double.
std::string shortestNumber(double value);

// Per channel: channel, name, minimum, maximum, mean, rmsDeviation (volts),
// saturated (share, 0 to 1), atLowEnd, atHighEnd (samples) and flat.
QJsonArray channelsJson(std::span<const ChannelSummary> channels);

// {"file", "passed", "failures": [{"channel", "name", "figure", "value", "limit"}]}:
// value and limit in volts ([low, high]) for a range, true or false for
// saturated and flat.
QJsonObject judgementJson(const std::string &limitsFile, const std::vector<LimitFailure> &failures);

// "Limits of FILE: passed", or "...: failed" and a line per failure, e.g.
// "Ch 3: mean -1.2000 V, limit [-1.6, -1.3]" or "Ch 14: saturated true, limit false".
void writeJudgement(std::ostream &out, const std::string &limitsFile,
                    const std::vector<LimitFailure> &failures);
