// What a screen reader and a keyboard user meet, headless, through Qt's
// accessible interfaces: every control of both windows and of the error box
// with its role, name and value or text, before and during a run; what the
// log announces; the keyboard path through two runs in a row; the focus cue.
#include "Accessibility.h"
#include "DetectUnit.h"
#include "FakeBoard.h"
#include "FakePlatform.h"
#include "MainUnit.h"
#include "ModalWatcher.h"
#include "ScratchDirectory.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

constexpr uint32_t kRunBytes = 28'800'000;
constexpr int kWaitMs = 10'000; // generous: waits end as soon as the event happened

// What a screen reader gets from an object through its accessible interface.
struct Reading {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value; // the value text, or else the text, or else empty
    QObject *labelledBy = nullptr; // the caption a screen reader names it by
    bool hasValueInterface = false;
};

Reading readingOf(QObject *object)
{
    Reading reading;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        return reading;
    reading.role = iface->role();
    reading.name = iface->text(QAccessible::Name);
    reading.value = iface->text(QAccessible::Value);
    if (reading.value.isEmpty())
        if (QAccessibleTextInterface *text = iface->textInterface())
            reading.value = text->text(0, text->characterCount());
    // Pairs of another object and what it is to this one: its label, here.
    const auto labels = iface->relations(QAccessible::Label);
    if (!labels.isEmpty())
        reading.labelledBy = labels.front().first->object();
    reading.hasValueInterface = iface->valueInterface() != nullptr;
    return reading;
}

struct Expected {
    std::string what;
    QObject *object;
    QAccessible::Role role;
    QString name;
    QString value;
    QObject *labelledBy = nullptr;
};

void expectReadings(const std::vector<Expected> &rows)
{
    for (const Expected &row : rows) {
        SCOPED_TRACE(row.what);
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
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
            EXPECT_TRUE(!reading.name.isEmpty() || reading.labelledBy);
        }
    }
}

FakeBoard &withBoardAtSpecialIndex(FakeBoard &board)
{
    board.devices[-3] = {0, 0x8142, "Test board", std::nullopt};
    return board;
}

class MainWindowAccessibilityTest : public ::testing::Test {
protected:
    MainWindowAccessibilityTest()
    {
        board.polls = {{0, kRunBytes}}; // ticks see nothing new until a test says otherwise
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    Announcer *announcer() const { return form.findChild<Announcer *>(); }

    // Lets the event loop run so that what the last handler logged is announced.
    QString announced() const
    {
        QCoreApplication::processEvents();
        return announcer()->message();
    }

    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    }

    static QString focusName()
    {
        const QWidget *focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QStringLiteral("(none)");
    }

    void endRunWithPollError(uint32_t status)
    {
        board.polls = {{status, 0}};
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.PollTime->isActive(); }, kWaitMs));
        board.polls = {{0, kRunBytes}};
    }

    Journal journal;
    FakeBoard board{journal};
    FakePlatform platform;
    TMainForm form{withBoardAtSpecialIndex(board), platform};
};

// ---- Roles, names and values ----

TEST_F(MainWindowAccessibilityTest, EveryControlReadsAsItShowsBeforeARun)
{
    std::vector<Expected> rows = {
        {"window", &form, QAccessible::Window, u"Pellumax"_s, u""_s},
        {"ConfigPanel", form.ConfigPanel, QAccessible::Pane, u""_s, u""_s},
        {"CalLabel", form.CalLabel, QAccessible::StaticText, u"Calibration File"_s, u""_s},
        // A combo box is named by its current text, and tied to its caption.
        {"CalCombo", form.CalCombo, QAccessible::ComboBox, u":AUTO:"_s, u":AUTO:"_s, form.CalLabel},
        {"RangeLabel", form.RangeLabel, QAccessible::StaticText, u"A/D Range"_s, u""_s},
        {"RangeCombo", form.RangeCombo, QAccessible::ComboBox, u"0 to 10 Volts"_s,
         u"0 to 10 Volts"_s, form.RangeLabel},
        {"DiffCheck", form.DiffCheck, QAccessible::CheckBox, u"Differential"_s, u""_s},
        {"GoButton", form.GoButton, QAccessible::Button, u"Go"_s, u""_s},
        {"LogMemo", form.LogMemo, QAccessible::EditableText, u"Log"_s, u""_s},
        {"Splitter1", form.Splitter1, QAccessible::Splitter, u""_s, u""_s},
        {"splitter handle", form.Splitter1->handle(1), QAccessible::Separator, u"Splitter"_s,
         u""_s},
        {"MainScroll", form.MainScroll, QAccessible::Client, u"Channels"_s, u""_s},
        {"StatusBar1", form.StatusBar1, QAccessible::StatusBar, u""_s, u""_s},
        {"announcer", announcer(), QAccessible::Notification, u""_s, u""_s},
    };
    for (int n = 0; n < kChannels; ++n) {
        const QString number = QString::number(n);
        rows.push_back({"row panel " + std::to_string(n), form.ChannelPanels[n], QAccessible::Pane,
                        u""_s, u""_s});
        rows.push_back({"row label " + std::to_string(n), form.ChannelLabels[n],
                        QAccessible::StaticText, u"Ch"_s + number, u""_s});
        rows.push_back({"row bar " + std::to_string(n), form.ChannelBars[n],
                        QAccessible::ProgressBar, u"Ch "_s + number + u" level"_s, u"0.000 V"_s});
    }
    expectReadings(rows);
    expectNoInnerWindowAndEveryFocusStopNamed(&form);
}

TEST_F(MainWindowAccessibilityTest, DuringARunRowsReadTheirValuesAndBarsTheirLevelsInVolts)
{
    platform.now = 1'000'000;
    platform.decimal = ",";
    // Channel c reads (c - 8) * 0.3125 V in the +-5 V range.
    board.pattern = [](std::size_t k) { return uint16_t(32768 + (int(k % 16) - 8) * 2048); };
    form.GoButton->click();
    ASSERT_TRUE(form.PollTime->isActive());
    platform.now += 5'500;
    board.polls = {{0, kRunBytes - 32}}; // one scan of the 16 channels
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !form.StatusBar1->currentMessage().isEmpty(); }, kWaitMs));

    std::vector<Expected> rows = {
        {"StatusBar1", form.StatusBar1, QAccessible::StatusBar, u"23 Seconds Left"_s, u""_s},
        {"LogMemo", form.LogMemo, QAccessible::EditableText, u"Log"_s, u"Acquiring...\n\n"_s},
        {"announcer", announcer(), QAccessible::Notification, u"Acquiring..."_s, u""_s},
        {"GoButton", form.GoButton, QAccessible::Button, u"Go"_s, u""_s},
    };
    // The bar shows the millivolts rounded to even, the caption rounds halves away.
    const struct {
        int channel;
        const char *caption;
        const char *level;
    } channels[] = {
        {0, "Ch 0: -2,500", "-2,500 V"}, {3, "Ch 3: -1,563", "-1,562 V"},
        {8, "Ch 8: 0,000", "0,000 V"},   {9, "Ch 9: 0,313", "0,312 V"},
        {15, "Ch 15: 2,188", "2,188 V"},
    };
    for (const auto &c : channels) {
        const std::string n = std::to_string(c.channel);
        rows.push_back({"row label " + n, form.ChannelLabels[c.channel], QAccessible::StaticText,
                        QLatin1StringView(c.caption), u""_s});
        rows.push_back({"row bar " + n, form.ChannelBars[c.channel], QAccessible::ProgressBar,
                        u"Ch "_s + QString::fromStdString(n) + u" level"_s,
                        QLatin1StringView(c.level)});
    }
    expectReadings(rows);
    // A value interface would have the screen reader read a percentage of the
    // span and announce every change as progress.
    for (QProgressBar *bar : form.ChannelBars)
        EXPECT_FALSE(readingOf(bar).hasValueInterface) << bar->objectName().toStdString();
    endRunWithPollError(9);
}

TEST(DetectDialogAccessibilityTest, EveryControlReadsAsItShows)
{
    Journal journal;
    FakeBoard board{journal};
    board.deviceMask = 1u << 2;
    board.devices[2] = {0, 0x8042, "Bench unit", std::nullopt};
    TDetectForm dialog(board, nullptr, [] {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    std::vector<Expected> rows = {
        {"dialog", &dialog, QAccessible::Dialog, u"USB Device Selection"_s, u""_s},
        {"Panel1", dialog.Panel1, QAccessible::Pane, u""_s, u""_s},
        {"GoButton", dialog.GoButton, QAccessible::Button, u"Go"_s, u""_s},
        {"DetectButton", dialog.DetectButton, QAccessible::Button, u"Redetect"_s, u""_s},
        {"DeviceList", dialog.DeviceList, QAccessible::List, u"Devices"_s, u"Devices"_s},
        {"StatusMemo", dialog.StatusMemo, QAccessible::EditableText, u"Status"_s,
         u"Select the device you want to work with and click Go."_s},
    };
    expectReadings(rows);
    expectNoInnerWindowAndEveryFocusStopNamed(&dialog);

    // The entries read as their text.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(dialog.DeviceList);
    ASSERT_NE(list, nullptr);
    QStringList entries;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface *child = list->child(i);
            child && child->role() == QAccessible::ListItem)
            entries << child->text(QAccessible::Name);
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0], u"0: <no device at this index>"_s);
    EXPECT_EQ(entries[2], u"2: Bench unit"_s);
}

TEST_F(MainWindowAccessibilityTest, ErrorBoxIsAnAlertWithItsMessageAndItsOK)
{
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv"); // the report cannot be created

    std::vector<Expected> rows;
    QPushButton *ok = nullptr;
    ModalWatcher<QMessageBox> watcher([&](QMessageBox &box) {
        ok = qobject_cast<QPushButton *>(box.button(QMessageBox::Ok));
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
    form.GoButton->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watcher.acted() && !form.PollTime->isActive(); }, 120'000));
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Return closed the box";
}

// ---- What the log announces ----

TEST_F(MainWindowAccessibilityTest, WhatEachHandlerLogsIsAnnouncedTogetherOnceItIsDone)
{
    EXPECT_EQ(announced(), u""_s);

    form.GoButton->click();
    EXPECT_EQ(announcer()->message(), u""_s) << "not before the handler is done";
    EXPECT_EQ(announced(), u"Acquiring..."_s);

    endRunWithPollError(7);
    EXPECT_EQ(announced(), u"Error 7 from ADC_BulkPoll."_s);

    board.statuses["ADC_SetCal"] = {3};
    form.GoButton->click();
    EXPECT_EQ(announced(), u"Error 3 setting calibration."_s);

    // A completed run whose report cannot be saved: all the tick logged, in one.
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv");
    const ModalWatcher<QMessageBox> watcher([](QMessageBox &box) { box.accept(); });
    board.polls = {{0, 0}};
    form.GoButton->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watcher.acted() && !form.PollTime->isActive(); }, 120'000));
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
        ASSERT_TRUE(form.PollTime->isActive()) << "the run started";
        EXPECT_EQ(focusName(), u"MainScroll"_s)
            << "the channel area holds the focus during the run";
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_Down})
            type(key);
        EXPECT_EQ(form.LogMemo->toPlainText(), u"Acquiring...\n\n"_s);
        endRunWithPollError(5);
        EXPECT_EQ(focusName(), u"GoButton"_s) << "the end of the run gives the focus back";
    }

    // A completed run, whose report fails in the error box: after OK, focus is on Go.
    ScratchDirectory scratch;
    std::filesystem::create_directory("Log.csv");
    const ModalWatcher<QMessageBox> watcher([](QMessageBox &box) { box.accept(); });
    board.polls = {{0, 0}};
    type(Qt::Key_Space);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watcher.acted() && !form.PollTime->isActive(); }, 120'000));
    form.activateWindow(); // as the window manager does when the box closes
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(focusName(), u"GoButton"_s);

    // A refused calibration starts no run and leaves the focus on Go.
    board.statuses["ADC_SetCal"] = {2};
    type(Qt::Key_Return);
    EXPECT_FALSE(form.PollTime->isActive());
    EXPECT_EQ(focusName(), u"GoButton"_s);
    EXPECT_EQ(form.LogMemo->toPlainText(), u"Error 2 setting calibration.\n\n"_s);
}

TEST_F(MainWindowAccessibilityTest, FocusMovedDuringARunStaysWhereTheUserPutIt)
{
    form.GoButton->setFocus();
    type(Qt::Key_Return);
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    type(Qt::Key_Backtab); // into the log, on purpose
    ASSERT_EQ(focusName(), u"LogMemo"_s);
    endRunWithPollError(5);
    EXPECT_EQ(focusName(), u"LogMemo"_s);
}

TEST(StartUpFocusTest, WithoutTheCalibrationChoiceFocusStartsOnTheRangeBox)
{
    Journal journal;
    FakeBoard board{journal};
    withBoardAtSpecialIndex(board);
    board.statuses["ADC_QueryCal"] = {5};
    FakePlatform platform;
    TMainForm form(board, platform);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.RangeCombo);
    QTest::keyClick(form.RangeCombo, Qt::Key_Tab);
    QTest::keyClick(form.DiffCheck, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.GoButton);
}

TEST_F(MainWindowAccessibilityTest, ChannelAreaShowsAFocusFrameOnlyWhileItHasTheFocus)
{
    form.MainScroll->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), u"MainScroll"_s);
    auto *cue = form.MainScroll->findChild<FocusCue *>();
    ASSERT_NE(cue, nullptr);
    EXPECT_TRUE(cue->isVisible());
    EXPECT_EQ(cue->geometry(), form.MainScroll->viewport()->geometry());

    // Drawn over the rows, along the edges of the visible part.
    const QImage image = form.grab().toImage();
    const QPoint corner = form.MainScroll->viewport()->mapTo(&form, QPoint(0, 0));
    const QColor highlight = form.palette().color(QPalette::Highlight);
    const QPoint edges[] = {corner + QPoint(0, 40), corner + QPoint(1, 100), corner + QPoint(60, 0),
                            corner + QPoint(120, 1)};
    for (const QPoint edge : edges)
        EXPECT_EQ(image.pixelColor(edge * image.devicePixelRatio()), highlight)
            << edge.x() << ", " << edge.y();

    // The keys there scroll the rows, the last of which lies below the visible part.
    type(Qt::Key_Down);
    EXPECT_GT(form.MainScroll->verticalScrollBar()->value(), 0);

    type(Qt::Key_Tab);
    EXPECT_NE(focusName(), u"MainScroll"_s);
    EXPECT_FALSE(cue->isVisible());
}

} // namespace
