// The report's text: every row as a plain formatting gives it, at once or as
// the samples arrive, in a block of the right size.
#include "ReferenceReport.h"
#include "Report.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Checks ReportText, which turns 16-bit samples into rows of 16 comma-separated numbers, each row
// ended by CR LF. Small inputs are compared with literal text and large ones with referenceReport.
// The later tests take the incremental path, where reserve provides the block, appendRows is given
// a growing prefix of the same samples, and complete finishes from the full set. After every step
// the text must hold exactly the whole rows that have arrived so far.
constexpr std::size_t kAcquisitionSamples = 14'400'000;

// Each test runs in a directory of its own, removed afterwards.
class ScratchDirectoryTest : public ::testing::Test {
private:
    // GoogleTest constructs a new fixture object for each test, so as a member the directory lasts
    // exactly as long as one test.
    ScratchDirectory m_scratch;
};

using ReportTextTest = ScratchDirectoryTest;

TEST_F(ReportTextTest, FormatsSmallInputsExactly)
{
    // The digit-count row holds both sides of several width changes, such as 9 and 10, 99 and 100,
    // 9999 and 10000. The three-row case puts the widest row before the narrowest, so where a row
    // starts depends on the lengths of those before it.
    const struct {
        const char *name;
        std::vector<uint16_t> samples;
        std::string_view text;
    } cases[] = {
        {"empty", {}, ""},
        {"one row counting up",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\r\n"},
        {"every digit count",
         {0, 7, 10, 99, 100, 65535, 9, 1000, 9999, 10000, 12345, 65534, 1, 42, 500, 60000},
         "0,7,10,99,100,65535,9,1000,9999,10000,12345,65534,1,42,500,60000\r\n"},
        {"several rows",
         {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
          65535, 65535, 65535, 65535, 0,     0,     0,     0,     0,     0,     0,     0,
          0,     0,     0,     0,     0,     0,     0,     0,     100,   0,     0,     0,
          0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     1},
         "65535,65535,65535,65535,65535,65535,65535,65535,"
         "65535,65535,65535,65535,65535,65535,65535,65535\r\n"
         "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
         "100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(ReportText(c.samples).bytes()), c.text);
    }
}

TEST_F(ReportTextTest, RejectsSamplesThatDoNotFillWholeRows)
{
    // One sample, one short of a row, one over a row, and one over two rows. Zero is not among
    // them, because an empty input is valid and gives an empty text.
    for (const std::size_t count : {1, 15, 17, 33}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(ReportText(std::vector<uint16_t>(count)), std::invalid_argument);
    }
}

TEST_F(ReportTextTest, AcquisitionOfOneValueRepeatsOneRow)
{
    // The two values give the shortest and the longest possible row, 33 and 97 bytes with the line
    // end, so over 900'000 rows the text spans 29'700'000 to 87'300'000 bytes.
    const struct {
        uint16_t value;
        std::string_view row;
    } cases[] = {
        {0, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"},
        {65535, "65535,65535,65535,65535,65535,65535,65535,65535,"
                "65535,65535,65535,65535,65535,65535,65535,65535\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The vector is a temporary that is gone after this statement, so the text read below
        // cannot depend on it.
        const ReportText text(std::vector<uint16_t>(kAcquisitionSamples, c.value));
        const std::string_view bytes = textOf(text.bytes());
        // Fatal on a mismatch, because the loop below steps by the row length and relies on the
        // text being a whole number of such rows.
        ASSERT_EQ(bytes.size(), kAcquisitionSamples / 16 * c.row.size());
        std::size_t differing = 0;
        // Differing rows are counted and checked once, so a failure gives one message instead of
        // up to 900'000.
        for (std::size_t offset = 0; offset < bytes.size(); offset += c.row.size())
            differing += bytes.substr(offset, c.row.size()) != c.row;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(ReportTextTest, MatchesReferenceFormatter)
{
    // The acquisition's size, and an odd row count so the halves differ.
    for (const std::size_t count : {kAcquisitionSamples, std::size_t(16 * 45'001)}) {
        SCOPED_TRACE(count);
        const std::vector<uint16_t> samples = spreadSamples(count);
        const ReportText text(samples);
        const std::string_view bytes = textOf(text.bytes());
        const std::string expected = referenceReport(samples);
        // With both ends given, mismatch stops at the end of the shorter text. Both iterators must
        // therefore be at their ends, or a text that is merely cut short would pass. The row
        // reported is the number of line ends before the difference plus one.
        const auto differing =
            std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differing.first == bytes.end() && differing.second == expected.end())
            << "the text departs from the plain one in row "
            << std::count(expected.begin(), differing.second, '\n') + 1 << " of " << count / 16;
    }
}

TEST_F(ReportTextTest, BuiltAsTheSamplesArriveEqualsBuiltAtOnce)
{
    const std::vector<uint16_t> samples = spreadSamples(16 * 45'001);
    const std::span<const uint16_t> all(samples);
    const struct {
        const char *name;
        std::vector<std::size_t> arrived; // samples arrived so far, at each step
    } cases[] = {
        {"whole rows", {16, 32, 48, 16 * 1000}},
        {"steps that end mid-row", {5, 21, 40, 47, 16 * 3 + 1, 16 * 777 + 15}},
        {"nothing new, and fewer than before", {0, 0, 17, 17, 16, 33}},
        // Enough rows at once for a second core, after text already built.
        {"many rows after a few", {16 * 7 + 3, 16 * 40'000 + 9}},
    };
    const ReportText atOnce(samples);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReportText text;
        // The block is reserved for the full sample count before the first append, since
        // appendRows adds nothing without one.
        ASSERT_TRUE(text.reserve(samples.size()));
        std::size_t most = 0;
        for (const std::size_t arrived : c.arrived) {
            SCOPED_TRACE(arrived);
            // Each call passes everything from the first sample on, not just the new part, so rows
            // already written must not be written again.
            text.appendRows(all.first(arrived));
            most = std::max(most, arrived);
            // The largest count so far is rounded down to whole rows: 21 samples give 16, and 47
            // give 32. After 17 a count of 16 still expects one row, because a smaller count takes
            // nothing back.
            const std::string expected = referenceReport(all.first(most / 16 * 16));
            EXPECT_TRUE(textOf(text.bytes()) == expected)
                << text.bytes().size() << " bytes, not " << expected.size();
        }
        // Adds whatever the steps left out, up to the full 45'001 rows, behind the text already
        // built.
        text.complete(samples);
        EXPECT_TRUE(textOf(text.bytes()) == textOf(atOnce.bytes()));
    }
}

TEST_F(ReportTextTest, ReserveStartsAnEmptyTextWithRoomForItsRowsOnly)
{
    const std::vector<uint16_t> samples = spreadSamples(16 * 4);
    ReportText text;
    EXPECT_FALSE(text.hasBlock());
    text.appendRows(samples);
    EXPECT_TRUE(text.bytes().empty()) << "rows were added without a block";

    ASSERT_TRUE(text.reserve(samples.size()));
    text.appendRows(samples);
    // A second reserve on a text that holds rows drops them but keeps a block ready for use.
    ASSERT_TRUE(text.reserve(samples.size()));
    EXPECT_TRUE(text.hasBlock());
    EXPECT_TRUE(text.bytes().empty()) << "the text of before is kept";

    // Room for 37 samples is room for two whole rows, so of the four rows offered next only the
    // first two are taken.
    ASSERT_TRUE(text.reserve(16 * 2 + 5));
    text.appendRows(samples);
    EXPECT_EQ(textOf(text.bytes()), referenceReport(std::span(samples).first(16 * 2)));
}

} // namespace
