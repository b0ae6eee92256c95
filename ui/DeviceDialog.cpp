#include "DeviceDialog.h"

#include "Accessibility.h"
#include "DeviceDiscovery.h"
#include "HandlerGuard.h"
#include "Latin1.h"
#include "WindowHelpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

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

DeviceDialog::DeviceDialog(BoardLibrary &board, QWidget *owner, std::function<void()> alert)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_board(board), m_beep(std::move(alert)), m_announcer(new Announcer(this)),
      m_panel(new QFrame(this)), m_deviceList(new QListWidget(this)),
      m_goButton(makeButton("GoButton", "&Go", m_panel, 8)),
      m_detectButton(makeButton("DetectButton", "&Redetect", m_panel, 40)),
      m_statusMemo(new QPlainTextEdit(this))
{
    installAccessibleInterfaces();
    setWindowTitle(QStringLiteral("USB Device Selection"));
    setFont(designFont());

    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameShape(QFrame::NoFrame);
    m_panel->setFixedWidth(kPanelWidth);

    m_deviceList->setObjectName(QStringLiteral("DeviceList"));
    m_deviceList->setAccessibleName(QStringLiteral("Devices"));
    m_deviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_deviceList->setSortingEnabled(false);
    m_deviceList->setUniformItemSizes(true);
    m_deviceList->setItemDelegate(new FixedHeightDelegate(m_deviceList));

    m_statusMemo->setObjectName(QStringLiteral("StatusMemo"));
    m_statusMemo->setAccessibleName(QStringLiteral("Status"));
    m_statusMemo->setFixedHeight(kMemoHeight);
    m_statusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_statusMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_statusMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_statusMemo->setWordWrapMode(QTextOption::WordWrap);
    // Tab moves on to the next control rather than typing a tab; Enter still
    // starts a new line.
    m_statusMemo->setTabChangesFocus(true);

    // The memo along the bottom, the panel on the right above it, the list in the rest.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(m_deviceList);
    top->addWidget(m_panel);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addLayout(top);
    rows->addWidget(m_statusMemo);

    // The panel's buttons first, then the list, then the memo.
    setTabOrder(m_goButton, m_detectButton);
    setTabOrder(m_detectButton, m_deviceList);
    setTabOrder(m_deviceList, m_statusMemo);

    connect(m_goButton, &QPushButton::clicked, this, &DeviceDialog::acceptSelection);
    connect(m_detectButton, &QPushButton::clicked, this, &DeviceDialog::rescan);

    resize(kClientWidth, kClientHeight);
    // The start: a scan, then entry 0 selected.
    runGuarded(this, [this] {
        rescan();
        m_deviceList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    });
}

std::optional<int32_t> DeviceDialog::chooseSlot()
{
    exec();
    return m_chosen;
}

void DeviceDialog::rescan()
{
    runGuarded(this, [this] {
        m_deviceList->clear();
        m_slots = readDeviceSlots(m_board);
        for (int index = 0; index < kDeviceSlots; ++index)
            m_deviceList->addItem(
                textFromLatin1(std::to_string(index) + ": " + deviceSlotText(m_slots[index])));
        const int usable = compatibleSlotCount(m_slots);
        m_statusMemo->setPlainText(QString::fromLatin1(usable > 0 ? kFoundText : kNoneFoundText));
        // What the dialog is for, as a screen reader speaks it with the title.
        setAccessibleDescription(m_statusMemo->toPlainText());
        // On opening, the description says it.
        if (isVisible())
            m_announcer->addLine(usableDevicesText(usable));
    });
}

void DeviceDialog::acceptSelection()
{
    runGuarded(this, [this] {
        // The selection, not the current row: the list can have a current
        // row that nobody selected.
        const QList<QListWidgetItem *> selected = m_deviceList->selectedItems();
        const int index = selected.isEmpty() ? -1 : m_deviceList->row(selected.front());
        if (index < 0 || index >= kDeviceSlots || !m_slots[index].compatible) {
            m_beep();
            m_announcer->addLine(
                index < 0 ? QStringLiteral("No device is selected.")
                          : QStringLiteral("Slot %1 has no compatible device.").arg(index));
            return;
        }
        m_chosen = index;
        accept();
    });
}

void DeviceDialog::keyPressEvent(QKeyEvent *event)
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
            if (focusWidget() == m_deviceList)
                acceptSelection();
            else if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
                button->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void DeviceDialog::showEvent(QShowEvent *event)
{
    // Centred on the screen, not over the owner as a dialog would be.
    if (!event->spontaneous())
        centreOnScreen(this);
    // Go has the focus on opening: its focus ring shows it, as after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    QDialog::showEvent(event);
}
