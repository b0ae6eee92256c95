#include "MainWindow.h"

#include "Accessibility.h"
#include "Anchors.h"
#include "BoardLibrary.h"
#include "ChannelArea.h"
#include "DeviceDialog.h"
#include "DeviceDiscovery.h"
#include "ErrorBox.h"
#include "HandlerGuard.h"
#include "Latin1.h"
#include "RunFigures.h"
#include "RunFocus.h"
#include "RunWatcher.h"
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
#include <QShortcut>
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
#include <optional>

namespace {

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
constexpr int kBarMinimum = -10000;
constexpr int kBarMaximum = 10000;
// Entry i of the range list names the range of range code i.
constexpr int kRecordedRangeIndex = kRangeCode;

} // namespace

MainWindow::MainWindow(BoardLibrary &board, const SystemServices &system, RunWatcher *watcher)
    : m_board(board), m_acquisition(board, *this, system), m_watcher(watcher),
      m_announcer(new Announcer(this)), m_runFocus(new RunFocus(this))
{
    installAccessibleInterfaces();

    setWindowTitle(QStringLiteral("Pellumax"));
    setFont(designFont());

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(kSplitterWidth);
    m_splitter->setOpaqueResize(true);
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);

    m_configPanel = new QFrame(m_splitter);
    m_configPanel->setObjectName(QStringLiteral("ConfigPanel"));
    m_configPanel->setFrameShape(QFrame::NoFrame);
    m_configPanel->setMinimumWidth(kMinimumSideWidth);

    m_channelArea = new ChannelArea(m_splitter);
    m_channelArea->setObjectName(QStringLiteral("MainScroll"));
    m_channelArea->setFrameShape(QFrame::NoFrame);
    m_channelArea->setWidgetResizable(true);
    m_channelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_channelArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_channelArea->verticalScrollBar()->setTracking(true);
    m_channelArea->setMinimumWidth(kMinimumSideWidth);
    m_channelArea->setAccessibleName(QStringLiteral("Channels"));
    m_channelArea->setToolTip(QStringLiteral(
        "Return or a double click on a channel shows the run in the viewer at that channel; "
        "Ctrl+L shows it at Ch 0."));
    m_channelArea->setAccessibleDescription(m_channelArea->toolTip());
    new FocusCue(m_channelArea);

    m_splitter->addWidget(m_configPanel);
    m_splitter->addWidget(m_channelArea);
    m_splitter->setStretchFactor(0, 0); // extra width goes to the channel rows
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kConfigPanelSize.width(), kScrollWidth});
    m_splitter->handle(1)->setAccessibleName(QStringLiteral("Splitter"));

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(true);
    m_statusBar->setFixedHeight(kStatusBarHeight);
    setStatusBar(m_statusBar);

    // An access key on each caption and button (Alt with the underlined
    // letter); Qt leaves the ampersand out of what it shows and of the names
    // it gives assistive technology.
    m_calibrationLabel = new QLabel(QStringLiteral("&Calibration File"), m_configPanel);
    m_calibrationLabel->setObjectName(QStringLiteral("CalLabel"));
    m_calibrationLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    m_rangeLabel = new QLabel(QStringLiteral("A/D &Range"), m_configPanel);
    m_rangeLabel->setObjectName(QStringLiteral("RangeLabel"));
    m_rangeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    m_calibrationCombo = new QComboBox(m_configPanel);
    m_calibrationCombo->setObjectName(QStringLiteral("CalCombo"));
    m_calibrationCombo->setEditable(true);
    m_calibrationCombo->setInsertPolicy(QComboBox::NoInsert); // typed text is used, not kept
    m_calibrationCombo->addItems(
        {QString::fromLatin1(kDefaultCalibration), QStringLiteral(":1TO1:")});
    m_calibrationCombo->setEditText(QString::fromLatin1(kDefaultCalibration));
    m_calibrationLabel->setBuddy(m_calibrationCombo);

    m_rangeCombo = new QComboBox(m_configPanel);
    m_rangeCombo->setObjectName(QStringLiteral("RangeCombo"));
    m_rangeCombo->addItems({QStringLiteral("0 to 10 Volts"), QStringLiteral("\u00B110 Volts"),
                            QStringLiteral("0 to 5 Volts"), QStringLiteral("\u00B15 Volts"),
                            QStringLiteral("0 to 2 Volts"), QStringLiteral("\u00B12 Volts"),
                            QStringLiteral("0 to 1 Volt"), QStringLiteral("\u00B11 Volt")});
    // Every run records every channel in the +-5 V range, and Log.csv's counts
    // are read that way: the list shows that range, and the others only as
    // what the board could do.
    auto *ranges = static_cast<QStandardItemModel *>(m_rangeCombo->model());
    for (int i = 0; i < ranges->rowCount(); ++i)
        if (i != kRecordedRangeIndex)
            ranges->item(i)->setEnabled(false);
    m_rangeCombo->setCurrentIndex(-1); // buildChannelRows selects the recorded range
    m_rangeCombo->setToolTip(QStringLiteral("Every channel is recorded in the \u00B15 V range."));
    m_rangeCombo->setAccessibleDescription(m_rangeCombo->toolTip());
    m_rangeLabel->setBuddy(m_rangeCombo);

    // Every run records single-ended inputs: the box stays unticked.
    m_differentialCheck = new UntickableCheckBox(m_configPanel);
    m_differentialCheck->setObjectName(QStringLiteral("DiffCheck"));
    m_differentialCheck->setText(QStringLiteral("&Differential"));
    m_differentialCheck->setToolTip(QStringLiteral("Inputs are recorded single-ended."));
    m_differentialCheck->setAccessibleDescription(m_differentialCheck->toolTip());

    m_goButton = new QPushButton(QStringLiteral("&Go"), m_configPanel);
    m_goButton->setObjectName(QStringLiteral("GoButton"));
    m_goButton->setAutoDefault(true); // Return and Enter press it when it has the focus

    m_log = new QPlainTextEdit(m_configPanel);
    m_log->setObjectName(QStringLiteral("LogMemo"));
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setTabChangesFocus(true); // Tab goes on to the channel rows
    m_log->setAccessibleName(QStringLiteral("Log"));

    constexpr Anchors kAcross = Anchor::Left | Anchor::Top | Anchor::Right;
    auto *panelLayout = new AnchorLayout(m_configPanel, kConfigPanelSize);
    panelLayout->place(m_calibrationLabel, {8, 8, 281, 17}, kAcross);
    panelLayout->place(m_calibrationCombo, {8, 24, 281, 21}, kAcross);
    panelLayout->place(m_rangeLabel, {8, 56, 281, 17}, kAcross);
    panelLayout->place(m_rangeCombo, {8, 72, 281, 21}, kAcross);
    panelLayout->place(m_differentialCheck, {8, 96, 281, 17}, kAcross);
    panelLayout->place(m_goButton, {8, 120, 281, 25}, kAcross);
    panelLayout->place(m_log, {8, 152, 281, 215}, kAcross | Anchor::Bottom);

    setTabOrder(m_calibrationCombo, m_rangeCombo);
    setTabOrder(m_rangeCombo, m_differentialCheck);
    setTabOrder(m_differentialCheck, m_goButton);
    setTabOrder(m_goButton, m_log);
    setTabOrder(m_log, m_channelArea);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setObjectName(QStringLiteral("PollTime"));
    m_pollTimer->setInterval(kPollPeriod);

    connect(m_goButton, &QPushButton::clicked, this, &MainWindow::startRun);
    connect(m_channelArea, &ChannelArea::rowActivated, this, &MainWindow::showRun);
    auto *showRunKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    showRunKey->setObjectName(QStringLiteral("ShowRunKey"));
    connect(showRunKey, &QShortcut::activated, this, [this] { showRun(0); });
    connect(m_differentialCheck, &QCheckBox::clicked, this,
            &MainWindow::announceDifferentialReason);
    connect(m_pollTimer, &QTimer::timeout, this, &MainWindow::pollRun);

    resize(kClientSize);

    runGuarded(this, [this] { chooseBoard(); });
}

void MainWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(this);
    QMainWindow::showEvent(event);
}

void MainWindow::chooseBoard()
{
    buildChannelRows();

    // The board at the special index when it is compatible, else the user's choice.
    int32_t deviceIndex = kSpecialBoardIndex;
    m_acquisition.setDeviceIndex(deviceIndex);
    if (!probeSpecialBoard(m_board).compatible) {
        DeviceDialog dialog(m_board, this);
        const std::optional<int32_t> chosen = dialog.chooseSlot();
        if (!chosen) {
            // Queued, so the main loop starts, shows the window and ends at once.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        deviceIndex = *chosen;
        m_acquisition.setDeviceIndex(deviceIndex);
    }

    if (!takesCalibration(m_board, deviceIndex)) {
        m_calibrationLabel->hide();
        m_calibrationCombo->hide();
    }
    // The first control of the tab order, not the first of the focus chain.
    (m_calibrationCombo->isHidden() ? m_rangeCombo : m_calibrationCombo)
        ->setFocus(Qt::OtherFocusReason);
}

void MainWindow::startRun()
{
    runGuarded(this, [this] {
        m_log->clear();
        m_log->repaint();
        if (m_watcher)
            m_watcher->runStarting();
        const RunStep step = m_acquisition.start(latin1FromText(m_calibrationCombo->currentText()));
        if (step.phase == RunStep::Phase::Running) {
            lockRunControls();
            m_pollTimer->start();
            if (m_watcher)
                m_watcher->runStarted(m_acquisition.state().sampleBuffer.samples());
        }
        showFailure(step);
    });
}

void MainWindow::announceDifferentialReason()
{
    // Space or a click leaves the box as it was; what it does say is why.
    runGuarded(this,
               [this] { m_announcer->addLine(m_differentialCheck->accessibleDescription()); });
}

void MainWindow::pollRun()
{
    runGuarded(this, [this] {
        const RunStep step = m_acquisition.poll();
        if (step.secondsLeft)
            m_statusBar->showMessage(QStringLiteral("%1 Seconds Left").arg(*step.secondsLeft));
        if (step.phase == RunStep::Phase::Completed)
            m_statusBar->showMessage(QStringLiteral("0"));
        if (step.phase == RunStep::Phase::Completed || step.phase == RunStep::Phase::Failed) {
            unlockRunControls();
            m_pollTimer->stop();
        }
        tellWatcher(step);
        showFailure(step);
    });
}

void MainWindow::tellWatcher(const RunStep &step)
{
    if (!m_watcher)
        return;
    if (step.delivered)
        m_watcher->samplesArrived(step.delivered->last + 1);
    if (step.phase != RunStep::Phase::Completed && step.phase != RunStep::Phase::Failed)
        return;
    RunOutcome outcome;
    outcome.allArrived = step.phase == RunStep::Phase::Completed;
    if (step.libraryFailure)
        outcome.error = libraryErrorLine(*step.libraryFailure);
    else if (step.systemFailure)
        outcome.error = withFullStop(step.systemFailure->message);
    else if (outcome.allArrived) {
        outcome.report = kReportFileName;
        outcome.reportBytes = step.reportBytes;
    }
    m_watcher->runEnded(outcome);
}

void MainWindow::showRun(int channel)
{
    runGuarded(this, [this, channel] {
        if (m_watcher)
            m_watcher->showRun(channel);
    });
}

void MainWindow::showFailure(const RunStep &step)
{
    // The board library's failures are in the log already.
    if (step.systemFailure)
        showErrorBox(this, step.systemFailure->message);
}

void MainWindow::buildChannelRows()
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

        auto *label = new QLabel(QStringLiteral("Ch") + number, panel);
        label->setObjectName(QStringLiteral("ChannelLabel") + number);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFixedSize(kRowLabelSize);
        m_channelLabels[n] = label;

        auto *bar = new QProgressBar(panel);
        bar->setObjectName(QStringLiteral("ChannelBar") + number);
        bar->setAccessibleName(QStringLiteral("Ch ") + number + QStringLiteral(" level"));
        bar->setTextVisible(false);
        bar->setMinimum(kBarMinimum);
        bar->setMaximum(kBarMaximum);
        bar->setValue(0);
        bar->setFixedHeight(kRowLabelSize.height());
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the width the row leaves
        m_channelBars[n] = bar;

        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(kRowMargins);
        row->setSpacing(0);
        row->addWidget(label);
        row->addWidget(bar);
        m_channelArea->addRow(panel, label);
    }
    rows->addStretch();
    m_channelArea->setWidget(content);
    m_rangeCombo->setCurrentIndex(kRecordedRangeIndex);
}

void MainWindow::appendLogLine(std::string_view text)
{
    // A cursor of our own, so the line lands at the end wherever the caret is.
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    // An empty last block: the log is empty or ends with a line break. Otherwise
    // the user typed at its end, and the break goes before the new line.
    const bool endsWithLineBreak = end.block().text().isEmpty();
    const QString line = fromUtf8(text);
    end.insertText(endsWithLineBreak ? line + QLatin1Char('\n') : QLatin1Char('\n') + line);
    m_announcer->addLine(line);
}

void MainWindow::lockRunControls()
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
        m_channelArea->setFocus(Qt::OtherFocusReason);
    setRunControlsEnabled(false);
}

void MainWindow::unlockRunControls()
{
    setRunControlsEnabled(true);
    m_runFocus->runEnded();
}

std::array<QWidget *, 4> MainWindow::runControls() const
{
    return {m_calibrationCombo, m_rangeCombo, m_differentialCheck, m_goButton};
}

void MainWindow::setRunControlsEnabled(bool enabled)
{
    for (QWidget *control : runControls())
        control->setEnabled(enabled);
}

void MainWindow::showChannelValue(int channel, std::string_view caption, int barPosition)
{
    m_channelLabels[channel]->setText(fromUtf8(caption));
    // A progress bar ignores values outside its range; the design shows them as
    // an empty or full bar.
    const int value = std::clamp(barPosition, kBarMinimum, kBarMaximum);
    QProgressBar *bar = m_channelBars[channel];
    if (bar->value() == value)
        return;
    // A bar repaints at once on a change; with updates off for the moment,
    // turning them on again queues one paint for the event loop instead.
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}
