// The main window's runs in the viewer, headless: opening it from the channel
// rows by keyboard and mouse, the live summary after each tick beside a
// brute-force scan of the run's buffer, following and F, a run that fails
// part-way, a completed run, and an earlier run's tab through the next run.
#include "ChannelStatistics.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "FileText.h"
#include "LogReading.h"
#include "LogTab.h"
#include "LogView.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "RunViewer.h"
#include "ScratchDirectory.h"
#include "ViewerWindow.h"
#include "WindowControls.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// The main window on a scripted board at the special index, with the viewer
// as its runs' watcher. Its ticks are the tests' own (pollTo), and until a
// test scripts otherwise a tick sees nothing new arrive.
class LiveViewTest : public ::testing::Test {
protected:
    LiveViewTest()
    {
        board.polls = {{0, kRunBytes}};
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    void startRun()
    {
        widgetsOf(form).GoButton()->click();
        ASSERT_TRUE(widgetsOf(form).PollTime()->isActive());
    }
    // One tick that finds the samples from the first to samples delivered.
    void pollTo(std::size_t samples)
    {
        board.polls = {{0, uint32_t(kRunBytes - 2 * samples)}};
        MainWindowProbe::pollRun(form);
        board.polls = {{0, uint32_t(kRunBytes - 2 * samples)}};
        // A run's view is made after its first tick, and the rows of a long
        // tick are summed up in the turns after it.
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.summing(); }, kWaitMs));
    }
    void pollFails(uint32_t status)
    {
        board.polls = {{status, 0}};
        MainWindowProbe::pollRun(form);
        board.polls = {{0, kRunBytes}};
        QCoreApplication::processEvents();
    }
    // Keys typed in the channel list, as a user does.
    void typeInChannelList(const std::vector<QKeyCombination> &keys)
    {
        ChannelArea *list = widgetsOf(form).MainScroll();
        list->setFocus(Qt::TabFocusReason);
        for (const QKeyCombination key : keys)
            QTest::keyClick(list, key.key(), key.keyboardModifiers());
    }

    ViewerWindow *window() const { return viewer.window(); }
    LogTab *currentTab() const { return qobject_cast<LogTab *>(window()->tabs()->currentWidget()); }
    LogView *view() const { return window()->currentView(); }
    const SignalSummary &summary() const { return *view()->log().summary; }
    QString currentTitle() const { return window()->tabs()->tabText(window()->tabs()->currentIndex()); }
    std::span<const uint16_t> buffer() const
    {
        return form.acquisition().state().sampleBuffer.samples();
    }

    ScratchDirectory scratch; // the completed run's report goes here
    Journal journal;
    FakeBoard board{journal};
    FakeSystemServices platform;
    RunViewer viewer;
    MainWindow form{withBoardAtSpecialIndex(board), platform, &viewer};
};

// Channel c's samples of rows [first, end) of samples, one by one.
ValueRange bruteRange(std::span<const uint16_t> samples, int channel, std::size_t first,
                       std::size_t end)
{
    ValueRange range;
    for (std::size_t row = first; row < end; ++row)
        range.add(samples[row * kChannels + std::size_t(channel)]);
    return range;
}

// ---- Opening from the main window ----

TEST_F(LiveViewTest, BeforeAnyRunCtrlLOpensTheViewerSayingNoRunHasBeenMade)
{
    EXPECT_EQ(window(), nullptr);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    ASSERT_EQ(window()->tabs()->count(), 1);
    ASSERT_NE(currentTab(), nullptr);
    EXPECT_TRUE(currentTab()->message()->text().startsWith(u"No run has been made yet"_s))
        << currentTab()->message()->text().toStdString();
    EXPECT_EQ(view(), nullptr);
    // Its Ctrl+Q closes it alone, and says so.
    EXPECT_EQ(window()->action(u"Quit"_s)->text(), u"&Close the Viewer"_s);

    // The run that follows takes the tab's place.
    startRun();
    ASSERT_EQ(window()->tabs()->count(), 1);
    EXPECT_EQ(currentTitle(), u"Run 1 (running)"_s);
}

TEST_F(LiveViewTest, ChannelListNamesItsKeysInItsTooltipAndDescription)
{
    ChannelArea *list = widgetsOf(form).MainScroll();
    EXPECT_TRUE(list->toolTip().contains(u"Ctrl+L"_s)) << list->toolTip().toStdString();
    EXPECT_TRUE(list->toolTip().contains(u"Return"_s));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description), list->toolTip());
}

// Return on the current row, a double click on a row, Ctrl+L: the viewer on
// the current run with the cursor on that row's channel (Ctrl+L: Ch 0), in
// the run's one tab, and the viewer's window active.
TEST_F(LiveViewTest, ReturnOnAChannelRowOpensTheViewerOnTheRunAtThatChannel)
{
    startRun();
    pollTo(50'000);
    EXPECT_EQ(window(), nullptr); // no viewer until asked for

    typeInChannelList({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    ASSERT_NE(window(), nullptr);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(currentTitle(), u"Run 1 (running)"_s);
    EXPECT_EQ(view()->position().channel(), 3);
    EXPECT_TRUE(view()->following());
    EXPECT_EQ(view()->position().cursor(), 50'000 / kChannels - 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ChannelArea *list = widgetsOf(form).MainScroll();
    QWidget *row12 = widgetsOf(form).ChannelPanels()[12];
    list->ensureWidgetVisible(row12);
    QTest::mouseDClick(row12, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(view()->position().channel(), 12);
    EXPECT_EQ(list->currentRow(), 12);

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(view()->position().channel(), 0);
    EXPECT_EQ(window()->tabs()->count(), 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window()));
}

// ---- Following the run ----

// After each tick, the live summary is what a scan of the samples so far gives:
// the first tick, one that ends inside a block of the summary's finest level,
// one that ends on a block's edge, and the last, that completes the run.
TEST_F(LiveViewTest, LiveSummaryAfterEachTickEqualsABruteForceScanOfTheSamplesSoFar)
{
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    startRun();
    const struct {
        const char *name;
        std::size_t samples;
    } ticks[] = {
        {"first tick", 50'000},                        // 3,125 rows
        {"ends inside a block", 50'000 + 16 * 1'007 + 5}, // rows 4,132; a sample of the next row
        {"ends on a block's edge", 16 * 65'536},
        {"a long tick", 16 * 400'000 + 16 * 3},
        {"the last tick", kSamplesPerRun},
    };
    for (const auto &tick : ticks) {
        SCOPED_TRACE(tick.name);
        pollTo(tick.samples);
        ASSERT_NE(view(), nullptr);
        const std::size_t rows = tick.samples / kChannels;
        ASSERT_EQ(summary().rows(), rows);
        const std::span<const uint16_t> samples = buffer().first(rows * kChannels);

        // Windows across every level: whole, ends, single rows, spans that
        // start and end off the blocks' edges, the last partial block.
        std::vector<std::pair<std::size_t, std::size_t>> windows = {
            {0, rows}, {0, 1}, {rows - 1, rows}, {rows / 16 * 16, rows}, {15, rows - 3},
            {rows / 3, rows / 3 + 17}, {rows / 2 - 4'100, std::min(rows, rows / 2 + 70'000)}};
        for (std::size_t k = 0; k < 40; ++k) {
            const std::size_t first = (k * 2'654'435'761u) % rows;
            windows.push_back({first, std::min(rows, first + 1 + (k * k * 977) % (rows - first))});
        }
        for (const auto &[first, end] : windows) {
            ASSERT_LE(end, rows);
            for (int channel = 0; channel < kChannels; ++channel)
                ASSERT_EQ(summary().range(channel, first, end), bruteRange(samples, channel, first, end))
                    << "Ch " << channel << ", rows " << first << " to " << end;
        }
        for (const std::size_t row : {std::size_t(0), rows / 2, rows - 1})
            for (int channel = 0; channel < kChannels; ++channel)
                ASSERT_EQ(summary().sample(channel, row), samples[row * kChannels + channel]);
        EXPECT_FALSE(summary().sample(0, rows).has_value());

        // The figures beside the strips: the samples so far, as inspect sums them up.
        RunTotals totals{};
        addRows(totals, samples);
        ASSERT_TRUE(view()->log().figures.has_value());
        const auto expected = summarizeChannels(totals, rows);
        for (int channel = 0; channel < kChannels; ++channel) {
            EXPECT_EQ((*view()->log().figures)[channel].mean, expected[channel].mean);
            EXPECT_EQ((*view()->log().figures)[channel].maximum, expected[channel].maximum);
        }
        EXPECT_TRUE(summary().borrows()); // read in place, never copied while the run goes
    }
    EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
}

// A tick that brings more rows than one turn's worth (a fast board) sums up
// 65,536 of them and leaves the rest to the turns of the event loop after it;
// a run that ends so is shown ended once every row is summed up.
TEST_F(LiveViewTest, ATickOfManyRowsIsSummedUpInTheTurnsAfterIt)
{
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    startRun();
    pollTo(16 * 1'000);
    board.polls = {{0, 0}}; // the whole run at once
    MainWindowProbe::pollRun(form);
    EXPECT_EQ(summary().rows(), 1'000u + 65'536u);
    EXPECT_TRUE(viewer.summing());
    EXPECT_EQ(currentTitle(), u"Run 1 (running)"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.summing(); }, kWaitMs));
    EXPECT_EQ(summary().rows(), kRowsPerRun);
    EXPECT_EQ(summary().range(9, 0, kRowsPerRun), bruteRange(buffer(), 9, 0, kRowsPerRun));
    EXPECT_EQ(currentTitle(), u"Log.csv (run 1)"_s);
    EXPECT_TRUE(view()->position().wholeRun());
}

// While following, each tick brings the last 2 s into view and the cursor to
// the last row, its accessible text with it, and nothing is said; a zoom stops
// following, F follows again and says so.
TEST_F(LiveViewTest, FollowingMovesTheCursorSilentlyUntilAZoomAndFFollowsAgain)
{
    startRun();
    pollTo(16 * 70'000);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(view(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_EQ(QApplication::focusWidget(), view());
    QSignalSpy said(view(), &LogView::said);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
    ASSERT_NE(accessible, nullptr);

    pollTo(16 * 130'000);
    EXPECT_TRUE(view()->following());
    EXPECT_EQ(view()->position().cursor(), 129'999u);
    EXPECT_DOUBLE_EQ(view()->position().first() + view()->position().span(), 130'000.0);
    EXPECT_DOUBLE_EQ(view()->position().span(), 62'500.0);
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains(u"row 130,000"_s))
        << accessible->text(QAccessible::Description).toStdString();
    EXPECT_EQ(said.count(), 0);

    QTest::keyClick(view(), Qt::Key_Plus); // zoom in
    EXPECT_FALSE(view()->following());
    const uint32_t cursor = view()->position().cursor();
    const double first = view()->position().first();
    pollTo(16 * 160'000);
    EXPECT_EQ(view()->position().cursor(), cursor);
    EXPECT_EQ(view()->position().first(), first);
    EXPECT_EQ(view()->position().rows(), 160'000u); // the rest is there to look at

    said.clear();
    QTest::keyClick(view(), Qt::Key_F);
    EXPECT_TRUE(view()->following());
    EXPECT_EQ(view()->position().cursor(), 159'999u);
    ASSERT_EQ(said.count(), 1);
    EXPECT_TRUE(said[0][0].toString().startsWith(u"Following the run: Ch 0"_s));

    QTest::keyClick(view(), Qt::Key_Left); // moving the cursor stops following too
    EXPECT_FALSE(view()->following());
}

// The viewer's own operations on a run's tab while it runs: the second
// cursor, the figures between the cursors and the rows saved, read from
// the run's buffer; the view's still picture with the run's heading.
TEST_F(LiveViewTest, CursorsMeasurementsAndSavingWorkOnARunsTab)
{
    startRun();
    pollTo(16 * 30'000);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_EQ(QApplication::focusWidget(), view());
    pollTo(16 * 40'000);

    QTest::keyClick(view(), Qt::Key_Space); // the second cursor on the last row
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(view(), Qt::Key_Left);
    EXPECT_FALSE(view()->following());
    const uint32_t cursor = view()->position().cursor();
    ASSERT_EQ(view()->position().mark(), std::optional<uint32_t>(39'999));
    ASSERT_LT(cursor, 39'999u);
    pollTo(16 * 50'000); // more rows arrive; what is measured stays

    std::string expected;
    RunTotals totals{};
    for (uint32_t row = cursor; row <= 39'999; ++row) {
        const std::span<const uint16_t> samples = buffer().subspan(std::size_t(row) * kChannels, kChannels);
        addRows(totals, samples);
        for (int channel = 0; channel < kChannels; ++channel) {
            if (channel > 0)
                expected += ',';
            expected += std::to_string(samples[channel]);
        }
        expected += "\r\n";
    }
    const std::optional<RowsBetweenCursors> rows = view()->rowsBetweenCursors();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->rows, 40'000u - cursor);
    EXPECT_TRUE(rows->text == expected);

    const QStringList readout = view()->readoutText().split(u'\n');
    ASSERT_GE(readout.size(), 19);
    EXPECT_TRUE(readout[1].startsWith(u"Second cursor: 1.280 s, row 40,000; "_s))
        << readout[1].toStdString();
    const auto figures = summarizeChannels(totals, 40'000u - cursor);
    for (int channel = 0; channel < kChannels; ++channel) {
        const QStringList shown = readout[3 + channel].simplified().split(u' ');
        ASSERT_EQ(shown.size(), 8) << readout[3 + channel].toStdString();
        EXPECT_EQ(shown[6], QString::number(figures[channel].mean, 'f', 4)) << "Ch " << channel;
    }

    const std::string saved = (scratch.path() / "between.csv").string();
    window()->saveRowsBetweenCursors(QString::fromStdString(saved));
    EXPECT_TRUE(fileText(saved) == expected);

    const QImage still = view()->stillImage();
    EXPECT_EQ(still.size(), kStillSize);
}

// ---- The run's end ----

TEST_F(LiveViewTest, CompletedRunHoldsTheWholeRunWithTheReportsNameAndKeepsTheFocus)
{
    startRun();
    pollTo(16 * 10'000);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_EQ(QApplication::focusWidget(), view());

    pollTo(kSamplesPerRun);
    EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
    EXPECT_EQ(currentTitle(), u"Log.csv (run 1)"_s);
    const QString bytes =
        QString::fromStdString(groupedDecimal(std::filesystem::file_size(kReportFileName)));
    EXPECT_TRUE(currentTab()->header()->text().contains(u"saved as Log.csv, "_s + bytes + u" bytes, 900,000 rows"_s))
        << currentTab()->header()->text().toStdString();
    EXPECT_EQ(summary().rows(), kRowsPerRun);
    EXPECT_TRUE(view()->position().wholeRun()); // followed to its end: the whole run in view
    EXPECT_FALSE(view()->following());
    ASSERT_TRUE(view()->log().run.has_value());
    EXPECT_EQ(view()->log().run->badge, u"COMPLETE"_s);
    // The end of the run leaves the keyboard where the user is.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window());
    EXPECT_EQ(QApplication::focusWidget(), view());
}

// A run's view opened once the run has ended does not follow it, but its
// samples still change under it (a copy takes their place at the next Go):
// its first drawing is made in its paint, never on another thread.
TEST_F(LiveViewTest, ARunsViewIsDrawnInItsPaint)
{
    startRun();
    pollTo(kSamplesPerRun);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    QCoreApplication::processEvents();
    ASSERT_NE(view(), nullptr);
    ASSERT_FALSE(view()->following());
    view()->grab();
    EXPECT_GE(view()->drawings(), 1);
    EXPECT_EQ(view()->drawingsAhead(), 0);
}

// Followed with F, the status bar says so; once the run ends, it says how,
// for a run that fails part-way and for one that completes, and whether all
// its rows are in view (followed to the end) or not (zoomed in before it).
TEST_F(LiveViewTest, TheStatusBarSaysHowTheFollowedRunEnded)
{
    const struct {
        const char *name;
        std::optional<uint32_t> failure; // the poll's status, or the run completes
        bool zoomedIn;
        QString said;
    } cases[] = {
        {"failed part-way", 5, false, u"Run 1 ended with an error: Error 5 from ADC_BulkPoll. All its rows are in view."_s},
        {"completed", std::nullopt, false, u"Run 2 is complete, saved as Log.csv. All its rows are in view."_s},
        {"completed, zoomed in", std::nullopt, true, u"Run 3 is complete, saved as Log.csv."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startRun();
        pollTo(16 * 20'000);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        ASSERT_EQ(QApplication::focusWidget(), view());
        QTest::keyClick(view(), Qt::Key_F);
        QStatusBar *status = window()->statusBar();
        ASSERT_TRUE(status->currentMessage().startsWith(u"Following the run: "_s))
            << status->currentMessage().toStdString();
        if (c.zoomedIn)
            view()->zoomAboutCursor(0.5); // stops following
        if (c.failure)
            pollFails(*c.failure);
        else
            pollTo(kSamplesPerRun);
        EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
        EXPECT_EQ(status->currentMessage(), c.said);
    }
}

TEST_F(LiveViewTest, RunThatFailsPartWayShowsItsSamplesWithTheErrorInTheHeader)
{
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    startRun();
    pollTo(16 * 40'000 + 9);
    pollFails(5);
    EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(currentTitle(), u"Run 1 (failed)"_s);
    EXPECT_TRUE(currentTab()->header()->text().contains(u"Error 5 from ADC_BulkPoll."_s))
        << currentTab()->header()->text().toStdString();
    EXPECT_TRUE(currentTab()->header()->text().contains(u"40,000 rows"_s));
    EXPECT_EQ(summary().rows(), 40'000u);
    EXPECT_EQ(summary().range(7, 0, 40'000), bruteRange(buffer(), 7, 0, 40'000));
    ASSERT_TRUE(view()->log().run.has_value());
    EXPECT_TRUE(view()->log().run->failed);
    EXPECT_EQ(view()->log().run->words, u"Error 5 from ADC_BulkPoll."_s);

    // A failure before any sample arrived: the error, and nothing to view.
    startRun();
    pollFails(6);
    EXPECT_EQ(currentTitle(), u"Run 2 (failed)"_s);
    EXPECT_EQ(view(), nullptr);
    EXPECT_TRUE(currentTab()->header()->text().contains(u"Error 6 from ADC_BulkPoll."_s));
    EXPECT_EQ(currentTab()->message()->text(), u"No sample of the run arrived."_s);
}

// The buffer serves the next run: the earlier run's open tab holds a copy of
// its samples, made as the next run starts, and still shows the earlier run.
TEST_F(LiveViewTest, EarlierRunsOpenTabShowsThatRunThroughTheNextOne)
{
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    startRun();
    pollTo(16 * 20'000);
    pollFails(5);
    const std::vector<uint16_t> firstRun(buffer().begin(), buffer().begin() + 16 * 20'000);
    LogTab *firstTab = currentTab();
    LogView *firstView = view();
    ASSERT_TRUE(summary().borrows());

    board.pattern = [](std::size_t k) { return uint16_t(k * 7919u + 3); };
    startRun();
    EXPECT_EQ(window()->tabs()->count(), 2);
    EXPECT_EQ(currentTitle(), u"Run 2 (running)"_s);
    pollTo(16 * 30'000);
    ASSERT_NE(buffer()[5], firstRun[5]); // the buffer holds the second run now

    const SignalSummary &kept = *firstView->log().summary;
    EXPECT_FALSE(kept.borrows());
    ASSERT_EQ(kept.rows(), 20'000u);
    for (int channel = 0; channel < kChannels; ++channel) {
        EXPECT_EQ(kept.range(channel, 0, 20'000), bruteRange(firstRun, channel, 0, 20'000));
        EXPECT_EQ(kept.sample(channel, 12'345), firstRun[12'345 * kChannels + channel]);
    }
    EXPECT_EQ(window()->tabs()->tabText(window()->tabs()->indexOf(firstTab)), u"Run 1 (failed)"_s);
    EXPECT_TRUE(summary().borrows());
    EXPECT_EQ(summary().range(3, 0, 30'000), bruteRange(buffer(), 3, 0, 30'000));

    // A closed tab goes; the next run keeps the second run's open one.
    LogView *secondView = view();
    window()->tabs()->setCurrentWidget(firstTab);
    window()->action(u"CloseTab"_s)->trigger();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(window()->tabs()->count(), 1);
    pollFails(5);
    startRun();
    EXPECT_EQ(window()->tabs()->count(), 2);
    EXPECT_EQ(currentTitle(), u"Run 3 (running)"_s);
    EXPECT_FALSE(secondView->log().summary->borrows());
    EXPECT_EQ(secondView->log().summary->rows(), 30'000u);
}

} // namespace
