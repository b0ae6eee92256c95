// The main window, headless: its design, how it follows resizing and the
// splitter, what the run's logic shows through it, the error box, a whole run
// on the simulated board, and closing during a run.
#include "AcquisitionProbe.h"
#include "ErrorBox.h"
#include "FileText.h"
#include "FileWriter.h"
#include "HostSystemServices.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "ModalWatcher.h"
#include "NamedPipe.h"
#include "ReferenceReport.h"
#include "ScratchDirectory.h"
#include "SupportAddress.h"
#include "ZarnixBoard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// Fontconfig's configuration parse, run by Qt's font database, leaves two
// blocks that LeakSanitizer reports when the process ends with the QApplication
// alive, as the death test's child does. Only stacks through fontconfig are
// suppressed; a leak of ours still fails.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its C name when it starts, which is why it sits
    // outside the anonymous namespace. Each line of the string is one rule, and the part after
    // "leak:" is matched against the function, source file and module of each frame in a leak's
    // stack.
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace std::chrono_literals;

// The literal bounds in the tests below add up to this size: 297 px of panel, 3 px of splitter
// handle and 198 px of scroll area make 498 across, and 364 px of splitter and 19 px of status bar
// make 383 down. A change here means changing those literals too.
constexpr QSize kDesignClient{498, 383};

// Serves both as trace text and as the compared value in the tab order tests, so that a mismatch
// prints two readable names instead of two pointers. It accepts null because
// QApplication::focusWidget() returns null when nothing has the focus.
QString objectNameOf(const QWidget *w)
{
    return w ? w->objectName() + u" ("_s + QString::fromLatin1(w->metaObject()->className()) +
                   u")"_s
             : QStringLiteral("null");
}

// The controls that a run locks and its end unlocks.
std::vector<QWidget *> runControls(const MainWindow &form)
{
    // The log is left out because it stays enabled during a run. A control that the window starts
    // to lock must be added here, or the lock tests and ShownSteps will not look at it.
    return {widgetsOf(form).CalCombo(), widgetsOf(form).RangeCombo(), widgetsOf(form).DiffCheck(),
            widgetsOf(form).GoButton()};
}

// The window shown, so that it lays itself out as on screen.
class MainWindowTest : public MainWindowFixture {
protected:
    // Only EXPECT_ macros fit in here: a fatal ASSERT_ returns from the function, which googletest
    // does not allow in a constructor. A window that is not exposed therefore marks the test as
    // failed, but its body still runs.
    MainWindowTest()
    {
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        journal.clear(); // the window's creation asked the board; tests look at what follows
    }

    // Resizes the window and returns once the children have followed. The window's own size can
    // change before its layout has run, so the wait also asks for the splitter's new height, which
    // is the window's height less the 19 px of the status bar.
    void resizeClient(QSize size)
    {
        form.resize(size);
        // A fatal failure in a helper leaves only the helper. The calling test goes on and then
        // reports the wrong geometry as well.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return form.size() == size &&
                       widgetsOf(form).Splitter1()->height() == size.height() - 19;
            },
            kWaitMs));
        // Lets events that the new layout has posted run before the caller reads the geometry.
        QCoreApplication::processEvents();
    }

    // For runs that are expected to start; a test whose calibration is refused clicks Go itself.
    // The previous run must have ended first: click() does nothing on a disabled button, and the
    // assertion would then pass on the old run's timer.
    void startRun()
    {
        widgetsOf(form).GoButton()->click();
        ASSERT_TRUE(widgetsOf(form).PollTime()->isActive());
    }

    QString log() const { return widgetsOf(form).LogMemo()->toPlainText(); }
};

// ---- The design ----

// What the placement, resizing and splitter cases below do not show: the
// design's font in every control, the panel drawn without a frame, the poll
// timer idle until Go, and an empty status bar with its size grip.
TEST_F(MainWindowTest, WindowOpensWithItsTitleSizeFontIdleTimerAndEmptyStatusBar)
{
    EXPECT_EQ(form.windowTitle(), u"Pellumax"_s);
    EXPECT_EQ(form.size(), kDesignClient);
    // QFont gives -1 here when its size was set in points, so this also holds the design to a size
    // in pixels, which the fixed pixel bounds below depend on.
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(widgetsOf(form).GoButton()->font().pixelSize(), 11); // the children inherit it
    EXPECT_EQ(widgetsOf(form).ChannelLabels()[15]->font().pixelSize(), 11);
    EXPECT_EQ(widgetsOf(form).ConfigPanel()->frameShape(), QFrame::NoFrame);

    EXPECT_EQ(widgetsOf(form).PollTime()->interval(), 100);
    EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
    EXPECT_FALSE(widgetsOf(form).PollTime()->isSingleShot());

    EXPECT_TRUE(widgetsOf(form).StatusBar1()->isSizeGripEnabled());
    EXPECT_EQ(widgetsOf(form).StatusBar1()->currentMessage(), u""_s);
}

TEST_F(MainWindowTest, ControlsSitAtTheirDesignBoundsInTheirParents)
{
    // Bounds are relative to the parent, so the scroll area's x of 300 counts from the splitter's
    // left edge: 297 px of panel plus 3 px of handle. The log ends at 152 + 215 = 367, which is 3
    // px below the panel's 364.
    const struct {
        QWidget *control;
        QWidget *parent;
        QRect bounds;
    } cases[] = {
        {widgetsOf(form).Splitter1(), &form, {0, 0, 498, 364}},
        {widgetsOf(form).ConfigPanel(), widgetsOf(form).Splitter1(), {0, 0, 297, 364}},
        {widgetsOf(form).MainScroll(), widgetsOf(form).Splitter1(), {300, 0, 198, 364}},
        {widgetsOf(form).StatusBar1(), &form, {0, 364, 498, 19}},
        {widgetsOf(form).CalLabel(), widgetsOf(form).ConfigPanel(), {8, 8, 281, 17}},
        {widgetsOf(form).CalCombo(), widgetsOf(form).ConfigPanel(), {8, 24, 281, 21}},
        {widgetsOf(form).RangeLabel(), widgetsOf(form).ConfigPanel(), {8, 56, 281, 17}},
        {widgetsOf(form).RangeCombo(), widgetsOf(form).ConfigPanel(), {8, 72, 281, 21}},
        {widgetsOf(form).DiffCheck(), widgetsOf(form).ConfigPanel(), {8, 96, 281, 17}},
        {widgetsOf(form).GoButton(), widgetsOf(form).ConfigPanel(), {8, 120, 281, 25}},
        {widgetsOf(form).LogMemo(),
         widgetsOf(form).ConfigPanel(),
         {8, 152, 281, 215}}, // overhangs the panel as designed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(objectNameOf(c.control).toStdString());
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        EXPECT_EQ(c.control->geometry(), c.bounds);
        EXPECT_TRUE(c.control->isVisible());
    }
    EXPECT_EQ(form.centralWidget(), widgetsOf(form).Splitter1());
    EXPECT_EQ(form.statusBar(), widgetsOf(form).StatusBar1());
}

TEST_F(MainWindowTest, PanelControlsStartWithTheirDesignContents)
{
    // Each caption and button with the ampersand of its access key, which Qt
    // shows as an underline.
    EXPECT_EQ(widgetsOf(form).CalLabel()->text(), u"&Calibration File"_s);
    // alignment() also carries the vertical flags, so the mask keeps the comparison to the
    // horizontal part.
    EXPECT_EQ(widgetsOf(form).CalLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The access key of a QLabel does nothing by itself: it moves the focus to the label's buddy.
    EXPECT_EQ(widgetsOf(form).CalLabel()->buddy(), widgetsOf(form).CalCombo());
    EXPECT_EQ(widgetsOf(form).RangeLabel()->text(), u"A/D &Range"_s);
    EXPECT_EQ(widgetsOf(form).RangeLabel()->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    EXPECT_TRUE(widgetsOf(form).CalCombo()->isEditable());
    EXPECT_EQ(widgetsOf(form).CalCombo()->currentText(), u":AUTO:"_s);
    ASSERT_EQ(widgetsOf(form).CalCombo()->count(), 2);
    EXPECT_EQ(widgetsOf(form).CalCombo()->itemText(0), u":AUTO:"_s);
    EXPECT_EQ(widgetsOf(form).CalCombo()->itemText(1), u":1TO1:"_s);

    const QStringList ranges = {
        u"0 to 10 Volts"_s, u"\u00B110 Volts"_s, u"0 to 5 Volts"_s, u"\u00B15 Volts"_s,
        u"0 to 2 Volts"_s,  u"\u00B12 Volts"_s,  u"0 to 1 Volt"_s,  u"\u00B11 Volt"_s,
    };
    EXPECT_FALSE(widgetsOf(form).RangeCombo()->isEditable());
    ASSERT_EQ(widgetsOf(form).RangeCombo()->count(), ranges.size());
    for (int i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(widgetsOf(form).RangeCombo()->itemText(i), ranges[i]);
    }
    EXPECT_EQ(widgetsOf(form).RangeCombo()->currentIndex(), 3); // the +-5 V that every run records

    EXPECT_EQ(widgetsOf(form).DiffCheck()->text(), u"&Differential"_s);
    EXPECT_FALSE(widgetsOf(form).DiffCheck()->isChecked());
    EXPECT_EQ(widgetsOf(form).GoButton()->text(), u"&Go"_s);

    EXPECT_EQ(widgetsOf(form).LogMemo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The log is still empty here, so the bar shows because of the policy and not because there is
    // text to scroll.
    EXPECT_TRUE(widgetsOf(form).LogMemo()->verticalScrollBar()->isVisible());
    EXPECT_EQ(widgetsOf(form).LogMemo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(widgetsOf(form).LogMemo()->isReadOnly());
    EXPECT_EQ(log(), u""_s);

    for (QWidget *control : runControls(form)) {
        SCOPED_TRACE(objectNameOf(control).toStdString());
        EXPECT_TRUE(control->isEnabled());
    }
}

TEST_F(MainWindowTest, ChannelRowsAreBuiltForEveryChannel)
{
    QWidget *content = widgetsOf(form).MainScroll()->widget();
    ASSERT_NE(content, nullptr);
    // The rows fill exactly what the vertical scroll bar leaves of the scroll area, so that
    // nothing needs scrolling sideways.
    EXPECT_EQ(content->width(), widgetsOf(form).MainScroll()->viewport()->width());
    for (int n = 0; n < kChannels; ++n) {
        SCOPED_TRACE(n);
        const QString number = QString::number(n);
        QFrame *panel = widgetsOf(form).ChannelPanels()[n];
        QLabel *label = widgetsOf(form).ChannelLabels()[n];
        QProgressBar *bar = widgetsOf(form).ChannelBars()[n];
        // Fatal, because the checks below dereference these three pointers.
        ASSERT_TRUE(panel && label && bar);

        EXPECT_EQ(panel->objectName(), u"ChannelPanel"_s + number);
        EXPECT_EQ(panel->parentWidget(), content);
        // Rows are stacked without gaps: row 0 starts at 0, row 1 at 24 and row 15 at 360, which
        // gives the 384 px of rows that the resizing test counts with.
        EXPECT_EQ(panel->geometry(), QRect(0, 24 * n, content->width(), 24));
        EXPECT_TRUE(panel->isVisible());

        EXPECT_EQ(label->objectName(), u"ChannelLabel"_s + number);
        EXPECT_EQ(label->accessibleName(), u""_s); // a label is read as the text it shows
        EXPECT_EQ(label->parentWidget(), panel);
        EXPECT_EQ(label->geometry(), QRect(8, 4, 80, 16));
        EXPECT_EQ(label->text(), u"Ch"_s + number);
        EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

        EXPECT_EQ(bar->objectName(), u"ChannelBar"_s + number);
        EXPECT_EQ(bar->accessibleName(), u"Ch "_s + number + u" level"_s);
        EXPECT_EQ(bar->parentWidget(), panel);
        // The bar starts where the label ends, 8 + 80 = 88, and the 96 px taken off the width are
        // those 88 plus a margin of 8 px on the right.
        EXPECT_EQ(bar->geometry(), QRect(88, 4, panel->width() - 96, 16));
        // Bar units are thousandths of a volt, so the limits are -10 V and 10 V whatever range is
        // chosen; 4.2 V puts the bar at 4200.
        EXPECT_EQ(bar->minimum(), -10000);
        EXPECT_EQ(bar->maximum(), 10000);
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST_F(MainWindowTest, TabOrderRunsThroughThePanelToTheChannelRows)
{
    const std::vector<QWidget *> expected = {
        widgetsOf(form).CalCombo(), widgetsOf(form).RangeCombo(), widgetsOf(form).DiffCheck(),
        widgetsOf(form).GoButton(), widgetsOf(form).LogMemo(),    widgetsOf(form).MainScroll()};
    // The widgets Tab stops at, in the window's focus chain from CalCombo on.
    std::vector<QWidget *> stops;
    QWidget *w = widgetsOf(form).CalCombo();
    // The focus chain is a ring that comes back to CalCombo. The test stands at the bottom because
    // the walk starts on the very widget that ends it, and a condition checked first would stop at
    // once. The count of stops is a second way out, so the walk ends with the sixth stop.
    do {
        // The chain also holds widgets that Tab passes over. One with a focus proxy hands the
        // focus on, as the line edit inside an editable combo does to its combo, and would
        // otherwise be counted as a second stop for the same control.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() &&
            w->isEnabled())
            stops.push_back(w);
        w = w->nextInFocusChain();
    } while (w != widgetsOf(form).CalCombo() && stops.size() < expected.size());
    ASSERT_EQ(stops.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objectNameOf(stops[i]), objectNameOf(expected[i]));
    }
}

TEST_F(MainWindowTest, TabKeyMovesThroughTheControlsInTabOrder)
{
    form.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so without
    // this wait the key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    widgetsOf(form).CalCombo()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == widgetsOf(form).CalCombo(); }, kWaitMs));

    const std::vector<QWidget *> next = {widgetsOf(form).RangeCombo(), widgetsOf(form).DiffCheck(),
                                         widgetsOf(form).GoButton(), widgetsOf(form).LogMemo(),
                                         widgetsOf(form).MainScroll()};
    for (QWidget *expected : next) {
        SCOPED_TRACE("Tab towards " + expected->objectName().toStdString());
        // The key goes to whatever has the focus now, so each step starts where the one before it
        // landed. After one wrong step the later ones fail too, and the first failure is the one
        // to read.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(objectNameOf(QApplication::focusWidget()), objectNameOf(expected));
    }
    // A QPlainTextEdit takes Tab as a character unless tabChangesFocus is set. The loop has sent
    // Tab while the log had the focus, so a log that kept the key would now hold text.
    EXPECT_EQ(log(), u""_s); // Tab typed nothing into the log
}

// ---- Resizing and the splitter ----

TEST_F(MainWindowTest, WiderWindowWidensOnlyTheScrollAreaRowsAndBars)
{
    // The first width is the design's own and the rest only add to it. At 598 the extra 100 px all
    // go to the scroll area, which grows from 198 to 298, while the panel and its controls keep
    // their bounds.
    for (const int width : {498, 598, 900, 1600}) {
        SCOPED_TRACE(width);
        resizeClient({width, 383});
        EXPECT_EQ(widgetsOf(form).ConfigPanel()->geometry(), QRect(0, 0, 297, 364));
        EXPECT_EQ(widgetsOf(form).MainScroll()->geometry(), QRect(300, 0, width - 300, 364));
        EXPECT_EQ(widgetsOf(form).StatusBar1()->geometry(), QRect(0, 364, width, 19));
        EXPECT_EQ(widgetsOf(form).GoButton()->geometry(), QRect(8, 120, 281, 25));
        EXPECT_EQ(widgetsOf(form).LogMemo()->geometry(), QRect(8, 152, 281, 215));

        // Taken from the viewport because the width of a scroll bar depends on the style. The row
        // and bar widths below are then exact whatever that width is.
        const int rowWidth = widgetsOf(form).MainScroll()->viewport()->width();
        // The rows need a vertical scroll bar at this height, and nothing wider.
        EXPECT_EQ(rowWidth,
                  width - 300 - widgetsOf(form).MainScroll()->verticalScrollBar()->width());
        EXPECT_EQ(widgetsOf(form).MainScroll()->widget()->width(), rowWidth);
        for (int n = 0; n < kChannels; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(widgetsOf(form).ChannelPanels()[n]->geometry(),
                      QRect(0, 24 * n, rowWidth, 24));
            EXPECT_EQ(widgetsOf(form).ChannelLabels()[n]->geometry(), QRect(8, 4, 80, 16));
            EXPECT_EQ(widgetsOf(form).ChannelBars()[n]->geometry(),
                      QRect(88, 4, rowWidth - 96, 16));
        }
    }
}

TEST_F(MainWindowTest, TallerWindowMakesOnlyTheLogTallerAndTheRowsScrollWhileTheyDoNotFit)
{
    const struct {
        QWidget *control;
        QRect bounds;
    } fixed[] = {
        {widgetsOf(form).CalLabel(), {8, 8, 281, 17}},
        {widgetsOf(form).CalCombo(), {8, 24, 281, 21}},
        {widgetsOf(form).RangeLabel(), {8, 56, 281, 17}},
        {widgetsOf(form).RangeCombo(), {8, 72, 281, 21}},
        {widgetsOf(form).DiffCheck(), {8, 96, 281, 17}},
        {widgetsOf(form).GoButton(), {8, 120, 281, 25}},
    };
    // 364 px show 364 of the 384 px of rows; from 403 px of window on they all fit.
    for (const int height : {383, 393, 403, 500, 900}) {
        SCOPED_TRACE(height);
        resizeClient({498, height});
        // Each pixel added to the window goes to the splitter, then to the panel and from there to
        // the log: at 500 the growth is 117, so the panel is 481 px high and the log 332.
        const int grown = height - 383;
        EXPECT_EQ(widgetsOf(form).ConfigPanel()->geometry(), QRect(0, 0, 297, 364 + grown));
        EXPECT_EQ(widgetsOf(form).LogMemo()->geometry(), QRect(8, 152, 281, 215 + grown));
        for (const auto &c : fixed) {
            SCOPED_TRACE(c.control->objectName().toStdString());
            EXPECT_EQ(c.control->geometry(), c.bounds);
        }
        EXPECT_EQ(widgetsOf(form).StatusBar1()->geometry(), QRect(0, 364 + grown, 498, 19));

        // The part of the 384 px of rows that the splitter's height cannot show: 20 px at a window
        // height of 383, 10 at 393, and 0 from 403 on, where max() keeps the result from going
        // negative.
        const int hidden = std::max(0, 384 - (364 + grown));
        QScrollBar *scroll = widgetsOf(form).MainScroll()->verticalScrollBar();
        EXPECT_EQ(scroll->isVisible(), hidden > 0);
        // A scroll bar's maximum is the content's height less the viewport's. Equality with hidden
        // therefore also shows that no frame or horizontal bar takes height away from the
        // viewport.
        EXPECT_EQ(scroll->maximum(), hidden);
        EXPECT_EQ(widgetsOf(form).MainScroll()->widget()->width(),
                  widgetsOf(form).MainScroll()->viewport()->width());
        EXPECT_FALSE(widgetsOf(form).MainScroll()->horizontalScrollBar()->isVisible());
    }
}

// Presses on the splitter's handle, moves it by dx, runs whileHeld, releases.
void dragSplitter(QSplitter *splitter, int dx, const std::function<void()> &whileHeld)
{
    // QSplitter numbers a handle after the widget that follows it, so handle 1 lies between the
    // panel and the scroll area. Handle 0 exists too but stays hidden.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // The points are kept in global coordinates because the handle itself moves during the drag. A
    // point kept in the handle's own coordinates would drift along with it.
    const QPoint pressed = handle->mapToGlobal(grip);
    const QPoint moved = pressed + QPoint(dx, 0);
    auto send = [handle](QEvent::Type type, QPoint global, Qt::MouseButton button,
                         Qt::MouseButtons buttons) {
        // The local position is worked out afresh for each event, from where the handle is at that
        // moment, as it would be for a real mouse.
        QMouseEvent event(type, handle->mapFromGlobal(global), global, button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, pressed, Qt::LeftButton, Qt::LeftButton);
    // Qt's convention for mouse events: button() is the one that changed, so none for a move, and
    // buttons() is the state after the event. The move therefore still has the left button in it
    // and the release no longer does.
    send(QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
    // sendEvent() returns only after the handle has dealt with the event, so the callback sees the
    // result of the move with the button still down and needs no wait.
    whileHeld();
    send(QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
}

TEST_F(MainWindowTest, DraggingTheSplitterResizesThePanelLiveAndStopsAt30Pixels)
{
    // Where the drag takes the handle, and so the panel's right edge; 465 leaves
    // 3 px of handle and 30 px of rows of the 498.
    const struct {
        int target;
        int panelWidth;
    } cases[] = {
        {347, 347}, {197, 197}, {31, 31},   {30, 30},   {29, 30},
        {-700, 30}, {464, 464}, {465, 465}, {466, 465}, {1300, 465},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        // Undoes the previous case's drag. The two sizes add up to 495, the window's width less
        // the handle, so the splitter takes them as they are and does not scale them.
        widgetsOf(form).Splitter1()->setSizes({297, 198});
        ASSERT_EQ(widgetsOf(form).ConfigPanel()->width(), 297);
        // A 3-px handle grabs the mouse over 5 px, from 1 px left of the panel's edge on,
        // and the drag moves that grab area's left edge.
        const int grabLeft = widgetsOf(form).Splitter1()->handle(1)->x();

        int widthWhileHeld = -1;
        // The distance is counted from the grab area's edge, not from the panel's. With the panel
        // at 297 the grab area starts at 296, so a target of 347 is a drag of 51 px that widens
        // the panel by 50.
        dragSplitter(widgetsOf(form).Splitter1(), c.target - grabLeft,
                     [&] { widthWhileHeld = widgetsOf(form).ConfigPanel()->width(); });
        EXPECT_EQ(widthWhileHeld, c.panelWidth); // live, before the button is released

        EXPECT_EQ(widgetsOf(form).ConfigPanel()->geometry(), QRect(0, 0, c.panelWidth, 364));
        EXPECT_EQ(widgetsOf(form).MainScroll()->geometry(),
                  QRect(c.panelWidth + 3, 0, 495 - c.panelWidth, 364));
        EXPECT_TRUE(widgetsOf(form).ConfigPanel()->isVisible());
        EXPECT_TRUE(widgetsOf(form).MainScroll()->isVisible());
        // The controls anchored left and right stretch with the panel, the log too.
        const int across = c.panelWidth - 16;
        EXPECT_EQ(widgetsOf(form).CalLabel()->geometry(), QRect(8, 8, across, 17));
        EXPECT_EQ(widgetsOf(form).CalCombo()->geometry(), QRect(8, 24, across, 21));
        EXPECT_EQ(widgetsOf(form).RangeCombo()->geometry(), QRect(8, 72, across, 21));
        EXPECT_EQ(widgetsOf(form).GoButton()->geometry(), QRect(8, 120, across, 25));
        EXPECT_EQ(widgetsOf(form).LogMemo()->geometry(), QRect(8, 152, across, 215));
        EXPECT_EQ(widgetsOf(form).MainScroll()->widget()->width(),
                  widgetsOf(form).MainScroll()->viewport()->width());
    }
}

// ---- What a run shows through the window ----

TEST_F(MainWindowTest, RunLocksTheRunControlsUntilItEnds)
{
    startRun();
    for (QWidget *control : runControls(form)) {
        SCOPED_TRACE(objectNameOf(control).toStdString());
        EXPECT_FALSE(control->isEnabled());
    }
    EXPECT_TRUE(widgetsOf(form).LogMemo()->isEnabled());
    EXPECT_EQ(log(), u"Acquiring...\n\n"_s);
    // The window's creation set the board index at which the simulated board answers.
    EXPECT_EQ(journal.front(), "ADC_SetCal(-3, \":AUTO:\")");
    // Searched for rather than expected at a fixed place, so other calls to the board may come
    // before it. Only the calibration call above has to be the first.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "ADC_BulkAcquire(-3, 28800000)"),
              journal.end());

    endRunWithPollError(7);
    for (QWidget *control : runControls(form)) {
        SCOPED_TRACE(objectNameOf(control).toStdString());
        EXPECT_TRUE(control->isEnabled());
    }
    EXPECT_EQ(log(), u"Acquiring...\n\nError 7 from ADC_BulkPoll.\n\n"_s);
}

// Journals what the window shows of a run's steps: its status text and its
// run controls' locking, in the order it does them.
class ShownSteps final : public QObject {
public:
    // Keeps a reference to the journal, so the journal must be declared before the watcher in
    // order to outlive it. With this object as the connection's context, and as an event filter,
    // Qt drops both links when the watcher is destroyed.
    ShownSteps(const MainWindow &form, Journal &journal) : m_journal(journal)
    {
        QObject::connect(
            widgetsOf(form).StatusBar1(), &QStatusBar::messageChanged, this,
            [this](const QString &text) { m_journal.push_back("status: " + text.toStdString()); });
        for (QWidget *control : runControls(form))
            control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends EnabledChange after the flag has changed, so isEnabled() already gives the new
        // state. Setting the state that a control already has sends no event, so an empty journal
        // means that no control was switched.
        if (event->type() == QEvent::EnabledChange) {
            // The cast holds because the filter is installed only on the widgets from
            // runControls().
            const auto *control = static_cast<QWidget *>(watched);
            m_journal.push_back((control->isEnabled() ? "unlocked " : "locked ") +
                                control->objectName().toStdString());
        }
        // Returning true would swallow the event, and the watched control would not react to its
        // own change.
        return false;
    }

private:
    Journal &m_journal;
};

TEST_F(MainWindowTest, EachStepOfARunSetsTheStatusControlsAndTimerInTheWindowsOrder)
{
    const Journal locked = {"locked CalCombo", "locked RangeCombo", "locked DiffCheck",
                            "locked GoButton"};
    const Journal unlocked = {"unlocked CalCombo", "unlocked RangeCombo", "unlocked DiffCheck",
                              "unlocked GoButton"};
    // Takes the first list by value, so the expected steps can be chained without changing the
    // shared locked and unlocked lists.
    const auto then = [](Journal first, const Journal &second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // The steps form one sequence, each starting from the state that the one before it left, so
    // they can't be reordered. A poll holds the error code and the bytes still to come: kRunBytes
    // means nothing new, kRunBytes - 32 one scan of 16 two-byte samples, and 0 a finished run. The
    // clock gains 1000 ms before each step, so the tick with data comes 2 s after Go and shows 28
    // - 2 = 26, and the next one 25.
    const struct {
        const char *name;
        bool go; // else a tick of the poll timer
        FakeBoard::Poll poll;
        uint32_t setCalStatus;
        Journal shown;
        bool timerActive;
    } steps[] = {
        {"Go that the library accepts: running", true, {0, kRunBytes}, 0, locked, true},
        {"a tick with nothing new: running", false, {0, kRunBytes}, 0, {}, true},
        {"a tick with data: running",
         false,
         {0, kRunBytes - 32},
         0,
         {"status: 26 Seconds Left"},
         true},
        {"the tick that finds all: completed",
         false,
         {0, 0},
         0,
         then({"status: 25 Seconds Left", "status: 0"}, unlocked),
         false},
        {"a tick after the end: idle", false, {0, 0}, 0, {}, false},
        {"Go again: running", true, {0, kRunBytes}, 0, locked, true},
        {"a tick with a poll error: failed", false, {5, 0}, 0, unlocked, false},
        {"Go that the calibration fails: failed", true, {0, kRunBytes}, 2, {}, false},
    };
    // The completed step saves its report as Log.csv in the current directory, so the test needs a
    // directory of its own.
    ScratchDirectory scratch;
    Journal shown;
    ShownSteps watcher(form, shown);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        board.polls = {step.poll};
        if (step.setCalStatus)
            board.statuses["ADC_SetCal"] = {step.setCalStatus};
        // Cleared after the board is set up and before the step acts, so that the journal holds
        // just this step's changes in their order.
        shown.clear();
        platform.now += 1000;
        if (step.go)
            widgetsOf(form).GoButton()->click();
        else
            MainWindowProbe::pollRun(form);
        // The tick is called directly, which makes each step exactly one tick and leaves the real
        // 100 ms timer out of the timing.
        EXPECT_EQ(shown, step.shown);
        EXPECT_EQ(widgetsOf(form).PollTime()->isActive(), step.timerActive);
    }
    // Only the last step's text is left because each Go empties the log before it writes.
    EXPECT_EQ(log(), u"Error 2 setting calibration.\n\n"_s);
}

TEST_F(MainWindowTest, CountdownTextShowsTheWholeSecondsLeftAlsoBelowZero)
{
    // Whole elapsed seconds are taken from 28. After 27'999 ms only 27 seconds count, which leaves
    // 1; at 28'000 ms the text reaches 0; and at 31'000 ms it is 28 - 31 = -3. A run that takes
    // longer than planned goes on counting below zero instead of stopping or wrapping round.
    const struct {
        uint32_t elapsedMs;
        const char16_t *text;
    } cases[] = {
        {0, u"28 Seconds Left"},      {27'999, u"1 Seconds Left"},  {28'000, u"0 Seconds Left"},
        {29'000, u"-1 Seconds Left"}, {31'000, u"-3 Seconds Left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        // A start time other than zero shows that the countdown is measured from the start of the
        // run and not from the clock's own zero.
        platform.now = 50'000;
        startRun();
        platform.now += c.elapsedMs;
        board.polls = {{0, kRunBytes - 32}};
        MainWindowProbe::pollRun(form);
        EXPECT_EQ(widgetsOf(form).StatusBar1()->currentMessage(), QString::fromUtf16(c.text));
        // Ends the run so that Go is enabled again for the next case.
        endRunWithPollError(9);
    }
}

TEST_F(MainWindowTest, RangeComboTakesNoTypedText)
{
    const QStringList itemsBefore = [&] {
        QStringList items;
        for (int i = 0; i < widgetsOf(form).RangeCombo()->count(); ++i)
            items << widgetsOf(form).RangeCombo()->itemText(i);
        return items;
    }();
    // A combo that is not editable uses typed keys to search for an item that starts with them.
    // None of these texts matches the start of an item, which is "0" or the plus-minus sign, so
    // the selection has to stay at index 3.
    for (const char *typed : {"abc", "12.5V", "Volts", "zz"}) {
        SCOPED_TRACE(typed);
        widgetsOf(form).RangeCombo()->setFocus();
        QTest::keyClicks(widgetsOf(form).RangeCombo(), QString::fromLatin1(typed));
        EXPECT_FALSE(widgetsOf(form).RangeCombo()->isEditable());
        EXPECT_EQ(widgetsOf(form).RangeCombo()->lineEdit(), nullptr);
        EXPECT_EQ(widgetsOf(form).RangeCombo()->currentIndex(), 3);
        EXPECT_EQ(widgetsOf(form).RangeCombo()->currentText(), u"\u00B15 Volts"_s);
        ASSERT_EQ(widgetsOf(form).RangeCombo()->count(), itemsBefore.size());
        for (int i = 0; i < itemsBefore.size(); ++i)
            EXPECT_EQ(widgetsOf(form).RangeCombo()->itemText(i), itemsBefore[i]);
    }
}

// Types text key by key, whatever its characters.
void typeInto(QWidget *widget, const QString &text)
{
    // The character travels as the event's text under an unknown key code, since letters beyond
    // Latin-1 have no code to give. The loop goes by UTF-16 unit, so a character outside the basic
    // plane would arrive as two halves.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

TEST_F(MainWindowTest, CalibrationTextTypedInTheComboReachesTheBoardUnchanged)
{
    const struct {
        const char *name;
        QString typed;
        std::string atTheBoard; // the library takes 8-bit Latin-1 text
    } cases[] = {
        {"a file name", u"board7.cal"_s, "board7.cal"},
        {"the other item", u":1TO1:"_s, ":1TO1:"},
        {"nothing", u""_s, ""},
        {"a path with blanks", u" C:\\cal\\board 7.cal "_s, " C:\\cal\\board 7.cal "},
        {"accented letters", QString::fromUtf8("\xC3\xA9talon-f\xC3\xBCr.cal"),
         "\xE9talon-f\xFCr.cal"},
        {"letters beyond Latin-1 have no 8-bit form",
         QString::fromUtf8("\xCE\xA9-\xE6\xA0\xA1\xE6\xAD\xA3.cal"), "?-??.cal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        widgetsOf(form).CalCombo()->setFocus();
        // The combo still holds its starting text or the previous case's, so that is removed
        // first, also when the case itself types nothing.
        widgetsOf(form).CalCombo()->lineEdit()->selectAll();
        QTest::keyClick(widgetsOf(form).CalCombo()->lineEdit(), Qt::Key_Delete);
        typeInto(widgetsOf(form).CalCombo()->lineEdit(), c.typed);
        // An editable combo can complete typed text from its items. This makes sure that exactly
        // the typed text is left before the board's side is checked.
        ASSERT_EQ(widgetsOf(form).CalCombo()->currentText(), c.typed);

        journal.clear();
        startRun();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), "ADC_SetCal(-3, \"" + c.atTheBoard + "\")");
        endRunWithPollError(9);
    }
}

TEST_F(MainWindowTest, PollShowsTheCountdownAndEachChannelsReadout)
{
    platform.now = 1'000'000;
    // A comma as the decimal symbol shows that the captions take it from the platform services and
    // not from a fixed point.
    platform.decimal = ",";
    // Channel c reads (c - 8) * 0.3125 V in the +-5 V range.
    board.pattern = [](std::size_t k) { return uint16_t(32768 + (int(k % 16) - 8) * 2048); };
    startRun();

    platform.now += 5'500;
    board.polls = {{0, kRunBytes - 32}}; // one scan of the 16 channels
    // Here the window's own timer brings the tick, unlike in the tests that call pollRun. The
    // status bar is empty until then, so the first message marks a tick that has found data.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !widgetsOf(form).StatusBar1()->currentMessage().isEmpty(); }, kWaitMs));
    EXPECT_EQ(widgetsOf(form).StatusBar1()->currentMessage(),
              u"23 Seconds Left"_s); // 28 whole seconds less 5

    // Caption and bar round a half differently. Channel 9 reads 0.3125 V: the caption rounds away
    // from zero to 0,313, while the bar takes 312.5 to the even 312. Channel 3 at -1.5625 V gives
    // -1,563 and -1562 in the same way. Channels 1 and 15 agree, because 2187.5 goes to 2188 under
    // both rules.
    const struct {
        int channel;
        const char *caption;
        int bar;
    } cases[] = {
        {0, "Ch 0: -2,500", -2500}, {1, "Ch 1: -2,188", -2188}, {3, "Ch 3: -1,563", -1562},
        {8, "Ch 8: 0,000", 0},      {9, "Ch 9: 0,313", 312},    {15, "Ch 15: 2,188", 2188},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(widgetsOf(form).ChannelLabels()[c.channel]->text(),
                  QString::fromLatin1(c.caption));
        EXPECT_EQ(widgetsOf(form).ChannelBars()[c.channel]->value(), c.bar);
    }
    endRunWithPollError(9);
}

TEST_F(MainWindowTest, BarPositionsOutsideTheRangeShowAnEmptyOrFullBar)
{
    // QProgressBar ignores a value outside its range and keeps the one it had, so a voltage has to
    // be limited before it gets there: 10.001 V must give 10000 and not leave the old position
    // standing.
    const struct {
        double volts;
        int value;
    } cases[] = {
        {-1000.0, -10000}, {-32.768, -10000}, {-10.0005, -10000}, {-10.0, -10000},
        {-9.999, -9999},   {0.0, 0},          {4.2, 4200},        {9.999, 9999},
        {10.0, 10000},     {10.001, 10000},   {32.767, 10000},    {1000.0, 10000},
    };
    // Each case uses the channel of its own index, so more cases than channels would write past
    // the end of the voltages and the bars.
    static_assert(std::size(cases) <= kChannels);
    Acquisition &acquisition = MainWindowProbe::acquisition(form);
    // Must be a reference: the voltages are put straight into the acquisition's state, in place of
    // a run, and a copy would leave the display unchanged.
    auto &volts = AcquisitionProbe::state(acquisition).channelVolts;
    for (std::size_t n = 0; n < std::size(cases); ++n)
        volts[n] = cases[n].volts;
    AcquisitionProbe::showChannelValues(acquisition);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].volts);
        QProgressBar *bar = widgetsOf(form).ChannelBars()[n];
        EXPECT_EQ(bar->value(), cases[n].value);
    }
    EXPECT_EQ(widgetsOf(form).ChannelBars()[0]->value(),
              widgetsOf(form).ChannelBars()[0]->minimum()); // empty
    EXPECT_EQ(widgetsOf(form).ChannelBars()[11]->value(),
              widgetsOf(form).ChannelBars()[11]->maximum()); // full
}

void setCaret(QPlainTextEdit *edit, int anchor, int position)
{
    // textCursor() returns a copy, so the change takes effect only through setTextCursor() at the
    // end. Equal anchor and position give a bare caret; 0 and 3 select the first three characters.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

TEST_F(MainWindowTest, LogLinesGoAtTheEndWhateverTheUserDidToTheLog)
{
    const QString error = u"Error 7 from ADC_BulkPoll."_s;
    // The end of a run adds two lines, the error and an empty one. While the log is empty or ends
    // in a break, each line is followed by its own break, which gives the error and two breaks.
    // After a typed "abc" with no break, the error goes in as break plus text, and the empty line
    // then adds just one more break, so the expected text ends in a single one.
    const struct {
        const char *name;
        std::function<void(QPlainTextEdit *)> userEdit;
        QString expected;
    } cases[] = {
        {"caret in the middle", [](QPlainTextEdit *e) { setCaret(e, 5, 5); },
         u"Acquiring...\n\n"_s + error + u"\n\n"_s},
        {"selection at the start", [](QPlainTextEdit *e) { setCaret(e, 0, 3); },
         u"Acquiring...\n\n"_s + error + u"\n\n"_s},
        {"typed in the middle",
         [](QPlainTextEdit *e) {
             setCaret(e, 3, 3);
             QTest::keyClicks(e, u"XY"_s);
         },
         u"AcqXYuiring...\n\n"_s + error + u"\n\n"_s},
        {"typed a line and its break at the end",
         [](QPlainTextEdit *e) {
             e->moveCursor(QTextCursor::End);
             QTest::keyClicks(e, u"note"_s);
             QTest::keyClick(e, Qt::Key_Return);
         },
         u"Acquiring...\n\nnote\n"_s + error + u"\n\n"_s},
        // No break at the end: the break goes before each line instead.
        {"typed at the end",
         [](QPlainTextEdit *e) {
             e->moveCursor(QTextCursor::End);
             QTest::keyClicks(e, u"abc"_s);
         },
         u"Acquiring...\n\nabc\n"_s + error + u"\n"_s},
        {"replaced everything by abc",
         [](QPlainTextEdit *e) {
             e->selectAll();
             QTest::keyClicks(e, u"abc"_s);
         },
         u"abc\n"_s + error + u"\n"_s},
        {"deleted everything",
         [](QPlainTextEdit *e) {
             e->selectAll();
             QTest::keyClick(e, Qt::Key_Delete);
         },
         error + u"\n\n"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startRun();
        // Each Go empties the log, so the previous case's edits are gone and every edit starts
        // from this same text.
        ASSERT_EQ(log(), u"Acquiring...\n\n"_s);
        c.userEdit(widgetsOf(form).LogMemo());
        endRunWithPollError(7);
        EXPECT_EQ(log(), c.expected);
    }
}

TEST_F(MainWindowTest, RunStartEmptiesTheLogFirst)
{
    const struct {
        const char *name;
        uint32_t calibrationStatus;
        QString expected;
    } cases[] = {
        {"the run starts", 0, u"Acquiring...\n\n"_s},
        {"the calibration is refused", 3, u"Error 3 setting calibration.\n\n"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        widgetsOf(form).LogMemo()->setPlainText(u"earlier notes\nmore"_s);
        // Leaves a selection inside the old text, so the new lines must not depend on where the
        // caret was.
        setCaret(widgetsOf(form).LogMemo(), 2, 6);
        // Set in both cases, also when it is 0, so that no case relies on what another one left on
        // the board.
        board.statuses["ADC_SetCal"] = {c.calibrationStatus};
        widgetsOf(form).GoButton()->click();
        EXPECT_EQ(log(), c.expected);
        // A refused calibration leaves the timer idle and there is no run to end; only the first
        // case has one.
        if (widgetsOf(form).PollTime()->isActive())
            endRunWithPollError(9);
    }
}

// ---- The error box ----

TEST(ErrorBoxTextTest, EndsTheMessageWithAFullStopUnlessItEndsInOneOrBelow)
{
    // The last character decides: a full stop is added only if its code is above that of '.',
    // 0x2E. A blank (0x20), '!' (0x21) and '-' (0x2D) are not above it, while '/' (0x2F), digits
    // and letters are. An empty message stays empty. The degree sign ends in the byte 0xB0, which
    // is negative as a signed char and must still count as above.
    const struct {
        const char *message;
        const char *text;
    } cases[] = {
        {"Out of memory", "Out of memory."},
        {"Cannot create file Log.csv", "Cannot create file Log.csv."},
        {"Stream write error", "Stream write error."},
        {"", ""},
        {"Done.", "Done."},
        {"Disk full!", "Disk full!"},
        {"a-", "a-"}, // '-' comes before '.'
        {"x/", "x/."}, // '/' comes after '.'
        {"ends in a blank ", "ends in a blank "},
        {"code 7", "code 7."},
        {"Temperatur 5 \xC2\xB0", "Temperatur 5 \xC2\xB0."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorBoxText(c.message), QString::fromUtf8(c.text));
    }
}

// What the error box showed before the watcher pressed its OK.
struct SeenBox {
    // The fields are copied out while the box is open, since the box can't be relied on once its
    // OK has been pressed.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QWidget *parent = nullptr;
};

TEST_F(MainWindowTest, ReportThatCannotBeWrittenShowsTheErrorBoxAndTheProgramGoesOn)
{
    const struct {
        // The obstacle lives as long as the returned pointer. A shared_ptr to void can hold any
        // type and still destroys it properly, and the folder case, which has nothing to hold,
        // returns null.
        const char *name;
        // What stands in the way, until the case ends.
        std::function<std::shared_ptr<void>()> prepare;
        std::filesystem::file_type type; // of Log.csv, before and after
        QString text;
    } cases[] = {
        {"Log.csv a folder",
         [] {
             std::filesystem::create_directory("Log.csv");
             return nullptr;
         },
         std::filesystem::file_type::directory, u"Cannot create file Log.csv."_s},
        // The window is held only until the write's stall limit.
        {"Log.csv a pipe that is never read",
         [] { return std::make_shared<NeverReadPipe>("Log.csv"); },
         std::filesystem::file_type::fifo, u"Stream write error."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // Declared after the scratch directory and so released before it, while the directory that
        // holds Log.csv is still there.
        const std::shared_ptr<void> obstacle = c.prepare();

        SeenBox seen;
        // Has to be in place before the run starts. A modal box runs its own event loop inside the
        // tick that opens it, so that tick can't finish until something presses OK.
        const ModalWatcher<QMessageBox> watcher([&](QMessageBox &box) {
            seen = {box.icon(), box.windowTitle(), box.text(), box.standardButtons(),
                    box.parentWidget()};
            if (QAbstractButton *ok = box.button(QMessageBox::Ok))
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                box.reject(); // no OK to press: the checks below fail, the test goes on
        });

        board.polls = {{0, 0}}; // the first tick finds everything delivered
        const auto started = std::chrono::steady_clock::now();
        startRun();
        // Waits for both the answered box and the idle timer, because the checks below look at the
        // box as well as at the ended run. The 120 s only keep a hung test from lasting for ever;
        // the actual time limit is checked next.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return watcher.acted() && !widgetsOf(form).PollTime()->isActive(); }, 120'000));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * kWriteStallLimit);

        EXPECT_EQ(watcher.count(), 1);
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.title, u"Pellumax"_s);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(seen.parent, &form);

        // The log stops at "Saving Report.": the lines that announce the saved file appear only
        // after a write that succeeded.
        EXPECT_EQ(log(), u"Acquiring...\n\nDisplay complete.\n\nGenerating Report.\n"
                         u"Generated Report.\nSaving Report.\n"_s);
        EXPECT_EQ(widgetsOf(form).StatusBar1()->currentMessage(), u"0"_s);
        for (QWidget *control : runControls(form)) {
            SCOPED_TRACE(objectNameOf(control).toStdString());
            EXPECT_TRUE(control->isEnabled());
        }
        // symlink_status() reads the type without opening the file. The obstacle must still be
        // there as it was, neither replaced by a report nor deleted.
        EXPECT_EQ(std::filesystem::symlink_status("Log.csv").type(), c.type);

        // The program goes on: a further Go starts a new run.
        board.polls = {{0, kRunBytes}};
        journal.clear();
        startRun();
        EXPECT_EQ(log(), u"Acquiring...\n\n"_s);
        EXPECT_FALSE(widgetsOf(form).GoButton()->isEnabled());
        EXPECT_NE(std::find(journal.begin(), journal.end(), "ADC_BulkAcquire(-3, 28800000)"),
                  journal.end());
        endRunWithPollError(9);
    }
}

// ---- A whole run on the simulated board ----

// How many times faster than real time the simulated board delivers in the
// whole run below: a run of about 0.6 s, some six poll ticks.
constexpr double kSimulatorSpeed = 50;

// A tick count that runs as many times faster than real time as the simulated
// board, so that the countdown counts down as it would on a real board.
class FastTickServices final : public SystemServices {
public:
    explicit FastTickServices(double speed) : m_speed(speed) { }

    uint32_t tickCount() const override
    {
        // Real time since construction in fractional milliseconds. At a speed of 50, 576 ms of it
        // are the 28.8 s of a run, and one 100 ms tick of the poll timer covers 5 s of countdown.
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - m_start;
        // Goes through 64 bits first because converting a double that is too large straight to 32
        // bits is undefined. The second cast then simply wraps round, as a 32-bit tick count does.
        return static_cast<uint32_t>(static_cast<uint64_t>(elapsed.count() * m_speed));
    }
    // Fixed to a point because the caption pattern in the test below expects one.
    std::string decimalSymbol() const override { return "."; }

private:
    using Clock = std::chrono::steady_clock;
    double m_speed;
    Clock::time_point m_start = Clock::now();
};

TEST(MainWindowSimulatedBoardTest, WholeRunCountsDownShowsTheChannelsAndSavesTheReport)
{
    ScratchDirectory scratch;
    ZarnixBoard board;
    // Board and clock get the same factor. With two different ones the countdown would no longer
    // match the delivery of the samples.
    setenv("ZARNIX_SIM_SPEED", std::to_string(kSimulatorSpeed).c_str(), 1);
    FastTickServices platform(kSimulatorSpeed);
    MainWindow form(board, platform);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QStringList statuses;
    QObject::connect(widgetsOf(form).StatusBar1(), &QStatusBar::messageChanged,
                     [&](const QString &text) { statuses << text; });

    widgetsOf(form).GoButton()->click();
    EXPECT_TRUE(widgetsOf(form).PollTime()->isActive());
    for (QWidget *control : runControls(form)) {
        SCOPED_TRACE(objectNameOf(control).toStdString());
        EXPECT_FALSE(control->isEnabled());
    }
    EXPECT_EQ(widgetsOf(form).LogMemo()->toPlainText(), u"Acquiring...\n\n"_s);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !widgetsOf(form).PollTime()->isActive(); }, 120'000))
        << "the run did not end; log: " << widgetsOf(form).LogMemo()->toPlainText().toStdString();

    // The countdown: each poll's seconds left, falling, then "0".
    static const QRegularExpression countdown(u"^(-?\\d+) Seconds Left$"_s);
    std::vector<int> secondsLeft;
    for (const QString &status : statuses) {
        const auto match = countdown.match(status);
        if (match.hasMatch())
            secondsLeft.push_back(match.captured(1).toInt());
    }
    const std::string shown = statuses.join(u" | "_s).toStdString();
    // At least two readings are needed for the comparison of the first with the last to mean
    // anything.
    ASSERT_GE(secondsLeft.size(), 2u) << shown;
    // Sorted when read backwards means that it does not rise from one poll to the next, with equal
    // neighbours allowed. The next check adds that it really fell over the run.
    EXPECT_TRUE(std::is_sorted(secondsLeft.rbegin(), secondsLeft.rend())) << shown;
    EXPECT_GT(secondsLeft.front(), secondsLeft.back()) << shown;
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), u"0"_s);
    EXPECT_EQ(widgetsOf(form).StatusBar1()->currentMessage(), u"0"_s);

    for (int n = 0; n < kChannels; ++n) {
        SCOPED_TRACE(n);
        const QRegularExpression caption(u"^Ch "_s + QString::number(n) + u": -?\\d+\\.\\d{3}$"_s);
        EXPECT_TRUE(caption.match(widgetsOf(form).ChannelLabels()[n]->text()).hasMatch())
            << widgetsOf(form).ChannelLabels()[n]->text().toStdString();
    }

    EXPECT_EQ(widgetsOf(form).LogMemo()->toPlainText(),
              u"Acquiring...\n\nDisplay complete.\n\nGenerating Report.\nGenerated Report.\n"
              u"Saving Report.\nSaved Report as .\\Log.csv\nPlease zip and email this file to "_s +
                  QString::fromLatin1(kSupportAddress) + u"\n"_s);
    for (QWidget *control : runControls(form)) {
        SCOPED_TRACE(objectNameOf(control).toStdString());
        EXPECT_TRUE(control->isEnabled());
    }

    // Every sample the library delivered, and the library delivered them all:
    // channel 0's simulated signal never reaches the range's bottom, so a scan
    // of zeros is one it never wrote.
    ASSERT_TRUE(std::filesystem::is_regular_file("Log.csv"));
    // A view into the window's own buffer and not a copy, so the window has to stay alive and
    // start no other run while it is in use.
    const std::span<const uint16_t> samples = form.acquisition().state().sampleBuffer.samples();
    ASSERT_EQ(samples.size(), kSamplesPerRun);
    std::size_t zeroScans = 0;
    // Steps one scan at a time and adds 1 for each scan whose samples are all zero. The end is
    // formed by pointer arithmetic because indexing the element after the last scan would be out
    // of range.
    for (std::size_t first = 0; first < samples.size(); first += kChannels)
        zeroScans += std::all_of(&samples[first], &samples[first] + kChannels,
                                 [](uint16_t sample) { return sample == 0; });
    EXPECT_EQ(zeroScans, 0u);
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both whole reports on a
    // mismatch.
    EXPECT_TRUE(fileText("Log.csv") == referenceReport(samples))
        << "Log.csv is not the samples' report";
}

// ---- Closing during a run ----

// Closes the window 300 ms into a run on the simulated board and ends the
// process as main() does; 2 says the run was not in progress when it closed.
[[noreturn]] void closeDuringARunAndExit()
{
    setenv("ZARNIX_SIM_SPEED", "1", 1); // a run of 28.8 s: surely still going at the close
    ZarnixBoard board;
    HostSystemServices platform;
    // Held by pointer so that the window can be destroyed before the exit. std::exit() does not
    // run the destructors of local objects, so a plain local window would not be torn down at all.
    auto form = std::make_unique<MainWindow>(board, platform);
    form->show();
    widgetsOf(*form).GoButton()->click();
    bool runningAtClose = false;
    QTimer::singleShot(300ms, form.get(), [&] {
        // Read before close(), because closing may itself stop the timer. The captured locals are
        // still valid, as exec() returns within this function.
        runningAtClose =
            widgetsOf(*form).PollTime()->isActive() && !widgetsOf(*form).GoButton()->isEnabled();
        form->close();
    });
    // Returns when the last visible window has closed, which is Qt's default, so the close in the
    // timer is what ends the loop.
    QApplication::exec();
    form.reset();
    std::exit(runningAtClose ? 0 : 2);
}

TEST(MainWindowDeathTest, ClosingDuringARunEndsTheProgramCleanly)
{
    // This style runs the test program anew for the child instead of only forking. A forked child
    // has just the one thread that called fork, which is no sound base for Qt once other threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A crash, an exit code of 2 from the check above or a leak reported at exit all make this
    // fail. The empty pattern accepts whatever the child writes to standard error.
    EXPECT_EXIT(closeDuringARunAndExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
