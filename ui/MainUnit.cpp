#include "MainUnit.h"

#include "Accessibility.h"
#include "Anchors.h"
#include "BoardLibrary.h"
#include "ChannelArea.h"
#include "DetectUnit.h"
#include "DeviceDiscovery.h"
#include "HandlerGuard.h"
#include "Latin1.h"
#include "RunFigures.h"
#include "RunFocus.h"
#include "UntickableCheckBox.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// The design, in pixels at 96 dpi.
constexpr QSize kClientSize{498, 383};
constexpr QSize kConfigPanelSize{297, 364};
constexpr int kSplitterWidth = 3;
constexpr int kScrollWidth = 198;
constexpr int kStatusBarHeight = 19;
constexpr int kMinimumSideWidth = 30;
constexpr int kRowHeight = 24;
constexpr QMargins kRowMargins{8, 4, 8, 4};
constexpr QSize kRowLabelSize{80, 16};
constexpr std::chrono::milliseconds kPollInterval = 100ms;
constexpr int kBarMinimum = -10000;
constexpr int kBarMaximum = 10000;
// Entry i of the range list names the range of range code i.
constexpr int kRecordedRangeIndex = kRangeCode;

} // namespace

TMainForm::TMainForm(BoardLibrary &board, const SystemServices &system)
    : m_board(board), m_acquisition(board, *this, system), m_announcer(new Announcer(this)),
      m_runFocus(new RunFocus(this))
{
    installAccessibleInterfaces();

    setWindowTitle(QStringLiteral("Pellumax"));
    setFont(designFont());

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    setCentralWidget(Splitter1);

    ConfigPanel = new QFrame(Splitter1);
    ConfigPanel->setObjectName(QStringLiteral("ConfigPanel"));
    ConfigPanel->setFrameShape(QFrame::NoFrame);
    ConfigPanel->setMinimumWidth(kMinimumSideWidth);

    MainScroll = new ChannelArea(Splitter1);
    MainScroll->setObjectName(QStringLiteral("MainScroll"));
    MainScroll->setFrameShape(QFrame::NoFrame);
    MainScroll->setWidgetResizable(true);
    MainScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MainScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MainScroll->verticalScrollBar()->setTracking(true);
    MainScroll->setMinimumWidth(kMinimumSideWidth);
    MainScroll->setAccessibleName(QStringLiteral("Channels"));
    new FocusCue(MainScroll);

    Splitter1->addWidget(ConfigPanel);
    Splitter1->addWidget(MainScroll);
    Splitter1->setStretchFactor(0, 0); // extra width goes to the channel rows
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({kConfigPanelSize.width(), kScrollWidth});
    Splitter1->handle(1)->setAccessibleName(QStringLiteral("Splitter"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    setStatusBar(StatusBar1);

    // An access key on each caption and button (Alt with the underlined
    // letter); Qt leaves the ampersand out of what it shows and of the names
    // it gives assistive technology.
    CalLabel = new QLabel(QStringLiteral("&Calibration File"), ConfigPanel);
    CalLabel->setObjectName(QStringLiteral("CalLabel"));
    CalLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    RangeLabel = new QLabel(QStringLiteral("A/D &Range"), ConfigPanel);
    RangeLabel->setObjectName(QStringLiteral("RangeLabel"));
    RangeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    CalCombo = new QComboBox(ConfigPanel);
    CalCombo->setObjectName(QStringLiteral("CalCombo"));
    CalCombo->setEditable(true);
    CalCombo->setInsertPolicy(QComboBox::NoInsert); // typed text is used, not kept
    CalCombo->addItems({QString::fromLatin1(kDefaultCalibration), QStringLiteral(":1TO1:")});
    CalCombo->setEditText(QString::fromLatin1(kDefaultCalibration));
    CalLabel->setBuddy(CalCombo);

    RangeCombo = new QComboBox(ConfigPanel);
    RangeCombo->setObjectName(QStringLiteral("RangeCombo"));
    RangeCombo->addItems({QStringLiteral("0 to 10 Volts"), QStringLiteral("\u00B110 Volts"),
                          QStringLiteral("0 to 5 Volts"), QStringLiteral("\u00B15 Volts"),
                          QStringLiteral("0 to 2 Volts"), QStringLiteral("\u00B12 Volts"),
                          QStringLiteral("0 to 1 Volt"), QStringLiteral("\u00B11 Volt")});
    // Every run records every channel in the +-5 V range, and Log.csv's counts
    // are read that way: the list shows that range, and the others only as
    // what the board could do.
    auto *ranges = static_cast<QStandardItemModel *>(RangeCombo->model());
    for (int i = 0; i < ranges->rowCount(); ++i)
        if (i != kRecordedRangeIndex)
            ranges->item(i)->setEnabled(false);
    RangeCombo->setCurrentIndex(-1); // BuildChannelRows selects the recorded range
    RangeCombo->setToolTip(QStringLiteral("Every channel is recorded in the \u00B15 V range."));
    RangeCombo->setAccessibleDescription(RangeCombo->toolTip());
    RangeLabel->setBuddy(RangeCombo);

    // Every run records single-ended inputs: the box stays unticked.
    DiffCheck = new UntickableCheckBox(ConfigPanel);
    DiffCheck->setObjectName(QStringLiteral("DiffCheck"));
    DiffCheck->setText(QStringLiteral("&Differential"));
    DiffCheck->setToolTip(QStringLiteral("Inputs are recorded single-ended."));
    DiffCheck->setAccessibleDescription(DiffCheck->toolTip());

    GoButton = new QPushButton(QStringLiteral("&Go"), ConfigPanel);
    GoButton->setObjectName(QStringLiteral("GoButton"));
    GoButton->setAutoDefault(true); // Return and Enter press it when it has the focus

    LogMemo = new QPlainTextEdit(ConfigPanel);
    LogMemo->setObjectName(QStringLiteral("LogMemo"));
    LogMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogMemo->setTabChangesFocus(true); // Tab goes on to the channel rows
    LogMemo->setAccessibleName(QStringLiteral("Log"));

    constexpr Anchors kAcross = Anchor::Left | Anchor::Top | Anchor::Right;
    auto *panelLayout = new AnchorLayout(ConfigPanel, kConfigPanelSize);
    panelLayout->place(CalLabel, {8, 8, 281, 17}, kAcross);
    panelLayout->place(CalCombo, {8, 24, 281, 21}, kAcross);
    panelLayout->place(RangeLabel, {8, 56, 281, 17}, kAcross);
    panelLayout->place(RangeCombo, {8, 72, 281, 21}, kAcross);
    panelLayout->place(DiffCheck, {8, 96, 281, 17}, kAcross);
    panelLayout->place(GoButton, {8, 120, 281, 25}, kAcross);
    panelLayout->place(LogMemo, {8, 152, 281, 215}, kAcross | Anchor::Bottom);

    setTabOrder(CalCombo, RangeCombo);
    setTabOrder(RangeCombo, DiffCheck);
    setTabOrder(DiffCheck, GoButton);
    setTabOrder(GoButton, LogMemo);
    setTabOrder(LogMemo, MainScroll);

    PollTime = new QTimer(this);
    PollTime->setObjectName(QStringLiteral("PollTime"));
    PollTime->setInterval(kPollInterval);

    connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
    connect(DiffCheck, &QCheckBox::clicked, this, &TMainForm::DiffCheckClick);
    connect(PollTime, &QTimer::timeout, this, &TMainForm::PollTimeTimer);

    resize(kClientSize);

    runGuarded(this, [this] { FormCreate(); });
}

void TMainForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(this);
    QMainWindow::showEvent(event);
}

void TMainForm::FormCreate()
{
    BuildChannelRows();

    // The board at the special index when it is compatible, else the user's choice.
    int32_t deviceIndex = kSpecialBoardIndex;
    m_acquisition.setDeviceIndex(deviceIndex);
    if (!probeSpecialBoard(m_board).compatible) {
        TDetectForm dialog(m_board, this);
        if (dialog.exec() != QDialog::Accepted) {
            // Queued, so the main loop starts, shows the window and ends at once.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        deviceIndex = dialog.SelectedIndex;
        m_acquisition.setDeviceIndex(deviceIndex);
    }

    if (m_board.ADC_QueryCal(deviceIndex) != 0) {
        CalLabel->hide();
        CalCombo->hide();
    }
    // The first control of the tab order, not the first of the focus chain.
    (CalCombo->isHidden() ? RangeCombo : CalCombo)->setFocus(Qt::OtherFocusReason);
}

void TMainForm::GoButtonClick()
{
    runGuarded(this, [this] { m_acquisition.GoButtonClick(); });
}

void TMainForm::DiffCheckClick()
{
    // Space or a click leaves the box as it was; what it does say is why.
    runGuarded(this, [this] { m_announcer->addLine(DiffCheck->accessibleDescription()); });
}

void TMainForm::PollTimeTimer()
{
    runGuarded(this, [this] { m_acquisition.PollTimeTimer(); });
}

void TMainForm::BuildChannelRows()
{
    // The rows follow the scroll area's width; they are stacked from the top
    // at their fixed height, so a taller area leaves room below them.
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // As wide as the scroll area however narrow it is dragged; scrolling is
    // only ever vertical.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    for (int n = 0; n < kChannels; ++n) {
        const QString number = QString::number(n);

        auto *panel = new QFrame(content);
        panel->setFrameShape(QFrame::NoFrame);
        panel->setObjectName(QStringLiteral("ChannelPanel") + number);
        panel->setFixedHeight(kRowHeight);
        rows->addWidget(panel);
        ChannelPanels[n] = panel;

        auto *label = new QLabel(QStringLiteral("Ch") + number, panel);
        label->setObjectName(QStringLiteral("ChannelLabel") + number);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFixedSize(kRowLabelSize);
        ChannelLabels[n] = label;

        auto *bar = new QProgressBar(panel);
        bar->setObjectName(QStringLiteral("ChannelBar") + number);
        bar->setAccessibleName(QStringLiteral("Ch ") + number + QStringLiteral(" level"));
        bar->setTextVisible(false);
        bar->setMinimum(kBarMinimum);
        bar->setMaximum(kBarMaximum);
        bar->setValue(0);
        bar->setFixedHeight(kRowLabelSize.height());
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the width the row leaves
        ChannelBars[n] = bar;

        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(kRowMargins);
        row->setSpacing(0);
        row->addWidget(label);
        row->addWidget(bar);
        MainScroll->addRow(panel, label);
    }
    rows->addStretch();
    MainScroll->setWidget(content);
    RangeCombo->setCurrentIndex(kRecordedRangeIndex);
}

void TMainForm::clearLog()
{
    LogMemo->clear();
    LogMemo->repaint();
}

void TMainForm::appendLogLine(std::string_view text)
{
    // A cursor of our own, so the line lands at the end wherever the caret is.
    QTextCursor end(LogMemo->document());
    end.movePosition(QTextCursor::End);
    // An empty last block: the log is empty or ends with a line break. Otherwise
    // the user typed at its end, and the break goes before the new line.
    const bool endsWithLineBreak = end.block().text().isEmpty();
    const QString line = fromUtf8(text);
    end.insertText(endsWithLineBreak ? line + QLatin1Char('\n') : QLatin1Char('\n') + line);
    m_announcer->addLine(line);
}

std::string TMainForm::calibrationText() const
{
    return latin1FromText(CalCombo->currentText());
}

void TMainForm::showChannelPanels()
{
    for (QFrame *panel : ChannelPanels)
        panel->setVisible(true);
}

void TMainForm::disableRunControls()
{
    // A disabled control hands the focus on to the next one that takes it, the
    // log, where keys typed during the run would land. The channel area takes
    // it instead.
    m_runFocus->runStarted();
    QWidget *focus = focusWidget();
    const auto controls = runControls();
    if (std::any_of(controls.begin(), controls.end(), [focus](QWidget *control) {
            return control == focus || control->isAncestorOf(focus);
        }))
        MainScroll->setFocus(Qt::OtherFocusReason);
    setRunControlsEnabled(false);
}

void TMainForm::enableRunControls()
{
    setRunControlsEnabled(true);
    m_runFocus->runEnded();
}

std::array<QWidget *, 4> TMainForm::runControls() const
{
    return {CalCombo, RangeCombo, DiffCheck, GoButton};
}

void TMainForm::setRunControlsEnabled(bool enabled)
{
    for (QWidget *control : runControls())
        control->setEnabled(enabled);
}

void TMainForm::setPollTimerEnabled(bool enabled)
{
    if (enabled)
        PollTime->start();
    else
        PollTime->stop();
}

bool TMainForm::pollTimerEnabled() const
{
    return PollTime->isActive();
}

void TMainForm::setStatusText(std::string_view text)
{
    StatusBar1->showMessage(fromUtf8(text));
}

void TMainForm::setChannelCaption(int channel, std::string_view caption)
{
    ChannelLabels[channel]->setText(fromUtf8(caption));
}

void TMainForm::setChannelBar(int channel, int position)
{
    // A progress bar ignores values outside its range; the design shows them as
    // an empty or full bar.
    const int value = std::clamp(position, kBarMinimum, kBarMaximum);
    QProgressBar *bar = ChannelBars[channel];
    if (bar->value() == value)
        return;
    // A bar repaints at once on a change; with updates off for the moment,
    // turning them on again queues one paint for the event loop instead.
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}
