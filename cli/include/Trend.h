#pragma once

#include "Acquisition.h"
#include "Limits.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The trend of each channel's figures across units: the individuals and
// moving-range chart, capability against limits and the usual run rules.

// The figures of a run that trend follows, in the order of LimitFigure's first four.
enum class TrendFigure { Mean, Rms, Minimum, Maximum };
inline constexpr std::size_t kTrendFigures = 4;
// "mean", "rms", "minimum", "maximum": as a limits file names them.
std::string_view trendFigureName(TrendFigure figure);

// One completed run of a unit, as its record tells.
struct UnitRun {
    std::optional<std::string> attempt;
    std::optional<std::string> serial;
    std::string started; // UTC, as the record gives it: text order is time order
    std::array<std::array<double, kTrendFigures>, kChannels> figures{};
};

// Runs as they are read: a deque, so that growing it never holds two copies.
using UnitRuns = std::deque<UnitRun>;

// Which runs a trend takes.
struct UnitSelection {
    std::optional<std::string> since; // "YYYY-MM-DDThh:mm:ss.mmmZ"
    std::optional<std::string> serialPattern; // a shell pattern
    bool allAttempts = false;
};

// The runs selected, each attempt once, in order of start: started at since
// or later, with a serial that matches the pattern (a run without a serial
// matches none), the last of each serial unless all attempts are asked for
// (runs without a serial are each a unit of their own).
UnitRuns selectUnits(UnitRuns runs, const UnitSelection &selection);

// "2024-05-01" or a UTC date-time ("2024-05-01T09:30", "...:00", "...:00.125",
// each optionally ending in "Z") as a record's start reads; nothing when it is neither.
std::optional<std::string> sinceText(std::string_view given);

// The run rules, each with σ̂ about the centre line.
enum class RunRule {
    BeyondThreeSigma = 1, // a point beyond 3 σ̂
    TwoOfThreeBeyondTwoSigma, // 2 of 3 beyond 2 σ̂ on one side
    FourOfFiveBeyondOneSigma, // 4 of 5 beyond 1 σ̂ on one side
    EightOnOneSide, // 8 in a row on one side of the centre
};
// "a point beyond 3 sigma", ...
std::string_view runRuleText(RunRule rule);

// A unit that breaks a rule: the last point of the run of points that breaks it.
struct RuleBreak {
    RunRule rule;
    std::size_t unit; // index in time order
};

// The usual constants of the chart of individuals (subgroups of one).
inline constexpr double kD2 = 1.128; // σ̂ = mean moving range / d2
inline constexpr double kE2 = 2.66; // control limits at centre ± E2 × mean moving range
inline constexpr double kLeastCpk = 1.33;

// The trend of one figure of one channel.
struct FigureTrend {
    int channel = 0;
    TrendFigure figure = TrendFigure::Mean;
    std::vector<double> values; // in time order
    double mean = 0; // also the centre line
    std::optional<double> deviation; // overall, n - 1; from 2 units on
    double lowest = 0;
    double highest = 0;
    // From 2 units on.
    std::optional<double> meanMovingRange;
    std::optional<double> sigma; // σ̂
    std::optional<double> lowerControlLimit;
    std::optional<double> upperControlLimit;
    // Against the figure's limits, where the limits file names them.
    std::optional<VoltRange> limit;
    std::optional<double> cpk; // with σ̂; none when σ̂ is 0
    std::optional<double> ppk; // with the overall deviation; none when it is 0
    std::vector<RuleBreak> breaks; // by unit, then rule; none when σ̂ is 0

    // Whether it breaks a rule or falls short of the least Cpk.
    bool failed() const { return !breaks.empty() || (cpk && *cpk < kLeastCpk); }
};

// The trend of values in time order (at least one).
FigureTrend figureTrend(std::vector<double> values, const std::optional<VoltRange> &limit);

// Every channel's figures, by channel and then figure; none without units.
std::vector<FigureTrend> trends(const UnitRuns &units, const Limits *limits);
