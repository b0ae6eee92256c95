// `pellumax-cli inspect` through its entry point: the layout check with its
// messages and exit statuses, the statistics, the picture, the command line.
#include "ArchiveFile.h"
#include "ChildProcess.h"
#include "FileText.h"
#include "FileWriter.h"
#include "GuiApplicationScope.h"
#include "InspectCommand.h"
#include "JsonObject.h"
#include "LogInput.h"
#include "LogScan.h"
#include "LogSummary.h"
#include "Report.h"
#include "ScratchDirectory.h"
#include "SignalView.h"
#include "SimulatedAcquisition.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What one call of the command leaves behind. The two streams are kept apart because the tests
// check which of them a text goes to: findings on out, messages on err, and the other way round
// for the summary when the picture itself takes standard output.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, with string streams in place of the standard ones, so
// no program has to be built or started. The status is kept before the streams are read, since the
// texts are whole only after the call has returned.
Outcome inspect(std::vector<std::string> args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = inspectCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// The command with content coming through a pipe, named where "-" stands in args.
Outcome inspectThroughPipe(const std::string &content, std::vector<std::string> args)
{
    // ends[0] is the side to read from and ends[1] the side to write to. Both must be declared
    // before the writer, whose lambda holds references to ends and content: the jthread is
    // destroyed first, so what it refers to is still there when it is joined.
    int ends[2];
    if (pipe(ends) != 0)
        return {-1, "", "no pipe"};
    // Should the command stop early, the writer's next write fails instead of waiting.
    signal(SIGPIPE, SIG_IGN);
    // A pipe holds only a limited amount, so content of many megabytes written on this thread
    // would block before the command had begun to read. The thread writes while the command reads,
    // and the jthread's destructor joins it on return.
    std::jthread writer([&] {
        // A write to a pipe may take only part of what it is given, so at moves on by the count
        // returned and the next write starts there. Empty content skips the loop and goes straight
        // to the close.
        for (std::size_t at = 0; at < content.size();) {
            const ssize_t count = write(ends[1], content.data() + at, content.size() - at);
            if (count <= 0)
                break;
            at += std::size_t(count);
        }
        // The reader sees the end of its input only once the last write end is closed. Without
        // this the command would wait for more bytes after the content has come through.
        close(ends[1]);
    });
    // With ends[0] as 5, for example, "-" becomes "/dev/fd/5", which opens the pipe by name. Each
    // argument that is exactly "-" is replaced, so a "--png" with "-" after it cannot be tried
    // through this helper.
    for (std::string &arg : args)
        if (arg == "-")
            arg = "/dev/fd/" + std::to_string(ends[0]);
    Outcome outcome = inspect(args);
    // This must come before the writer is joined. If the command stopped early, the writer may be
    // blocked on a full pipe; with the read end closed its write fails and the loop ends. Joined
    // first, the two would wait for each other.
    close(ends[0]);
    return outcome;
}

// A valid row: channel c holds first + c.
std::string row(int first = 0)
{
    // row(0) is "0,1,…,15" and CR LF: 22 digits, 15 commas and 2 bytes of line end, 39 bytes in
    // all. The row is valid only while first + 15 stays at 65535 or below; nothing here checks
    // that.
    std::string text;
    for (int channel = 0; channel < 16; ++channel)
        text += std::to_string(first + channel) + (channel < 15 ? "," : "\r\n");
    return text;
}

// Valid rows, the k-th from 0 starting with first + k.
std::string rows(int count, int first = 0)
{
    // Neighbouring rows differ by one in each channel, so with two rows or more no channel is
    // flat. The length varies with the digits: rows(2) is 39 + 40 = 79 bytes, a size that a test
    // below expects in the text.
    std::string text;
    for (int k = 0; k < count; ++k)
        text += row(first + k);
    return text;
}

// The line of the text output that gives the verdict.
std::string layoutLine(const std::string &out)
{
    // Gives the line from its label up to but not including the newline. Without such a line it
    // gives an empty string, so a comparison fails with a readable message instead of substr
    // throwing.
    const std::size_t start = out.find("Layout:  ");
    return start == std::string::npos ? "" : out.substr(start, out.find('\n', start) - start);
}

// The member is not named by the tests; what counts is its lifetime. GoogleTest makes a new
// fixture for each test, so each has a scratch directory of its own, made before the test's body
// and gone after it.
class InspectTest : public ::testing::Test {
private:
    ScratchDirectory m_scratch;
};

// One fault a row, at the start of the file and after whole rows: the first
// is read by the careful parser alone, the second by the quick one first.
struct RowFault {
    // Only for the trace of a failing case; the command does not see it.
    const char *name;
    std::string faultyRow; // %R in the message is its number
    std::string message;
    int column; // 0 when the fault is the row's
    // The name under which the fault appears both as the kind in the list of faults and as the key
    // in faultCounts.
    const char *kind;
    bool read = false; // its values are read all the same
};

// Puts the number in place of the first %R and leaves a message without one as it is. With ten
// rows before the fault, "row %R is empty" becomes "row 11 is empty".
std::string withRow(std::string message, int rowNumber)
{
    const std::size_t at = message.find("%R");
    if (at != std::string::npos)
        message.replace(at, 2, std::to_string(rowNumber));
    return message;
}

// Each faultyRow has exactly one LF, at its end, so it counts as one row and the rows after it
// keep their numbers; the one with a CR in its middle is a single row too. The row with a NUL byte
// is built with its length, 37 + 1 + 2 = 40, because a plain literal would end at the NUL.
const std::vector<RowFault> kFaults = {
    {"a 17th value", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n",
     "row %R has a 17th value: a row holds 16", 0, "tooManyValues"},
    {"a comma after the last value", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,\r\n",
     "row %R has a comma after column 16, its last", 0, "tooManyValues"},
    {"a value of 65536", "0,1,2,3,65536,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 5 (Ch 4): \"65536\" is above 65535, the largest raw count", 5,
     "aboveFullScale"},
    {"six digits", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,123456\r\n",
     "row %R, column 16 (Ch 15): \"123456\" is above 65535, the largest raw count", 16,
     "aboveFullScale"},
    {"a sign", "0,1,-2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 3 (Ch 2): a sign \"-\" before the value; the values have none", 3, "sign"},
    {"a plus sign", "+0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 1 (Ch 0): a sign \"+\" before the value; the values have none", 1, "sign"},
    {"a leading zero", "0,007,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 2 (Ch 1): \"007\" has a leading zero; values are written without", 2,
     "leadingZero"},
    {"a leading zero before one digit", "0,1,05,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 3 (Ch 2): \"05\" has a leading zero; values are written without", 3,
     "leadingZero"},
    {"LF without CR", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n",
     "line ends changed to LF: row %R ends in LF without CR; its values are read", 0, "lfLineEnds",
     true},
    {"CR without LF", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r0\r\n",
     "row %R ends in CR without LF: every row ends in CR LF", 0, "wrongLineEnd"},
    {"too few values", "0,1,2\r\n", "row %R ends after column 3: a row holds 16 values", 0,
     "tooFewValues"},
    {"an empty row", "\r\n", "row %R is empty: a row holds 16 values", 0, "emptyRow"},
    {"an empty value", "0,,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 2 (Ch 1) is empty", 2, "emptyValue"},
    {"a space", "0,1, 2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 3 (Ch 2): a space where a digit should be", 3, "notADigit"},
    {"a decimal point", "0,1,2.5,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 3 (Ch 2): \".\" after the value, where a comma should be", 3,
     "wrongSeparator"},
    {"a semicolon", "0;1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n",
     "row %R, column 1 (Ch 0): \";\" after the value, where a comma should be", 1,
     "wrongSeparator"},
    {"a byte beyond ASCII", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,\xE9\r\n",
     "row %R, column 16 (Ch 15): byte 0xE9 where a digit should be", 16, "notADigit"},
    {"a NUL byte", std::string("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\0\r\n", 40),
     "row %R, column 16 (Ch 15): byte 0x00 after the value, where the row should end in CR LF", 16,
     "wrongLineEnd"},
};

// Both forms of the output must name the same fault: the text in its layout line, the JSON in
// problem and again as the first of faults. Exit status 65 stands for an input that was read but
// is not valid.
TEST_F(InspectTest, NamesTheFirstFaultByRowAndColumn)
{
    // Each fault is tried twice, as row 1 and as row 11. The message for the second differs only
    // in the row's number, which withRow fills in.
    for (const RowFault &fault : kFaults) {
        for (const int before : {0, 10}) {
            SCOPED_TRACE(std::string(fault.name) + " after " + std::to_string(before) + " rows");
            // Whole rows after the fault too, so that the quick parser has its window.
            writeFile("Log.csv", rows(before) + fault.faultyRow + rows(10));
            const std::string message = withRow(fault.message, before + 1);

            const Outcome text = inspect({"Log.csv"});
            EXPECT_EQ(text.status, 65);
            EXPECT_EQ(layoutLine(text.out), "Layout:  invalid: " + message);
            EXPECT_EQ(text.err, "");

            const Outcome json = inspect({"Log.csv", "--json"});
            EXPECT_EQ(json.status, 65);
            const QJsonObject findings = jsonObject(json.out);
            EXPECT_FALSE(findings[u"valid"_s].toBool());
            // The row is counted, and skipped unless its values can be read; reading goes on.
            EXPECT_EQ(findings[u"rows"_s].toInt(), before + 11);
            // The bool adds 0 or 1. After ten rows, the row with LF alone gives 10 + 10 + 1 = 21,
            // the same as the rows counted; each other fault gives 20, as its row is left out of
            // the statistics.
            EXPECT_EQ(findings[u"statisticsRows"_s].toInt(), before + 10 + fault.read);
            const QJsonObject problem = findings[u"problem"_s].toObject();
            EXPECT_EQ(problem[u"message"_s].toString().toStdString(), message);
            EXPECT_EQ(problem[u"row"_s].toInt(), before + 1);
            EXPECT_EQ(problem[u"column"_s].toInt(), fault.column);
            // toInt gives 0 both for a number 0 and for null, so the check above cannot tell them
            // apart. A fault of the whole row must have null here, not a column 0.
            EXPECT_EQ(problem[u"column"_s].isNull(), fault.column == 0);
            const QJsonObject first = findings[u"faults"_s].toArray()[0].toObject();
            EXPECT_EQ(first[u"kind"_s].toString().toStdString(), fault.kind);
            EXPECT_EQ(first[u"message"_s].toString().toStdString(), message);
            const QJsonObject counts = findings[u"faultCounts"_s].toObject();
            // The other rows are whole, so the fault is counted once. The file also has only 11 or
            // 21 rows, which is why shortOfRun is counted beside it although problem names the
            // row's fault.
            EXPECT_EQ(counts[QString::fromLatin1(fault.kind)].toInt(), 1);
            EXPECT_EQ(counts[u"shortOfRun"_s].toInt(), 1);
        }
    }
}

TEST_F(InspectTest, NamesFaultsThatDependOnWhereTheyAre)
{
    // These messages depend on the position in the file: the same letters are a header in row 1
    // and a wrong digit in row 3. A row cut off at the end counts in rows but not in
    // statisticsRows, even where all its 16 values are there and only the LF is missing.
    const struct {
        const char *name;
        std::string content;
        std::string message;
        int rows; // damaged ones too
        int statisticsRows;
    } cases[] = {
        {"an empty file", "", "the file is empty: a whole run has 900,000 rows", 0, 0},
        {"a header line", "Ch0,Ch1,Ch2,Ch3,Ch4,Ch5,Ch6,Ch7\r\n" + rows(3),
         "row 1 is a header, \"Ch0,Ch1,Ch2,Ch3,Ch4,Ch5,…\": a Log.csv has none and begins with the "
         "first scan's values",
         4, 3},
        {"a quoted header", "\"Ch 0\",\"Ch 1\"\r\n" + rows(3),
         "row 1 is a header, \"\"Ch 0\",\"Ch 1\"\": a Log.csv has none and begins with the first "
         "scan's values",
         4, 3},
        {"a header line after rows", rows(2) + "Ch0,Ch1\r\n",
         "row 3, column 1 (Ch 0): \"C\" where a digit should be", 3, 2},
        {"a row cut inside a value", rows(3) + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,1",
         "row 4 is cut off: the file ends inside it (%S bytes)", 4, 3},
        {"a row cut after a comma", rows(1) + "0,1,",
         "row 2 is cut off: the file ends inside it (%S bytes)", 2, 1},
        {"a row cut before its LF", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r",
         "row 1 is cut off: the file ends inside it (38 bytes)", 1, 0},
        {"whole rows, fewer than a run", rows(2),
         "the file ends after row 2, short of a whole run of 900,000 rows", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("Log.csv", c.content);
        // %S: the file's size.
        std::string message = c.message;
        // For the row cut inside a value the size is 39 + 40 + 41 bytes of whole rows and 36 of
        // the cut one, so the message ends in "(156 bytes)". Messages without %S are compared as
        // they stand.
        if (const std::size_t at = message.find("%S"); at != std::string::npos)
            message.replace(at, 2, std::to_string(c.content.size()));
        const Outcome outcome = inspect({"Log.csv", "--json"});
        EXPECT_EQ(outcome.status, 65);
        const QJsonObject findings = jsonObject(outcome.out);
        EXPECT_EQ(findings[u"problem"_s].toObject()[u"message"_s].toString().toStdString(),
                  message);
        EXPECT_EQ(findings[u"rows"_s].toInt(), c.rows);
        EXPECT_EQ(findings[u"statisticsRows"_s].toInt(), c.statisticsRows);
        EXPECT_FALSE(findings[u"wholeRun"_s].toBool());
        // The same file is read a second time for the text output, so the two forms cannot drift
        // apart in their wording.
        EXPECT_EQ(layoutLine(inspect({"Log.csv"}).out), "Layout:  invalid: " + message);
    }
}

// Raw counts become volts as (raw - 32768) × 5 / 32768, so 16384 is -2.5 V, 49152 is 2.5 V and
// 65535 falls one step short of 5 V. The expected figures come from that formula and not from the
// code under test.
TEST_F(InspectTest, SummarisesAFewRowsAsWorkedOutByHand)
{
    // Ch 0 swings 16384 counts (2.5 V) about mid-scale; Ch 1 sits at the two
    // ends by turns; Ch 2 never changes; Ch 3 counts 1 to 4; the others hold
    // their channel number.
    const int values[4][4] = {{16384, 0, 12345, 1},
                              {49152, 65535, 12345, 2},
                              {16384, 0, 12345, 3},
                              {49152, 65535, 12345, 4}};
    std::string content;
    // first holds one row's values for channels 0 to 3; from channel 4 on the channel's own number
    // is written, the same in each row, which makes those channels flat.
    for (const auto &first : values) {
        for (int channel = 0; channel < 16; ++channel)
            content += std::to_string(channel < 4 ? first[channel] : channel) +
                       (channel < 15 ? "," : "\r\n");
    }
    writeFile("Log.csv", content);

    const Outcome json = inspect({"Log.csv", "--json"});
    EXPECT_EQ(json.status, 65) << "four rows are fewer than a whole run";
    const QJsonObject findings = jsonObject(json.out);
    EXPECT_EQ(findings[u"rows"_s].toInt(), 4);
    EXPECT_EQ(findings[u"bytes"_s].toInteger(), qint64(content.size()));
    // 31250 rows make a second, as 900,000 rows make 28.8 s. Four rows are therefore 0.000128 s,
    // the figure that the text gives below.
    EXPECT_DOUBLE_EQ(findings[u"seconds"_s].toDouble(), 4 / 31250.0);
    const QJsonArray channels = findings[u"channels"_s].toArray();
    ASSERT_EQ(channels.size(), 16);

    // saturated is a share from 0 to 1, not a percentage: 1.0 here is printed as 100.00 % in the
    // table. The two counts beside it split it by end, 2 samples at raw 0 and 2 at 65535 for Ch 1.
    const struct {
        double minimum, maximum, mean, rms, saturated;
        int atLowEnd, atHighEnd;
        bool flat;
    } expected[] = {
        {-2.5, 2.5, 0.0, 2.5, 0.0, 0, 0, false},
        // Mean 32767.5 counts, every sample 32767.5 from it.
        {-5.0, 4.999847412109375, -0.5 * 5 / 32768, 32767.5 * 5 / 32768, 1.0, 2, 2, false},
        // (12345 - 32768) × 5 / 32768
        {-3.116302490234375, -3.116302490234375, -3.116302490234375, 0.0, 0.0, 0, 0, true},
        // Mean 2.5 counts; deviations ±1.5 and ±0.5, so RMS √1.25 counts.
        {-4.999847412109375, -4.9993896484375, (2.5 - 32768) * 5 / 32768,
         std::sqrt(1.25) * 5 / 32768, 0.0, 0, 0, false},
    };
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("Ch " + std::to_string(channel));
        const QJsonObject c = channels[channel].toObject();
        EXPECT_EQ(c[u"name"_s].toString(), u"Ch %1"_s.arg(channel));
        EXPECT_DOUBLE_EQ(c[u"minimum"_s].toDouble(), expected[channel].minimum);
        EXPECT_DOUBLE_EQ(c[u"maximum"_s].toDouble(), expected[channel].maximum);
        EXPECT_DOUBLE_EQ(c[u"mean"_s].toDouble(), expected[channel].mean);
        // The deviation comes out of a square root and may differ in its last digits by the way it
        // is summed, so it gets an absolute tolerance, while the figures above are compared to
        // within a few units in the last place.
        EXPECT_NEAR(c[u"rmsDeviation"_s].toDouble(), expected[channel].rms, 1e-12);
        EXPECT_DOUBLE_EQ(c[u"saturated"_s].toDouble(), expected[channel].saturated);
        EXPECT_EQ(c[u"atLowEnd"_s].toInt(), expected[channel].atLowEnd);
        EXPECT_EQ(c[u"atHighEnd"_s].toInt(), expected[channel].atHighEnd);
        EXPECT_EQ(c[u"flat"_s].toBool(), expected[channel].flat);
    }
    for (int channel = 4; channel < 16; ++channel)
        EXPECT_TRUE(channels[channel].toObject()[u"flat"_s].toBool()) << channel;

    const Outcome text = inspect({"Log.csv"});
    EXPECT_EQ(text.status, 65);
    // Cut from the heading up to the line of Ch 4, so that only the four channels worked out by
    // hand are compared, with their spacing. The Ch 1 mean of -0.5 counts is -0.0000763 V, hence
    // -0.0001 in four decimals.
    const std::string table = text.out.substr(text.out.find("Channel"));
    EXPECT_EQ(table.substr(0, table.find("Ch 4 ")),
              "Channel   Minimum   Maximum      Mean       RMS  Saturated  Flat\n"
              "Ch 0      -2.5000    2.5000    0.0000    2.5000     0.00 %\n"
              "Ch 1      -5.0000    4.9998   -0.0001    4.9999   100.00 %\n"
              "Ch 2      -3.1163   -3.1163   -3.1163    0.0000     0.00 %  flat\n"
              "Ch 3      -4.9998   -4.9994   -4.9996    0.0002     0.00 %\n");
    // Everything before the table is compared as a whole, so a line added, dropped or moved there
    // fails too. The same sentence stands twice because Layout names the first problem and Faults
    // lists what was found.
    EXPECT_EQ(
        text.out.substr(0, text.out.find("Channel")),
        "File:    Log.csv, " + std::to_string(content.size()) +
            " bytes\n"
            "Layout:  invalid: the file ends after row 4, short of a whole run of 900,000 rows\n"
            "Faults:  the file ends after row 4, short of a whole run of 900,000 rows\n"
            "Counts:  short of a whole run 1\n"
            "Rows:    4, fewer than the 900,000 of a whole run (0.000128 s of 28.8 s)\n"
            "\n"
            "Statistics of the 4 rows read, in volts of the ±5 V range; RMS of the deviation from "
            "the mean; saturated: at raw 0 or 65535\n");
}

// Goes through values of one to five digits, each next to neighbours of its own length or one
// digit longer, so that reading is checked for every raw count there is.
TEST_F(InspectTest, ReadsEveryValueOfEveryLength)
{
    // Every value from 0 to 65535 once: channel c holds c, c + 16, … 65520 + c.
    std::string content;
    // value % 16 is the channel, so 65536 values make 4096 rows and the line end follows each
    // value that leaves 15. The largest, 65535, is the last value of the last row.
    for (int value = 0; value < 65536; ++value)
        content += std::to_string(value) + (value % 16 < 15 ? "," : "\r\n");
    writeFile("Log.csv", content);
    const QJsonObject findings = jsonObject(inspect({"Log.csv", "--json"}).out);
    EXPECT_EQ(findings[u"rows"_s].toInt(), 4096);
    // No row is at fault. The one problem left is that 4096 rows are fewer than a run, and that
    // problem carries no row number.
    EXPECT_TRUE(findings[u"problem"_s].toObject()[u"row"_s].isNull());
    const QJsonArray channels = findings[u"channels"_s].toArray();
    ASSERT_EQ(channels.size(), 16);
    // 16k for k = 0 to 4095 spreads as 16 times a uniform count of 4096.
    const double rmsCounts = 16 * std::sqrt((4096.0 * 4096 - 1) / 12);
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE("Ch " + std::to_string(channel));
        const QJsonObject c = channels[channel].toObject();
        EXPECT_DOUBLE_EQ(c[u"minimum"_s].toDouble(), (channel - 32768.0) * 5 / 32768);
        EXPECT_DOUBLE_EQ(c[u"maximum"_s].toDouble(), (65520 + channel - 32768.0) * 5 / 32768);
        // The mean of 16k for k from 0 to 4095 is 16 × 2047.5 = 32760, to which the channel's own
        // number is added.
        EXPECT_DOUBLE_EQ(c[u"mean"_s].toDouble(), (channel + 32760 - 32768.0) * 5 / 32768);
        EXPECT_NEAR(c[u"rmsDeviation"_s].toDouble(), rmsCounts * 5 / 32768, 1e-12);
        // Raw 0 occurs once, in channel 0, and raw 65535 once, in channel 15. A count in another
        // channel would mean that values had slipped into the wrong column.
        EXPECT_EQ(c[u"atLowEnd"_s].toInt(), channel == 0 ? 1 : 0);
        EXPECT_EQ(c[u"atHighEnd"_s].toInt(), channel == 15 ? 1 : 0);
    }
}

// None of the files named here is created, and yet the status is 64 and not the 66 of an
// unreadable file: the command line is judged before an input is opened.
TEST_F(InspectTest, RefusesAWrongCommandLine)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {"no file", {}, "FILE is missing."},
        {"only options", {"--json"}, "FILE is missing."},
        {"an unknown option", {"a.csv", "--jsn"}, "Unknown option '--jsn'."},
        {"--png without a name", {"a.csv", "--png"}, "Missing value after '--png'."},
        {"--png= without a name", {"a.csv", "--png="}, "--png needs the picture's file name."},
        {"--png twice", {"a.csv", "--png", "a.png", "--png=b.png"}, "--png is given twice."},
        {"an unknown format",
         {"a.csv", "--format", "xml"},
         "--format takes text, json or csv, not 'xml'."},
        {"--format twice", {"a.csv", "--format=csv", "--format=csv"}, "--format is given twice."},
        {"--json beside another format",
         {"a.csv", "--json", "--format", "csv"},
         "--json and --format csv ask for two outputs."},
        {"the picture and JSON on standard output",
         {"a.csv", "--json", "--png", "-"},
         "--png - writes the picture to standard output, where the JSON would go."},
        {"the picture and CSV on standard output",
         {"a.csv", "--format=csv", "--png=-"},
         "--png - writes the picture to standard output, where the CSV would go."},
        {"two pictures on standard output",
         {"a.csv", "b.csv", "--png", "-"},
         "--png - writes one picture: give one FILE."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = inspect(c.args);
        // Standard output stays empty, so a script that reads the findings gets nothing
        // half-written, and the reason goes to standard error with a pointer to the help.
        EXPECT_EQ(outcome.status, 64);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "pellumax-cli: " + c.problem + "\nTry 'pellumax-cli --help'.\n");
    }

    for (const char *help : {"--help", "-h"}) {
        const Outcome outcome = inspect({help});
        EXPECT_EQ(outcome.status, 0);
        // Asked for, the help is the result: it goes to standard output with status 0, unlike the
        // hint after a wrong command line.
        EXPECT_EQ(outcome.out, kHelpText);
    }

    // After "--" a name may begin with a dash; "-" is standard input.
    writeFile("-odd.csv", row());
    // Status 65 shows that the file was found and read: its one row is valid but far short of a
    // run. Without the "--", the next line's name is taken for an unknown option and ends with 64.
    EXPECT_EQ(inspect({"--", "-odd.csv"}).status, 65);
    EXPECT_EQ(inspect({"--png=x.png", "--json", "-odd.csv"}).status, 64);
    // Asking for JSON in both ways is accepted, since the two agree; the table above has the pair
    // that does not.
    EXPECT_EQ(inspect({"--json", "--format=json", "--", "-odd.csv"}).status, 65);
}

// Linux takes a file name as bytes in any encoding. The name has to reach the file system
// unchanged, while each output shows it in a form of its own.
TEST_F(InspectTest, ReadsAFileWhoseNameIsNotUtf8)
{
    const std::string name = "caf\xE9.csv"; // Latin-1
    writeFile(name, rows(2));
    const Outcome text = inspect({name});
    EXPECT_EQ(text.status, 65);
    // Shown as the bytes it holds: a terminal would make a character of its own of one.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "File:    caf\\xe9.csv, 79 bytes");
    const Outcome json = inspect({"--json", "--", name});
    EXPECT_EQ(json.status, 65);
    const QJsonObject findings = jsonObject(json.out);
    // JSON text is Unicode, so the lone byte 0xE9 cannot stand in it and U+FFFD takes its place.
    // The name in JSON is therefore for reading and cannot be used to open this file again.
    EXPECT_EQ(findings[u"file"_s].toString(), u"caf\uFFFD.csv"_s);
    EXPECT_EQ(findings[u"rows"_s].toInt(), 2);

    const std::string picture = "bild\xE9.png"; // Latin-1 too
    // The picture's name goes through the command line as well. Had it been converted to text and
    // back on its way, the file would exist under another name and the next check would fail.
    EXPECT_EQ(inspect({name, "--png", picture}).status, 65);
    EXPECT_TRUE(std::filesystem::exists(picture)) << "the picture's name was not kept";
}

TEST_F(InspectTest, SaysWhyAFileCannotBeRead)
{
    // A folder can be opened like a file, and only reading it fails, so it takes another way to
    // the same kind of message than a missing name does.
    std::filesystem::create_directory("folder");
    struct Case {
        std::string name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing.csv", "No such file or directory"},
        {"folder", "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A picture is asked for as well, to show that an input that cannot be read leaves no
        // empty picture behind.
        const Outcome outcome = inspect({c.name, "--png", "out.png"});
        EXPECT_EQ(outcome.status, 66);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "pellumax-cli: Cannot read " + c.name + ": " + c.reason + ".\n");
        EXPECT_FALSE(std::filesystem::exists("out.png"));
    }
}

// A name from a customer is shown in text as the bytes it holds: a newline,
// an escape sequence or a change of direction would make the terminal show
// lines and colours that are not in the findings. JSON and CSV carry it as text.
TEST_F(InspectTest, ShowsACustomersNamesEscapedInText)
{
    // One row of two values in 5 bytes: enough for each member to have findings and a summary
    // line, and always invalid, so the status is 65.
    const std::string content = "1,2\r\n";
    // The name holds a newline, an escape sequence that sets a colour, a mark that turns the
    // direction of writing, and a backslash.
    const std::string member = "dir/Log.csv\n\x1b[31mRED\u202e\\.csv";
    writeArchive("sent.zip", archive_write_set_format_zip,
                 {{member, &content}, {"ok.csv", &content}});
    // The backslash of the name is doubled, so that a name which really holds the characters \n
    // cannot be mistaken for one with a newline. The mark U+202E is shown by its code point, the
    // control character by its byte.
    const std::string shown = "sent.zip:dir/Log.csv\\n\\x1b[31mRED\\u{202e}\\\\.csv";

    const Outcome text = inspect({"sent.zip"});
    EXPECT_EQ(text.status, 65);
    // The raw characters must be absent from the whole output and not only from the heading,
    // because the name comes again in the summary.
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find("\u202e"), std::string::npos);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "File:    " + shown + ", 5 bytes");
    EXPECT_NE(text.out.find("\ninvalid            1 rows  " + shown +
                            "  (1 damaged row, short of a whole run)\n"
                            "invalid            1 rows  sent.zip:ok.csv  (1 damaged row, short "
                            "of a whole run)\n"),
              std::string::npos)
        << text.out;

    const Outcome json = inspect({"sent.zip", "--json"});
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(list.size(), 2);
    // JSON has an escaping of its own that the parser undoes, so the member's name comes back
    // exactly as it was put into the archive.
    EXPECT_EQ(list[0].toObject()[u"file"_s].toString().toStdString(), "sent.zip:" + member);

    // Messages too, and every byte that is not UTF-8.
    const Outcome missing = inspect({"gone\x1b[2J\xff.csv"});
    EXPECT_EQ(missing.status, 66);
    EXPECT_EQ(missing.err, "pellumax-cli: Cannot read gone\\x1b[2J\\xff.csv: No such "
                           "file or directory.\n");
}

// A spreadsheet runs a cell that starts with "=", "+", "-", "@", a tab or a
// CR as a formula: such a name is a text cell behind a "'". Numbers stay numbers.
TEST_F(InspectTest, KeepsASpreadsheetFromTakingANameForAFormula)
{
    // cell is the first field as it stands in the CSV, quotes included. "a=1.csv" has its sign
    // further on and stays bare; "a,b.csv" is quoted for its comma but gets no apostrophe.
    const struct {
        std::string name;
        std::string cell;
    } cases[] = {
        {"=cmd|x.csv", "\"'=cmd|x.csv\""},
        {"+1.csv", "\"'+1.csv\""},
        {"-2.csv", "\"'-2.csv\""},
        {"@sum.csv", "\"'@sum.csv\""},
        {"\tt.csv", "\"'\tt.csv\""},
        {"\rr.csv", "\"'\rr.csv\""},
        {"a=1.csv", "a=1.csv"},
        {"a,b.csv", "\"a,b.csv\""},
        {"=\"q\".csv", "\"'=\"\"q\"\".csv\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows whose means are negative: number cells that start with "-".
        writeFile(c.name, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n");
        // The "--" is needed for "-2.csv", which would otherwise be read as an option.
        const Outcome csv = inspect({"--format", "csv", "--", c.name});
        EXPECT_EQ(csv.status, 65);
        // The first data line begins after the header's newline and is the one of channel 0. Its
        // single sample is raw 0, hence -5 for minimum, maximum and mean, a deviation of 0, all of
        // it saturated, and flat.
        const std::size_t second = csv.out.find('\n') + 1;
        EXPECT_EQ(csv.out.substr(second, csv.out.find('\n', second + c.cell.size()) - second),
                  c.cell + ",false,1,1,0,Ch 0,-5,-5,-5,0,1,1,0,true");
    }
}

// A file on proc or sysfs gives a size of 0 or of a page, whatever it holds;
// it is read to its end as a stream, as a file of size 0 is.
TEST_F(InspectTest, ReadsPseudoFilesToTheirEnd)
{
    for (const std::string file : {"/proc/self/mountinfo", "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(file);
        // A system may lack one of these, in a container for instance. The test then says what it
        // left out instead of failing.
        if (!std::filesystem::exists(file)) {
            std::cout << "Not checked without " << file << '\n';
            continue;
        }
        const Outcome json = inspect({file, "--json"});
        EXPECT_EQ(json.status, 65);
        EXPECT_EQ(json.err, "");
        const QJsonObject findings = jsonObject(json.out);
        // The size is compared with what an ordinary read to the end gives, not with what the file
        // system reports for the file. This holds as long as the content stays the same between
        // the two readings.
        EXPECT_EQ(findings[u"bytes"_s].toInteger(), qint64(fileText(file).size()));
        EXPECT_GE(findings[u"rows"_s].toInt(), 1);
    }
}

// All that is kept of a log until the command ends is its summary line: at
// most 256 bytes, a longer name cut.
TEST_F(InspectTest, CutsALongNameInTheSummary)
{
    // The path is 200 + 1 + 99 = 300 bytes long. It is split between a folder and a file because
    // Linux takes at most 255 bytes for one name.
    const std::string folder(200, 'd');
    std::filesystem::create_directory(folder);
    const std::string longName = folder + "/" + std::string(95, 'f') + ".csv";
    writeFile(longName, "1,2\r\n");
    // A second file is needed: the test relies on the summary that closes the output for several
    // files.
    writeFile("x.csv", "1,2\r\n");
    const Outcome text = inspect({longName, "x.csv"});
    EXPECT_EQ(text.status, 65);
    // The heading above the findings still gives the name in full; only the summary's line is cut.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "File:    " + longName + ", 5 bytes");
    // 20 is the length of the searched line with its newline, so start is the first character of
    // the first summary line. That line's length adds up as 27 bytes before the name, 187 of it, 3
    // for the ellipsis and 39 after it, 256 in all.
    const std::size_t start = text.out.find("Summary of 2 files:\n") + 20;
    const std::string line = text.out.substr(start, text.out.find('\n', start) - start);
    // 256 bytes: the name's first 187, and "…" in three.
    EXPECT_EQ(line, "invalid            1 rows  " + std::string(187, 'd') +
                        "…  (1 damaged row, short of a whole run)");
}

// A reading that stops before the input's end says how much it read.
TEST_F(InspectTest, SaysWhatWasReadOfAFileThatGoesOn)
{
    // Zeros beyond what a run can hold, as a file of holes gives them at once.
    {
        // Only creates the file, and the braces close it before it is resized below.
        std::ofstream file("holes.csv", std::ios::binary);
    }
    // Makes the file 1 GiB long without writing it, so it takes next to no space on a file system
    // that keeps holes. It has to be longer than kReadLimitBytes, or the reading would reach the
    // end.
    std::filesystem::resize_file("holes.csv", uint64_t(1) << 30);
    const Outcome text = inspect({"holes.csv"});
    EXPECT_EQ(text.status, 65);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "File:    holes.csv, " +
                                                           groupedDecimal(kReadLimitBytes) +
                                                           " bytes read, and the input goes on");
    const QJsonObject json = jsonObject(inspect({"holes.csv", "--json"}).out);
    // bytes is what was read and not the file's size; inputGoesOn tells a reader of the JSON which
    // of the two it is.
    EXPECT_EQ(json[u"bytes"_s].toInteger(), qint64(kReadLimitBytes));
    EXPECT_TRUE(json[u"inputGoesOn"_s].toBool());
}

// A picture is drawn only of a log with a row read, and of at most 100 logs
// in a command, however many members a small archive holds; the findings
// say how many were not drawn, and the status is the same as without them.
TEST_F(InspectTest, DrawsAtMostAHundredPicturesOfLogsWithRowsRead)
{
    // The member list below holds pointers to these three strings, so they must live until both
    // archives are written. 150 members can share one row without a copy each.
    const std::string none;
    const std::string header = "a,b\r\n";
    const std::string oneRow = row();
    std::vector<std::pair<std::string, const std::string *>> members = {{"empty.csv", &none},
                                                                        {"header.csv", &header}};
    // With the two members that have no row read this makes 152. 100 pictures are drawn, and the
    // 52 left over are the 2 without rows and the 50 beyond the limit.
    for (int k = 0; k < 150; ++k) {
        std::string name = "m";
        name += std::to_string(k);
        members.push_back({name + ".csv", &oneRow});
    }
    writeArchive("many.zip", archive_write_set_format_zip, members);

    const Outcome text = inspect({"many.zip", "--png", "out.png"});
    // Compared with the same archive without --png, so the check does not depend on which status
    // these members give.
    EXPECT_EQ(text.status, inspect({"many.zip"}).status);
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.out.ends_with("\nPictures not drawn: 52 (drawn only for a log with a row "
                                   "read, and for at most 100 logs in a command)\n"))
        << text.out.substr(text.out.size() - 300);
    // The first picture takes the name as given and the later ones a number before the extension,
    // so a hundred pictures end at out-100.png.
    EXPECT_TRUE(std::filesystem::exists("out.png"));
    EXPECT_TRUE(std::filesystem::exists("out-100.png"));
    EXPECT_FALSE(std::filesystem::exists("out-101.png"));

    // The first three members: the empty one, the one with only a header, and m0.csv with its row.
    writeArchive("few.zip", archive_write_set_format_zip, {members.begin(), members.begin() + 3});
    const Outcome json = inspect({"few.zip", "--json", "--png", "few.png"});
    EXPECT_EQ(json.status, 65);
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(list.size(), 3);
    // The count is kept for each log and not for the whole command. The default of -1 tells a
    // missing key from a real 0, which matters most for the third entry.
    EXPECT_EQ(list[0].toObject()[u"picturesNotDrawn"_s].toInt(-1), 1);
    EXPECT_EQ(list[1].toObject()[u"picturesNotDrawn"_s].toInt(-1), 1);
    EXPECT_EQ(list[2].toObject()[u"picturesNotDrawn"_s].toInt(-1), 0);
    EXPECT_TRUE(std::filesystem::exists("few.png"));
    // The numbers go by pictures and not by members: m0.csv is the third member but the first to
    // be drawn, so it gets few.png.
    EXPECT_FALSE(std::filesystem::exists("few-2.png"));
    // Without a picture asked for, there is nothing to count.
    EXPECT_FALSE(jsonObject(inspect({"x.csv", "--json"}).out).contains(u"picturesNotDrawn"_s));
}

TEST_F(InspectTest, ReadsA7zThroughAPipeFromATemporaryFile)
{
    // A .7z keeps its index at its end, so the archive library must seek in it.
    const std::string log = rows(3000);
    // Eleven rows, the last with two values, so that the second member's findings have a fault to
    // compare and not only a row count.
    const std::string damaged = rows(10) + "1,2\r\n";
    writeArchive("logs.7z", archive_write_set_format_7zip,
                 {{"Log.csv", &log}, {"old/Log.csv", &damaged}});
    const std::string archived = fileText("logs.7z");
    const Outcome named = inspect({"logs.7z", "--json"});
    const Outcome piped = inspectThroughPipe(archived, {"-", "--json"});
    EXPECT_EQ(named.status, 65);
    EXPECT_EQ(piped.status, 65);
    EXPECT_EQ(piped.err, "");
    QJsonArray namedFindings =
        QJsonDocument::fromJson(QByteArray::fromStdString(named.out)).array();
    QJsonArray pipedFindings =
        QJsonDocument::fromJson(QByteArray::fromStdString(piped.out)).array();
    ASSERT_EQ(namedFindings.size(), 2);
    ASSERT_EQ(pipedFindings.size(), 2);
    // The names begin with the archive's, which is logs.7z in one run and a path under /dev/fd in
    // the other. Cut at the first colon, both leave "Log.csv" and "old/Log.csv", and the rest must
    // be equal in full.
    for (QJsonArray *list : {&namedFindings, &pipedFindings}) {
        for (qsizetype k = 0; k < 2; ++k) {
            // toObject gives a copy, so the changed object has to be put back into the list;
            // editing findings alone would leave the array as it was.
            QJsonObject findings = (*list)[k].toObject();
            const QString name = findings[u"file"_s].toString();
            findings[u"file"_s] = name.mid(name.indexOf(u':') + 1); // the member's name
            (*list)[k] = findings;
        }
    }
    EXPECT_EQ(pipedFindings, namedFindings);
    EXPECT_EQ(pipedFindings[0].toObject()[u"rows"_s].toInt(), 3000);
    EXPECT_EQ(pipedFindings[1].toObject()[u"file"_s].toString(), u"old/Log.csv"_s);

    // Where no temporary file can be made, the command says so.
    const char *folder = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    // Afterwards folder is used only to tell whether the variable was set at all.
    const std::string before = folder ? folder : "";
    setenv("TMPDIR", "no-such-folder", 1);
    const Outcome refused = inspectThroughPipe(archived, {"-"});
    // The environment belongs to the whole test process, so it is put back before the first check.
    // A variable that was not set is removed again, as an empty TMPDIR is not the same as none.
    if (folder)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(refused.status, 66);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(": an archive of this kind (.7z) that comes through a pipe is read "
                               "from a temporary file in no-such-folder, which cannot be made: No "
                               "such file or directory.\n"),
              std::string::npos)
        << refused.err;
}

// The plot's columns, 1200 from the left edge of the strips on.
constexpr int kPlotLeft = 78;
// A whole run's 900,000 rows over 1200 columns make 750 rows to a column. The tests below build
// their signals on that number.
constexpr int kPlotColumns = 1200;

// Pixels of the colour in the plot (the figures beside it are text in the same colours).
int pixelsOfColour(const QImage &image, QColor colour)
{
    // Looks at columns 78 to 1277 over the whole height, so the image must be at least 1278 wide;
    // loading and size are checked by the callers or follow from the same layout.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = kPlotLeft; x < kPlotLeft + kPlotColumns; ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

// The colour in which the picture marks samples at raw 0 or 65535. The comparison is exact, so a
// change of this shade in the drawing code must be made here too.
const QColor kSaturatedColour(232, 113, 10);

TEST_F(InspectTest, DrawsThePicture)
{
    // Starts at 1 and not 0: the values run from 1 to 2999 + 1 + 15 = 3015, so neither end of the
    // range is touched and the saturated colour must not appear.
    writeFile("Log.csv", rows(3000, 1));
    const Outcome outcome = inspect({"Log.csv", "--png", "channels.png"});
    EXPECT_EQ(outcome.status, 65);
    EXPECT_EQ(outcome.err, "");
    QImage image;
    ASSERT_TRUE(image.load(u"channels.png"_s, "PNG"));
    EXPECT_EQ(image.size(), QSize(1474, 994));
    EXPECT_EQ(pixelsOfColour(image, kSaturatedColour), 0) << "no value reaches an end of the range";

    // --png=OUT.png is the same option.
    EXPECT_EQ(inspect({"Log.csv", "--png=joined.png"}).status, 65);
    QImage joined;
    ASSERT_TRUE(joined.load(u"joined.png"_s, "PNG"));
    // Equal images for equal input also show that the drawing holds nothing that changes from run
    // to run, such as a time.
    EXPECT_EQ(joined, image);

    // A picture that cannot be written leaves the summary as it is.
    const Outcome unwritable = inspect({"Log.csv", "--png", "no/such/folder/channels.png"});
    // The file was read and found invalid, which alone would be 65; the picture that could not be
    // written changes the status to 73, while the findings are still given in full.
    EXPECT_EQ(unwritable.status, 73);
    EXPECT_EQ(unwritable.out, outcome.out);
    EXPECT_EQ(unwritable.err, "pellumax-cli: The picture is not written: Cannot create file "
                              "no/such/folder/channels.png.\n");
}

// A whole run of zeros, made once: 29,700,000 bytes.
class WholeRunTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, because a file of this size would be slow to make
    // for each. The tests share it, so they write their variants under other names and leave the
    // reference as it is.
    static void SetUpTestSuite()
    {
        // Made first, since the file saved below goes into it, and deleted last in
        // TearDownTestSuite.
        s_scratch = new ScratchDirectory;
        // 900,000 rows of 16 channels. The text is made by ReportText and not by row(), so the
        // check is tried on what the report's own code writes.
        const std::vector<uint16_t> zeros(14'400'000);
        const ReportText text(zeros);
        saveFile(kReference, text.bytes());
        // The text is also kept in memory, as writeVariant and the pipe test need its bytes; this
        // copy does not depend on the local text, which ends with this function.
        s_reference = new std::string(text.bytes().data(), text.bytes().size());
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_scratch;
    }

    static constexpr char kReference[] = "zeros.csv";
    // 16 digits, 15 commas, CR and LF. It holds only because each value here has one digit, and it
    // lets a row be found by multiplying: row 450,001 begins at byte 14,850,000.
    static constexpr std::size_t kRowBytes = 33;

    // The reference with its rows from `from` (0-based) replaced by tail.
    static void writeVariant(const char *name, std::size_t from, std::string_view tail)
    {
        // An earlier variant of the same name is emptied on opening, so nothing of a longer one
        // stays behind. from may be at most 900,000, as the write below takes its bytes straight
        // from the reference.
        std::ofstream file(name, std::ios::binary);
        file.write(s_reference->data(), std::streamsize(from * kRowBytes));
        file.write(tail.data(), std::streamsize(tail.size()));
    }

    static const std::string &reference() { return *s_reference; }

private:
    // Pointers, so that the directory and the text are made and removed at set times, in
    // SetUpTestSuite and TearDownTestSuite, and not with the program's other static objects.
    static ScratchDirectory *s_scratch;
    static std::string *s_reference;
};

ScratchDirectory *WholeRunTest::s_scratch = nullptr;
std::string *WholeRunTest::s_reference = nullptr;

TEST_F(WholeRunTest, FlagsAFlatRunAtTheLowEnd)
{
    const Outcome text = inspect({kReference});
    // Status 0: flat and saturated channels are findings about the signal and do not make the
    // layout invalid.
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(layoutLine(text.out), "Layout:  valid, a whole run");
    EXPECT_NE(text.out.find("Rows:    900,000 (28.8 s)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Ch 15     -5.0000   -5.0000   -5.0000    0.0000   100.00 %  flat\n"),
              std::string::npos)
        << text.out;

    const Outcome json = inspect({kReference, "--json", "--png", "zeros.png"});
    EXPECT_EQ(json.status, 0);
    const QJsonObject findings = jsonObject(json.out);
    EXPECT_TRUE(findings[u"valid"_s].toBool());
    EXPECT_TRUE(findings[u"wholeRun"_s].toBool());
    // A valid file has null here and not an empty object, so a script can test problem itself.
    EXPECT_TRUE(findings[u"problem"_s].isNull());
    EXPECT_EQ(findings[u"rows"_s].toInt(), 900'000);
    EXPECT_EQ(findings[u"bytes"_s].toInteger(), 29'700'000);
    EXPECT_DOUBLE_EQ(findings[u"seconds"_s].toDouble(), 28.8);
    for (const QJsonValue &channel : findings[u"channels"_s].toArray()) {
        const QJsonObject c = channel.toObject();
        EXPECT_TRUE(c[u"flat"_s].toBool());
        EXPECT_DOUBLE_EQ(c[u"saturated"_s].toDouble(), 1.0);
        EXPECT_EQ(c[u"atLowEnd"_s].toInt(), 900'000);
        EXPECT_DOUBLE_EQ(c[u"minimum"_s].toDouble(), -5.0);
        EXPECT_DOUBLE_EQ(c[u"rmsDeviation"_s].toDouble(), 0.0);
    }
    QImage image;
    ASSERT_TRUE(image.load(u"zeros.png"_s, "PNG"));
    EXPECT_EQ(image.size(), QSize(1474, 994));
    // Every channel's trace lies along its strip's low end, two pixels high.
    EXPECT_EQ(pixelsOfColour(image, kSaturatedColour), 16 * 1200 * 2);
}

// The limits file and verdict of run --limits, for a file received later: a
// valid file that breaks them ends with 4, an invalid one with its layout's 65.
TEST_F(WholeRunTest, JudgesEachFileAgainstLimitsAsARunIsJudged)
{
    // The mean of zeros is exactly -5 V, the lower limit itself, so this also shows that the
    // limits include their ends. "saturated" and "flat" must equal what is given, and true is met
    // by this signal.
    writeFile("pass.json", R"({"channels": {"0": {"mean": [-5, -4.9], "saturated": true,
                                                  "flat": true}}})");
    // Breaks three limits in two channels: -5 V lies below -1.6, and both Ch 3's saturation and Ch
    // 7's flatness are ruled out.
    writeFile("fail.json", R"({"channels": {"3": {"mean": [-1.6, -1.3], "saturated": false},
                                           "7": {"flat": false}}})");
    // Half a run, 450,000 whole rows and nothing after them: invalid only for its length, so its
    // statistics can still be judged.
    writeVariant("short.csv", 450'000, "");
    const struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        // Searched for anywhere in the output. An empty text is found in any string, so the case
        // with two files is checked by its status alone here.
        const char *judgement; // the text's last lines; "" for none
    } cases[] = {
        {"limits met", {kReference, "--limits", "pass.json"}, 0, "Limits of pass.json: passed\n"},
        {"limits broken",
         {kReference, "--limits", "fail.json"},
         4,
         "Limits of fail.json: failed\n"
         "Ch 3: mean -5.0000 V, limit [-1.6, -1.3]\n"
         "Ch 3: saturated true, limit false\n"
         "Ch 7: flat true, limit false\n"},
        {"an invalid file keeps its own status",
         {"short.csv", "--limits", "fail.json"},
         65,
         "Limits of fail.json: failed\n"},
        {"the first file that fails decides",
         {kReference, "short.csv", "--limits", "fail.json"},
         4,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome text = inspect(c.args);
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_NE(text.out.find(c.judgement), std::string::npos) << text.out;

        // The same command again as JSON; its status must not depend on the form of the output.
        std::vector<std::string> json = c.args;
        json.push_back("--json");
        const Outcome document = inspect(json);
        EXPECT_EQ(document.status, c.status);
        const QJsonDocument parsed =
            QJsonDocument::fromJson(QByteArray::fromStdString(document.out));
        // One plain file gives an object and several give a list, so the first file's findings are
        // taken out of whichever came.
        const QJsonObject first =
            parsed.isArray() ? parsed.array().first().toObject() : parsed.object();
        const QJsonObject limits = first[u"limits"_s].toObject();
        // A file can pass its limits only where the status is 0: in the other cases the first file
        // breaks them, also short.csv, whose 65 comes from its layout.
        EXPECT_EQ(limits[u"passed"_s].toBool(), c.status == 0);
        // Three arguments mean a single file. The case with two files also ends with 4, but has
        // been checked enough by its status and verdict.
        if (c.status == 4 && c.args.size() == 3) {
            const QJsonArray failures = limits[u"failures"_s].toArray();
            ASSERT_EQ(failures.size(), 3);
            EXPECT_EQ(failures[0].toObject()[u"figure"_s].toString(), u"mean"_s);
            EXPECT_DOUBLE_EQ(failures[0].toObject()[u"value"_s].toDouble(), -5.0);
        }
    }

    // A limits file that does not parse is a usage error that names it and its line,
    // before any file is read.
    writeFile("typo.json", "{\"channels\": {\n  \"3\": {\"maen\": [0, 1]}}}");
    // missing.csv does not exist, which would give 66 had it been opened. Status 64, and no word
    // of that file, show that the limits are read first.
    const Outcome typo = inspect({"missing.csv", "--limits", "typo.json"});
    EXPECT_EQ(typo.status, 64);
    EXPECT_NE(typo.err.find("typo.json, line 2: "), std::string::npos) << typo.err;
    EXPECT_EQ(typo.err.find("missing.csv"), std::string::npos) << typo.err;
}

TEST_F(WholeRunTest, ReadThroughAPipeGivesTheSameFindings)
{
    // A fault early on: the file's size is still all that came through the pipe.
    std::string damaged = WholeRunTest::reference();
    // Byte 200 is the third of row 7, which begins at 198, so the first comma from there on is
    // byte 201, after column 2. One separator turned into a semicolon leaves the file's size as it
    // was.
    damaged[damaged.find(',', 200)] = ';';
    writeFile("damaged.csv", damaged);
    // content is a reference, to spare copies of some 30 MB; both strings outlive the table.
    const struct {
        const char *file;
        const std::string &content;
        int status;
    } cases[] = {
        {kReference, WholeRunTest::reference(), 0},
        {"damaged.csv", damaged, 65},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // A pipe cannot be read in parts: the whole is read in turn.
        const Outcome piped = inspectThroughPipe(c.content, {"-", "--json"});
        const Outcome whole = inspect({c.file, "--json"});
        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(whole.status, c.status);
        QJsonObject pipedFindings = jsonObject(piped.out);
        QJsonObject wholeFindings = jsonObject(whole.out);
        // The name is the only thing that may differ, a path under /dev/fd against the file's own.
        // The rest is compared as a whole, so a new key in the findings is covered as well.
        pipedFindings.remove(u"file"_s);
        wholeFindings.remove(u"file"_s);
        EXPECT_EQ(pipedFindings, wholeFindings);
    }
}

TEST_F(WholeRunTest, NamesTheFirstFaultAnywhereInALargeFile)
{
    const std::string zeroRow = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    const std::string badRow = "0,0,0,0,65536,0,0,0,0,0,0,0,0,0,0,0\r\n";
    // A hundred whole rows after the fault, to show that reading and counting go on behind it.
    const std::string restAfter = [&] {
        std::string rest;
        for (int k = 0; k < 100; ++k)
            rest += zeroRow;
        return rest;
    }();
    // In the first case the rows are 600,000 + 1 + 100 = 600,101, one more than could be read. In
    // the second the size is 450,000 × 33 + 9 = 14,850,009 bytes. In the last, the row beyond the
    // run is counted but kept out of the statistics.
    const struct {
        const char *name;
        std::size_t from;
        std::string tail;
        std::string message;
        int rows;
        int statisticsRows;
    } cases[] = {
        {"a value out of range late in the file", 600'000, badRow + restAfter,
         "row 600001, column 5 (Ch 4): \"65536\" is above 65535, the largest raw count", 600'101,
         600'100},
        {"a row cut in the middle of the run", 450'000, "0,0,0,0,0",
         "row 450001 is cut off: the file ends inside it (14,850,009 bytes)", 450'001, 450'000},
        {"whole rows, half a run", 450'000, "",
         "the file ends after row 450000, short of a whole run of 900,000 rows", 450'000, 450'000},
        {"one row more than a run", 900'000, zeroRow,
         "the file goes on after row 900000, the last of a whole run", 900'001, 900'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeVariant("variant.csv", c.from, c.tail);
        const Outcome outcome = inspect({"variant.csv", "--json"});
        EXPECT_EQ(outcome.status, 65);
        const QJsonObject findings = jsonObject(outcome.out);
        EXPECT_EQ(findings[u"problem"_s].toObject()[u"message"_s].toString().toStdString(),
                  c.message);
        EXPECT_EQ(findings[u"rows"_s].toInt(), c.rows);
        EXPECT_EQ(findings[u"statisticsRows"_s].toInt(), c.statisticsRows);
        // Each value read in channel 0 is a zero, so the count at the low end must equal the rows
        // read; a row lost or read twice would show here.
        EXPECT_EQ(findings[u"channels"_s].toArray()[0].toObject()[u"atLowEnd"_s].toInt(),
                  c.statisticsRows);
    }

    // Of two faults, the first is named, however far apart they are.
    std::string twoFaults = reference();
    // The later fault is put in first. The row for the other one is a byte longer than what it
    // replaces, so in the opposite order the offset 800,000 × 33 would no longer be the start of a
    // row.
    twoFaults.replace(800'000 * kRowBytes, kRowBytes, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
    twoFaults.replace(99 * kRowBytes, kRowBytes, "0,0,0,-0,0,0,0,0,0,0,0,0,0,0,0,0\r\n");
    writeFile("variant.csv", twoFaults);
    const Outcome outcome = inspect({"variant.csv"});
    EXPECT_EQ(layoutLine(outcome.out),
              "Layout:  invalid: row 100, column 4 (Ch 3): a sign \"-\" before the value; the "
              "values have none");
    // Both are found: reading goes on past the first.
    EXPECT_NE(outcome.out.find("         line ends changed to LF: row 800001 ends in LF without "
                               "CR; its values are read\n"),
              std::string::npos)
        << outcome.out;
}

// A whole run of single digits that change every 750 rows (a picture's
// column), and what customers send of it: the files as they are, zipped, two
// runs in one zip, and something that is no run at all. Made once.
class ReceivedFilesTest : public ::testing::Test {
protected:
    static constexpr int kRows = 900'000;
    static constexpr int kDamagedRow = 400'000; // from 1
    static constexpr int kTruncatedRows = 600'000;

    // row and channel count from 0. The result is one digit, which keeps each row at 33 bytes, and
    // it goes up by one every 750 rows, so neighbouring columns of the picture differ.
    static int value(int row, int channel) { return (row / 750 + channel) % 10; }

    // The line end is given so that the same values can be written with CR LF or with LF alone,
    // where a row has 32 bytes. The room reserved is enough for both.
    static std::string runText(const char *lineEnd, int rowCount)
    {
        std::string text;
        text.reserve(std::size_t(rowCount) * 33);
        for (int row = 0; row < rowCount; ++row)
            for (int channel = 0; channel < 16; ++channel)
                text += std::to_string(value(row, channel)) + (channel < 15 ? "," : lineEnd);
        return text;
    }

    static void SetUpTestSuite()
    {
        s_scratch = new ScratchDirectory;
        const std::string good = runText("\r\n", kRows);
        std::string damaged = good;
        // Row 400,000 begins at 399,999 × 33, and 2 bytes further, past the first digit and its
        // comma, is column 2.
        damaged[std::size_t(kDamagedRow - 1) * 33 + 2] = 'x'; // column 2's digit
        // 600,000 whole rows and the start of another, which ends after its third value without a
        // line end.
        const std::string truncated = good.substr(0, std::size_t(kTruncatedRows) * 33) + "1,2,3";
        const std::string lf = runText("\n", kRows);
        const std::string notARun = "Dear support,\r\nhere is the log you asked for.\r\n";
        const std::string readme = "A run of the test station.\n";
        // The list holds pointers to the texts, so that these large strings are not copied. Each
        // is saved twice, as a file and as Log.csv in a zip of the same name, for the tests to
        // expect the same findings from both.
        for (const auto &[name, content] : {std::pair{"good", &good},
                                            {"damaged", &damaged},
                                            {"truncated", &truncated},
                                            {"lf", &lf}}) {
            writeFile(std::string(name) + ".csv", *content);
            writeArchive((std::string(name) + ".zip").c_str(), archive_write_set_format_zip,
                         {{"Log.csv", content}});
        }
        writeFile("notes.txt", notARun);
        // The readme stands between the two logs on purpose: the tests expect two entries from
        // this archive and none for it.
        writeArchive("two-runs.zip", archive_write_set_format_zip,
                     {{"Log.csv", &good}, {"readme.txt", &readme}, {"old/Log.csv", &damaged}});
        // A member with rows past a whole run, read only in part, and one after it.
        const std::string overlong = good + runText("\r\n", 1000);
        writeArchive("overlong-first.zip", archive_write_set_format_zip,
                     {{"Long.csv", &overlong}, {"Log.csv", &good}});
    }
    static void TearDownTestSuite() { delete s_scratch; }

    // Channel 3's figures over the rows read, the plain way: every row from
    // first to end (from 0) but the one skipped.
    struct Expected {
        double minimum, maximum, mean;
        int atLowEnd;
    };
    // A slow count in a plain loop, independent of the code under test. end and skipped count from
    // 0, and the default of -1 matches no row. For a whole run each digit comes up equally often:
    // 90,000 zeros and a mean of 4.5 counts.
    static Expected channel3(int end, int skipped = -1)
    {
        long sum = 0;
        // low and high start at the opposite ends of the digits, so the first row read sets both.
        int rows = 0, zeros = 0, low = 9, high = 0;
        for (int row = 0; row < end; ++row) {
            if (row == skipped)
                continue;
            const int v = value(row, 3);
            sum += v;
            ++rows;
            zeros += v == 0;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const auto volts = [](double raw) { return (raw - 32768) * 5 / 32768; };
        // The mean is taken in counts and converted last. At least one row must have been read, as
        // the sum is divided by their number.
        return {volts(low), volts(high), volts(double(sum) / rows), zeros};
    }

private:
    static ScratchDirectory *s_scratch;
};

ScratchDirectory *ReceivedFilesTest::s_scratch = nullptr;

TEST_F(ReceivedFilesTest, JudgesWhatCustomersSend)
{
    const Expected whole = channel3(kRows);
    // channel3 counts rows from 0, hence the 1 taken off. The fault is in column 2, but the whole
    // row is left out, so channel 3 has a sample less too.
    const Expected damaged = channel3(kRows, kDamagedRow - 1);
    const Expected truncated = channel3(kTruncatedRows);
    struct Entry {
        const char *name;
        bool valid;
        int rows, statisticsRows;
        const char *firstKind; // "" when valid
        int firstRow, firstColumn;
        // All the kinds that may be counted, with their numbers; the test compares how many there
        // are, so an unexpected kind fails as well.
        std::vector<std::pair<const char *, int>> counts;
        Expected channel3;
    };
    const std::vector<Entry> good = {{"good.csv", true, kRows, kRows, "", 0, 0, {}, whole}};
    const std::vector<Entry> damagedEntry = {{"damaged.csv",
                                              false,
                                              kRows,
                                              kRows - 1,
                                              "notADigit",
                                              kDamagedRow,
                                              2,
                                              {{"notADigit", 1}},
                                              damaged}};
    const std::vector<Entry> truncatedEntry = {{"truncated.csv",
                                                false,
                                                kTruncatedRows + 1,
                                                kTruncatedRows,
                                                "cutOff",
                                                kTruncatedRows + 1,
                                                0,
                                                {{"cutOff", 1}, {"shortOfRun", 1}},
                                                truncated}};
    const std::vector<Entry> lfEntry = {
        {"lf.csv", false, kRows, kRows, "lfLineEnds", 1, 0, {{"lfLineEnds", kRows}}, whole}};
    // Gives the same expectations under the member's name: being in an archive must change nothing
    // else in the findings.
    const auto zipped = [](std::vector<Entry> entries, const char *zip) {
        for (Entry &entry : entries)
            entry.name = zip;
        return entries;
    };
    // In overlong-first.zip the reading stops at the first row beyond the run, hence kRows + 1
    // rows, and the member after it must still be read in full. In notes.txt the first line is
    // taken as a header and the second as a wrong digit, so no row is read.
    const struct {
        const char *file;
        int status;
        std::vector<Entry> entries;
    } cases[] = {
        {"good.csv", 0, good},
        {"damaged.csv", 65, damagedEntry},
        {"truncated.csv", 65, truncatedEntry},
        {"lf.csv", 65, lfEntry},
        {"good.zip", 0, zipped(good, "good.zip:Log.csv")},
        {"damaged.zip", 65, zipped(damagedEntry, "damaged.zip:Log.csv")},
        {"truncated.zip", 65, zipped(truncatedEntry, "truncated.zip:Log.csv")},
        {"lf.zip", 65, zipped(lfEntry, "lf.zip:Log.csv")},
        {"two-runs.zip",
         65,
         {zipped(good, "two-runs.zip:Log.csv")[0],
          zipped(damagedEntry, "two-runs.zip:old/Log.csv")[0]}},
        {"overlong-first.zip",
         65,
         {{"overlong-first.zip:Long.csv",
           false,
           kRows + 1,
           kRows,
           "beyondRun",
           kRows + 1,
           0,
           {{"beyondRun", 1}, {"inputGoesOn", 1}},
           whole},
          zipped(good, "overlong-first.zip:Log.csv")[0]}},
        {"notes.txt",
         65,
         {{"notes.txt",
           false,
           2,
           0,
           "header",
           1,
           0,
           {{"header", 1}, {"notADigit", 1}, {"shortOfRun", 1}},
           {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = inspect({c.file, "--json"});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, "");
        // An archive gives a list, a file its findings alone.
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(outcome.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        const bool archive = std::string_view(c.file).ends_with(".zip");
        ASSERT_EQ(document.isArray(), archive);
        // A single file's object is put into a list of one, so that the loop below serves both
        // forms.
        const QJsonArray list = archive ? document.array() : QJsonArray{document.object()};
        ASSERT_EQ(list.size(), qsizetype(c.entries.size()));
        for (std::size_t k = 0; k < c.entries.size(); ++k) {
            const Entry &expected = c.entries[k];
            SCOPED_TRACE(expected.name);
            const QJsonObject findings = list[qsizetype(k)].toObject();
            EXPECT_EQ(findings[u"file"_s].toString().toStdString(), expected.name);
            EXPECT_EQ(findings[u"valid"_s].toBool(), expected.valid);
            EXPECT_EQ(findings[u"rows"_s].toInt(), expected.rows);
            EXPECT_EQ(findings[u"statisticsRows"_s].toInt(), expected.statisticsRows);
            const QJsonArray faults = findings[u"faults"_s].toArray();
            ASSERT_EQ(faults.isEmpty(), expected.valid);
            if (!expected.valid) {
                const QJsonObject first = faults[0].toObject();
                EXPECT_EQ(first[u"kind"_s].toString().toStdString(), expected.firstKind);
                EXPECT_EQ(first[u"row"_s].toInt(), expected.firstRow);
                EXPECT_EQ(first[u"column"_s].toInt(), expected.firstColumn);
            }
            const QJsonObject counts = findings[u"faultCounts"_s].toObject();
            // With this, the loop below also shows that no kind is counted which the entry does
            // not name.
            EXPECT_EQ(counts.size(), qsizetype(expected.counts.size()));
            for (const auto &[kind, count] : expected.counts)
                EXPECT_EQ(counts[QString::fromLatin1(kind)].toInteger(), count) << kind;
            const QJsonArray channels = findings[u"channels"_s].toArray();
            // Without a row read there is nothing to take figures of: channels is empty, and the
            // checks on channel 3 are left out.
            if (expected.statisticsRows == 0) {
                EXPECT_TRUE(channels.isEmpty());
                continue;
            }
            const QJsonObject ch3 = channels[3].toObject();
            EXPECT_DOUBLE_EQ(ch3[u"minimum"_s].toDouble(), expected.channel3.minimum);
            EXPECT_DOUBLE_EQ(ch3[u"maximum"_s].toDouble(), expected.channel3.maximum);
            EXPECT_DOUBLE_EQ(ch3[u"mean"_s].toDouble(), expected.channel3.mean);
            EXPECT_EQ(ch3[u"atLowEnd"_s].toInt(), expected.channel3.atLowEnd);
        }
    }
}

// To reach the members after one read only in part, the rest of it is read
// past, up to a limit in all; past it, the reading ends and says so.
TEST_F(ReceivedFilesTest, PassesOverTheRestOfMembersReadInPartUpToALimit)
{
    // Some 660 kB past the end of a run, far more than the reading takes ahead.
    const std::string overlong = runText("\r\n", kRows + 20'000);
    const std::string good = runText("\r\n", kRows);
    writeArchive("far-overlong.zip", archive_write_set_format_zip,
                 {{"Long.csv", &overlong}, {"Log.csv", &good}});
    // The rest of Long.csv is about 20,000 × 33 = 660,000 bytes. The first limit, 1,048,576 bytes,
    // lets the reading get past it to Log.csv; the second, 65,536, does not.
    const struct {
        uint64_t limit;
        std::vector<std::string> given;
        std::string error;
    } cases[] = {
        {uint64_t(1) << 20, {"far-overlong.zip:Long.csv", "far-overlong.zip:Log.csv"}, ""},
        {uint64_t(64) << 10,
         {"far-overlong.zip:Long.csv"},
         "the members read only in part go on for more than 65,536 bytes past where they were "
         "read; those after Long.csv are not read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        // LogInput is used directly because the limit is an option of the scan and not of the
        // command line. A new one is made for each case, as each reads the archive from its start.
        LogInput input("far-overlong.zip");
        ScanOptions options;
        options.passOverBytes = c.limit;
        std::vector<std::string> given;
        std::string error;
        try {
            input.read(options, [&](LogEntry &&entry) {
                // Only the long member is cut short; Log.csv after it must be read to its end.
                EXPECT_EQ(entry.scan.inputGoesOn, entry.name.ends_with("Long.csv"));
                given.push_back(entry.name);
            });
        } catch (const InputError &failure) {
            error = failure.what();
        }
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ReceivedFilesTest, GivesSeveralFilesAsAListAndATable)
{
    const Outcome json = inspect({"good.csv", "two-runs.zip", "--json"});
    EXPECT_EQ(json.status, 65);
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(list.size(), 3);

    const Outcome csv = inspect({"good.csv", "two-runs.zip", "--format", "csv"});
    EXPECT_EQ(csv.status, 65);
    // Splitting at each comma is enough here because none of these names or figures is quoted;
    // names that are have a test of their own.
    std::vector<std::vector<std::string>> table;
    std::istringstream lines(csv.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');)
            fields.push_back(field);
        table.push_back(fields);
    }
    // The heading and 16 lines, one per channel, for each of three logs: good.csv and the two in
    // the archive.
    ASSERT_EQ(table.size(), 1 + 3 * 16u);
    const std::vector<std::string> header = table[0];
    EXPECT_EQ(header,
              (std::vector<std::string>{"file", "valid", "rows", "statisticsRows", "channel",
                                        "name", "minimum", "maximum", "mean", "rmsDeviation",
                                        "saturated", "atLowEnd", "atHighEnd", "flat"}));
    for (std::size_t line = 1; line < table.size(); ++line) {
        const std::vector<std::string> &fields = table[line];
        ASSERT_EQ(fields.size(), header.size()) << line;
        const QJsonObject findings = list[qsizetype((line - 1) / 16)].toObject();
        const QJsonObject channel =
            findings[u"channels"_s].toArray()[qsizetype((line - 1) % 16)].toObject();
        EXPECT_EQ(fields[0], findings[u"file"_s].toString().toStdString());
        EXPECT_EQ(fields[1], findings[u"valid"_s].toBool() ? "true" : "false");
        EXPECT_EQ(std::stoi(fields[3]), findings[u"statisticsRows"_s].toInt());
        EXPECT_EQ(std::stoi(fields[4]), channel[u"channel"_s].toInt());
        EXPECT_EQ(fields[5], channel[u"name"_s].toString().toStdString());
        // The same doubles, to the last digit.
        EXPECT_EQ(std::stod(fields[8]), channel[u"mean"_s].toDouble());
        // Compared exactly, unlike the figures worked out by hand elsewhere: both outputs must
        // write a double with enough digits to read the same one back.
        EXPECT_EQ(std::stod(fields[9]), channel[u"rmsDeviation"_s].toDouble());
        EXPECT_EQ(std::stoi(fields[11]), channel[u"atLowEnd"_s].toInt());
    }

    // One line per file at the end of the text; the status is the first file's that is not valid.
    const Outcome text = inspect({"good.csv", "missing.csv", "damaged.csv"});
    // The unreadable file does not end the command: damaged.csv after it is still read and listed.
    // The order decides the status, as the last line of this test shows with the two exchanged.
    EXPECT_EQ(text.status, 66);
    EXPECT_NE(text.out.find("\nSummary of 3 files:\n"
                            "valid        900,000 rows  good.csv\n"
                            "unreadable                 missing.csv  (No such file or directory)\n"
                            "invalid      900,000 rows  damaged.csv  (1 damaged row)\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(inspect({"good.csv", "damaged.csv", "missing.csv"}).status, 65);
}

TEST_F(ReceivedFilesTest, DrawsAFaultWhereItIsAndTheRowsAfterIt)
{
    // These must match the drawing's own colours exactly, since pixels are compared for equality;
    // a changed or blended shade counts as none.
    const QColor valid(24, 128, 56);
    const QColor fault(208, 52, 44);
    const QColor envelope(29, 95, 180);
    ASSERT_EQ(inspect({"good.csv", "--png", "good.png"}).status, 0);
    ASSERT_EQ(inspect({"damaged.csv", "--png", "damaged.png"}).status, 65);
    QImage good, damaged;
    ASSERT_TRUE(good.load(u"good.png"_s, "PNG"));
    ASSERT_TRUE(damaged.load(u"damaged.png"_s, "PNG"));
    // The title's badge says it in colour too.
    EXPECT_EQ(good.pixelColor(kPlotLeft + 2, 8), valid);
    EXPECT_EQ(damaged.pixelColor(kPlotLeft + 2, 8), fault);
    const auto count = [](const QImage &image, int column, QColor colour) {
        int pixels = 0;
        for (int y = 0; y < image.height(); ++y)
            pixels += image.pixelColor(kPlotLeft + column, y) == colour;
        return pixels;
    };
    // 399,999 / 750 = 533, the column that holds the damaged row, counted from the plot's left
    // edge.
    const int faultColumn = (kDamagedRow - 1) / 750;
    // The image is 994 pixels high. More than 300 in one column mean a mark across the strips and
    // not a few pixels of some smaller sign; the same column of the good picture must stay below
    // 100.
    EXPECT_GT(count(damaged, faultColumn, fault), 300) << "no mark through the strips at the fault";
    EXPECT_LT(count(good, faultColumn, fault), 100);
    // Every column after the fault is drawn as in the good file's picture.
    for (int column = faultColumn + 1; column < kPlotColumns; ++column)
        ASSERT_EQ(count(damaged, column, envelope), count(good, column, envelope)) << column;
}

// The picture is the signal view of the whole run, as the viewer draws and
// saves it: the same PNG, byte for byte; decoded, every pixel of the strips
// is the drawn one.
TEST_F(ReceivedFilesTest, ThePictureIsTheSignalViewOfTheWholeRun)
{
    ASSERT_EQ(inspect({"damaged.csv", "--png", "damaged.png"}).status, 65);
    const std::string png = fileText("damaged.png");

    // Takes the rows during the reading, through options.rows, so it must outlive the call to
    // read.
    LogSummaryBuilder builder;
    ScanOptions options;
    options.rows = &builder;
    std::optional<SignalSummary> summary;
    std::optional<LogEntry> file;
    // The summary is taken inside the callback, when the log has just been read to its end, and
    // the entry is moved out because it is only lent for the call. Both are optional so that a
    // reading that gives no log is noticed below.
    LogInput("damaged.csv").read(options, [&](LogEntry &&entry) {
        summary = builder.take();
        file = std::move(entry);
    });
    ASSERT_TRUE(file && summary);
    ASSERT_EQ(summary->rows(), std::size_t(kRows));
    // The damaged row leaves one gap, at its number counted from 0.
    EXPECT_EQ(summary->gapRows(), std::vector<uint32_t>{kDamagedRow - 1});
    const auto channels = summarizeChannels(file->scan.totals, file->scan.statisticsRows);
    // Qt needs a GUI application object to draw text, so this stands before the drawing and lives
    // to the end of the test.
    const GuiApplicationScope application;
    QImage image;
    drawSignalView(image, *summary, {&file->scan, channels, {file->name, file->bytes}},
                   SignalView::wholeRun());
    const std::vector<char> drawn = encodeViewPng(image);
    // Compared inside EXPECT_TRUE, so that a difference gives one short line and not the bytes of
    // two pictures.
    EXPECT_TRUE(std::string(drawn.begin(), drawn.end()) == png) << "not the same PNG";

    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromStdString(png), "PNG"));
    ASSERT_EQ(decoded.size(), image.size());
    // A QRect's bottom and right are its last row and column, which is why both loops run up to
    // and including them. Stopping at the first difference names its place.
    const QRect plot = ViewLayout(SignalView::wholeRun()).plot();
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            ASSERT_EQ(decoded.pixel(x, y), image.pixel(x, y)) << x << ", " << y;
}

// The archive has three members but two logs: the second picture is that of old/Log.csv, with its
// damaged row, and the readme has taken no number.
TEST_F(ReceivedFilesTest, DrawsEachRunOfAnArchive)
{
    EXPECT_EQ(inspect({"two-runs.zip", "--png", "runs.png"}).status, 65);
    QImage first, second;
    ASSERT_TRUE(first.load(u"runs.png"_s, "PNG"));
    ASSERT_TRUE(second.load(u"runs-2.png"_s, "PNG"));
    EXPECT_NE(first, second);
}

TEST_F(InspectTest, DrawsAStepAtAColumnBoundaryAsAnEdge)
{
    // A square wave whose every step falls between two pixel columns.
    std::string content;
    // 6000 rows are 8 columns of 750, and the level changes with each column, so no column holds
    // both levels itself.
    for (int row = 0; row < 6000; ++row) {
        const int level = (row / 750) % 2 ? 50000 : 10000;
        for (int channel = 0; channel < 16; ++channel)
            content += std::to_string(level) + (channel < 15 ? "," : "\r\n");
    }
    writeFile("square.csv", content);
    ASSERT_EQ(inspect({"square.csv", "--png", "square.png"}).status, 65);
    QImage image;
    ASSERT_TRUE(image.load(u"square.png"_s, "PNG"));
    const QColor envelope(29, 95, 180);
    const auto pixels = [&](int column) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += image.pixelColor(kPlotLeft + column, y) == envelope;
        return count;
    };
    // A steady column is two pixels high in each of the 16 strips; one that
    // follows a step spans from the level before to its own.
    EXPECT_EQ(pixels(0), 16 * 2);
    // From 10000 to 50000 is about 61 % of the range. A column drawn only from its own rows would
    // be two pixels high and the step would show as a gap; at least 25 a strip means the edge is
    // drawn.
    for (int column = 1; column < 8; ++column)
        EXPECT_GE(pixels(column), 16 * 25) << column;
    // Column 8 would begin with row 6000, which does not exist, so the last level must not be
    // carried on.
    EXPECT_EQ(pixels(8), 0) << "no row there";
}

// A text comparison of names would catch only the first of these four: the others reach the same
// file by another path, a symbolic link and a hard link.
TEST_F(InspectTest, NeverDrawsOverAnInput)
{
    const std::string content = rows(5);
    writeFile("Log.csv", content);
    std::filesystem::create_symlink("Log.csv", "link.png");
    std::filesystem::create_hard_link("Log.csv", "hard.png");
    for (const char *picture : {"Log.csv", "./Log.csv", "link.png", "hard.png"}) {
        SCOPED_TRACE(picture);
        const Outcome outcome = inspect({"Log.csv", "--png", picture});
        EXPECT_EQ(outcome.status, 64);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "pellumax-cli: The picture " + std::string(picture) +
                                   " is the file Log.csv, which it would overwrite.\n"
                                   "Try 'pellumax-cli --help'.\n");
        // Checked after each refusal, since the loop goes on with the same file and damage would
        // otherwise show only in a later case.
        EXPECT_EQ(fileText("Log.csv"), content);
    }
    // Among several files too.
    writeFile("other.csv", content);
    // The input at risk is the second one here, so the picture must be compared with each FILE and
    // not only with the first.
    EXPECT_EQ(inspect({"other.csv", "Log.csv", "--png", "link.png"}).status, 64);
    EXPECT_EQ(fileText("Log.csv"), content);
}

TEST_F(InspectTest, WritesThePictureToStandardOutput)
{
    writeFile("Log.csv", rows(5));
    const Outcome outcome = inspect({"Log.csv", "--png", "-"});
    EXPECT_EQ(outcome.status, 65);
    // Stops the test if there is too little output, before the first 8 bytes, the PNG signature,
    // are cut out and compared.
    ASSERT_GT(outcome.out.size(), 8u);
    EXPECT_EQ(outcome.out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    QImage image;
    // Loading all of the output as one picture shows more than the signature does: the bytes after
    // it must be a readable PNG as well.
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(outcome.out), "PNG"));
    // The summary goes to standard error, out of the picture's way.
    EXPECT_EQ(layoutLine(outcome.err),
              "Layout:  invalid: the file ends after row 5, short of a whole run of 900,000 rows");
}

// Joins the simulated acquisition with a scratch directory. The base is built before the member
// and destroyed after it.
class InspectSimulatedRunTest : public SimulatedAcquisitionTest {
private:
    ScratchDirectory m_scratch;
};

TEST_F(InspectSimulatedRunTest, ChecksSummarisesAndDrawsTheReport)
{
    using namespace std::chrono_literals;
    RunStep step = acquisition.start(":AUTO:");
    // Each turn waits 10 ms of real time, which lets other threads work, and moves the simulated
    // clock on by 100. The 12,000 turns bound the wait at about two minutes of sleeping, so a run
    // that hangs fails the check below.
    for (int tick = 0; step.phase == RunStep::Phase::Running && tick < 12'000;
         ++tick, platform.now += 100) {
        std::this_thread::sleep_for(10ms);
        step = acquisition.poll();
    }
    ASSERT_EQ(step.phase, RunStep::Phase::Completed) << "the run did not end";
    // The line before the last in the window's log. It shows that the report was saved under the
    // name that the command is given next.
    ASSERT_EQ(*(window.log.end() - 2), "Saved Report as .\\Log.csv");

    const Outcome outcome = inspect({"Log.csv", "--json", "--png", "run.png"});
    // A report written by the acquisition itself must pass the check without a fault, so writer
    // and reader agree on the layout.
    EXPECT_EQ(outcome.status, 0);
    const QJsonObject findings = jsonObject(outcome.out);
    EXPECT_TRUE(findings[u"valid"_s].toBool());
    EXPECT_EQ(findings[u"rows"_s].toInt(), 900'000);
    // Every channel moves; the larger ones go past the range, the smaller do not.
    int saturated = 0;
    for (const QJsonValue &channel : findings[u"channels"_s].toArray()) {
        EXPECT_FALSE(channel.toObject()[u"flat"_s].toBool());
        saturated += channel.toObject()[u"saturated"_s].toDouble() > 0;
    }
    // Between 1 and 15 channels: none would leave the saturated colour below untested, and all 16
    // would mean that the smaller signals had been scaled wrongly.
    EXPECT_GT(saturated, 0);
    EXPECT_LT(saturated, 16);
    QImage image;
    ASSERT_TRUE(image.load(u"run.png"_s, "PNG"));
    EXPECT_GT(pixelsOfColour(image, kSaturatedColour), 0);
}

} // namespace
