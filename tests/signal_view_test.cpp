// The signal view: the summary's ranges against a scan of every sample, its
// extension against one build, and the drawn column of a one-sample spike at
// every zoom; the view's PNG against the image it encodes.
#include "LogPicture.h"
#include "LogScan.h"
#include "LogSummary.h"
#include "MappedRoom.h"
#include "PalettePng.h"
#include "SignalSummary.h"
#include "SignalView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <QString>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fixture of rows: per channel a slow wave with noise, a one-sample spike
// up on Ch 3 and down on Ch 5 at kSpikeRow, and damaged rows (gaps) here and
// there, one on either side of a block's boundary. More rows than the
// coarsest block holds, so that every level has a boundary inside.
constexpr std::size_t kRows = 70'000;
constexpr std::size_t kSpikeRow = 40'013;
const std::set<std::size_t> kGaps = {100, 4095, 4096, 65'535, 69'999};

std::vector<uint16_t> fixtureRow(std::size_t row, std::mt19937 &noise)
{
    std::vector<uint16_t> values(kChannels);
    for (int channel = 0; channel < kChannels; ++channel) {
        const int wave = int(20000 + (row * (channel + 1) / 7) % 20000);
        values[std::size_t(channel)] = uint16_t(wave + int(noise() % 64));
    }
    if (row == kSpikeRow) {
        values[3] = 65000;
        values[5] = 3;
    }
    return values;
}

// The fixture's samples, 16 a row (placeholders of zero for the gaps).
const std::vector<uint16_t> &fixtureSamples()
{
    static const std::vector<uint16_t> samples = [] {
        std::mt19937 noise(7);
        std::vector<uint16_t> all;
        for (std::size_t row = 0; row < kRows; ++row) {
            const std::vector<uint16_t> values = fixtureRow(row, noise);
            if (kGaps.count(row))
                all.insert(all.end(), kChannels, 0);
            else
                all.insert(all.end(), values.begin(), values.end());
        }
        return all;
    }();
    return samples;
}

// The fixture appended in stretches of the given sizes, in turn, gaps as gaps.
SignalSummary appended(const std::vector<std::size_t> &stretches)
{
    SignalSummary summary;
    const std::vector<uint16_t> &samples = fixtureSamples();
    std::size_t row = 0;
    for (std::size_t k = 0; row < kRows; ++k) {
        const std::size_t end = std::min(kRows, row + stretches[k % stretches.size()]);
        while (row < end) {
            if (kGaps.count(row)) {
                summary.appendGap();
                ++row;
                continue;
            }
            std::size_t stop = row;
            while (stop < end && !kGaps.count(stop))
                ++stop;
            summary.appendRows(std::span(samples).subspan(row * kChannels, (stop - row) * kChannels));
            row = stop;
        }
    }
    return summary;
}

ValueRange bruteForce(int channel, std::size_t first, std::size_t end)
{
    ValueRange range;
    for (std::size_t row = first; row < std::min(end, kRows); ++row)
        if (!kGaps.count(row))
            range.add(fixtureSamples()[row * kChannels + std::size_t(channel)]);
    return range;
}

struct Window {
    const char *name;
    std::size_t first;
    std::size_t end;
};
const Window kWindows[] = {
    {"the spike's sample alone", kSpikeRow, kSpikeRow + 1},
    {"the row before the spike", kSpikeRow - 1, kSpikeRow},
    {"the first row", 0, 1},
    {"the last row", kRows - 2, kRows - 1},
    {"the whole run", 0, kRows},
    {"past the end", 0, kRows + 5000},
    {"a gap alone", 100, 101},
    {"two gaps side by side", 4095, 4097},
    {"across a block of 16", 15, 17},
    {"across a block of 256", 250, 262},
    {"across a block of 4096, with gaps", 4000, 4200},
    {"across the coarsest block's end", 65'000, 66'000},
    {"a coarsest block and a bit", 1, 65'540},
    {"nothing", 500, 500},
    {"the spike in a long window", 39'000, 41'000},
    {"all but the spike's block", 0, kSpikeRow / 16 * 16},
    {"from a gap to a gap", 100, 4097},
    {"blocks of every level, ragged ends", 17, 69'983},
    {"a column of a whole run's view", 40'000, 40'750},
    {"31 rows, no block whole", 4081, 4112},
    {"32 rows, two blocks whole", 4080, 4112},
};

void expectRanges(const SignalSummary &summary, const char *how)
{
    SCOPED_TRACE(how);
    // Every channel's at once, and one channel's.
    const auto expectWindow = [&](std::size_t first, std::size_t end, const std::string &name) {
        const ChannelRanges all = summary.ranges(first, end);
        for (int channel = 0; channel < kChannels; ++channel) {
            const ValueRange expected = bruteForce(channel, first, end);
            ASSERT_EQ(all[std::size_t(channel)], expected) << name << ", all channels, Ch " << channel;
            ASSERT_EQ(summary.range(channel, first, end), expected) << name << ", Ch " << channel;
        }
    };
    for (const Window &window : kWindows)
        expectWindow(window.first, window.end, window.name);
    // And windows from anywhere to anywhere.
    std::mt19937 pick(11);
    for (int k = 0; k < 1000; ++k) {
        const std::size_t a = pick() % (kRows + 1);
        const std::size_t b = pick() % (kRows + 1);
        expectWindow(std::min(a, b), std::max(a, b),
                     std::to_string(std::min(a, b)) + " to " + std::to_string(std::max(a, b)));
    }
}

// How many of the pages of bytes from start are in memory.
std::size_t residentPages(const void *start, std::size_t bytes)
{
    std::vector<unsigned char> resident((bytes + 4095) / 4096);
    if (::mincore(const_cast<void *>(start), bytes, resident.data()) != 0)
        return 0;
    return std::size_t(std::count_if(resident.begin(), resident.end(),
                                     [](unsigned char page) { return page & 1; }));
}

// Room of any size holds what is asked, zeros, and past its head of small
// pages starts on a huge page's boundary, so that the system may give it
// huge pages; populated, all its pages are in memory before any is written.
TEST(MappedRoomTest, HoldsWhatIsAskedWithItsBodyOnAHugePagesBoundary)
{
    for (const std::size_t bytes : {std::size_t(1), std::size_t(4097), kSmallPagesHead,
                                    kSmallPagesHead + 1, kHugePageBytes + kSmallPagesHead + 1,
                                    std::size_t(kRowsPerRun) * kChannels * sizeof(uint16_t)}) {
        const std::size_t mapped = mappedRoomBytes(bytes);
        EXPECT_GE(mapped, bytes) << bytes;
        auto *room = static_cast<unsigned char *>(mapRoom(bytes));
        ASSERT_NE(room, nullptr) << bytes;
        populateRoom(room, bytes);
        EXPECT_EQ(residentPages(room, mapped), mapped / 4096) << bytes;
        EXPECT_EQ(room[0] | room[bytes - 1] | room[mapped - 1], 0) << bytes;
        room[0] = room[bytes - 1] = room[mapped - 1] = 1; // writable to its end
        if (bytes > kSmallPagesHead) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room + kSmallPagesHead) % kHugePageBytes, 0u)
                << bytes;
            EXPECT_EQ((mapped - kSmallPagesHead) % kHugePageBytes, 0u) << bytes;
        }
        unmapRoom(room, bytes);
        // All of it given back: no page of it is mapped any more.
        std::vector<unsigned char> pages(mapped / 4096);
        EXPECT_EQ(::mincore(room, mapped, pages.data()), -1) << bytes;
        EXPECT_EQ(errno, ENOMEM) << bytes;
    }
}

TEST(SignalSummaryTest, GivesTheExactRangeOfAnyWindow)
{
    const SignalSummary summary = appended({kRows});
    ASSERT_EQ(summary.rows(), kRows);
    expectRanges(summary, "built in one go");
    EXPECT_EQ(summary.range(3, 0, kRows).high, 65000) << "the spike";
    EXPECT_EQ(summary.range(5, 0, kRows).low, 3) << "the spike";
    EXPECT_TRUE(summary.range(0, 100, 101).empty()) << "a gap holds no sample";
    EXPECT_EQ(summary.gapRows(), std::vector<uint32_t>(kGaps.begin(), kGaps.end()));
    EXPECT_FALSE(summary.sample(0, 4095));
    EXPECT_EQ(summary.sample(3, kSpikeRow), 65000);
    EXPECT_FALSE(summary.sample(0, kRows));
}

TEST(SignalSummaryTest, ExtendedRowByRowGivesWhatOneBuildGives)
{
    const SignalSummary whole = appended({kRows});
    const struct {
        const char *name;
        std::vector<std::size_t> stretches;
    } cases[] = {
        {"a row at a time", {1}},
        {"pieces as the scan gives them", {1350, 1351, 1349}},
        {"pieces that end inside blocks", {7, 16, 255, 4097, 3}},
    };
    for (const auto &c : cases) {
        const SignalSummary summary = appended(c.stretches);
        EXPECT_EQ(summary.rows(), whole.rows()) << c.name;
        EXPECT_EQ(summary.levelBytes(), whole.levelBytes()) << c.name;
        expectRanges(summary, c.name);
    }
}

// A file read on several threads gives its pieces' lines in any order, at
// once: the summary built of them is the one of the rows in order.
TEST(SignalSummaryTest, AFilesLinesGivenInAnyOrderOnSeveralThreadsGiveWhatOneBuildGives)
{
    struct Piece {
        uint64_t first;
        uint32_t lines;
        std::vector<uint16_t> samples; // of its read lines
        std::vector<uint32_t> damaged;
    };
    std::vector<Piece> pieces;
    const std::vector<uint16_t> &samples = fixtureSamples();
    const std::size_t sizes[] = {1350, 7, 16, 255, 4097, 1};
    for (std::size_t row = 0, k = 0; row < kRows; ++k) {
        Piece piece{row, uint32_t(std::min(kRows - row, sizes[k % std::size(sizes)])), {}, {}};
        for (uint32_t line = 0; line < piece.lines; ++line, ++row) {
            if (kGaps.count(row))
                piece.damaged.push_back(line);
            else
                piece.samples.insert(piece.samples.end(), samples.begin() + std::ptrdiff_t(row * kChannels),
                                     samples.begin() + std::ptrdiff_t((row + 1) * kChannels));
        }
        pieces.push_back(std::move(piece));
    }
    std::shuffle(pieces.begin(), pieces.end(), std::mt19937(5));

    LogSummaryBuilder builder;
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t k = t; k < pieces.size(); k += 4)
                    builder.addLines(pieces[k].first, pieces[k].lines, pieces[k].samples,
                                     pieces[k].damaged);
            });
    }
    const SignalSummary summary = builder.take();
    const SignalSummary whole = appended({kRows});
    ASSERT_EQ(summary.rows(), kRows);
    EXPECT_EQ(summary.gapRows(), whole.gapRows());
    EXPECT_EQ(summary.levelBytes(), whole.levelBytes());
    expectRanges(summary, "given in any order");

    // The next file begins anew.
    builder.addLines(0, 2, std::span(samples).first(2 * kChannels), {});
    const SignalSummary next = builder.take();
    EXPECT_EQ(next.rows(), 2u);
    EXPECT_TRUE(next.gapRows().empty());
    EXPECT_EQ(next.range(0, 0, 2), bruteForce(0, 0, 2));
}

TEST(SignalSummaryTest, ARunsBufferIsReadInPlaceAsItsRowsArrive)
{
    // A run has no gaps: the fixture without them.
    std::vector<uint16_t> run = fixtureSamples();
    for (const std::size_t gap : kGaps)
        std::copy_n(run.begin() + std::ptrdiff_t((gap - 1) * kChannels), kChannels,
                    run.begin() + std::ptrdiff_t(gap * kChannels));
    SignalSummary oneGo = SignalSummary::borrowing(run);
    oneGo.extendTo(kRows);
    SignalSummary live = SignalSummary::borrowing(run);
    EXPECT_EQ(live.rows(), 0u);
    // Poll ticks of 3,125 rows, and ragged ones.
    for (std::size_t rows = 0; rows < kRows;) {
        rows = std::min(kRows, rows + (rows % 2 ? 3125 : 17));
        live.extendTo(rows);
        ASSERT_EQ(live.rows(), rows);
        // What has arrived is already exact.
        ASSERT_EQ(live.range(3, 0, rows), oneGo.range(3, 0, rows)) << rows;
    }
    EXPECT_EQ(live.rowSamples(0), run.data()) << "the run's buffer itself, not a copy";
    live.extendTo(10); // rows never fall
    EXPECT_EQ(live.rows(), kRows);
    std::mt19937 pick(5);
    for (int k = 0; k < 3000; ++k) {
        const std::size_t a = pick() % (kRows + 1);
        const std::size_t b = pick() % (kRows + 1);
        const int channel = int(pick() % kChannels);
        ValueRange expected;
        for (std::size_t row = std::min(a, b); row < std::max(a, b); ++row)
            expected.add(run[row * kChannels + std::size_t(channel)]);
        ASSERT_EQ(live.range(channel, std::min(a, b), std::max(a, b)), expected);
        ASSERT_EQ(oneGo.range(channel, std::min(a, b), std::max(a, b)), expected);
    }
}

TEST(SignalSummaryTest, FindsTheNextAndTheLastSampleThatReachesALevel)
{
    const SignalSummary summary = appended({kRows});
    const auto brute = [](int channel, std::size_t from, std::size_t end, int atMost, int atLeast,
                          bool last) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t row = from; row < std::min(end, kRows); ++row) {
            if (kGaps.count(row))
                continue;
            const int value = fixtureSamples()[row * kChannels + std::size_t(channel)];
            if (value <= atMost || value >= atLeast) {
                found = row;
                if (!last)
                    break;
            }
        }
        return found;
    };
    const struct {
        const char *name;
        int channel;
        std::size_t from, end;
        int atMost, atLeast;
    } cases[] = {
        {"the spike, from the start", 3, 0, kRows, -1, 65000},
        {"the spike's low, from the start", 5, 0, kRows, 3, 65536},
        {"nothing past the spike", 3, kSpikeRow + 1, kRows, -1, 65000},
        {"a common level", 0, 1000, 60'000, -1, 39'000},
        {"a level at the gaps", 7, 4000, 5000, 21'000, 65536},
        {"none at all", 2, 0, kRows, -1, 65536},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(summary.firstReaching(c.channel, c.from, c.end, c.atMost, c.atLeast),
                  brute(c.channel, c.from, c.end, c.atMost, c.atLeast, false))
            << c.name;
        EXPECT_EQ(summary.lastReaching(c.channel, c.from, c.end, c.atMost, c.atLeast),
                  brute(c.channel, c.from, c.end, c.atMost, c.atLeast, true))
            << c.name;
    }
}

// A whole run flat at mid-scale but for one sample on Ch 2.
constexpr std::size_t kFlatSpikeRow = 450'017;
constexpr uint16_t kSpike = 60'000;
const QRgb kTraceColour = qRgb(29, 95, 180);

const SignalSummary &flatRunWithASpike()
{
    static const SignalSummary summary = [] {
        std::vector<uint16_t> samples(kRowsPerRun * kChannels, 32768);
        samples[kFlatSpikeRow * kChannels + 2] = kSpike;
        SignalSummary made(kRowsPerRun);
        made.appendRows(samples);
        return made;
    }();
    return summary;
}

// Trace pixels in column x of Ch 2's strip at or above the height of y.
int traceAbove(const QImage &image, int x, int y, int stripTop)
{
    int pixels = 0;
    for (int row = stripTop; row <= y; ++row)
        pixels += image.pixel(x, row) == (kTraceColour | 0xff000000u);
    return pixels;
}

TEST(SignalViewTest, DrawsASpikeOfOneSampleAtEveryZoom)
{
    const SignalSummary &summary = flatRunWithASpike();
    LogScan scan;
    scan.rows = kRowsPerRun;
    const SignalFindings findings{&scan, {}, {"spike.csv", 0}};
    const struct {
        const char *name;
        double rows;
    } zooms[] = {
        {"the whole run", kRowsPerRun}, {"1 s", kPacingHz},     {"50 ms", kPacingHz / 20},
        {"1,300 samples", 1300},        {"100 samples", 100},    {"10 samples", 10},
    };
    // Where the spike lies in its column: the view's left edge put so that
    // it is the first row of column 400, the last of column 400, or inside.
    enum class Place { First, Last, Inside };
    for (const auto &zoom : zooms)
    for (const Place place : {Place::First, Place::Last, Place::Inside}) {
        SCOPED_TRACE(zoom.name);
        SCOPED_TRACE(place == Place::First ? "first in its column"
                     : place == Place::Last ? "last in its column"
                                            : "inside its column");
        SignalView view;
        view.rowSpan = zoom.rows;
        const double perColumn = zoom.rows / ViewLayout(view).plot().width();
        // (Just short of the edge: a row at a column's edge belongs to it.)
        view.firstRow = place == Place::First  ? kFlatSpikeRow - 400 * perColumn - 1e-6
                        : place == Place::Last ? kFlatSpikeRow + 1 - 401 * perColumn - 1e-6
                                               : kFlatSpikeRow - 400.4 * perColumn;
        if (zoom.rows >= kRowsPerRun && place != Place::Inside)
            continue; // the whole run starts at 0
        if (zoom.rows >= kRowsPerRun)
            view.firstRow = 0;
        QImage image;
        drawSignalView(image, summary, findings, view);
        ASSERT_EQ(image.size(), kStillSize);
        const ViewLayout layout(view);
        const QRect strip = *layout.strip(2);
        // The spike's height in the strip: 60000 of 65535.
        const int spikeY = strip.top() + (65535 - kSpike) * (strip.height() - 1) / 65535;
        int column = 0;
        if (layout.rowsPerColumn() > 1) {
            while (layout.columnFirstRow(column + 1) <= kFlatSpikeRow)
                ++column;
            if (place == Place::First) {
                ASSERT_EQ(layout.columnFirstRow(column), kFlatSpikeRow);
            }
            if (place == Place::Last) {
                ASSERT_EQ(layout.columnFirstRow(column + 1), kFlatSpikeRow + 1);
            }
        } else {
            column = int(std::floor(layout.xOfRow(kFlatSpikeRow + 0.5))) - strip.left();
        }
        const int x = strip.left() + column;
        const int steadyY = strip.top() + (65535 - 32768) * (strip.height() - 1) / 65535;
        const bool singleSamples = layout.rowsPerColumn() <= 1;
        if (!singleSamples) {
            // The column spans the spike and the steady level, and nothing above.
            EXPECT_EQ(traceAbove(image, x, spikeY, strip.top()), 1) << "column " << column;
            for (int y = spikeY; y <= steadyY; ++y)
                ASSERT_EQ(image.pixel(x, y), kTraceColour | 0xff000000u) << "y " << y;
        } else {
            // The sample is a point of a few pixels at its place.
            int top = strip.bottom();
            for (int y = strip.top(); y <= strip.bottom(); ++y)
                if (image.pixel(x, y) == (kTraceColour | 0xff000000u)) {
                    top = y;
                    break;
                }
            EXPECT_LE(std::abs(top - spikeY), 2) << "column " << column;
        }
        // Nothing else rises above the steady level but the lines to its neighbours.
        const int reach = singleSamples ? int(1 / layout.rowsPerColumn()) + 1 : 1;
        int elsewhere = 0;
        for (int other = strip.left(); other <= strip.right(); ++other)
            if (std::abs(other - x) > reach)
                elsewhere += traceAbove(image, other, steadyY - 3, strip.top());
        EXPECT_EQ(elsewhere, 0);
        // The other strips show no spike.
        const QRect quiet = *layout.strip(1);
        const int quietY = quiet.top() + (65535 - 32768) * (quiet.height() - 1) / 65535;
        EXPECT_EQ(traceAbove(image, x, quietY - 3, quiet.top()), 0);
    }
}

const QRgb kFaultShade = qRgb(250, 205, 200);
const QRgb kText = qRgb(32, 33, 36);

int pixelsOf(const QImage &image, int x, const QRect &strip, QRgb colour)
{
    int pixels = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        pixels += image.pixel(x, y) == (colour | 0xff000000u);
    return pixels;
}

TEST(SignalViewTest, DrawsADamagedRowAsAMarkedGapOfOneRow)
{
    const SignalSummary summary = appended({kRows});
    LogScan scan;
    scan.rows = kRows;
    const SignalFindings findings{&scan, {}, {"gaps.csv", 0}};
    // 40 rows across the plot: 30 pixels a row; row 100 is a gap.
    SignalView view;
    view.firstRow = 80;
    view.rowSpan = 40;
    QImage image;
    drawSignalView(image, summary, findings, view);
    const ViewLayout layout(view);
    for (int channel = 0; channel < kChannels; ++channel) {
        SCOPED_TRACE(channel);
        const QRect strip = *layout.strip(channel);
        const int gapX = int(layout.xOfRow(100.5));
        EXPECT_GT(pixelsOf(image, gapX, strip, kFaultShade), strip.height() / 2) << "the gap is marked";
        EXPECT_EQ(pixelsOf(image, gapX, strip, kTraceColour), 0) << "no line across the gap";
        // Its neighbours are samples, drawn where they are.
        EXPECT_GT(pixelsOf(image, int(layout.xOfRow(99.5)), strip, kTraceColour), 0);
        EXPECT_GT(pixelsOf(image, int(layout.xOfRow(101.5)), strip, kTraceColour), 0);
        // The gap is one row wide: two rows on, no shade.
        EXPECT_EQ(pixelsOf(image, int(layout.xOfRow(102.5)), strip, kFaultShade), 0);
    }
    // The whole fixture at once: the gap's column is marked under the trace.
    SignalView whole;
    whole.rowSpan = kRows;
    drawSignalView(image, summary, findings, whole);
    const ViewLayout wholeLayout(whole);
    int column = 0;
    while (wholeLayout.columnFirstRow(column + 1) <= 100)
        ++column;
    EXPECT_GT(pixelsOf(image, wholeLayout.plot().left() + column, *wholeLayout.strip(0), kFaultShade), 0);
}

// The labels of a short log's fault and of where its rows end, whose marks
// lie in the same column, stand side by side, neither over the other: in the
// row of labels above the plot, two runs of text with a clear gap between,
// at either end of the plot.
TEST(SignalViewTest, LabelsOfMarksInOneColumnStandSideBySide)
{
    const SignalSummary summary = appended({kRows});
    LogScan scan;
    scan.rows = kRows;
    scan.faults.push_back({FaultKind::NotADigit, kRows - 10, 1, "x"});
    const SignalFindings findings{&scan, {}, {"short.csv", 0}};
    const struct {
        const char *name;
        double firstRow;
        double rowSpan;
    } cases[] = {{"near the plot's left", 0, kRowsPerRun},
                 {"near the plot's right", kRows - 59'000, 60'000}};
    for (const auto &c : cases) {
        SignalView view;
        view.firstRow = c.firstRow;
        view.rowSpan = c.rowSpan;
        QImage image;
        drawSignalView(image, summary, findings, view);
        const QRect plot = ViewLayout(view).plot();
        std::vector<std::pair<int, int>> runs; // of columns with text, apart by 8 or more
        for (int x = plot.left(); x <= plot.right(); ++x) {
            bool ink = false;
            for (int y = plot.top() - 19; y < plot.top() - 5; ++y)
                ink = ink || image.pixel(x, y) != 0xffffffffu;
            if (!ink)
                continue;
            if (runs.empty() || x - runs.back().second > 8)
                runs.push_back({x, x});
            runs.back().second = x;
        }
        ASSERT_EQ(runs.size(), 2u) << c.name;
        EXPECT_GT(runs[0].second - runs[0].first, 60) << c.name << ": a whole label";
        EXPECT_GT(runs[1].second - runs[1].first, 60) << c.name << ": a whole label";
    }
}

TEST(SignalViewTest, ShowsTheChannelsAskedForWithTheCursorsThroughThem)
{
    const SignalSummary summary = appended({kRows});
    LogScan scan;
    scan.rows = kRows;
    const SignalFindings findings{&scan, {}, {"gaps.csv", 0}};
    SignalView view;
    view.size = {900, 500};
    view.firstRow = 39'000;
    view.rowSpan = 2000;
    view.shown.reset();
    view.shown.set(3).set(5).set(9);
    view.fitted.set(3);
    view.cursor = 39'500;
    view.secondCursor = double(kSpikeRow); // on the spike, which it must not hide
    QImage image;
    drawSignalView(image, summary, findings, view);
    ASSERT_EQ(image.size(), QSize(900, 500));
    const ViewLayout layout(view);
    EXPECT_FALSE(layout.strip(0));
    EXPECT_EQ(layout.channelAt(layout.strip(5)->center().y()), 5);
    // Three strips share the height.
    EXPECT_GT(layout.strip(3)->height(), 100);
    // The cursor through every shown strip, under the samples it meets.
    const int cursorX = int(layout.xOfRow(*view.cursor));
    for (const int channel : {3, 5, 9}) {
        const QRect strip = *layout.strip(channel);
        const int cursor = pixelsOf(image, cursorX, strip, kText);
        const int trace = pixelsOf(image, cursorX, strip, kTraceColour);
        EXPECT_GE(cursor + trace, strip.height() - 1) << "Ch " << channel;
        EXPECT_GE(trace, 2) << "the samples at the cursor shown, Ch " << channel;
        EXPECT_GE(cursor, strip.height() - 10) << "Ch " << channel;
    }
    // The second, dashed, on the spike's column: the spike shows through it.
    const int spikeX = int(layout.xOfRow(*view.secondCursor));
    const QRect spikeStrip = *layout.strip(3);
    int spikeTop = spikeStrip.bottom();
    for (int y = spikeStrip.bottom(); y >= spikeStrip.top(); --y)
        if (image.pixel(spikeX, y) == (kTraceColour | 0xff000000u))
            spikeTop = y;
    EXPECT_LE(spikeTop - spikeStrip.top(), spikeStrip.height() / 10) << "the spike under the cursor";
    // The fitted strip's trace spans it (the spike at its top), the others keep ±5 V.
    const QRect fitted = *layout.strip(3);
    int top = fitted.bottom();
    for (int x = fitted.left(); x <= fitted.right(); ++x)
        for (int y = fitted.top(); y < top; ++y)
            if (image.pixel(x, y) == (kTraceColour | 0xff000000u))
                top = y;
    EXPECT_LE(top - fitted.top(), fitted.height() / 10) << "the spike near the fitted strip's top";
    int bottom = fitted.top();
    for (int x = fitted.left(); x <= fitted.right(); ++x)
        for (int y = fitted.bottom(); y > bottom; --y)
            if (image.pixel(x, y) == (kTraceColour | 0xff000000u))
                bottom = y;
    EXPECT_GE(bottom - fitted.top(), fitted.height() * 9 / 10) << "the lowest sample near its bottom";
}

// A view panned or zoomed past any sense (as a window's arithmetic might
// make one) is still drawn, and without undefined behaviour (the sanitizers'
// build checks that).
TEST(SignalViewTest, DrawsAViewOfAnyTimeAndSpan)
{
    const SignalSummary summary = appended({kRows});
    LogScan scan;
    scan.rows = kRows;
    scan.faults.push_back({FaultKind::Sign, 101, 1, "a sign"});
    scan.faults.push_back({FaultKind::ShortOfRun, 0, 0, "short"});
    const SignalFindings findings{&scan, {}, {"any.csv", 0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    const struct {
        double firstRow, rowSpan, cursor;
    } cases[] = {
        {huge, 100, 0},      {-huge, 100, huge}, {0, huge, -huge}, {500, 1e-300, 500},
        {nan, nan, nan},     {-50, 200, 60},     {kRows - 10.0, 100, kRows + 5.0},
    };
    for (const auto &c : cases) {
        SignalView view;
        view.firstRow = c.firstRow;
        view.rowSpan = c.rowSpan;
        view.cursor = c.cursor;
        view.secondCursor = c.cursor;
        QImage image;
        drawSignalView(image, summary, findings, view);
        EXPECT_EQ(image.size(), kStillSize);
        EXPECT_FALSE(timeAxisOf(view).unit.isEmpty());
    }
}

TEST(SignalViewTest, ReadsTheTimeAxisInTheUnitOfItsSpanWithRowsWhereSingleSamplesAreDrawn)
{
    const struct {
        const char *name;
        double firstRow;
        double rows;
        const char *unit;
        std::vector<const char *> firstLabels; // time, row
    } cases[] = {
        {"the whole run", 0, kRowsPerRun, "s", {"0", "", "2", ""}},
        {"1 s from 12.8 s", 400'000, kPacingHz, "ms", {"12800", "", "12900", ""}},
        {"50 ms", 400'000, kPacingHz / 20, "ms", {"12800", "", "12805", ""}},
        {"100 samples", 400'000, 100, "ms", {"12800.00", "row 400,001", "12800.32", "row 400,011"}},
        {"10 samples", 400'000, 10, "\xC2\xB5s", {"12800000", "row 400,001", "12800032", "row 400,002"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignalView view;
        view.firstRow = c.firstRow;
        view.rowSpan = c.rows;
        const TimeAxis axis = timeAxisOf(view);
        EXPECT_EQ(axis.unit.toStdString(), c.unit);
        ASSERT_GE(axis.ticks.size(), 2u);
        EXPECT_EQ(axis.ticks[0].time.toStdString(), c.firstLabels[0]);
        EXPECT_EQ(axis.ticks[0].row.toStdString(), c.firstLabels[1]);
        EXPECT_EQ(axis.ticks[1].time.toStdString(), c.firstLabels[2]);
        EXPECT_EQ(axis.ticks[1].row.toStdString(), c.firstLabels[3]);
        // Each label where its time is, 80 pixels apart at least.
        const ViewLayout layout(view);
        for (std::size_t k = 0; k + 1 < axis.ticks.size(); ++k) {
            if (!axis.ticks[k + 1].runEnd) {
                EXPECT_GE(axis.ticks[k + 1].x - axis.ticks[k].x, 79);
            }
            EXPECT_GE(axis.ticks[k].x, layout.plot().left());
            EXPECT_LE(axis.ticks[k].x, layout.plot().right());
        }
    }
    // A whole run ends with its own label, 28.8 s.
    const TimeAxis whole = timeAxisOf(SignalView::wholeRun());
    EXPECT_TRUE(whole.ticks.back().runEnd);
    EXPECT_EQ(whole.ticks.back().time.toStdString(), "28.8");
    EXPECT_EQ(whole.ticks.size(), 16u) << "0, 2, ... 28 and the end";
    EXPECT_EQ(whole.ticks[14].time.toStdString(), "") << "28 s, beside the end, unlabelled";
}

// The PNG decoded (by Qt): its size and, for every pixel, the entry of its
// palette nearest to the image's pixel (the first of equals), so exactly the
// image's pixel where that is in the palette.
void expectDecodesToTheNearestColours(const std::vector<char> &png, const QImage &image)
{
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
    ASSERT_EQ(decoded.size(), image.size());
    const QList<QRgb> table = decoded.colorTable();
    ASSERT_FALSE(table.isEmpty()) << "a palette";
    std::map<QRgb, QRgb> nearest; // found once for each colour
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = image.pixel(x, y);
            auto [found, added] = nearest.try_emplace(colour, table[0]);
            if (added) {
                int bestDistance = std::numeric_limits<int>::max();
                for (const QRgb entry : table) {
                    const int r = qRed(entry) - qRed(colour), g = qGreen(entry) - qGreen(colour),
                              b = qBlue(entry) - qBlue(colour);
                    if (r * r + g * g + b * b < bestDistance) {
                        bestDistance = r * r + g * g + b * b;
                        found->second = entry;
                    }
                }
            }
            ASSERT_EQ(decoded.pixel(x, y), found->second | 0xff000000u) << x << ", " << y;
        }
}

// The bytes of the PNG with the thread bound to one CPU, as on a machine of one.
template <typename Encode>
std::vector<char> onOneCpu(const Encode &encode)
{
    cpu_set_t all;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::vector<char> png = encode();
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return png;
}

TEST(ViewPngTest, DecodesToTheViewsPixelsTheSameOnAnyNumberOfCpus)
{
    SignalSummary oneRow;
    oneRow.appendRows(std::vector<uint16_t>(kChannels, 40000));
    const SignalSummary noisy = appended({kRows});
    LogScan scan;
    scan.rows = kRowsPerRun;
    const SignalFindings findings{&scan, {}, {"run.csv", 0}};
    const struct {
        const char *name;
        const SignalSummary &summary;
    } views[] = {{"a whole run", flatRunWithASpike()}, {"a file of one row", oneRow},
                 {"noisy channels with gaps", noisy}};
    for (const auto &view : views) {
        SCOPED_TRACE(view.name);
        QImage image;
        drawSignalView(image, view.summary, findings, SignalView::wholeRun());
        const std::vector<char> png = encodeViewPng(image);
        expectDecodesToTheNearestColours(png, image);
        // The drawing's own colours are exact: the plot has no text.
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
        const QRect plot = ViewLayout(SignalView::wholeRun()).plot();
        EXPECT_EQ(decoded.copy(plot).convertToFormat(QImage::Format_RGB32),
                  image.copy(plot).convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(onOneCpu([&] { return encodeViewPng(image); }) == png);
    }
}

TEST(ViewPngTest, EncodesAnyImageInThePalettesNearestColours)
{
    std::mt19937 random(11);
    const auto randomColours = [&](int count) {
        QList<QRgb> colours;
        for (int k = 0; k < count; ++k)
            colours.append(qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
        return colours;
    };
    const QList<QRgb> sixteen = randomColours(16);
    const QList<QRgb> full = randomColours(256);

    // Every pixel a different colour from those of the palette.
    QImage gradient(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x + y) % 256));
    // Each pixel one of the palette's, at random: no runs, many bands, the
    // last one short.
    QImage tall(37, 1001, QImage::Format_RGB32);
    for (int y = 0; y < tall.height(); ++y)
        for (int x = 0; x < tall.width(); ++x)
            tall.setPixel(x, y, full[qsizetype(random() % 256)]);
    QImage single(1, 1, QImage::Format_RGB32);
    single.fill(sixteen[5]);
    // Not 32 bits a pixel: converted first.
    QImage grey(64, 70, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 4 + y) % 256);

    const struct {
        const char *name;
        const QImage &image;
        const QList<QRgb> &colours;
    } cases[] = {{"more colours than the palette", gradient, sixteen},
                 {"random entries of 256", tall, full},
                 {"one pixel", single, sixteen},
                 {"grey levels", grey, sixteen}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> png = encodePalettePng(c.image, c.colours);
        expectDecodesToTheNearestColours(png, c.image.convertToFormat(QImage::Format_RGB32));
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(QByteArray(png.data(), qsizetype(png.size())), "PNG"));
        EXPECT_EQ(decoded.colorTable().size(), c.colours.size());
        for (qsizetype k = 0; k < c.colours.size(); ++k)
            EXPECT_EQ(decoded.colorTable()[k] | 0xff000000u, c.colours[k] | 0xff000000u) << k;
        EXPECT_TRUE(onOneCpu([&] { return encodePalettePng(c.image, c.colours); }) == png);
    }
    EXPECT_THROW(encodePalettePng(QImage(), sixteen), std::runtime_error);
    EXPECT_THROW(encodePalettePng(single, {}), std::runtime_error);
}

// The queue between the working thread and the drawing one: each request
// drawn in turn, its PNG or its failure back to the asker; when the drawing
// cannot start, every request fails with its reason.
TEST(LogPictureQueueTest, AnswersEachRequestWithItsPictureOrWhyNot)
{
    const LogScan scan;
    const SignalSummary summary;
    const PictureTitle titles[] = {{"first.csv", 1}, {"fails.csv", 2}, {"third.csv", 3}};
    LogPictureQueue queue;
    std::vector<std::string> answers;
    std::thread worker([&] {
        for (const PictureTitle &title : titles) {
            try {
                const std::vector<char> png = queue.draw({scan, summary, {}, title});
                answers.emplace_back(png.begin(), png.end());
            } catch (const std::runtime_error &error) {
                answers.push_back(std::string("failed: ") + error.what());
            }
        }
        queue.close();
    });
    std::vector<std::string> drawn;
    queue.serve([&](const LogPictureRequest &request) {
        drawn.push_back(request.title.name);
        if (request.title.bytes == 2)
            throw std::runtime_error("no room");
        return std::vector<char>(request.title.name.begin(), request.title.name.end());
    });
    worker.join();
    EXPECT_EQ(drawn, (std::vector<std::string>{"first.csv", "fails.csv", "third.csv"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"first.csv", "failed: no room", "third.csv"}));

    LogPictureQueue broken;
    std::string reason;
    std::thread asker([&] {
        for (const PictureTitle &title : titles)
            try {
                broken.draw({scan, summary, {}, title});
            } catch (const std::runtime_error &error) {
                reason += error.what() + std::string(";");
            }
        broken.close();
    });
    broken.fail(std::make_exception_ptr(std::runtime_error("the module is missing")));
    asker.join();
    EXPECT_EQ(reason, "the module is missing;the module is missing;the module is missing;");
}

} // namespace
