// pellumax-cli trend: the figures of small series worked out by hand, each
// run rule broken by the unit that completes it, and the command on
// hand-made results files, whose text, JSON and CSV give the same digits.
#include "FileText.h"
#include "JsonObject.h"
#include "ScratchDirectory.h"
#include "Trend.h"
#include "TrendCommand.h"
#include "TrendSources.h"

#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

constexpr double kClose = 1e-12;

TEST(TrendTest, FiguresOfSmallSeriesAreThoseWorkedOutByHand)
{
    const std::optional<double> none;
    const struct Case {
        const char *name;
        std::vector<double> values;
        std::optional<VoltRange> limit;
        double mean;
        std::optional<double> deviation, meanMovingRange, sigma, lower, upper, cpk, ppk;
    } cases[] = {
        // Mean 15/5 = 3; squares 4+1+0+1+4 = 10, s = sqrt(10/4); every moving range 1,
        // sigma 1/1.128; limits 3 -/+ 2.66; Cpk min(6-3, 3-0)/(3 sigma) = 1.128;
        // Ppk 3/(3 s) = 1/sqrt(2.5).
        {"a steady climb", {1, 2, 3, 4, 5}, VoltRange{0, 6}, 3, 1.5811388300841898, 1,
         0.88652482269503546, 0.34, 5.66, 1.128, 0.63245553203367588},
        // Mean 5; s = sqrt(50/1); one moving range 10, sigma 8.8652...; limits
        // 5 -/+ 26.6; Cpk min(20-5, 5+10)/(3 × 8.8652) = 15/26.5957 = 0.564.
        {"two apart", {0, 10}, VoltRange{-10, 20}, 5, 7.0710678118654755, 10, 8.8652482269503546,
         -21.6, 31.6, 0.564, 0.70710678118654752},
        // Off centre: mean 0.2, moving ranges 0.2 and 0.2, sigma 0.2/1.128 = 0.17730;
        // Cpk min(0.5-0.2, 0.2-0)/(3 × 0.17730) = 0.2/0.53191 = 0.376.
        {"near the low limit", {0.1, 0.3, 0.1, 0.3}, VoltRange{0, 0.5}, 0.2, 0.11547005383792516,
         0.2, 0.17730496453900707, -0.332, 0.732, 0.376, 0.57735026918962584},
        // Nothing varies: sigma 0, no Cpk or Ppk.
        {"steady", {2, 2, 2}, VoltRange{1, 3}, 2, 0, 0, 0, 2, 2, none, none},
        // One unit: no deviation, no moving range.
        {"one unit", {0.5}, VoltRange{0, 1}, 0.5, none, none, none, none, none, none, none},
        {"no limits", {1, 2, 3, 4, 5}, std::nullopt, 3, 1.5811388300841898, 1, 0.88652482269503546,
         0.34, 5.66, none, none},
    };
    const auto expectNear = [](const std::optional<double> &got,
                               const std::optional<double> &expected, const char *what) {
        ASSERT_EQ(got.has_value(), expected.has_value()) << what;
        if (expected) {
            EXPECT_NEAR(*got, *expected, kClose) << what;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FigureTrend trend = figureTrend(c.values, c.limit);
        EXPECT_NEAR(trend.mean, c.mean, kClose);
        expectNear(trend.deviation, c.deviation, "deviation");
        expectNear(trend.meanMovingRange, c.meanMovingRange, "mean moving range");
        expectNear(trend.sigma, c.sigma, "sigma");
        expectNear(trend.lowerControlLimit, c.lower, "lower control limit");
        expectNear(trend.upperControlLimit, c.upper, "upper control limit");
        expectNear(trend.cpk, c.cpk, "Cpk");
        expectNear(trend.ppk, c.ppk, "Ppk");
        EXPECT_EQ(trend.lowest, *std::min_element(c.values.begin(), c.values.end()));
        EXPECT_EQ(trend.highest, *std::max_element(c.values.begin(), c.values.end()));
        EXPECT_TRUE(trend.breaks.empty());
        EXPECT_EQ(trend.failed(), c.cpk && *c.cpk < 1.33);
    }
}

// 0, 1, 0, 1, ... : the moving ranges are 1, so the series' own noise sets sigma.
std::vector<double> alternating(std::size_t count)
{
    std::vector<double> values;
    for (std::size_t k = 0; k < count; ++k)
        values.push_back(double(k % 2));
    return values;
}

std::vector<double> then(std::vector<double> values, std::initializer_list<double> more)
{
    values.insert(values.end(), more);
    return values;
}

TEST(TrendTest, EachRunRuleIsBrokenByTheUnitThatCompletesIt)
{
    const struct Case {
        const char *name;
        std::vector<double> values;
        std::vector<std::pair<RunRule, std::size_t>> breaks;
    } cases[] = {
        // Mean 18/20 = 0.9; moving ranges 18 × 1 + 9 = 27 over 19, sigma 1.2598;
        // 9 is 8.1 above the centre, beyond 3 sigma = 3.78, and alone beyond 2 sigma.
        {"a point beyond 3 sigma", then(alternating(19), {9}), {{RunRule::BeyondThreeSigma, 19}}},
        // Mean 16/20 = 0.8; moving ranges 22/19, sigma 1.0265; the two 3.5 are 2.7
        // above: beyond 2 sigma (2.05), within 3 sigma (3.08).
        {"2 of 3 beyond 2 sigma",
         then(then(alternating(12), {3.5, 3.5}), {0, 1, 0, 1, 0, 1}),
         {{RunRule::TwoOfThreeBeyondTwoSigma, 13}}},
        // Mean 16.8/20 = 0.84; moving ranges 17.4/19, sigma 0.8119; the four 2.2 are
        // 1.36 above: beyond 1 sigma, within 2 sigma (1.62).
        {"4 of 5 beyond 1 sigma",
         then(then(alternating(10), {2.2, 2.2, 2.2, 2.2}), {0, 1, 0, 1, 0, 1}),
         {{RunRule::FourOfFiveBeyondOneSigma, 13}}},
        // Mean 11.2/20 = 0.56; from unit 11 (1) on every point is above it: the
        // eighth in a row is unit 18, and unit 19 goes on.
        {"8 in a row on one side",
         then(alternating(12), {0.6, 0.7, 0.6, 0.7, 0.6, 0.7, 0.6, 0.7}),
         {{RunRule::EightOnOneSide, 18}, {RunRule::EightOnOneSide, 19}}},
        {"none", alternating(20), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FigureTrend trend = figureTrend(c.values, std::nullopt);
        std::vector<std::pair<RunRule, std::size_t>> got;
        for (const RuleBreak &rule : trend.breaks)
            got.emplace_back(rule.rule, rule.unit);
        EXPECT_EQ(got, c.breaks);
        EXPECT_EQ(trend.failed(), !c.breaks.empty());
    }
    // The same shapes below the centre break the same rules.
    const FigureTrend below = figureTrend(then(alternating(19), {-8}), std::nullopt);
    ASSERT_EQ(below.breaks.size(), 1u);
    EXPECT_EQ(below.breaks[0].rule, RunRule::BeyondThreeSigma);
}

// ---- The command ----

// A record as run --results writes it, with channel 0's mean as given and the
// other figures derived from it.
std::string record(const std::string &serial, const std::string &started, double mean,
                   const char *outcome = "completed")
{
    std::ostringstream line;
    line.precision(17);
    line << R"({"attempt":")" << serial << started << R"(","outcome":")" << outcome
         << R"(","serial":")" << serial << R"(","started":")" << started << R"(","channels":[)";
    for (int channel = 0; channel < 16; ++channel) {
        const double m = channel == 0 ? mean : channel * 0.25;
        line << (channel ? "," : "") << R"({"channel":)" << channel << R"(,"mean":)" << m
             << R"(,"rmsDeviation":)" << 1 + m * m << R"(,"minimum":)" << m - 2
             << R"(,"maximum":)" << m + 2 << "}";
    }
    line << "]}";
    return line.str();
}

struct Trend {
    int status = -1;
    std::string out;
    std::string err;
};

Trend trend(Arguments args)
{
    std::ostringstream out;
    std::ostringstream err;
    Trend result;
    result.status = trendCommand(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

double number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> list;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        list.push_back(field);
    if (!line.empty() && line.back() == ',')
        list.emplace_back();
    return list;
}

TEST(TrendTest, TheCommandTakesTheLastCompletedRunOfEachUnitAndGivesTheSameDigitsInEveryFormat)
{
    const ScratchDirectory scratch;
    // Channel 0's means 1 to 5 in the order of start; SN3 was tested twice (the
    // first time 100), SN9's only run did not complete, and one line is no record.
    writeFile("a.jsonl", record("SN1", "2026-03-01T08:00:00.000Z", 1) + "\n" +
                             record("SN3", "2026-03-01T08:01:00.000Z", 100) + "\n" +
                             record("SN9", "2026-03-01T08:01:30.000Z", 0, "library error") +
                             "\n{\"outcome\": \"completed\", \"serial\": \n\n" +
                             record("SN4", "2026-03-01T08:04:00.000Z", 4) + "\n");
    writeFile("b.jsonl", record("SN2", "2026-03-01T08:02:00.000Z", 2) + "\n" +
                             record("SN3", "2026-03-01T08:03:00.000Z", 3) + "\n" +
                             record("SN5", "2026-03-01T08:05:00.000Z", 5));
    writeFile("limits.json", R"({"channels": {"0": {"mean": [0, 6]}}})");

    const Trend text = trend({"a.jsonl", "b.jsonl", "--limits", "limits.json"});
    const Trend json = trend({"a.jsonl", "b.jsonl", "--limits", "limits.json", "--json"});
    const Trend csv = trend({"a.jsonl", "b.jsonl", "--limits", "limits.json", "--format", "csv"});
    // Cpk 1.128 is below 1.33.
    for (const Trend *t : {&text, &json, &csv}) {
        EXPECT_EQ(t->status, 4) << t->err;
        EXPECT_EQ(t->err, "pellumax-cli: a.jsonl, line 4: not JSON: " +
                              std::string("The JSON document has an improper structure: missing or "
                                          "superfluous commas, braces, missing keys, etc.") +
                              "; skipped.\n");
    }
    EXPECT_NE(text.out.find("5 units (completed runs, the last attempt of each serial), started "
                            "2026-03-01T08:00:00.000Z to 2026-03-01T08:05:00.000Z\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nCh 0 mean: mean 3, deviation 1.5811388300841898, lowest 1, "
                            "highest 5\n  centre 3, control limits [0.33999999999999986, 5.66], "
                            "mean moving range 1, sigma 0.8865248226950355\n  limit [0, 6]: "
                            "Cpk 1.128, Ppk 0.6324555320336759 (below 1.33)\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nTrend: failed, 0 figures break a rule, 1 have a Cpk below 1.33\n"),
              std::string::npos);

    // Every figure of every channel, the same double in the three outputs.
    const QJsonArray figures = jsonObject(json.out)[u"figures"_s].toArray();
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(figures.size(), 64);
    ASSERT_EQ(rows.size(), 65u);
    const std::vector<std::string> header = fields(rows[0]);
    for (qsizetype k = 0; k < figures.size(); ++k) {
        const QJsonObject figure = figures[k].toObject();
        const std::vector<std::string> row = fields(rows[std::size_t(k) + 1]);
        ASSERT_EQ(row.size(), header.size());
        const std::string title = (u"\n"_s + figure[u"name"_s].toString() + u" "_s +
                                   figure[u"figure"_s].toString() + u": "_s)
                                      .toStdString();
        const std::size_t at = text.out.find(title);
        ASSERT_NE(at, std::string::npos) << title;
        const std::string block = text.out.substr(at, text.out.find("\n\n", at + 1) - at);
        for (const char *key : {"mean", "deviation", "lowest", "highest", "centre",
                                "lowerControlLimit", "upperControlLimit", "meanMovingRange",
                                "sigma", "cpk", "ppk"}) {
            SCOPED_TRACE(title + key);
            const QJsonValue value = figure[QString::fromLatin1(key)];
            const std::size_t column = std::size_t(std::find(header.begin(), header.end(), key) - header.begin());
            ASSERT_LT(column, header.size());
            if (value.isNull()) {
                EXPECT_EQ(row[column], "");
                continue;
            }
            EXPECT_EQ(number(row[column]), value.toDouble());
            EXPECT_NE(block.find(row[column]), std::string::npos) << block;
        }
    }
    const QJsonObject channel0 = figures[0].toObject();
    EXPECT_EQ(channel0[u"units"_s].toInt(), 5);
    EXPECT_EQ(channel0[u"cpk"_s].toDouble(), 1.128);

    // Every attempt: SN3's first run joins (1, 100, 2, 3, 4, 5: mean 115/6; moving
    // ranges 99 + 98 + 1 + 1 + 1 over 5 = 40); without limits nothing fails.
    const Trend all = trend({"a.jsonl", "b.jsonl", "--all-attempts", "--json"});
    const QJsonObject mean0 = jsonObject(all.out)[u"figures"_s][0].toObject();
    EXPECT_EQ(mean0[u"units"_s].toInt(), 6);
    EXPECT_NEAR(mean0[u"mean"_s].toDouble(), 19.166666666666668, kClose);
    EXPECT_EQ(mean0[u"meanMovingRange"_s].toDouble(), 40);
    EXPECT_EQ(mean0[u"highest"_s].toDouble(), 100);
    EXPECT_EQ(all.status, 0) << all.err;

    // A pipe is read as a file is.
    ASSERT_EQ(::mkfifo("pipe.jsonl", 0600), 0);
    std::thread writer([] { writeFile("pipe.jsonl", fileText("b.jsonl")); });
    const QJsonObject piped = jsonObject(trend({"pipe.jsonl", "--json"}).out);
    writer.join();
    EXPECT_EQ(piped[u"units"_s].toInt(), 3);
    EXPECT_EQ(piped[u"figures"_s][0][u"mean"_s].toDouble(), 10.0 / 3);

    // --since and --serial choose the units.
    const struct Case {
        Arguments args;
        int units;
        double mean;
    } cases[] = {
        {{"--since", "2026-03-01T08:02:30Z"}, 3, 4},
        {{"--since", "2026-03-01T08:02"}, 4, 3.5},
        {{"--since", "2026-03-02"}, 0, 0},
        {{"--serial", "SN[12]"}, 2, 1.5},
        {{"--serial", "SN*", "--since", "2026-03-01"}, 5, 3},
    };
    for (const Case &c : cases) {
        Arguments args = {"a.jsonl", "b.jsonl", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const QJsonObject document = jsonObject(trend(args).out);
        EXPECT_EQ(document[u"units"_s].toInt(), c.units) << c.args[1];
        if (c.units) {
            EXPECT_EQ(document[u"figures"_s][0][u"mean"_s].toDouble(), c.mean) << c.args[1];
        }
    }
}

// JSON's numbers have no bound: an integer beyond 64 bits is a number like
// any other, read as the double it rounds to, wherever it stands in the line.
TEST(TrendTest, RecordReaderTakesIntegersOfAnyLength)
{
    const std::string plain = record("SN1", "2026-03-01T08:00:00.000Z", 0.5);
    const auto replaced = [&](const std::string &from, const std::string &to) {
        std::string line = plain;
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return line.replace(at, from.size(), to);
    };
    const struct Case {
        const char *name;
        std::string line;
        std::optional<double> mean; // of channel 0; nullopt: refused
    } cases[] = {
        {"as written", plain, 0.5},
        {"20 digits", replaced(R"("mean":0.5)", R"("mean":64099999876183400000)"),
         64099999876183400000.0},
        {"negative, 19 digits", replaced(R"("mean":0.5)", R"("mean":-9223372036854775809)"),
         -9223372036854775809.0},
        {"beside a long fraction and exponent",
         replaced(R"("mean":0.5)",
                  R"("mean":100000000000000000000,"x":0.12345678901234567890123,"y":-1234567890123456789.5e-3)"),
         1e20},
        {"long digits in a string",
         replaced(R"("serial":"SN1")", R"("serial":"12345678901234567890123")"), 0.5},
        {"a leading zero stays refused", replaced(R"("mean":0.5)", R"("mean":012345678901234567890)"),
         std::nullopt},
    };
    RecordReader reader;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string padded = c.line;
        padded.append(kRecordPadding, '\0');
        std::optional<UnitRun> run;
        try {
            run = reader.read(std::string_view(padded.data(), c.line.size()));
        } catch (const BadRecord &bad) {
            EXPECT_FALSE(c.mean) << bad.what();
            continue;
        }
        ASSERT_TRUE(c.mean) << "taken, though not JSON";
        ASSERT_TRUE(run);
        EXPECT_EQ(run->figures[0][0], *c.mean);
        EXPECT_EQ(run->figures[1][0], 0.25);
    }
}

TEST(TrendTest, NothingToJudgeOrNothingToReadIsSaid)
{
    const ScratchDirectory scratch;
    writeFile("empty.jsonl", "");
    writeFile("failures.jsonl", record("SN1", "2026-03-01T08:00:00.000Z", 1, "report error") + "\n");
    const struct Case {
        Arguments args;
        int status;
        const char *out;
        const char *err;
    } cases[] = {
        {{"empty.jsonl"}, 0, "No completed run in the sources; nothing to judge.\n",
         "pellumax-cli: empty.jsonl holds no completed run.\n"},
        {{"failures.jsonl"}, 0, "No completed run in the sources; nothing to judge.\n",
         "pellumax-cli: failures.jsonl holds no completed run.\n"},
        {{"missing.jsonl"}, 66, "",
         "pellumax-cli: missing.jsonl cannot be read: No such file or directory.\n"},
        {{"empty.jsonl", "--since", "yesterday"}, 64, "", "pellumax-cli: --since takes a date"},
        {{"empty.jsonl", "--json", "--format", "csv"}, 64, "", "pellumax-cli: --json and --format csv"},
        {{}, 64, "", "pellumax-cli: SOURCE is missing"},
        // The picture never takes the place of what the trend reads.
        {{"failures.jsonl", "--png", "failures.jsonl"}, 64, "",
         "pellumax-cli: --png failures.jsonl names failures.jsonl, which the trend reads."},
        {{"failures.jsonl", "--limits", "empty.jsonl", "--png", "./empty.jsonl"}, 64, "",
         "pellumax-cli: --png ./empty.jsonl names empty.jsonl, which the trend reads."},
    };
    for (const Case &c : cases) {
        const Trend t = trend(c.args);
        EXPECT_EQ(t.status, c.status) << t.err;
        EXPECT_EQ(t.out, c.out);
        EXPECT_TRUE(t.err.starts_with(c.err)) << t.err;
    }
    EXPECT_EQ(fileText("failures.jsonl"),
              record("SN1", "2026-03-01T08:00:00.000Z", 1, "report error") + "\n");
    EXPECT_EQ(fileText("empty.jsonl"), "");
}

TEST(TrendTest, ThePictureHasAChartForEachFigureWithLimitsOrARuleBroken)
{
    const ScratchDirectory scratch;
    std::string lines;
    for (int k = 0; k < 20; ++k) {
        char started[32];
        std::snprintf(started, sizeof started, "2026-03-01T08:%02d:00.000Z", 10 + k);
        // The last unit's serial holds a terminal's escape sequence.
        lines += record(k == 19 ? std::string("SN19\\u001b[2J") : "SN" + std::to_string(k), started,
                        k == 19 ? 9 : k % 2) +
                 "\n";
    }
    writeFile("r.jsonl", lines);
    writeFile("limits.json", R"({"channels": {"3": {"mean": [0, 1]}, "5": {"rms": [0, 9]}}})");
    const Trend t = trend({"r.jsonl", "--limits", "limits.json", "--png", "chart.png"});
    EXPECT_EQ(t.status, 4) << t.err;
    const QImage image(u"chart.png"_s);
    ASSERT_FALSE(image.isNull());
    // Ch 0's mean, rms, minimum and maximum break rule 1 (all follow the spike), Ch 3 mean and
    // Ch 5 rms have limits: six charts under the legend.
    EXPECT_EQ(image.height(), 34 + 6 * 250);
    // The text names the unit with its escape written out.
    const Trend text = trend({"r.jsonl"});
    EXPECT_NE(text.out.find("\n  SN19\\x1b[2J started 2026-03-01T08:29:00.000Z: a point beyond 3 sigma\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(image.width(), 96 + 900 + 150);
}

} // namespace
