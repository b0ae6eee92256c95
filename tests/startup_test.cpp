// Start-up's choice of the board: the probe of the special index, the device
// selection dialog when it is needed, and the calibration choice.
#include "DeviceDialog.h"
#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "MainWindow.h"
#include "ModalWatcher.h"
#include "WindowControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What the user does in the dialog, once it is shown.
using DialogAction = std::function<void(DeviceDialog &)>;

// Keeps the fakes as members, so they outlive the windows that the tests hold as locals.
class StartUpTest : public ::testing::Test {
protected:
    // Creates the main window; a dialog that comes up gets the action, and is
    // closed afterwards if the action left it open.
    std::unique_ptr<MainWindow> start(DialogAction action = {})
    {
        // The dialog runs inside the window's constructor, so the watcher has to exist before the
        // window is made. A second start() in the same test replaces the watcher of the first.
        m_dialogWatcher.emplace([this, action](DeviceDialog &dialog) {
            dialogShown = true;
            // Counted on the dialog's parent while the main window's constructor has not yet
            // returned. Names such as ChannelLabel7 match, and the anchors keep out longer names.
            rowsBeforeDialog =
                dialog.parentWidget()
                    ->findChildren<QLabel *>(QRegularExpression(u"^ChannelLabel\\d+$"_s))
                    .size();
            if (action)
                action(dialog);
            if (dialog.isVisible())
                dialog.close();
        });
        return std::make_unique<MainWindow>(board, platform);
    }

    // Selects an entry of the dialog's list and presses its Go.
    static DialogAction chooseSlot(int slot)
    {
        // The slot is captured by value because the action runs after chooseSlot has returned. The
        // row number doubles as the slot number, so the list needs rows for empty slots too.
        return [slot](DeviceDialog &dialog) {
            widgetsOf(dialog).DeviceList()->setCurrentRow(slot);
            widgetsOf(dialog).GoButton()->click();
        };
    }

    // Runs the event loop until the application is asked to quit, or for at most timeoutMs.
    static bool quitsBy(int timeoutMs)
    {
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        // The guard sets timedOut before its own quit, which tells a timeout from a quit that the
        // application asked for.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QApplication::quit();
        });
        guard.start(timeoutMs);
        QApplication::exec();
        return !timedOut;
    }

    // The prefix may stop before the arguments: ADC_QueryCal matches a query of any index.
    bool called(const std::string &prefix) const
    {
        return std::any_of(journal.begin(), journal.end(),
                           [&](const std::string &call) { return call.starts_with(prefix); });
    }

    // Declared before board, which takes it in its initializer; members are constructed in this
    // order.
    Journal journal;
    FakeBoard board{journal};
    FakeSystemServices platform;
    bool dialogShown = false;
    // Stays -1 until a dialog comes up, which differs from a count of zero rows.
    qsizetype rowsBeforeDialog = -1;

private:
    std::optional<ModalWatcher<DeviceDialog>> m_dialogWatcher;
};

TEST_F(StartUpTest, CompatibleBoardAtTheSpecialIndexIsKeptWithoutADialog)
{
    board.devices[-3] = {0, 0x8142, "", std::nullopt};
    const auto form = start();

    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(form->acquisition().state().deviceIndex, -3);
    // Comparing the whole journal also rules out a second probe or a look at other slots.
    EXPECT_EQ(journal,
              (Journal{"QueryDeviceInfo(-3, ptr, null, null, null, null)", "ADC_QueryCal(-3)"}));
}

TEST_F(StartUpTest, FailingOrIncompatibleProbeOpensTheDialog)
{
    // The second case carries the product ID accepted in the test above, so its status of 3 alone
    // must open the dialog.
    const struct {
        const char *name;
        FakeBoard::Device probe;
    } cases[] = {
        {"incompatible product ID", {0, 0x8045, "", std::nullopt}},
        {"failing probe with a compatible ID", {3, 0x8142, "", std::nullopt}},
        {"no board at the special index", {1, 0, "", std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all the cases, so what the previous one recorded is dropped.
        journal.clear();
        dialogShown = false;
        board.devices = {{-3, c.probe}, {4, {0, 0x8041, "Bench board", std::nullopt}}};
        board.deviceMask = 1u << 4;

        const auto form = start(chooseSlot(4));
        EXPECT_TRUE(dialogShown);
        EXPECT_EQ(rowsBeforeDialog, 16) << "the rows exist before the dialog";
        EXPECT_EQ(form->acquisition().state().deviceIndex, 4);
        EXPECT_EQ(journal.back(), "ADC_QueryCal(4)");
    }
}

TEST_F(StartUpTest, ChosenSlotIsTheIndexOfEveryLaterCall)
{
    board.devices = {{-3, {0, 0x8045, "", std::nullopt}},
                     {4, {0, 0x8144, "Bench board", std::nullopt}}};
    board.deviceMask = 1u << 4;
    const auto form = start(chooseSlot(4));
    // Drops the probe at -3, which would fail the check of the index below.
    journal.clear();

    widgetsOf(*form).GoButton()->click();
    ASSERT_FALSE(journal.empty());
    for (const std::string &call : journal) {
        const auto open = call.find('(');
        if (open != std::string::npos && !call.starts_with("log")) {
            // Three characters take in the comma: ADC_BulkAcquire(4, 28800000) gives "(4,", while
            // index 42 would give "(42". A call with the index as its sole argument would not
            // match.
            EXPECT_EQ(call.substr(open, 3), "(4,") << call;
        }
    }
    EXPECT_TRUE(called("ADC_BulkAcquire(4, 28800000)"));
}

TEST_F(StartUpTest, DeclinedDialogEndsTheProgramWithoutAFurtherCall)
{
    board.devices[-3] = {0, 0x8045, "", std::nullopt};
    board.deviceMask = 1; // slot 0 holds nothing the fake answers for

    const auto form = start([](DeviceDialog &dialog) { dialog.close(); });
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(rowsBeforeDialog, 16);
    // Taken before the event loop runs, so that calls made while the window is up are caught.
    const std::size_t callsAtStartUp = journal.size();

    form->show();
    EXPECT_TRUE(quitsBy(5000)) << "the queued request to terminate did not end the event loop";
    EXPECT_FALSE(called("ADC_QueryCal"));
    EXPECT_EQ(journal.size(), callsAtStartUp) << "a library call after the dialog was declined";
    EXPECT_FALSE(widgetsOf(*form).PollTime()->isActive());
}

TEST_F(StartUpTest, BoardWithoutCalibrationHidesTheChoiceButRunsWithAuto)
{
    const struct {
        uint32_t status;
        bool visible;
    } cases[] = {{0, true}, {1, false}, {4294967295u, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        journal.clear();
        board.devices[-3] = {0, 0x8040, "", std::nullopt};
        board.statuses["ADC_QueryCal"] = {c.status};

        const auto form = start();
        // isVisible() is false for the children of a window not shown, so without this the visible
        // case would fail and the hidden ones would prove nothing.
        form->show();
        EXPECT_EQ(widgetsOf(*form).CalLabel()->isVisible(), c.visible);
        EXPECT_EQ(widgetsOf(*form).CalCombo()->isVisible(), c.visible);
        EXPECT_TRUE(widgetsOf(*form).RangeLabel()->isVisible());
        EXPECT_EQ(widgetsOf(*form).RangeCombo()->geometry(), QRect(8, 72, 281, 21))
            << "others keep their places";

        widgetsOf(*form).GoButton()->click();
        EXPECT_TRUE(called("ADC_SetCal(-3, \":AUTO:\")"));
    }
}

} // namespace
