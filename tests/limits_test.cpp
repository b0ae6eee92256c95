// A limits file: what it may say, every fault named by its line, and the
// judgement of a run's channels against it.
#include "Limits.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

// A full round trip from text to values, including what stays unset. The four ranges sit at fixed
// indexes, 0 mean, 1 rms, 2 minimum and 3 maximum, whatever their order in the text: channel 15
// gives flat before mean, and its mean is still ranges[0].
TEST(LimitsTest, ReadsEveryFigureOfTheChannelsNamed)
{
    const Limits limits = parseLimits(R"({"channels": {
        "3": {"mean": [-1.6, -1.3], "rms": [0.5, 2.5], "minimum": [-5, -4], "maximum": [4, 5],
              "saturated": false, "flat": false},
        "15": {"flat": true, "mean": [2.5e-1, 2.5e-1]}
    }})",
                                      "limits.json");
    const ChannelLimits &three = limits[3];
    // Fatal on purpose: the lines below dereference these ranges, so the test must stop here if
    // one of them is unset.
    ASSERT_TRUE(three.ranges[0] && three.ranges[1] && three.ranges[2] && three.ranges[3]);
    // Exact comparison of doubles works because the JSON text and the C++ literal are the same
    // decimal, so both round to the same double.
    EXPECT_EQ(three.ranges[0]->low, -1.6);
    EXPECT_EQ(three.ranges[0]->high, -1.3);
    EXPECT_EQ(three.ranges[1]->high, 2.5);
    EXPECT_EQ(three.ranges[2]->low, -5);
    EXPECT_EQ(three.ranges[3]->high, 5);
    // A limit of false differs from no limit. Comparing with false demands a figure that was given
    // as false, while the EXPECT_FALSE on channel 15's saturated below demands one that was never
    // given.
    EXPECT_EQ(three.saturated, false);
    EXPECT_EQ(three.flat, false);
    EXPECT_EQ(limits[15].flat, true);
    EXPECT_EQ(limits[15].ranges[0]->low, 0.25) << "a range of one value";
    EXPECT_FALSE(limits[15].saturated);
    // Channels absent from the text, among them the direct neighbours of 3 and 15, so a figure
    // stored one index off would show here.
    for (int channel : {0, 1, 2, 4, 14}) {
        SCOPED_TRACE(channel);
        const ChannelLimits &none = limits[channel];
        EXPECT_FALSE(none.ranges[0] || none.ranges[1] || none.ranges[2] || none.ranges[3] ||
                     none.saturated || none.flat);
    }
    EXPECT_FALSE(parseLimits("{}", "empty-object.json")[0].flat) << "nothing judged";
    EXPECT_FALSE(parseLimits(R"({"channels": {}})", "none.json")[0].flat);
}

TEST(LimitsTest, EveryFaultIsNamedByFileAndLine)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "f.json, line 1: the file is empty; limits are {\"channels\": {...}}"},
        {"\n\n  \n", "f.json, line 1: the file is empty; limits are {\"channels\": {...}}"},
        {"{\"channels\": {\n\"3\": {\"mean\": [1, 2]\n}", "f.json, line 3: unterminated object"},
        {"{\"channels\": {\"3\": {\"mean\": [1, 2],}}}",
         "f.json, line 1: object is missing after a comma"},
        {"[1, 2]", "f.json, line 1: the limits are one JSON object, {\"channels\": {...}}"},
        {"{\n\"chanels\": {}}", "f.json, line 2: unknown key \"chanels\"; the limits hold only "
                                "\"channels\""},
        {"{\"channels\": [1]}", "f.json, line 1: \"channels\" must be an object of channels \"0\" "
                                "to \"15\""},
        {"{\"channels\": {\n\n\"16\": {}}}",
         "f.json, line 3: \"16\" is not a channel: channels are \"0\" to \"15\""},
        {"{\"channels\": {\"-1\": {}}}",
         "f.json, line 1: \"-1\" is not a channel: channels are \"0\" to \"15\""},
        {"{\"channels\": {\"03\": {}}}",
         "f.json, line 1: \"03\" is not a channel: channels are \"0\" to \"15\""},
        {"{\"channels\": {\"3\": true}}",
         "f.json, line 1: channel \"3\" must be an object of figures"},
        {"{\"channels\": {\"3\": {\n\"mean\": [1, 2],\n\"meen\": [1, 2]}}}",
         "f.json, line 3: unknown key \"meen\" of channel \"3\"; a channel's figures are mean, "
         "rms, "
         "minimum, maximum, saturated and flat"},
        {"{\"channels\": {\"3\": {\"mean\": [2, 1]}}}",
         "f.json, line 1: \"mean\" of channel \"3\" has its low 2 above its high 1"},
        {"{\"channels\": {\"3\": {\"rms\": [1]}}}",
         "f.json, line 1: \"rms\" of channel \"3\" must be [low, high], two numbers of volts"},
        {"{\"channels\": {\"3\": {\"minimum\": [1, \"2\"]}}}",
         "f.json, line 1: \"minimum\" of channel \"3\" must be [low, high], two numbers of volts"},
        {"{\"channels\": {\"3\": {\"maximum\": 4}}}",
         "f.json, line 1: \"maximum\" of channel \"3\" must be [low, high], two numbers of volts"},
        {"{\"channels\": {\"3\": {\"flat\": 0}}}",
         "f.json, line 1: \"flat\" of channel \"3\" must be true or false"},
        {"{\"channels\": {\"3\": {\"saturated\": \"no\"}}}",
         "f.json, line 1: \"saturated\" of channel \"3\" must be true or false"},
        {"{\"channels\": {\n\"3\": {},\n\"3\": {\"flat\": true}}}",
         "f.json, line 3: \"3\" is given twice (first on line 2)"},
        {"{\"channels\": {\"\\u0033\": {\"flat\": true}, \"3\": {}}}",
         "f.json, line 1: \"3\" is given twice (first on line 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseLimits(c.text, "f.json");
            // Reached only if nothing was thrown. It records a failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const LimitsError &error) {
            // Compares the characters; a plain EXPECT_EQ on two C strings would compare their
            // addresses.
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

// Only JSON is taken, as any other program reads the same file; a number
// too small for a double is 0, as a double reads it; a message shows every
// character of a key, so that none of them ends or garbles it.
TEST(LimitsTest, TakesOnlyJson)
{
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"{\"channels\": {\"3\": {\"mean\": [.5, 1]}}}",
         "f.json, line 1: \".5\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [0, 1.]}}}",
         "f.json, line 1: \"1.\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [\n01, 1]}}}",
         "f.json, line 2: \"01\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [+1, 2]}}}",
         "f.json, line 1: \"+1\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [1e, 2]}}}",
         "f.json, line 1: \"1e\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [-, 2]}}}",
         "f.json, line 1: \"-\" is not a number as JSON writes one"},
        {"{\"channels\": {\"3\": {\"mean\": [1e400, 2]}}}", "f.json, line 1: illegal number"},
        {"{\"chan\nnels\": {}}",
         "f.json, line 1: a control character inside a string, where JSON takes it only "
         "escaped (\\n, \\u0000)"},
        {"{\"chan\tnels\": {}}",
         "f.json, line 1: a control character inside a string, where JSON takes it only "
         "escaped (\\n, \\u0000)"},
        {"{\"chan\\anels\": {}}", "f.json, line 1: illegal escape sequence"},
        {"{\"chan\\u00nels\": {}}", "f.json, line 1: illegal escape sequence"},
        {"{\"caf\xe9\": {}}", "f.json, line 1: a byte that is not UTF-8 inside a string"},
        {"{\"channels\": {}}\xc2\xa0", "f.json, line 1: a byte that is not part of a string, "
                                       "where JSON has none"},
        {"{\"a\\u0000b\\u001b[2J\\u202e\": {}}",
         "f.json, line 1: unknown key \"a\\x00b\\x1b[2J\\u{202e}\"; the limits hold only "
         "\"channels\""},
        {"{\"channels\": {\"3\": {\"m\\u0000\": true}}}",
         "f.json, line 1: unknown key \"m\\x00\" of channel \"3\"; a channel's figures are mean, "
         "rms, minimum, maximum, saturated and flat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseLimits(c.text, "f.json");
            ADD_FAILURE() << "accepted";
        } catch (const LimitsError &error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // The smallest positive double is about 4.9e-324, so -1e-400 and 1E-330 both become zero and
    // the range is [0, 0], with its low not above its high. Overflow is treated differently: 1e400
    // in the table above is refused. The 1e-4 shows that an ordinary small number keeps its value.
    const Limits tiny = parseLimits(
        "{\"channels\": {\"3\": {\"mean\": [-1e-400, 1E-330], \"rms\": [0, 1e-4]}}}", "f.json");
    ASSERT_TRUE(tiny[3].ranges[0]);
    // Holds for a negative zero too, since -0.0 equals 0.0.
    EXPECT_EQ(tiny[3].ranges[0]->low, 0.0);
    EXPECT_EQ(tiny[3].ranges[0]->high, 0.0);
    EXPECT_EQ(tiny[3].ranges[1]->high, 1e-4);
    // Escaped characters and UTF-8 are JSON.
    EXPECT_EQ(parseLimits("{\"channels\": {\"\\u0031\": {\"flat\": true}}}", "f.json")[1].flat,
              true);
    // A printable UTF-8 character passes into the message as its own two bytes, while the decoded
    // newline is written as an escape again, which keeps the message on one line.
    try {
        parseLimits("{\"\xc3\xa9\\n\": 1}", "f.json");
        ADD_FAILURE() << "accepted";
    } catch (const LimitsError &error) {
        EXPECT_STREQ(error.what(), "f.json, line 1: unknown key \"\xc3\xa9\\n\"; the limits hold "
                                   "only \"channels\"");
    }
}

TEST(LimitsTest, AFileThatCannotBeReadIsNamed)
{
    const ScratchDirectory scratch;
    // Turns both outcomes into a string, so one EXPECT_EQ covers refusal and success. It returns a
    // std::string because the text behind what() belongs to the exception, which is gone once the
    // handler ends.
    const auto error = [](const std::string &path) -> std::string {
        try {
            readLimitsFile(path);
        } catch (const LimitsError &refusal) {
            return refusal.what();
        }
        return "accepted";
    };
    // The words after "cannot be read" are the system's own for ENOENT and EISDIR.
    EXPECT_EQ(error("missing.json"), "missing.json: cannot be read: No such file or directory");
    EXPECT_EQ(error("."), ".: cannot be read: Is a directory");
    // A pipe that no one writes to would hold the command for good.
    ASSERT_EQ(::mkfifo("pipe.json", 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so if this refusal were lost the
    // test could hang here instead of failing.
    EXPECT_EQ(error("pipe.json"), "pipe.json: is not a regular file");
    // 1 << 20 is 1,048,576 bytes, so this file is one byte over 1 MiB. The temporary stream is
    // destroyed at the end of the statement, which flushes and closes the file before it is read.
    std::ofstream("big.json") << std::string((1 << 20) + 1, ' ');
    EXPECT_EQ(error("big.json"), "big.json: is larger than 1 MiB; limits take a few lines");
    std::ofstream("good.json") << "{\"channels\": {\"1\": {\"flat\": true}}}\n";
    EXPECT_EQ(error("good.json"), "accepted");
    EXPECT_EQ(readLimitsFile("good.json")[1].flat, true);
}

// Builds a summary from the figures a test cares about. The count goes to the high end alone;
// whatever else the summary holds keeps its default.
ChannelSummary channel(double mean, double rms, double minimum, double maximum, uint32_t atEnds = 0,
                       bool flat = false)
{
    ChannelSummary summary;
    summary.mean = mean;
    summary.rmsDeviation = rms;
    summary.minimum = minimum;
    summary.maximum = maximum;
    summary.atHighEnd = atEnds;
    summary.flat = flat;
    return summary;
}

TEST(LimitsTest, JudgesEachFigureWithBothEndsIncluded)
{
    std::array<ChannelSummary, kChannels> channels;
    // Every channel starts out neither flat nor at an end; the three below are then replaced.
    channels.fill(channel(0, 1, -2, 2));
    // Each figure lies exactly on an end of its range: mean on the high end, rms, minimum and
    // maximum on the low one. A strict comparison would add four failures for channel 3.
    channels[3] = channel(-1.3, 0.5, -5, 4);
    channels[9] = channel(1, 0, 1, 1, 0, true);
    // The 900,000 samples at the high end are what makes this channel saturated, and its rms of
    // 4.9 lies above the limit of 3.
    channels[14] = channel(0.5, 4.9, -5, 4.99985, 900'000);
    const Limits limits = parseLimits(R"({"channels": {
        "3": {"mean": [-1.6, -1.3], "rms": [0.5, 2.5], "minimum": [-5, -4], "maximum": [4, 5],
              "saturated": false, "flat": false},
        "9": {"flat": false, "mean": [1.5, 2]},
        "14": {"saturated": false, "rms": [0, 3]},
        "15": {"saturated": true, "flat": true}
    }})",
                                      "l.json");
    const std::vector<LimitFailure> failures = judgeChannels(limits, channels);
    // Failures come by channel, then by figure, not in the order of the text: channel 9 gives flat
    // first, yet Mean is expected first. Each row fills value or state, whichever suits its
    // figure, and the other is a filler. The state is the one measured, not the one wanted:
    // channel 15 demands saturated and flat, has neither, and so fails twice with false.
    const struct {
        int channel;
        LimitFigure figure;
        double value;
        bool state;
    } expected[] = {
        {9, LimitFigure::Mean, 1, false},       {9, LimitFigure::Flat, 0, true},
        {14, LimitFigure::Rms, 4.9, false},     {14, LimitFigure::Saturated, 0, true},
        {15, LimitFigure::Saturated, 0, false}, {15, LimitFigure::Flat, 0, false},
    };
    // Fatal because the loop below indexes expected by the number of failures and would run past
    // its end if there were more.
    ASSERT_EQ(failures.size(), std::size(expected));
    for (std::size_t n = 0; n < failures.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(failures[n].channel, expected[n].channel);
        EXPECT_EQ(failures[n].figure, expected[n].figure);
        if (isRangeFigure(failures[n].figure))
            EXPECT_EQ(failures[n].value, expected[n].value);
        else
            EXPECT_EQ(failures[n].state, expected[n].state);
    }
    // A range failure also carries the limit it broke, here channel 9's mean of 1 against [1.5,
    // 2].
    EXPECT_EQ(failures[0].range.low, 1.5);
    EXPECT_EQ(failures[0].range.high, 2);
    EXPECT_TRUE(judgeChannels(Limits{}, channels).empty()) << "no limits, nothing fails";
}

} // namespace
