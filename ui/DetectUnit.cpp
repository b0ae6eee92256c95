#include "DetectUnit.h"

#include "Accessibility.h"
#include "WindowHelpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

std::array<bool, kDeviceSlots> SlotCompatible{};

namespace {

constexpr int kClientWidth = 376;
constexpr int kClientHeight = 169;
constexpr int kPanelWidth = 89;
constexpr int kMemoHeight = 57;
constexpr int kItemHeight = 13;

const char *const kFoundText = "Select the device you want to work with and click Go.";
const char *const kNoneFoundText =
    "No compatible devices found; your device may not be installed, or may not be installed "
    "properly. Click Redetect to check again.";

// What a scan found, as Redetect tells a screen reader.
QString usableDevicesText(int count)
{
    if (count == 0)
        return QStringLiteral("No usable device");
    return count == 1 ? QStringLiteral("1 usable device")
                      : QStringLiteral("%1 usable devices").arg(count);
}

// Every entry of the list is one fixed height, whatever the font's metrics.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

QPushButton *makeButton(const char *name, const char *text, QWidget *parent, int top)
{
    auto *button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter presses only the focused button, which keyPressEvent sees to;
    // no button stands in for an unfocused one.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(8, top, 73, 25);
    return button;
}

} // namespace

TDetectForm::TDetectForm(BoardLibrary &board, QWidget *owner, std::function<void()> alert)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      Panel1(new QFrame(this)), DeviceList(new QListWidget(this)),
      GoButton(makeButton("GoButton", "&Go", Panel1, 8)),
      DetectButton(makeButton("DetectButton", "&Redetect", Panel1, 40)),
      StatusMemo(new QPlainTextEdit(this)), m_board(board), m_beep(std::move(alert)),
      m_announcer(new Announcer(this))
{
    installAccessibleInterfaces();
    setWindowTitle(QStringLiteral("USB Device Selection"));
    setFont(designFont());

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedWidth(kPanelWidth);

    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setAccessibleName(QStringLiteral("Devices"));
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceList->setSortingEnabled(false);
    DeviceList->setUniformItemSizes(true);
    DeviceList->setItemDelegate(new FixedHeightDelegate(DeviceList));

    StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
    StatusMemo->setAccessibleName(QStringLiteral("Status"));
    StatusMemo->setFixedHeight(kMemoHeight);
    StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StatusMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    StatusMemo->setWordWrapMode(QTextOption::WordWrap);
    // Tab moves on to the next control rather than typing a tab; Enter still
    // starts a new line.
    StatusMemo->setTabChangesFocus(true);

    // The memo along the bottom, the panel on the right above it, the list in the rest.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(DeviceList);
    top->addWidget(Panel1);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addLayout(top);
    rows->addWidget(StatusMemo);

    // The panel's buttons first, then the list, then the memo.
    setTabOrder(GoButton, DetectButton);
    setTabOrder(DetectButton, DeviceList);
    setTabOrder(DeviceList, StatusMemo);

    connect(GoButton, &QPushButton::clicked, this, &TDetectForm::GoButtonClick);
    connect(DetectButton, &QPushButton::clicked, this, &TDetectForm::DetectButtonClick);

    resize(kClientWidth, kClientHeight);
    FormCreate();
}

void TDetectForm::FormCreate()
{
    runGuarded(this, [this] {
        DetectButtonClick();
        DeviceList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    });
}

void TDetectForm::DetectButtonClick()
{
    runGuarded(this, [this] {
        DeviceList->clear();
        std::vector<std::string> lines;
        const bool anyCompatible = ScanDeviceSlots(m_board, lines, SlotCompatible);
        for (const std::string &line : lines)
            DeviceList->addItem(
                QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
        StatusMemo->setPlainText(QString::fromLatin1(anyCompatible ? kFoundText : kNoneFoundText));
        // What the dialog is for, as a screen reader speaks it with the title.
        setAccessibleDescription(StatusMemo->toPlainText());
        // On opening, the description says it.
        if (isVisible())
            m_announcer->addLine(usableDevicesText(
                static_cast<int>(std::count(SlotCompatible.begin(), SlotCompatible.end(), true))));
    });
}

void TDetectForm::GoButtonClick()
{
    runGuarded(this, [this] {
        // The selection, not the current row: the list can have a current
        // row that nobody selected.
        const QList<QListWidgetItem *> selected = DeviceList->selectedItems();
        const int index = selected.isEmpty() ? -1 : DeviceList->row(selected.front());
        if (index < 0 || index >= kDeviceSlots || !SlotCompatible[index]) {
            m_beep();
            m_announcer->addLine(
                index < 0 ? QStringLiteral("No device is selected.")
                          : QStringLiteral("Slot %1 has no compatible device.").arg(index));
            return;
        }
        SelectedIndex = index;
        accept();
    });
}

void TDetectForm::keyPressEvent(QKeyEvent *event)
{
    // There is no cancel button, so Esc does nothing; closing the window is
    // the way to cancel.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel))
        return;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        if (modifiers == Qt::NoModifier ||
            (modifiers == Qt::KeypadModifier && event->key() == Qt::Key_Enter)) {
            // Buttons without auto-default, and the list, pass Enter on to here.
            if (focusWidget() == DeviceList)
                GoButtonClick();
            else if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
                button->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDetectForm::showEvent(QShowEvent *event)
{
    // Centred on the screen, not over the owner as a dialog would be.
    if (!event->spontaneous())
        centreOnScreen(this);
    // Go has the focus on opening: its focus ring shows it, as after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    QDialog::showEvent(event);
}
