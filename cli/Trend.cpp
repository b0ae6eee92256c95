/*
 * Turns runs from several sources into one trend for each channel and figure. selectUnits filters
 * the runs, sorts them by start and drops repeats; trends gathers each figure's values in that
 * order and figureTrend computes the statistics, control limits and rule breaks. The order
 * matters, since the moving range and the run rules compare neighbouring points. A break names its
 * unit by index into the values, which is also the index into the selected units.
 */
#include "Trend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include <fnmatch.h>

namespace {

// Capability against a range: how many times 3 deviations fit between the mean
// and the nearer end.
std::optional<double> capability(const VoltRange &limit, double mean,
                                 const std::optional<double> &deviation)
{
    // A mean outside the range gives a negative result. For a range of 4 to 6, a mean of 5.5 and a
    // deviation of 0.1 it is 0.5 / 0.3, about 1.67.
    if (!deviation || *deviation == 0)
        return std::nullopt;
    return std::min(limit.high - mean, mean - limit.low) / (3 * *deviation);
}

// Whether value is beyond bound sigmas on side (+1 above, -1 below the centre).
bool beyond(double value, double centre, double distance, int side)
{
    return side > 0 ? value - centre > distance : centre - value > distance;
}

// Each point that, with those before it in a window of size points, has at
// least count beyond distance on one side, itself among them.
void windowRule(FigureTrend &trend, RunRule rule, std::size_t size, std::size_t count,
                double distance)
{
    const std::vector<double> &x = trend.values;
    for (std::size_t k = 0; k < x.size(); ++k)
        for (const int side : {1, -1}) {
            if (!beyond(x[k], trend.mean, distance, side))
                continue;
            // With size 3, k = 4 looks at points 2 to 4 and k = 1 at 0 and 1. Testing before
            // subtracting keeps the unsigned difference from wrapping.
            const std::size_t first = k + 1 >= size ? k + 1 - size : 0;
            const auto out = std::count_if(x.begin() + std::ptrdiff_t(first),
                                           x.begin() + std::ptrdiff_t(k + 1), [&](double v) {
                                               return beyond(v, trend.mean, distance, side);
                                           });
            if (std::size_t(out) >= count)
                trend.breaks.push_back({rule, k});
        }
}

// A point on the mean ends both counts. Each point from the eighth on is a break, so a run of 10
// from the start marks 7, 8 and 9.
void eightOnOneSide(FigureTrend &trend)
{
    constexpr std::size_t kRun = 8;
    std::size_t above = 0;
    std::size_t below = 0;
    for (std::size_t k = 0; k < trend.values.size(); ++k) {
        above = trend.values[k] > trend.mean ? above + 1 : 0;
        below = trend.values[k] < trend.mean ? below + 1 : 0;
        if (above >= kRun || below >= kRun)
            trend.breaks.push_back({RunRule::EightOnOneSide, k});
    }
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

} // namespace

// The cast holds only while both enumerations give a figure the same number.
std::string_view trendFigureName(TrendFigure figure)
{
    return limitFigureName(LimitFigure(int(figure)));
}

std::string_view runRuleText(RunRule rule)
{
    switch (rule) {
    case RunRule::BeyondThreeSigma: return "a point beyond 3 sigma";
    case RunRule::TwoOfThreeBeyondTwoSigma: return "2 of 3 beyond 2 sigma on one side";
    case RunRule::FourOfFiveBeyondOneSigma: return "4 of 5 beyond 1 sigma on one side";
    case RunRule::EightOnOneSide: return "8 in a row on one side of the centre";
    }
    return {};
}

// The result has a fixed width, so comparing it as text with starts of the same form compares
// times.
std::optional<std::string> sinceText(std::string_view given)
{
    // YYYY-MM-DD, then optionally Thh:mm, :ss, .fff (1 to 3 digits), Z.
    if (given.size() < 10 || !isDigits(given.substr(0, 4)) || given[4] != '-' ||
        !isDigits(given.substr(5, 2)) || given[7] != '-' || !isDigits(given.substr(8, 2)))
        return std::nullopt;
    std::string time = "00:00:00.000";
    std::string_view rest = given.substr(10);
    if (!rest.empty()) {
        // The Z may end any form of the time, but a Z right after the date is refused, as the time
        // is then missing.
        if (rest.ends_with('Z'))
            rest.remove_suffix(1);
        if (rest.size() < 6 || rest[0] != 'T' || !isDigits(rest.substr(1, 2)) || rest[3] != ':' ||
            !isDigits(rest.substr(4, 2)))
            return std::nullopt;
        time.replace(0, 5, rest.substr(1, 5));
        rest.remove_prefix(6);
        if (!rest.empty()) {
            if (rest.size() < 3 || rest[0] != ':' || !isDigits(rest.substr(1, 2)))
                return std::nullopt;
            time.replace(6, 2, rest.substr(1, 2));
            rest.remove_prefix(3);
        }
        if (!rest.empty()) {
            if (rest.size() < 2 || rest.size() > 4 || rest[0] != '.' || !isDigits(rest.substr(1)))
                return std::nullopt;
            // Overwrites from the left, so .5 becomes .500 and not .005.
            time.replace(9, rest.size() - 1, rest.substr(1));
        }
    }
    const auto number = [&](std::size_t at, std::size_t size) {
        return std::stoi(std::string(given.substr(at, size)));
    };
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || std::stoi(time.substr(0, 2)) > 23 ||
        std::stoi(time.substr(3, 2)) > 59 || std::stoi(time.substr(6, 2)) > 60)
        return std::nullopt;
    return std::string(given.substr(0, 10)) + "T" + time + "Z";
}

UnitRuns selectUnits(UnitRuns runs, const UnitSelection &selection)
{
    std::erase_if(runs, [&](const UnitRun &run) {
        if (selection.since && run.started < *selection.since)
            return true;
        return selection.serialPattern &&
               (!run.serial || ::fnmatch(selection.serialPattern->c_str(), run.serial->c_str(), 0) != 0);
    });
    // Stable, so runs with equal starts keep the order they came in, which settles which copy of a
    // repeated attempt stays.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const UnitRun &a, const UnitRun &b) { return a.started < b.started; });
    // Which to keep is settled before any run moves: the views point into them.
    std::vector<bool> keep(runs.size(), true);
    {
        // The same attempt from two sources (a file and the database) counts once.
        std::unordered_set<std::string_view> attempts;
        for (std::size_t k = 0; k < runs.size(); ++k)
            if (runs[k].attempt && !attempts.insert(*runs[k].attempt).second)
                keep[k] = false;
    }
    if (!selection.allAttempts) {
        std::unordered_set<std::string_view> later;
        // Walks back from the latest start, so A, B, A keeps B and the second A. A run without a
        // serial is not dropped here, and one dropped above does not count as a later attempt.
        for (std::size_t k = runs.size(); k-- > 0;)
            if (keep[k] && runs[k].serial && !later.insert(*runs[k].serial).second)
                keep[k] = false;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (!keep[k])
            continue;
        // Keeps a run from being moved onto itself, which could empty it.
        if (kept != k)
            runs[kept] = std::move(runs[k]);
        ++kept;
    }
    runs.erase(runs.begin() + std::ptrdiff_t(kept), runs.end());
    return runs;
}

// values must not be empty: the mean divides by their count and the extremes are dereferenced.
// trends ensures this by returning early without units. With a single value, whatever needs a
// second point stays unset.
FigureTrend figureTrend(std::vector<double> values, const std::optional<VoltRange> &limit)
{
    FigureTrend trend;
    trend.values = std::move(values);
    const std::vector<double> &x = trend.values;
    const std::size_t n = x.size();
    double sum = 0;
    for (const double v : x)
        sum += v;
    trend.mean = sum / double(n);
    trend.lowest = *std::min_element(x.begin(), x.end());
    trend.highest = *std::max_element(x.begin(), x.end());
    trend.limit = limit;
    if (n < 2)
        return trend;

    double squares = 0;
    double ranges = 0;
    for (std::size_t k = 0; k < n; ++k) {
        squares += (x[k] - trend.mean) * (x[k] - trend.mean);
        if (k > 0)
            ranges += std::abs(x[k] - x[k - 1]);
    }
    // For 1, 3, 2 the mean is 2, the squares sum to 2 and the ranges to 3, so the deviation is 1
    // and the mean moving range 1.5.
    trend.deviation = std::sqrt(squares / double(n - 1));
    trend.meanMovingRange = ranges / double(n - 1);
    trend.sigma = *trend.meanMovingRange / kD2;
    trend.lowerControlLimit = trend.mean - kE2 * *trend.meanMovingRange;
    trend.upperControlLimit = trend.mean + kE2 * *trend.meanMovingRange;
    if (limit) {
        // Cpk rests on the sigma of neighbouring points and Ppk on the spread of all values, so a
        // slow drift lowers Ppk more.
        trend.cpk = capability(*limit, trend.mean, trend.sigma);
        trend.ppk = capability(*limit, trend.mean, trend.deviation);
    }
    // A figure that does not vary breaks no rule.
    if (*trend.sigma == 0)
        return trend;
    const double sigma = *trend.sigma;
    windowRule(trend, RunRule::BeyondThreeSigma, 1, 1, 3 * sigma);
    windowRule(trend, RunRule::TwoOfThreeBeyondTwoSigma, 3, 2, 2 * sigma);
    windowRule(trend, RunRule::FourOfFiveBeyondOneSigma, 5, 4, sigma);
    eightOnOneSide(trend);
    // The rules ran one after another; this puts the breaks in unit order, with the rules' order
    // kept within a unit.
    std::stable_sort(trend.breaks.begin(), trend.breaks.end(),
                     [](const RuleBreak &a, const RuleBreak &b) { return a.unit < b.unit; });
    return trend;
}

std::vector<FigureTrend> trends(const UnitRuns &units, const Limits *limits)
{
    std::vector<FigureTrend> all;
    if (units.empty())
        return all;
    for (int channel = 0; channel < kChannels; ++channel)
        for (std::size_t figure = 0; figure < kTrendFigures; ++figure) {
            std::vector<double> values;
            values.reserve(units.size());
            for (const UnitRun &unit : units)
                values.push_back(unit.figures[std::size_t(channel)][figure]);
            FigureTrend trend =
                figureTrend(std::move(values),
                            limits ? (*limits)[std::size_t(channel)].ranges[figure] : std::nullopt);
            trend.channel = channel;
            trend.figure = TrendFigure(figure);
            all.push_back(std::move(trend));
        }
    return all;
}
