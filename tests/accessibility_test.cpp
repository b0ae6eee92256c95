// What a screen reader and a keyboard user meet, headless, through Qt's
// accessible interfaces: every control of both windows and of the error box
// with its role, name and value or text, before and during a run; the channel
// area as a list that the arrow keys walk; the range box and the Differential
// box, which show what every run records; which events a screen reader is
// told; what the log and the dialog announce; the keyboard path through two
// runs in a row; the focus cue.
#include "Accessibility.h"
#include "ChannelArea.h"
#include "DeviceDialog.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "ModalWatcher.h"
#include "ScratchDirectory.h"
#include "WindowControls.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader gets from an object through its accessible interface.
struct Reading {
    // Stays NoRole when an object has no accessible interface, so a row that expects a real role
    // fails on it instead of crashing.
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value; // the value text, or else the text, or else empty
    QObject *labelledBy = nullptr; // the caption a screen reader names it by
    bool hasValueInterface = false;
};

// Asks Qt for the object's accessible interface and copies out what the tests compare. An object
// without one, or a null pointer, gives a Reading with its defaults. The strings are copies, so a
// Reading can still be compared after the control has changed its text.
Reading readingOf(QObject *object)
{
    Reading reading;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        return reading;
    reading.role = iface->role();
    reading.name = iface->text(QAccessible::Name);
    reading.value = iface->text(QAccessible::Value);
    // The Value text wins, and the whole of the text interface is read only when that is empty.
    // This is how the log's contents come to stand in value: after a run has started it reads
    // "Acquiring...\n\n", line breaks included.
    if (reading.value.isEmpty())
        if (QAccessibleTextInterface *text = iface->textInterface())
            reading.value = text->text(0, text->characterCount());
    // Pairs of another object and what it is to this one: its label, here.
    const auto labels = iface->relations(QAccessible::Label);
    // relations() pairs the other object's interface with the relation. Only the first label
    // counts, so a control with two captions would be compared by the first alone.
    if (!labels.isEmpty())
        reading.labelledBy = labels.front().first->object();
    reading.hasValueInterface = iface->valueInterface() != nullptr;
    return reading;
}

// One row of an expectation table. what only names the row in a failure's trace; the other members
// are compared with the Reading of object.
struct Expected {
    std::string what;
    QObject *object;
    QAccessible::Role role;
    QString name;
    QString value;
    // Left out of a row, this is null, and expectReadings then demands that the control has no
    // label at all. A control tied to a caption therefore has to name it here, as the two combo
    // boxes of the main window do.
    QObject *labelledBy = nullptr;
};

// Reads each object afresh and compares it with its row. The objects have to be alive at the time
// of the call, which is why the error box's rows are checked from inside the box.
void expectReadings(const std::vector<Expected> &rows)
{
    for (const Expected &row : rows) {
        SCOPED_TRACE(row.what);
        // A null object ends this helper, not the test that called it: the rows after it stay
        // unchecked while the caller goes on, with the failure recorded.
        ASSERT_NE(row.object, nullptr);
        const Reading reading = readingOf(row.object);
        EXPECT_EQ(reading.role, row.role) << "role 0x" << std::hex << reading.role;
        EXPECT_EQ(reading.name, row.name);
        EXPECT_EQ(reading.value, row.value);
        EXPECT_EQ(reading.labelledBy, row.labelledBy);
    }
}

// The design's controls of a window, and every widget inside it: none but the
// window is a window, and each that takes the focus is named or labelled.
void expectNoInnerWindowAndEveryFocusStopNamed(QWidget *window)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->window() != window)
            continue; // in a combo box's popup
        SCOPED_TRACE(widget->objectName().toStdString() + " (" + widget->metaObject()->className() +
                     ")");
        const Reading reading = readingOf(widget);
        EXPECT_NE(reading.role, QAccessible::Window);
        // TabFocus is a single bit that Qt::StrongFocus and Qt::WheelFocus include, so the bit
        // test finds those too. A widget with a focus proxy hands its focus on, as the line edit
        // of an editable combo box does, so the proxy is the one that needs a name.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
            EXPECT_TRUE(!reading.name.isEmpty() || reading.labelledBy);
        }
    }
}

// The shown and active main window with its fake board and platform, and the helpers that press
// keys as a user would and read what was announced.
class MainWindowAccessibilityTest : public MainWindowFixture {
protected:
    // Qt has a focus widget only while one of its windows is active, and type() and focusName()
    // depend on it, so the window must be active before a test body begins. The check is an EXPECT
    // because googletest's ASSERT macros return from the function, which a constructor does not
    // allow.
    MainWindowAccessibilityTest()
    {
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    Announcer *announcer() const { return form.findChild<Announcer *>(); }

    // Row n of the channel list as a screen reader gets it: an item over the
    // row's panel named with its caption, with nothing inside, and whose text
    // is the caption in a field of fixed width.
    void expectRowItem(int n, const QString &caption) const
    {
        SCOPED_TRACE("row " + std::to_string(n));
        QAccessibleInterface *list =
            QAccessible::queryAccessibleInterface(widgetsOf(form).MainScroll());
        ASSERT_NE(list, nullptr);
        // Checked before child(n) is used: the list has to offer exactly one item per channel,
        // without scroll bars or other inner widgets among its children.
        ASSERT_EQ(list->childCount(), kChannels);
        QAccessibleInterface *item = list->child(n);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), caption);
        EXPECT_EQ(item->childCount(), 0);
        EXPECT_EQ(item->parent(), list);
        const QWidget *panel = widgetsOf(form).ChannelPanels()[n];
        // Accessible rectangles are in screen coordinates, so the panel's own corner is mapped to
        // the screen before the two are compared.
        EXPECT_EQ(item->rect(), QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()));
        QAccessibleTextInterface *text = item->textInterface();
        ASSERT_NE(text, nullptr);
        const QString shown = text->text(0, text->characterCount());
        // The padding is at the ends only, so trimming gives the caption back. "Ch0" is 3
        // characters and carries 13 of padding; "Ch 0: -2,500" is 12 and carries 4.
        EXPECT_EQ(shown.trimmed(), caption);
        // Whatever the value, so that a text read again at an extent kept from
        // before still holds all of it.
        EXPECT_EQ(shown.size(), 16);
    }

    // Lets the event loop run so that what the last handler logged is announced.
    QString announced() const
    {
        QCoreApplication::processEvents();
        return announcer()->message();
    }

    // Sends the key to whichever widget has the focus at that moment, looked up again for each
    // press, so that a series of calls follows the focus as it moves. Without a focus widget the
    // press is left out and the test fails. A failure here does not stop the caller.
    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    }

    // The object name of the focused widget. With no focus it gives "(none)", so a comparison
    // fails with a readable text instead of reading through a null pointer.
    static QString focusName()
    {
        const QWidget *focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QStringLiteral("(none)");
    }
};

// ---- Roles, names and values ----

TEST_F(MainWindowAccessibilityTest, EveryControlReadsAsItShowsBeforeARun)
{
    // The state before a run: the log, the status bar and the announcer are all empty, so whatever
    // they read later comes from the run. The splitter's handle is its child 1 because Qt numbers
    // a handle by the widget to its right or below it, and handle 0 is always hidden.
    std::vector<Expected> rows = {
        {"window", &form, QAccessible::Window, u"Pellumax"_s, u""_s},
        {"ConfigPanel", widgetsOf(form).ConfigPanel(), QAccessible::Pane, u""_s, u""_s},
        {"CalLabel", widgetsOf(form).CalLabel(), QAccessible::StaticText, u"Calibration File"_s,
         u""_s},
        // A combo box is named by its current text, and tied to its caption.
        {"CalCombo", widgetsOf(form).CalCombo(), QAccessible::ComboBox, u":AUTO:"_s, u":AUTO:"_s,
         widgetsOf(form).CalLabel()},
        {"RangeLabel", widgetsOf(form).RangeLabel(), QAccessible::StaticText, u"A/D Range"_s,
         u""_s},
        {"RangeCombo", widgetsOf(form).RangeCombo(), QAccessible::ComboBox, u"\u00B15 Volts"_s,
         u"\u00B15 Volts"_s, widgetsOf(form).RangeLabel()},
        {"DiffCheck", widgetsOf(form).DiffCheck(), QAccessible::CheckBox, u"Differential"_s, u""_s},
        {"GoButton", widgetsOf(form).GoButton(), QAccessible::Button, u"Go"_s, u""_s},
        {"LogMemo", widgetsOf(form).LogMemo(), QAccessible::EditableText, u"Log"_s, u""_s},
        {"Splitter1", widgetsOf(form).Splitter1(), QAccessible::Splitter, u""_s, u""_s},
        {"splitter handle", widgetsOf(form).Splitter1()->handle(1), QAccessible::Separator,
         u"Splitter"_s, u""_s},
        {"MainScroll", widgetsOf(form).MainScroll(), QAccessible::List, u"Channels"_s, u""_s},
        {"StatusBar1", widgetsOf(form).StatusBar1(), QAccessible::StatusBar, u""_s, u""_s},
        {"announcer", announcer(), QAccessible::Notification, u""_s, u""_s},
    };
    expectReadings(rows);
    expectNoInnerWindowAndEveryFocusStopNamed(&form);
    // Before a run the captions have no space and no voltage, "Ch0" to "Ch15"; once samples arrive
    // they read as "Ch 0: -2,500".
    for (int n = 0; n < kChannels; ++n)
        expectRowItem(n, u"Ch"_s + QString::number(n));

    // Why the two boxes show what they show, for the mouse and the screen reader.
    const struct {
        QWidget *control;
        QString why;
    } reasons[] = {
        {widgetsOf(form).RangeCombo(), u"Every channel is recorded in the \u00B15 V range."_s},
        {widgetsOf(form).DiffCheck(), u"Inputs are recorded single-ended."_s},
    };
    // The same sentence has to arrive by both ways: as the tool tip that a mouse user sees and as
    // the description that a screen reader speaks.
    for (const auto &reason : reasons) {
        SCOPED_TRACE(reason.control->objectName().toStdString());
        EXPECT_EQ(reason.control->toolTip(), reason.why);
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(reason.control)->text(QAccessible::Description),
            reason.why);
    }
}

TEST_F(MainWindowAccessibilityTest, DuringARunTheRowsReadTheirCaptionsAsShown)
{
    platform.now = 1'000'000;
    // A decimal sign other than the point shows that the captions take it from the platform: the
    // voltages below are expected with a comma, both in the labels and in the accessible items.
    platform.decimal = ",";
    // Channel c reads (c - 8) * 0.3125 V in the +-5 V range.
    board.pattern = [](std::size_t k) { return uint16_t(32768 + (int(k % 16) - 8) * 2048); };
    // The clock and the pattern are set before the click, so that the run starts at the time
    // 1,000,000 and its samples follow the pattern.
    widgetsOf(form).GoButton()->click();
    ASSERT_TRUE(widgetsOf(form).PollTime()->isActive());
    // The clock counts milliseconds: 5,500 of the run's 28,800 are gone, which leaves 23,300, and
    // the status bar is expected to say 23 whole seconds.
    platform.now += 5'500;
    // The second figure is the number of bytes still to come. 16 samples of 2 bytes are 32 bytes,
    // so one scan has arrived, the rows have values to show, and the run stays under way.
    board.polls = {{0, kRunBytes - 32}}; // one scan of the 16 channels
    // The status bar is empty until a tick of the poll timer has handled the scan, so its first
    // message is the sign that the captions can be read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !widgetsOf(form).StatusBar1()->currentMessage().isEmpty(); }, kWaitMs));

    const std::vector<Expected> rows = {
        {"StatusBar1", widgetsOf(form).StatusBar1(), QAccessible::StatusBar, u"23 Seconds Left"_s,
         u""_s},
        {"LogMemo", widgetsOf(form).LogMemo(), QAccessible::EditableText, u"Log"_s,
         u"Acquiring...\n\n"_s},
        {"announcer", announcer(), QAccessible::Notification, u"Acquiring..."_s, u""_s},
        {"GoButton", widgetsOf(form).GoButton(), QAccessible::Button, u"Go"_s, u""_s},
    };
    expectReadings(rows);
    // Channel 3 gives 32768 + (3 - 8) * 2048 = 22528, which is -5 * 0.3125 = -1.5625 V, shown as
    // -1,563. Channel 9 is 0.3125 V, shown as 0,313. The halves round away from zero on both
    // sides, and channel 8, at mid-scale, reads 0,000 without a sign.
    const struct {
        int channel;
        const char *caption;
    } channels[] = {
        {0, "Ch 0: -2,500"}, {3, "Ch 3: -1,563"},  {8, "Ch 8: 0,000"},
        {9, "Ch 9: 0,313"},  {15, "Ch 15: 2,188"},
    };
    // The label is asserted first: if the visible caption is wrong the test stops there, and a
    // failure in expectRowItem then means that the item differs from what is shown.
    for (const auto &c : channels) {
        ASSERT_EQ(widgetsOf(form).ChannelLabels()[c.channel]->text(), QLatin1StringView(c.caption));
        expectRowItem(c.channel, QLatin1StringView(c.caption));
    }
    // The run is still under way at this point, with all but 32 bytes to come, so it is ended
    // before the fixture goes.
    endRunWithPollError(9);
}

// ---- The channel area as a list ----

TEST_F(MainWindowAccessibilityTest, ArrowKeysWalkTheRowsAndTheCurrentOneIsTheFocusedItem)
{
    QAccessibleInterface *list =
        QAccessible::queryAccessibleInterface(widgetsOf(form).MainScroll());
    ASSERT_NE(list, nullptr);
    // The list is entered by a real Tab from the log, not by setFocus(), so its place in the tab
    // order is tested along with its keys.
    widgetsOf(form).LogMemo()->setFocus(Qt::OtherFocusReason);
    type(Qt::Key_Tab);
    ASSERT_EQ(focusName(), u"MainScroll"_s);

    // The visible part of the list in screen coordinates, to match the items' rectangles. It holds
    // for the window's first size only and is not used after the resize below.
    const QRect visible(widgetsOf(form).MainScroll()->viewport()->mapToGlobal(QPoint(0, 0)),
                        widgetsOf(form).MainScroll()->viewport()->size());
    // Each press starts from the row that the one before it left, so the order matters. Up on row
    // 0 and Down on row 15 stay where they are: the list does not wrap round.
    const struct {
        const char *key;
        Qt::Key code;
        int row;
    } presses[] = {
        {"Up at the top", Qt::Key_Up, 0}, {"Down", Qt::Key_Down, 1},
        {"Down", Qt::Key_Down, 2},        {"Down", Qt::Key_Down, 3},
        {"End", Qt::Key_End, 15},         {"Down at the end", Qt::Key_Down, 15},
        {"Up", Qt::Key_Up, 14},           {"Home", Qt::Key_Home, 0},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(press.key);
        type(press.code);
        ASSERT_EQ(widgetsOf(form).MainScroll()->currentRow(), press.row);
        // All 16 rows are looked at after each press, so that a row which keeps its focused state
        // once the current row has moved on is found too.
        for (int row = 0; row < kChannels; ++row)
            EXPECT_EQ(list->child(row)->state().focused, row == press.row) << "row " << row;
        QAccessibleInterface *current = list->child(press.row);
        EXPECT_TRUE(visible.contains(current->rect())) << "scrolled into view";
        EXPECT_FALSE(current->state().offscreen);
        // What a screen reader speaks as the position, "4 of 16".
        EXPECT_EQ(list->indexOfChild(current), press.row);
        EXPECT_EQ(list->childCount(), kChannels);
    }
    // In a window that shows half the rows, those out of view are off screen.
    form.resize(form.width(), 250);
    // The new size reaches the list only once the layout has run, so the keys wait for it. Pressed
    // earlier, they would scroll by the old height.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widgetsOf(form).MainScroll()->height() < 240; }, kWaitMs));
    type(Qt::Key_End);
    // End brings row 15 into view and pushes row 0 out; Home does the reverse. Both ends are
    // checked each time, so that a state fixed at on-screen or off-screen cannot pass.
    EXPECT_GT(widgetsOf(form).MainScroll()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(list->child(0)->state().offscreen);
    EXPECT_FALSE(list->child(15)->state().offscreen);
    type(Qt::Key_Home);
    EXPECT_EQ(widgetsOf(form).MainScroll()->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(list->child(0)->state().offscreen);
    EXPECT_TRUE(list->child(15)->state().offscreen);

    // Leaving the area leaves no item focused.
    type(Qt::Key_Tab);
    // The current row itself is kept; only the focused state goes, since it would otherwise tell a
    // screen reader of two focused objects.
    for (int row = 0; row < kChannels; ++row)
        EXPECT_FALSE(list->child(row)->state().focused) << "row " << row;
}

TEST_F(MainWindowAccessibilityTest, TheCurrentRowIsDrawnHighlightedWhileTheListHasTheFocus)
{
    // The Active group's colour, because the window under test is the active one. A palette may
    // hold a different highlight for inactive windows.
    const QColor highlight = form.palette().color(QPalette::Active, QPalette::Highlight);
    // The highlighted rows as drawn: a row's margin in the highlight's colour,
    // and its caption written in lighter strokes than the row behind it, as
    // highlighted text is (dark on light elsewhere).
    const auto drawnHighlighted = [&] {
        // The image counts device pixels and the widgets logical ones, so positions and sizes are
        // multiplied by the ratio: at a ratio of 2, a point at (4, 10) is read at (8, 20).
        const QImage image = form.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        std::vector<int> rows;
        // The test moves only among rows 0 to 2, so the first eight show both the highlighted row
        // and others that must not be highlighted.
        for (int row = 0; row < 8; ++row) {
            const QFrame *panel = widgetsOf(form).ChannelPanels()[row];
            const QColor behind =
                image.pixelColor(panel->mapTo(&form, QPoint(4, panel->height() / 2)) * ratio);
            const QLabel *caption = widgetsOf(form).ChannelLabels()[row];
            const QRect text(caption->mapTo(&form, QPoint(0, 0)) * ratio, caption->size() * ratio);
            // One pixel of the caption more than 40 lightness steps, of 255, above the row's
            // ground is enough, and the search stops there. Ordinary dark text on a light ground
            // has none, so it leaves this false.
            bool lighter = false;
            for (int y = text.top(); y <= text.bottom() && !lighter; ++y)
                for (int x = text.left(); x <= text.right() && !lighter; ++x)
                    lighter = image.pixelColor(x, y).lightness() > behind.lightness() + 40;
            const bool filled = behind == highlight;
            // The ground and the text have to change together. A highlighted row with dark text,
            // or light text on an ordinary row, fails here whichever row the caller expects.
            EXPECT_EQ(filled, lighter) << "row " << row;
            if (filled)
                rows.push_back(row);
        }
        return rows;
    };

    // The steps build on each other. Two Downs from row 0 give 2, and one Up gives 1. Tab takes
    // the highlight away without changing the current row, so Shift+Tab finds row 1 again.
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{}) << "before the list has the focus";
    widgetsOf(form).LogMemo()->setFocus(Qt::OtherFocusReason);
    type(Qt::Key_Tab);
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{0});
    type(Qt::Key_Down);
    type(Qt::Key_Down);
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{2});
    type(Qt::Key_Up);
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{1});
    type(Qt::Key_Tab);
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{}) << "after the list has lost the focus";
    type(Qt::Key_Backtab);
    EXPECT_EQ(drawnHighlighted(), std::vector<int>{1}) << "the list keeps its current row";
}

// ---- The range box and the Differential box ----

TEST_F(MainWindowAccessibilityTest, RangeBoxReadsTheRecordedRangeAsItsTextAndOffersNoOther)
{
    const QString recorded = u"\u00B15 Volts"_s;
    // The interface is taken once and read throughout; it belongs to Qt, which keeps it as long as
    // the box exists, so the test does not delete it.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(widgetsOf(form).RangeCombo());
    ASSERT_NE(box, nullptr);
    // Where a screen reader looks for the value of a drop-down list.
    QAccessibleTextInterface *text = box->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), recorded);
    EXPECT_EQ(box->text(QAccessible::Value), recorded);
    // Its access key, from its caption, in place of Qt's "Down".
    EXPECT_EQ(box->text(QAccessible::Accelerator), u"Alt+R"_s);

    // All eight entries are listed, only the recorded one can be chosen.
    QAccessibleInterface *popupList = box->child(0);
    ASSERT_NE(popupList, nullptr);
    // The popup's list has to be the box's first child. It is reached without opening the popup,
    // so its entries are readable while the box is closed.
    ASSERT_EQ(popupList->role(), QAccessible::List);
    ASSERT_EQ(popupList->childCount(), 8);
    // Greyed in the popup, which the keys, the wheel and the mouse skip.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<QStandardItemModel *>(widgetsOf(form).RangeCombo()->model())
                      ->item(i)
                      ->isEnabled(),
                  i == 3)
            << "entry " << i;

    // The recorded range is entry 3 of 0 to 7, with entries on both sides of it, so keys that go
    // up and keys that go down both have somewhere to go if the disabled entries are not skipped.
    widgetsOf(form).RangeCombo()->setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                              Qt::Key_PageDown, Qt::Key_0, Qt::Key_1}) {
        type(key);
        EXPECT_EQ(widgetsOf(form).RangeCombo()->currentText(), recorded)
            << "key 0x" << std::hex << key;
    }
    QTest::keyClicks(widgetsOf(form).RangeCombo(), u"\u00B11"_s);
    EXPECT_EQ(widgetsOf(form).RangeCombo()->currentText(), recorded);
    // 120 is one notch of a wheel in Qt's units. Both directions are sent, since an entry lies on
    // each side of the recorded one.
    for (const int delta : {120, -120}) {
        const QPointF inside(10, 10);
        QWheelEvent wheel(inside, widgetsOf(form).RangeCombo()->mapToGlobal(inside), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widgetsOf(form).RangeCombo(), &wheel);
        EXPECT_EQ(widgetsOf(form).RangeCombo()->currentText(), recorded) << "wheel " << delta;
    }
}

// Tries the ways a check box can be ticked one after another: Space, a mouse click, its access key
// and the actions offered to assistive technology. The state is read once at the end, so an even
// number of toggles among them would cancel out.
TEST_F(MainWindowAccessibilityTest, DifferentialBoxIsACheckBoxThatCannotBeTicked)
{
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(widgetsOf(form).DiffCheck());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);

    widgetsOf(form).DiffCheck()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Space);
    // Close to the left edge, where a left-to-right check box draws its indicator, because a click
    // on empty space beside the text might not count as one.
    QTest::mouseClick(widgetsOf(form).DiffCheck(), Qt::LeftButton, {}, QPoint(5, 8));
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier); // its access key
    ASSERT_NE(box->actionInterface(), nullptr);
    // Takes the actions by the names the interface itself gives, so that an action added to it
    // later is tried here without a change to the test.
    for (const QString &action : box->actionInterface()->actionNames())
        box->actionInterface()->doAction(action);
    // What an access key or an action posts for later is handled before the state is read; without
    // this a tick on its way could be missed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(widgetsOf(form).DiffCheck()->isChecked());
    EXPECT_FALSE(box->state().checked);
    EXPECT_TRUE(widgetsOf(form).DiffCheck()->isEnabled()) << "reachable by Tab, with its reason";
}

TEST_F(MainWindowAccessibilityTest, AltDGoesToDifferentialAndSpaceOnItSaysWhy)
{
    ASSERT_EQ(focusName(), u"CalCombo"_s);
    type(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(focusName(), u"DiffCheck"_s);
    // Nothing is announced when the focus arrives, because the box's description already holds the
    // reason and a screen reader would say it twice.
    EXPECT_EQ(announced(), u""_s) << "the focus says the reason as it comes";

    type(Qt::Key_Space);
    EXPECT_EQ(announced(), u"Inputs are recorded single-ended."_s);
    EXPECT_FALSE(widgetsOf(form).DiffCheck()->isChecked());

    // During a run the box is locked, and its access key leaves the focus.
    widgetsOf(form).GoButton()->click();
    // Go has moved the focus to the channel list, which is what Alt+D must then leave alone. The
    // focus is asserted first so that the check after the key means something.
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    type(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(focusName(), u"MainScroll"_s);
    endRunWithPollError(5);
}

// ---- What a screen reader is told ----

TEST_F(MainWindowAccessibilityTest,
       ScreenReadersAreToldNothingOfTheRowsInsideTheListOrOfHiddenWidgets)
{
    // In a state-change event a set flag says that this state has changed, not what it is now.
    // Setting disabled therefore stands for enabling as well as for disabling.
    QAccessible::State enabling;
    enabling.disabled = true;
    // These events are only built and handed to tellsAssistiveTechnology(), not sent. Row 3 stands
    // for the channels: its bar, its caption and its panel each try a different kind of event.
    QAccessibleValueChangeEvent barMoved(widgetsOf(form).ChannelBars()[3], 1234);
    QAccessibleEvent captionChanged(widgetsOf(form).ChannelLabels()[3], QAccessible::NameChanged);
    QAccessibleEvent panelShown(widgetsOf(form).ChannelPanels()[3], QAccessible::ObjectShow);
    // A closed combo box's popup, enabled with its box at the end of a run.
    QAccessibleStateChangeEvent popupEnabled(widgetsOf(form).RangeCombo()->view(), enabling);
    QAccessibleStateChangeEvent rangeEnabled(widgetsOf(form).RangeCombo(), enabling);
    QAccessibleEvent goRenamed(widgetsOf(form).GoButton(), QAccessible::NameChanged);
    QAccessibleEvent listFocused(widgetsOf(form).MainScroll(), QAccessible::Focus);
    QAccessibleEvent announced(announcer(), QAccessible::ObjectShow);
    // The same enabling event is listed for the box and for its closed popup, with opposite
    // answers, so the answer has to depend on the object and not on the kind of event alone.
    const struct {
        const char *what;
        QAccessibleEvent *event;
        bool told;
    } events[] = {
        {"a bar's move", &barMoved, false},
        {"a caption's change", &captionChanged, false},
        {"a row panel shown", &panelShown, false},
        {"a closed popup enabled", &popupEnabled, false},
        {"the range box enabled", &rangeEnabled, true},
        {"Go renamed", &goRenamed, true},
        {"the channel list focused", &listFocused, true},
        {"an announcement", &announced, true},
    };
    for (const auto &e : events)
        EXPECT_EQ(tellsAssistiveTechnology(e.event), e.told) << e.what;
}

TEST_F(MainWindowAccessibilityTest, AListThatTakesTheFocusHandsItOnToItsCurrentItem)
{
    widgetsOf(form).MainScroll()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Down);
    type(Qt::Key_Down);
    // The filter may rewrite the event, so it is neither const nor a temporary: child is read
    // after the call. Two Downs from row 0 make row 2 current, and the event comes back pointing
    // at that item.
    QAccessibleEvent entered(widgetsOf(form).MainScroll(), QAccessible::Focus);
    ASSERT_TRUE(tellsAssistiveTechnology(&entered));
    EXPECT_EQ(entered.child(), 2);
    ASSERT_NE(entered.accessibleInterface(), nullptr);
    EXPECT_EQ(entered.accessibleInterface()->text(QAccessible::Name), u"Ch2"_s);

    // A control that is no list keeps the focus.
    widgetsOf(form).GoButton()->setFocus(Qt::TabFocusReason);
    QAccessibleEvent go(widgetsOf(form).GoButton(), QAccessible::Focus);
    ASSERT_TRUE(tellsAssistiveTechnology(&go));
    // -1 is Qt's value for an event about the object itself, so the filter has left this one as it
    // was.
    EXPECT_EQ(go.child(), -1);
}

TEST_F(MainWindowAccessibilityTest, ATextSelectionThatChangesAsTheFocusMovesIsNotTold)
{
    QLineEdit *edit = widgetsOf(form).CalCombo()->lineEdit();
    ASSERT_NE(edit, nullptr);
    // A call both asks the filter and lets it note which widget's focus was told last. The
    // selection checks below depend on that, so the order of the calls is part of the test.
    const auto focusTold = [](QWidget *widget) {
        QAccessibleEvent focus(widget, QAccessible::Focus);
        return tellsAssistiveTechnology(&focus);
    };
    // Describes the selection as it is now: after setSelection(0, 3) it runs from 0 to 3. With
    // nothing selected selectionStart() is -1 and the text is empty, so it runs from -1 to -1.
    const auto selectionTold = [edit] {
        QAccessibleTextSelectionEvent selection(edit, edit->selectionStart(),
                                                edit->selectionStart() +
                                                    int(edit->selectedText().size()));
        return tellsAssistiveTechnology(&selection);
    };

    widgetsOf(form).RangeCombo()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focusTold(widgetsOf(form).RangeCombo()));
    // Back by Shift+Tab: the box selects its text as it takes the focus, and
    // only then is its focus told.
    type(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), widgetsOf(form).CalCombo());
    ASSERT_EQ(edit->selectedText(), u":AUTO:"_s);
    // The focus is already on the calibration box, but the last one told is still the range box,
    // and this mismatch marks the selection as part of the move. After the next line the two
    // agree, and a selection counts as the user's.
    EXPECT_FALSE(selectionTold()) << "selected on entry";
    ASSERT_TRUE(focusTold(widgetsOf(form).CalCombo()));
    edit->setSelection(0, 3);
    EXPECT_TRUE(selectionTold()) << "selected by the user";
    // Tab on: the box drops its selection as the focus leaves.
    type(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), widgetsOf(form).RangeCombo());
    ASSERT_FALSE(edit->hasSelectedText());
    EXPECT_FALSE(selectionTold()) << "unselected on leaving";
}

TEST(DetectDialogAccessibilityTest, TheTextIsTheDescriptionAndGoAndRedetectSayWhatTheyFound)
{
    Journal journal;
    FakeBoard board{journal};
    // Bit n of the mask is the board in slot n, so 1u << 2 puts a single board in slot 2 and
    // leaves slot 0, which the first step tries, without one.
    board.deviceMask = 1u << 2;
    board.devices[2] = {0, 0x8042, "Bench unit", std::nullopt};
    int beeps = 0;
    DeviceDialog dialog(board, nullptr, [&] { ++beeps; });
    auto *announcer = dialog.findChild<Announcer *>();
    ASSERT_NE(announcer, nullptr);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&dialog);
    const auto announced = [announcer] {
        QCoreApplication::processEvents();
        return announcer->message();
    };
    EXPECT_EQ(window->text(QAccessible::Description),
              u"Select the device you want to work with and click Go."_s);
    EXPECT_EQ(announced(), u""_s) << "the opening scan is the description's to tell";

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Go's focus ring shows from the start, as after a Tab.
    ASSERT_EQ(QApplication::focusWidget(), widgetsOf(dialog).GoButton());
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange));
    // The button is drawn with the attribute and again without it. If the two pictures were equal,
    // the attribute would be set without the user seeing a ring. It is set again afterwards, so
    // that the steps start as the dialog opened.
    const QImage ringed = widgetsOf(dialog).GoButton()->grab().toImage();
    dialog.setAttribute(Qt::WA_KeyboardFocusChange, false);
    EXPECT_NE(widgetsOf(dialog).GoButton()->grab().toImage(), ringed) << "the ring is drawn";
    dialog.setAttribute(Qt::WA_KeyboardFocusChange);

    // The steps run in order on one dialog, and beeps is the running total, not the count of one
    // step: the two presses of Go that are refused raise it to 1 and to 2, and a Redetect leaves
    // it as it is, even when it finds nothing.
    const struct {
        const char *what;
        std::function<void()> act;
        const char16_t *said;
        int beeps;
        const char16_t *description;
    } steps[] = {
        {"Go on slot 0", [&] { QTest::keyClick(widgetsOf(dialog).GoButton(), Qt::Key_Return); },
         u"Slot 0 has no compatible device.", 1,
         u"Select the device you want to work with and click Go."},
        {"Redetect", [&] { widgetsOf(dialog).DetectButton()->click(); }, u"1 usable device", 1,
         u"Select the device you want to work with and click Go."},
        {"Go with nothing selected", [&] { widgetsOf(dialog).GoButton()->click(); },
         u"No device is selected.", 2, u"Select the device you want to work with and click Go."},
        {"Redetect, two boards",
         [&] {
             // Adds slot 5 to slot 2, so the mask becomes 4 + 32 = 36 and two devices are counted.
             board.deviceMask |= 1u << 5;
             board.devices[5] = {0, 0x8142, "Second unit", std::nullopt};
             widgetsOf(dialog).DetectButton()->click();
         },
         u"2 usable devices", 2, u"Select the device you want to work with and click Go."},
        {"Redetect, none",
         [&] {
             board.deviceMask = 0;
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_R,
                             Qt::AltModifier); // its access key
         },
         u"No usable device", 2,
         u"No compatible devices found; your device may not be installed, or may not be "
         u"installed properly. Click Redetect to check again."},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // An access key clicks its button a moment later, as it shows it pressed.
        const QString said = QString::fromUtf16(step.said);
        // No two steps in a row expect the same words, so the wait cannot be met by the
        // announcement of the step before.
        EXPECT_TRUE(QTest::qWaitFor([&] { return announced() == said; }, kWaitMs));
        EXPECT_EQ(announcer->message(), said);
        EXPECT_EQ(beeps, step.beeps);
        EXPECT_EQ(window->text(QAccessible::Description), QString::fromUtf16(step.description));
        EXPECT_TRUE(dialog.isVisible());
    }

    // Entering the list tells its current entry.
    board.deviceMask = 1u << 2;
    // The last step left the board with no device, so the list is filled again before it is
    // entered. Two Downs, counted from row 0, then reach the entry of slot 2.
    widgetsOf(dialog).DetectButton()->click();
    widgetsOf(dialog).DeviceList()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widgetsOf(dialog).DeviceList(), Qt::Key_Down);
    QTest::keyClick(widgetsOf(dialog).DeviceList(), Qt::Key_Down);
    ASSERT_EQ(widgetsOf(dialog).DeviceList()->currentRow(), 2);
    QAccessibleEvent entered(widgetsOf(dialog).DeviceList(), QAccessible::Focus);
    ASSERT_TRUE(tellsAssistiveTechnology(&entered));
    ASSERT_NE(entered.accessibleInterface(), nullptr);
    EXPECT_EQ(entered.accessibleInterface()->text(QAccessible::Name), u"2: Bench unit"_s);
}

TEST(DetectDialogAccessibilityTest, EveryControlReadsAsItShows)
{
    Journal journal;
    FakeBoard board{journal};
    board.deviceMask = 1u << 2;
    board.devices[2] = {0, 0x8042, "Bench unit", std::nullopt};
    DeviceDialog dialog(board, nullptr, [] {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    std::vector<Expected> rows = {
        {"dialog", &dialog, QAccessible::Dialog, u"USB Device Selection"_s, u""_s},
        {"Panel1", widgetsOf(dialog).Panel1(), QAccessible::Pane, u""_s, u""_s},
        {"GoButton", widgetsOf(dialog).GoButton(), QAccessible::Button, u"Go"_s, u""_s},
        {"DetectButton", widgetsOf(dialog).DetectButton(), QAccessible::Button, u"Redetect"_s,
         u""_s},
        {"DeviceList", widgetsOf(dialog).DeviceList(), QAccessible::List, u"Devices"_s,
         u"Devices"_s},
        {"StatusMemo", widgetsOf(dialog).StatusMemo(), QAccessible::EditableText, u"Status"_s,
         u"Select the device you want to work with and click Go."_s},
    };
    expectReadings(rows);
    expectNoInnerWindowAndEveryFocusStopNamed(&dialog);

    // The entries read as their text.
    QAccessibleInterface *list =
        QAccessible::queryAccessibleInterface(widgetsOf(dialog).DeviceList());
    ASSERT_NE(list, nullptr);
    QStringList entries;
    // The list may have children that are not entries, such as its scroll bars, or none at an
    // index, so only those with the role ListItem are collected.
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface *child = list->child(i);
            child && child->role() == QAccessible::ListItem)
            entries << child->text(QAccessible::Name);
    // Asserted before the entries are indexed: each of the 8 slots has an entry whether or not it
    // holds a device, which makes an entry's index the slot's number.
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0], u"0: <no device at this index>"_s);
    EXPECT_EQ(entries[2], u"2: Bench unit"_s);
}

TEST_F(MainWindowAccessibilityTest, ErrorBoxIsAnAlertWithItsMessageAndItsOK)
{
    // Log.csv is a relative name, so the directory made under it has to lie where the program
    // saves its report. A directory of that name makes the file's creation fail, which is what
    // brings up the error box.
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv"); // the report cannot be created

    // Filled by the watcher while the box is open. The pointers in the rows, and ok, may outlive
    // the box, so after the run only the number of rows and whether ok was found are looked at.
    std::vector<Expected> rows;
    QPushButton *ok = nullptr;
    // The box is modal and holds up the code that opened it, so it has to be read and closed from
    // this callback. Return on OK is what lets the run's end go on.
    ModalWatcher<QMessageBox> watcher([&](QMessageBox &box) {
        ok = qobject_cast<QPushButton *>(box.button(QMessageBox::Ok));
        // qt_msgbox_label is the object name that Qt gives the label holding a message box's text.
        auto *message = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        rows = {
            {"box", &box, QAccessible::AlertMessage, u"Pellumax"_s,
             u"Cannot create file Log.csv."_s},
            {"message", message, QAccessible::StaticText, u"Cannot create file Log.csv."_s, u""_s},
            {"OK", ok, QAccessible::Button, u"OK"_s, u""_s},
        };
        expectReadings(rows);
        EXPECT_TRUE(ok && ok->isDefault());
        if (ok)
            QTest::keyClick(ok, Qt::Key_Return); // the default button
    });
    board.polls = {{0, 0}}; // the first tick finds everything delivered
    widgetsOf(form).GoButton()->click();
    // Both conditions are needed: the box has been answered, and the run's timer has stopped. The
    // limit is two minutes because the tick draws the whole run and makes its report before the
    // box can appear.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return watcher.acted() && !widgetsOf(form).PollTime()->isActive(); }, 120'000));
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Return closed the box";
}

// ---- What the log announces ----

TEST_F(MainWindowAccessibilityTest, WhatEachHandlerLogsIsAnnouncedTogetherOnceItIsDone)
{
    EXPECT_EQ(announced(), u""_s);

    widgetsOf(form).GoButton()->click();
    // Read directly, not through announced(), which would run the event loop and so bring on the
    // very announcement that must not have come yet.
    EXPECT_EQ(announcer()->message(), u""_s) << "not before the handler is done";
    EXPECT_EQ(announced(), u"Acquiring..."_s);

    endRunWithPollError(7);
    EXPECT_EQ(announced(), u"Error 7 from ADC_BulkPoll."_s);

    // The status serves one call: the run started further down gets past the calibration although
    // nothing resets it here.
    board.statuses["ADC_SetCal"] = {3};
    widgetsOf(form).GoButton()->click();
    EXPECT_EQ(announced(), u"Error 3 setting calibration."_s);

    // A completed run whose report cannot be saved: all the tick logged, in one.
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv");
    const ModalWatcher<QMessageBox> watcher([](QMessageBox &box) { box.accept(); });
    board.polls = {{0, 0}};
    widgetsOf(form).GoButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return watcher.acted() && !widgetsOf(form).PollTime()->isActive(); }, 120'000));
    // Four messages logged by one tick arrive as one text joined by spaces. "Acquiring..." is not
    // among them, since the handler of the click logged it and it was announced on its own.
    EXPECT_EQ(announced(),
              u"Display complete. Generating Report. Generated Report. Saving Report."_s);
}

// ---- The keyboard ----

TEST_F(MainWindowAccessibilityTest, KeyboardAloneRunsTwiceInARowAndKeysNeverReachTheLog)
{
    EXPECT_EQ(focusName(), u"CalCombo"_s) << "focus starts on the first control of the tab order";
    for (const QString &next : {u"RangeCombo"_s, u"DiffCheck"_s, u"GoButton"_s}) {
        type(Qt::Key_Tab);
        EXPECT_EQ(focusName(), next);
    }

    // The main Return key and the keypad's Enter are different keys to Qt, and the keypad's comes
    // with a modifier, so each has to start a run by itself.
    const struct {
        const char *how;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(press.how);
        ASSERT_EQ(focusName(), u"GoButton"_s);
        type(press.key, press.modifiers);
        ASSERT_TRUE(widgetsOf(form).PollTime()->isActive()) << "the run started";
        EXPECT_EQ(focusName(), u"MainScroll"_s)
            << "the channel area holds the focus during the run";
        // Keys that would write in a text box, press a button or move a row. The log's whole text
        // is compared afterwards, so a single stray character would show.
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_Down})
            type(key);
        EXPECT_EQ(widgetsOf(form).LogMemo()->toPlainText(), u"Acquiring...\n\n"_s);
        endRunWithPollError(5);
        EXPECT_EQ(focusName(), u"MainScroll"_s) << "keys were pressed there during the run";
        // Back to Go through the log.
        type(Qt::Key_Backtab);
        type(Qt::Key_Backtab);
    }

    // A completed run, whose report fails in the error box: after OK, focus is on Go.
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv");
    const ModalWatcher<QMessageBox> watcher([](QMessageBox &box) { box.accept(); });
    board.polls = {{0, 0}};
    // Space is the third key that presses the button. No key is pressed during this run, so its
    // end gives the focus back to Go, unlike the two runs above.
    type(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return watcher.acted() && !widgetsOf(form).PollTime()->isActive(); }, 120'000));
    form.activateWindow(); // as the window manager does when the box closes
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(focusName(), u"GoButton"_s);

    // A refused calibration starts no run and leaves the focus on Go.
    board.statuses["ADC_SetCal"] = {2};
    type(Qt::Key_Return);
    EXPECT_FALSE(widgetsOf(form).PollTime()->isActive());
    EXPECT_EQ(focusName(), u"GoButton"_s);
    // The text is compared whole: the lines of the completed run are gone, so Go clears the log
    // even when the calibration is then refused.
    EXPECT_EQ(widgetsOf(form).LogMemo()->toPlainText(), u"Error 2 setting calibration.\n\n"_s);
}

TEST_F(MainWindowAccessibilityTest, TheEndOfARunLeavesTheFocusWhereTheUserPressedAKey)
{
    // Alt+G from the calibration box, then Down in the list that took the focus.
    widgetsOf(form).CalCombo()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_G, Qt::AltModifier);
    // An access key clicks its button a moment after the press, so the run is waited for and not
    // asserted at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widgetsOf(form).PollTime()->isActive(); }, kWaitMs));
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    type(Qt::Key_Down);
    ASSERT_EQ(widgetsOf(form).MainScroll()->currentRow(), 1);

    endRunWithPollError(5);
    EXPECT_EQ(focusName(), u"MainScroll"_s);
    type(Qt::Key_Down);
    EXPECT_EQ(widgetsOf(form).MainScroll()->currentRow(), 2) << "the next Down is the list's";
    // Had the end of the run given the focus back to the calibration box, this Down would have
    // gone there and could have changed the choice unseen.
    EXPECT_EQ(widgetsOf(form).CalCombo()->currentText(), u":AUTO:"_s);

    // The next run is given the calibration of the last.
    journal.clear();
    widgetsOf(form).GoButton()->click();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "ADC_SetCal(-3, \":AUTO:\")"),
              journal.end());
}

TEST_F(MainWindowAccessibilityTest, WithoutAKeyOrAClickDuringARunTheFocusGoesBackAtItsEnd)
{
    // Each case starts from Go with a run of its own. What decides is whether a key or a click
    // reached this window during the run: then the focus stays where it is at the end, otherwise
    // it goes back to Go. The click on the status bar moves no focus, yet it counts.
    const struct {
        const char *what;
        std::function<void()> during;
        QString focusAtEnd;
    } cases[] = {
        {"nothing", [] {}, u"GoButton"_s},
        {"a click on the status bar",
         [&] {
             QTest::mouseClick(widgetsOf(form).StatusBar1(), Qt::LeftButton, {}, QPoint(20, 8));
         },
         u"MainScroll"_s},
        {"a key in the list", [] { type(Qt::Key_Down); }, u"MainScroll"_s},
        {"Shift+Tab into the log", [] { type(Qt::Key_Backtab); }, u"LogMemo"_s},
        {"a key pressed in another window",
         [&] {
             {
                 // The other window lives in a scope of its own, so it is gone before the main
                 // window is activated again. The focus can be read only once that has taken
                 // effect, hence the wait.
                 QWidget other;
                 other.show();
                 QTest::keyClick(&other, Qt::Key_Down);
             }
             form.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
         },
         u"GoButton"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        widgetsOf(form).GoButton()->setFocus(Qt::TabFocusReason);
        type(Qt::Key_Return);
        ASSERT_TRUE(widgetsOf(form).PollTime()->isActive());
        ASSERT_EQ(focusName(), u"MainScroll"_s);
        c.during();
        endRunWithPollError(5);
        EXPECT_EQ(focusName(), c.focusAtEnd);
    }
}

TEST_F(MainWindowAccessibilityTest, FocusMovedDuringARunStaysWhereTheUserPutIt)
{
    // The focus has left the list by the time the run ends, so the end must neither return it to
    // Go nor draw it back to the list.
    widgetsOf(form).GoButton()->setFocus();
    type(Qt::Key_Return);
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    type(Qt::Key_Backtab); // into the log, on purpose
    ASSERT_EQ(focusName(), u"LogMemo"_s);
    endRunWithPollError(5);
    EXPECT_EQ(focusName(), u"LogMemo"_s);
}

TEST(StartUpFocusTest, WithoutTheCalibrationChoiceFocusStartsOnTheRangeBox)
{
    // Built without the fixture, because the failing calibration query has to be in place before
    // the main window is constructed, and the fixture's window exists before a test body starts.
    Journal journal;
    FakeBoard board{journal};
    withBoardAtSpecialIndex(board);
    board.statuses["ADC_QueryCal"] = {5};
    FakeSystemServices platform;
    MainWindow form(board, platform);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), widgetsOf(form).RangeCombo());
    // With the calibration box out of the way, the tab order goes on from the range box as it does
    // otherwise: to the Differential box, then to Go.
    QTest::keyClick(widgetsOf(form).RangeCombo(), Qt::Key_Tab);
    QTest::keyClick(widgetsOf(form).DiffCheck(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), widgetsOf(form).GoButton());
}

TEST_F(MainWindowAccessibilityTest, ChannelAreaShowsAFocusFrameOnlyWhileItHasTheFocus)
{
    widgetsOf(form).MainScroll()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    auto *cue = widgetsOf(form).MainScroll()->findChild<FocusCue *>();
    ASSERT_NE(cue, nullptr);
    EXPECT_TRUE(cue->isVisible());
    // The cue covers exactly the visible part, without the scroll bar, so it stays in place while
    // the rows move beneath it.
    EXPECT_EQ(cue->geometry(), widgetsOf(form).MainScroll()->viewport()->geometry());

    // Drawn over the rows, along the edges of the visible part.
    const QImage image = form.grab().toImage();
    const QPoint corner = widgetsOf(form).MainScroll()->viewport()->mapTo(&form, QPoint(0, 0));
    const QColor highlight = form.palette().color(QPalette::Highlight);
    // Two points on the left edge, at x 0 and 1, and two on the top edge, at y 0 and 1: the frame
    // has to be at least two pixels thick on both. They lie away from the corner, so a mark in the
    // corner alone does not pass.
    const QPoint edges[] = {corner + QPoint(0, 40), corner + QPoint(1, 100), corner + QPoint(60, 0),
                            corner + QPoint(120, 1)};
    for (const QPoint edge : edges)
        EXPECT_EQ(image.pixelColor(edge * image.devicePixelRatio()), highlight)
            << edge.x() << ", " << edge.y();

    // The keys there scroll the rows, the last of which lies below the visible part.
    type(Qt::Key_End);
    EXPECT_GT(widgetsOf(form).MainScroll()->verticalScrollBar()->value(), 0);

    type(Qt::Key_Tab);
    EXPECT_NE(focusName(), u"MainScroll"_s);
    // The cue is hidden, not deleted, so the pointer found at the start is still the one to ask.
    EXPECT_FALSE(cue->isVisible());
}

} // namespace
