// The device selection dialog, headless, against a scripted board: its design,
// the scan it shows, and which ways it ends with which result.
#include "DeviceDialog.h"
#include "FakeBoard.h"
#include "ModalWatcher.h"
#include "WindowControls.h"

#include <QApplication>
#include <QFrame>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The tests compare the whole memo text with these constants, so wording, punctuation and spacing
// must match the dialog exactly.
const QString kFoundText = QStringLiteral("Select the device you want to work with and click Go.");
const QString kNoneFoundText = QStringLiteral(
    "No compatible devices found; your device may not be installed, or may not be installed "
    "properly. Click Redetect to check again.");
// Parts of a list entry, joined straight after the slot number or the name. The second begins with
// a space because nothing separates it from the name: "1: " + "One" + this gives "1: One <not for
// this sample>".
const QString kNoDevice = QStringLiteral("<no device at this index>");
const QString kNotForThisSample = QStringLiteral(" <not for this sample>");

// Which slots the dialog's latest scan found compatible.
std::array<bool, kDeviceSlots> flagsOf(const DeviceDialog &dialog)
{
    // The braces set every flag to false first. The scan is read through the probe, so this
    // reports what the dialog holds and causes no new scan.
    std::array<bool, kDeviceSlots> flags{};
    for (int slot = 0; slot < kDeviceSlots; ++slot)
        flags[slot] = DeviceDialogProbe::scan(dialog)[slot].compatible;
    return flags;
}

// Every test gets a fresh fixture, so the board starts without connected slots and the counters
// start at zero. Dialogs keep callbacks that capture the fixture, so a dialog must not outlive it;
// the tests hold theirs in local variables, which end first.
class DetectDialogTest : public ::testing::Test {
protected:
    // Makes the dialog and records every result it ends with.
    std::unique_ptr<DeviceDialog> makeDialog(QWidget *owner = nullptr)
    {
        // The beep is handed in as a callback, so a refusal can be counted in place of being
        // heard. Tests that loop over cases reset the counter themselves.
        auto dialog = std::make_unique<DeviceDialog>(board, owner, [this] { ++beeps; });
        // Recording every finished signal, not just the last result, lets a test tell "ended once
        // with Rejected" from "did not end at all", and would show a dialog that finished twice.
        QObject::connect(dialog.get(), &QDialog::finished,
                         [this](int result) { results.push_back(result); });
        return dialog;
    }

    // Shows the dialog and waits until it has the keyboard.
    static void showActive(DeviceDialog &dialog)
    {
        dialog.show();
        // A failed ASSERT leaves just this helper; the calling test carries on. The same holds for
        // the other helpers that use ASSERT.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // A key as the user types it: to the widget with the keyboard focus.
    static void type(Qt::Key key)
    {
        // The focus widget exists only while a window of the application is active, so call
        // showActive() first. Going through the focus means the key follows the same route as real
        // input, including what the focused widget does with it.
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key);
    }

    // Clicks an entry of the list with the mouse.
    static void clickEntry(DeviceDialog &dialog, int row)
    {
        // visualItemRect() answers in the coordinates of the list's viewport, so the click must go
        // to the viewport and not to the list widget itself.
        const QRect rect = widgetsOf(dialog).DeviceList()->visualItemRect(
            widgetsOf(dialog).DeviceList()->item(row));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(widgetsOf(dialog).DeviceList()->viewport(), Qt::LeftButton, {},
                          rect.center());
    }

    // Reads the selection, not the current row; Qt keeps the two apart and they can differ. The
    // result is -1 when nothing is selected.
    static int selectedRow(const DeviceDialog &dialog)
    {
        const QList<QListWidgetItem *> selected = widgetsOf(dialog).DeviceList()->selectedItems();
        return selected.isEmpty() ? -1 : widgetsOf(dialog).DeviceList()->row(selected.front());
    }

    static QStringList entries(const DeviceDialog &dialog)
    {
        QStringList texts;
        for (int row = 0; row < widgetsOf(dialog).DeviceList()->count(); ++row)
            texts << widgetsOf(dialog).DeviceList()->item(row)->text();
        return texts;
    }

    // Puts a device that the dialog accepts into a slot: slot 6 sets mask bit 0x40 and leaves the
    // other bits alone. The leading 0 is the status of a query that succeeds. A dialog already
    // made does not notice until it scans again.
    void connectCompatible(int slot, const std::string &name)
    {
        board.deviceMask |= 1u << slot;
        board.devices[slot] = {0, 0x8042, name, std::nullopt};
    }

    // The same, but with a product id the dialog refuses. The slot is occupied and its name is
    // listed, yet Go on it beeps.
    void connectIncompatible(int slot, const std::string &name)
    {
        board.deviceMask |= 1u << slot;
        board.devices[slot] = {0, 0x7001, name, std::nullopt};
    }

    // Must stay above the board: members are initialised in the order of declaration, and the
    // board is built with this journal and logs its calls there.
    Journal journal;
    FakeBoard board{journal};
    int beeps = 0;
    std::vector<int> results;
};

// ---- Design ----

TEST_F(DetectDialogTest, ControlsHaveTheirDesignedPlacesParentsAndTabOrder)
{
    auto dialog = makeDialog();
    showActive(*dialog);

    // Bounds are relative to the parent, so GoButton at x 8 in a panel at x 287 stands at x 295 in
    // the window. The pieces fill the window exactly: 287 + 89 = 376 wide and 112 + 57 = 169 high.
    const struct {
        const char *name;
        QWidget *control;
        QWidget *parent;
        QRect bounds;
        int tabOrder; // among the controls of the same parent
    } controls[] = {
        {"Panel1", widgetsOf(*dialog).Panel1(), dialog.get(), {287, 0, 89, 112}, 0},
        {"GoButton", widgetsOf(*dialog).GoButton(), widgetsOf(*dialog).Panel1(), {8, 8, 73, 25}, 0},
        {"DetectButton",
         widgetsOf(*dialog).DetectButton(),
         widgetsOf(*dialog).Panel1(),
         {8, 40, 73, 25},
         1},
        {"DeviceList", widgetsOf(*dialog).DeviceList(), dialog.get(), {0, 0, 287, 112}, 1},
        {"StatusMemo", widgetsOf(*dialog).StatusMemo(), dialog.get(), {0, 112, 376, 57}, 2},
    };
    // Where each control stands in the window's focus chain.
    std::vector<int> chainPosition;
    // Starting at the dialog, counts the steps along the focus chain to each control. The chain is
    // a ring, so arriving back at the dialog means the control is not in it, which is stored as
    // -1.
    for (const auto &c : controls) {
        int position = 0;
        QWidget *w = dialog.get();
        do {
            w = w->nextInFocusChain();
            ++position;
        } while (w != c.control && w != dialog.get());
        chainPosition.push_back(w == c.control ? position : -1);
    }
    for (std::size_t k = 0; k < std::size(controls); ++k) {
        const auto &c = controls[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        EXPECT_EQ(c.control->geometry(), c.bounds);
        EXPECT_TRUE(c.control->isVisible());
        ASSERT_GT(chainPosition[k], 0);
        // Other widgets may stand in the chain too, so a raw position says little. The tab order
        // is the number of listed siblings that come earlier: for StatusMemo these are Panel1 and
        // DeviceList, which gives 2. The two buttons are counted only against each other, since
        // their parent is the panel.
        int before = 0;
        for (std::size_t other = 0; other < std::size(controls); ++other)
            if (controls[other].parent == c.parent && chainPosition[other] < chainPosition[k])
                ++before;
        EXPECT_EQ(before, c.tabOrder);
    }
}

TEST_F(DetectDialogTest, TabWalksGoRedetectListMemoAndRoundAgain)
{
    auto dialog = makeDialog();
    showActive(*dialog);
    ASSERT_EQ(QApplication::focusWidget(), widgetsOf(*dialog).GoButton());

    // Go already has the focus, so the walk begins with the control after it and ends on Go again,
    // which shows that the ring closes.
    QWidget *const expected[] = {widgetsOf(*dialog).DetectButton(), widgetsOf(*dialog).DeviceList(),
                                 widgetsOf(*dialog).StatusMemo(), widgetsOf(*dialog).GoButton()};
    for (QWidget *next : expected) {
        SCOPED_TRACE(next->objectName().toStdString());
        type(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Tab pressed in the editable memo must move the focus on; had it been typed as a character,
    // the text would differ.
    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->toPlainText(), kNoneFoundText);
}

TEST_F(DetectDialogTest, WindowAndControlsAreSetUpAsDesigned)
{
    auto dialog = makeDialog();
    EXPECT_FALSE(dialog->isVisible());

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("USB Device Selection"));
    EXPECT_EQ(dialog->size(), QSize(376, 169));
    EXPECT_EQ(dialog->font().pixelSize(), 11);
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->font().pixelSize(), 11);
    // The window type occupies the low bits of the flags and the hints are separate bits, so the
    // type is masked out and compared whole while each hint is tested alone.
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    for (const Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(hint)) << "window flag 0x" << std::hex << hint;

    EXPECT_EQ(widgetsOf(*dialog).Panel1()->frameShape(), QFrame::NoFrame);

    const struct {
        QPushButton *button;
        const char *text;
    } buttons[] = {{widgetsOf(*dialog).GoButton(), "&Go"},
                   {widgetsOf(*dialog).DetectButton(), "&Redetect"}}; // Alt+G, Alt+R
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and such a button
    // would answer Enter pressed elsewhere. Both properties must be off for Enter to act by focus
    // alone.
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.text));
        EXPECT_FALSE(b.button->autoDefault());
        EXPECT_FALSE(b.button->isDefault());
    }

    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->selectionMode(), QAbstractItemView::SingleSelection);
    // With sorting off, a row number is also a slot number. The tests rely on this whenever they
    // use a slot to pick a list item.
    EXPECT_FALSE(widgetsOf(*dialog).DeviceList()->isSortingEnabled());

    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->wordWrapMode(), QTextOption::WordWrap);
    EXPECT_FALSE(widgetsOf(*dialog).StatusMemo()->isReadOnly());

    // Row rectangles and the scroll bar's visibility are checked once the window is up. Eight rows
    // of 13 pixels take 104, which fits the list's 112.
    showActive(*dialog);
    for (int row = 0; row < widgetsOf(*dialog).DeviceList()->count(); ++row) {
        SCOPED_TRACE(row);
        const QRect rect = widgetsOf(*dialog).DeviceList()->visualItemRect(
            widgetsOf(*dialog).DeviceList()->item(row));
        EXPECT_EQ(rect.height(), 13);
        EXPECT_EQ(rect.top(), 13 * row);
    }
    EXPECT_TRUE(widgetsOf(*dialog).StatusMemo()->verticalScrollBar()->isVisible());
}

TEST_F(DetectDialogTest, ResizingKeepsMemoAlongTheBottomPanelOnTheRightListInTheRest)
{
    // The design size comes first, then growth both ways, then in height alone (376 x 400) and in
    // width alone (900 x 169), so a control tied to the wrong edge shows up.
    const QSize sizes[] = {{376, 169}, {640, 480}, {500, 200}, {376, 400}, {900, 169}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << " x " << size.height());
        auto dialog = makeDialog();
        showActive(*dialog);
        dialog->resize(size);
        // Lets pending resize and layout events run before the geometry is read.
        QApplication::processEvents();
        ASSERT_EQ(dialog->size(), size);

        // At 640 x 480 the memo is at y 423 and 640 wide, the panel is at x 551 and 423 high, and
        // the list takes the remaining 551 x 423. The buttons keep their place because it is
        // relative to the panel.
        const int w = size.width();
        const int h = size.height();
        EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->geometry(), QRect(0, h - 57, w, 57));
        EXPECT_EQ(widgetsOf(*dialog).Panel1()->geometry(), QRect(w - 89, 0, 89, h - 57));
        EXPECT_EQ(widgetsOf(*dialog).DeviceList()->geometry(), QRect(0, 0, w - 89, h - 57));
        EXPECT_EQ(widgetsOf(*dialog).GoButton()->geometry(), QRect(8, 8, 73, 25));
        EXPECT_EQ(widgetsOf(*dialog).DetectButton()->geometry(), QRect(8, 40, 73, 25));
    }
}

TEST_F(DetectDialogTest, OpensCentredOnTheScreenNotOverItsOwner)
{
    // The owner is small and sits in the top left corner, so its centre is far from the screen's.
    // Qt would normally place a dialog over its parent, and that position would fail here.
    QWidget owner;
    owner.setGeometry(10, 10, 200, 120);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    auto dialog = makeDialog(&owner);
    showActive(*dialog);

    const QRect screen = dialog->screen()->geometry();
    EXPECT_EQ(dialog->frameGeometry().center(), screen.center());
    EXPECT_EQ(dialog->size(), QSize(376, 169));
}

// ---- Opening ----

TEST_F(DetectDialogTest, OpensWithEntryZeroSelectedAndGoFocusedSoEnterTriesSlotZero)
{
    const struct {
        const char *what;
        std::optional<uint32_t> productId; // none: slot 0 empty
        bool accepted;
    } cases[] = {
        {"slot 0 compatible", 0x8040u, true},
        {"slot 0 not for this sample", 0x9000u, false},
        {"slot 0 empty", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The plain assignment also clears bit 0 from the case before, so in the last case slot 0
        // is empty although devices[0] still holds an old record. The board in slot 4 shows that
        // Go does not fall back to another compatible slot.
        board.deviceMask = 1u << 4; // a compatible board elsewhere in each case
        board.devices[4] = {0, 0x8141, "Elsewhere", std::nullopt};
        if (c.productId) {
            board.deviceMask |= 1u;
            board.devices[0] = {0, *c.productId, "First", std::nullopt};
        }
        beeps = 0;
        results.clear();
        auto dialog = makeDialog();
        // Checked both before and after showing, since gaining the focus must not move the
        // selection either.
        EXPECT_EQ(selectedRow(*dialog), 0);

        showActive(*dialog);
        EXPECT_EQ(QApplication::focusWidget(), widgetsOf(*dialog).GoButton());
        EXPECT_EQ(selectedRow(*dialog), 0);
        type(Qt::Key_Return);

        if (c.accepted) {
            EXPECT_EQ(results, std::vector<int>{QDialog::Accepted});
            // acceptedSlot() is empty until a slot is accepted; -1 stands for that here, which
            // keeps "none" apart from slot 0.
            EXPECT_EQ(dialog->acceptedSlot().value_or(-1), 0);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(beeps, 0);
        } else {
            EXPECT_TRUE(results.empty());
            EXPECT_EQ(dialog->acceptedSlot().value_or(-1), -1);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(beeps, 1);
        }
    }
}

TEST_F(DetectDialogTest, ScansOnceWhenMadeAndKeepsTheFlagsOfThatScan)
{
    connectIncompatible(1, "One");
    connectCompatible(6, "Six");
    auto dialog = makeDialog();

    // The dialog is not shown in this test, so these calls come from its construction: one look at
    // the mask, then one query for each occupied slot in ascending order. Empty slots are not
    // queried.
    const Journal expected = {"GetDevices()", "QueryDeviceInfo(1, ptr, 256, ptr, null, null)",
                              "QueryDeviceInfo(6, ptr, 256, ptr, null, null)"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(flagsOf(*dialog), (std::array<bool, kDeviceSlots>{false, false, false, false, false,
                                                                false, true, false}));
    const QStringList expectedEntries = {
        u"0: "_s + kNoDevice, u"1: One"_s + kNotForThisSample,
        u"2: "_s + kNoDevice, u"3: "_s + kNoDevice,
        u"4: "_s + kNoDevice, u"5: "_s + kNoDevice,
        u"6: Six"_s,          u"7: "_s + kNoDevice,
    };
    EXPECT_EQ(entries(*dialog), expectedEntries);
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(results.empty());
}

TEST_F(DetectDialogTest, EntriesShowLatin1Names)
{
    // The names are single Latin-1 bytes: E9 is U+00E9 and B5 is U+00B5. Read as UTF-8 they would
    // be malformed and the texts would not match. Slot 1 is incompatible, so its suffix is covered
    // as well.
    board.deviceMask = 0b11;
    board.devices[0] = {0, 0x8040, "Caf\xE9 \xB5V", std::nullopt};
    board.devices[1] = {0, 0x1000, "\xC5ngstr\xF6m", std::nullopt};
    auto dialog = makeDialog();

    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(0)->text(),
              QStringLiteral("0: Caf\u00E9 \u00B5V"));
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(1)->text(),
              QStringLiteral("1: \u00C5ngstr\u00F6m") + kNotForThisSample);
}

// ---- Go and Redetect ----

TEST_F(DetectDialogTest, AfterRedetectNothingIsSelectedAndGoBeepsUntilAnEntryIs)
{
    connectCompatible(0, "Zero");
    auto dialog = makeDialog();
    showActive(*dialog);

    // Opening selects entry 0, but Redetect refills the list and selects nothing, even though slot
    // 0 is still compatible.
    QTest::mouseClick(widgetsOf(*dialog).DetectButton(), Qt::LeftButton);
    EXPECT_EQ(selectedRow(*dialog), -1);
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->count(), 8);

    // Two clicks show that a refusal leaves the dialog ready to refuse again, with one beep for
    // each.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);
        EXPECT_EQ(beeps, attempt);
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(results.empty());

    clickEntry(*dialog, 0);
    ASSERT_EQ(selectedRow(*dialog), 0);
    QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);
    EXPECT_EQ(results, std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(dialog->acceptedSlot().value_or(-1), 0);
    EXPECT_EQ(beeps, 2);
}

TEST_F(DetectDialogTest, ACurrentRowThatNobodySelectedIsNotAChoice)
{
    connectCompatible(2, "Two");
    auto dialog = makeDialog();
    showActive(*dialog);
    DeviceDialogProbe::rescan(*dialog);
    // NoUpdate moves the current row without selecting it. Slot 2 is compatible, so the missing
    // selection is the one reason left for Go to refuse; a dialog that read currentRow() would
    // wrongly accept slot 2.
    widgetsOf(*dialog).DeviceList()->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(widgetsOf(*dialog).DeviceList()->currentRow(), 2);
    ASSERT_EQ(selectedRow(*dialog), -1);

    QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);

    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dialog->acceptedSlot().value_or(-1), -1);
}

TEST_F(DetectDialogTest, WithOnlySlotSixCompatibleGoAcceptsEntrySixAlone)
{
    connectIncompatible(1, "One");
    connectIncompatible(3, "Three");
    connectCompatible(6, "Six");
    // Each row gets a new dialog, because accepting row 6 closes the one in use. Rows 1 and 3 hold
    // incompatible boards and the others apart from 6 are empty, so both kinds of refusal are
    // covered.
    for (int row = 0; row < kDeviceSlots; ++row) {
        SCOPED_TRACE(::testing::Message() << "entry " << row);
        beeps = 0;
        results.clear();
        auto dialog = makeDialog();
        showActive(*dialog);

        clickEntry(*dialog, row);
        ASSERT_EQ(selectedRow(*dialog), row);
        QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);

        if (row == 6) {
            EXPECT_EQ(results, std::vector<int>{QDialog::Accepted});
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(dialog->acceptedSlot().value_or(-1), 6);
            EXPECT_EQ(beeps, 0);
        } else {
            EXPECT_TRUE(results.empty());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->acceptedSlot().value_or(-1), -1);
            EXPECT_EQ(beeps, 1);
            // A refused Go keeps the selection, unlike Redetect.
            EXPECT_EQ(selectedRow(*dialog), row);
        }
    }
}

TEST_F(DetectDialogTest, RedetectFindsABoardConnectedSinceAndGoTakesIt)
{
    connectIncompatible(0, "Old");
    auto dialog = makeDialog();
    showActive(*dialog);
    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->toPlainText(), kNoneFoundText);
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(2)->text(), u"2: "_s + kNoDevice);
    clickEntry(*dialog, 2);
    QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);
    EXPECT_EQ(beeps, 1);

    // Changes the board alone; the open dialog still holds its old scan until the click on
    // Redetect below.
    connectCompatible(2, "New bench unit");
    QTest::mouseClick(widgetsOf(*dialog).DetectButton(), Qt::LeftButton);

    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(0)->text(), u"0: Old"_s + kNotForThisSample);
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(2)->text(),
              QStringLiteral("2: New bench unit"));
    EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->toPlainText(), kFoundText);
    EXPECT_TRUE(flagsOf(*dialog)[2]);
    // Row 2 was selected before the rescan and has lost that selection, so it has to be clicked
    // again before Go can take it.
    EXPECT_EQ(selectedRow(*dialog), -1);

    clickEntry(*dialog, 2);
    QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);
    EXPECT_EQ(results, std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(dialog->acceptedSlot().value_or(-1), 2);
    EXPECT_EQ(beeps, 1);
}

TEST_F(DetectDialogTest, GoReadsTheFlagsOfTheLatestScan)
{
    connectCompatible(5, "Five");
    auto dialog = makeDialog();
    showActive(*dialog);

    // Clearing the mask is enough to unplug: devices[5] keeps its compatible record, but the
    // dialog must go by the mask. If Go used the first scan, slot 5 would still be accepted.
    board.deviceMask = 0; // unplugged before Redetect
    QTest::mouseClick(widgetsOf(*dialog).DetectButton(), Qt::LeftButton);
    EXPECT_EQ(widgetsOf(*dialog).DeviceList()->item(5)->text(), u"5: "_s + kNoDevice);
    EXPECT_EQ(flagsOf(*dialog), (std::array<bool, kDeviceSlots>{}));

    clickEntry(*dialog, 5);
    QTest::mouseClick(widgetsOf(*dialog).GoButton(), Qt::LeftButton);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(results.empty());
}

TEST_F(DetectDialogTest, StatusTellsWhetherAnythingCompatibleWasFound)
{
    // Mask 0b1000 is slot 3, the slot filled in the loop. In the last row the product id is one
    // that is accepted elsewhere, but the status 3 makes the query fail, so the slot must not
    // count as found.
    const struct {
        const char *what;
        uint32_t mask;
        uint32_t status;
        uint32_t productId;
        const QString &text;
    } cases[] = {
        {"no board", 0, 0, 0, kNoneFoundText},
        {"only an incompatible board", 0b1000, 0, 0x8045, kNoneFoundText},
        {"a compatible board", 0b1000, 0, 0x8144, kFoundText},
        {"a compatible board whose query fails", 0b1000, 3, 0x8040, kNoneFoundText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board.deviceMask = c.mask;
        board.devices[3] = {c.status, c.productId, "Three", std::nullopt};
        auto dialog = makeDialog();
        EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->toPlainText(), c.text);

        // A rescan replaces whatever the memo holds, even what the user typed.
        widgetsOf(*dialog).StatusMemo()->appendPlainText(QStringLiteral("typed by the user"));
        QTest::mouseClick(widgetsOf(*dialog).DetectButton(), Qt::LeftButton);
        EXPECT_EQ(widgetsOf(*dialog).StatusMemo()->toPlainText(), c.text);
    }
}

TEST_F(DetectDialogTest, AnErrorInAHandlerIsShownAndTheDialogGoesOn)
{
    connectCompatible(0, "Zero");
    DeviceDialog dialog(board, nullptr, [this] { ++beeps; });
    QSignalSpy finished(&dialog, &QDialog::finished);
    showActive(dialog);

    // Installed after the dialog is made, because the constructor scans too and would meet the
    // exception itself. Now it is thrown inside the Redetect handler.
    board.beforeCall = [](const std::string &call) {
        if (call == "GetDevices()")
            throw std::runtime_error("The board library is gone");
    };
    QString boxText;
    // The watcher has to be in place before the click: the box appears while the click is being
    // handled, and it must be accepted for the test to go on.
    const ModalWatcher<QMessageBox> watcher([&boxText](QMessageBox &box) {
        boxText = box.text();
        box.accept();
    });
    QTest::mouseClick(widgetsOf(dialog).DetectButton(), Qt::LeftButton);

    // The exception's text has no full stop; the dialog adds one for display.
    EXPECT_EQ(boxText, QStringLiteral("The board library is gone."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);

    // With the hook gone the same dialog must scan normally again, which shows that the failed
    // attempt left it usable.
    board.beforeCall = nullptr;
    QTest::mouseClick(widgetsOf(dialog).DetectButton(), Qt::LeftButton);
    EXPECT_EQ(widgetsOf(dialog).DeviceList()->item(0)->text(), QStringLiteral("0: Zero"));
    EXPECT_EQ(widgetsOf(dialog).StatusMemo()->toPlainText(), kFoundText);
}

// ---- Keys and closing ----

TEST_F(DetectDialogTest, EnterActsOnTheFocusedButtonAndInTheListIsGo)
{
    connectCompatible(0, "Zero");
    const struct {
        const char *focus;
        bool accepted;
        int scansPerKey;
    } cases[] = {
        {"GoButton", true, 0},
        {"DetectButton", false, 1},
        {"DeviceList", true, 0},
        {"StatusMemo", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.focus);
        results.clear();
        beeps = 0;
        auto dialog = makeDialog();
        showActive(*dialog);
        // Finds the control by object name, so renaming one in the dialog breaks this lookup.
        auto *focus = dialog->findChild<QWidget *>(QString::fromLatin1(c.focus));
        ASSERT_NE(focus, nullptr);
        focus->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        ASSERT_EQ(selectedRow(*dialog), 0);
        // Drops the calls made by the constructor's scan, so that only scans caused by the keys
        // are counted.
        journal.clear();

        // A key that accepts hides the dialog and leaves no target for a second one, so the
        // keypad's Enter is tried only while it is open. On DetectButton both keys arrive and 1 *
        // 2 = 2 scans are expected; on GoButton one key and no scan.
        int keys = 1;
        type(Qt::Key_Return);
        if (dialog->isVisible()) {
            type(Qt::Key_Enter); // the keypad's
            ++keys;
        }

        EXPECT_EQ(results, c.accepted ? std::vector<int>{QDialog::Accepted} : std::vector<int>{});
        EXPECT_EQ(dialog->acceptedSlot().value_or(-1), c.accepted ? 0 : -1);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "GetDevices()"), c.scansPerKey * keys);
        // Also shows that Enter on Redetect does not reach Go: after the first rescan nothing is
        // selected, so Go would have beeped.
        EXPECT_EQ(beeps, 0);
    }
}

// A plain QDialog rejects on Escape, so this pins behaviour the dialog has to provide itself,
// whichever control has the focus.
TEST_F(DetectDialogTest, EscapeDoesNothing)
{
    connectCompatible(0, "Zero");
    for (const char *name : {"GoButton", "DetectButton", "DeviceList", "StatusMemo"}) {
        SCOPED_TRACE(name);
        results.clear();
        auto dialog = makeDialog();
        showActive(*dialog);
        auto *focus = dialog->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(focus, nullptr);
        focus->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        journal.clear();

        type(Qt::Key_Escape);

        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(results.empty());
        // 0 is also the value of QDialog::Rejected, so this line alone could not reveal a cancel;
        // the empty results list and the visible window do.
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_EQ(dialog->acceptedSlot().value_or(-1), -1);
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(beeps, 0);
    }
}

TEST_F(DetectDialogTest, ClosingTheWindowCancelsEvenWithACompatibleEntrySelected)
{
    connectCompatible(0, "Zero");
    const struct {
        const char *what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*close)(DeviceDialog &);
    } ways[] = {
        {"close box", [](DeviceDialog &dialog) { dialog.close(); }},
        {"application closing its windows",
         [](DeviceDialog &) { QApplication::closeAllWindows(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        results.clear();
        auto dialog = makeDialog();
        showActive(*dialog);
        // Go would succeed in this state, so the Rejected result below can come only from the way
        // the window was closed.
        ASSERT_EQ(selectedRow(*dialog), 0);
        ASSERT_TRUE(flagsOf(*dialog)[0]);

        way.close(*dialog);

        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
        EXPECT_EQ(dialog->acceptedSlot().value_or(-1), -1);
        EXPECT_EQ(beeps, 0);
    }
}

TEST_F(DetectDialogTest, ExecReturnsTheResultOfTheWayItEnded)
{
    connectCompatible(3, "Three");
    // Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), so that a dialog ended by
    // the test is not mistaken for one that ended itself.
    constexpr int kStillOpen = 99;
    const struct {
        const char *what;
        int row;
        bool closeInstead;
        int result;
        int32_t selectedIndex;
    } cases[] = {
        {"Go on a compatible entry", 3, false, QDialog::Accepted, 3},
        {"closed with a compatible entry selected", 3, true, QDialog::Rejected, -1},
        {"Go on an empty entry", 2, false, kStillOpen, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = makeDialog();
        DeviceDialog *const form = dialog.get();
        // exec() blocks, so the actions are queued beforehand and run once its event loop starts.
        // Capturing c by reference holds because exec() returns before the loop moves to the next
        // case.
        QTimer::singleShot(0, form, [form, &c] {
            // ClearAndSelect makes the row selected as well as current; Go needs the selection.
            widgetsOf(*form).DeviceList()->setCurrentRow(c.row,
                                                         QItemSelectionModel::ClearAndSelect);
            if (c.closeInstead)
                form->close();
            else
                widgetsOf(*form).GoButton()->click();
            // A refused Go leaves the dialog open, and without this exec() would not return. For
            // the empty entry 2 it ends with 99 and no accepted slot.
            if (form->isVisible())
                form->done(kStillOpen);
        });
        EXPECT_EQ(dialog->exec(), c.result);
        EXPECT_EQ(dialog->acceptedSlot().value_or(-1), c.selectedIndex);
    }
}

} // namespace
