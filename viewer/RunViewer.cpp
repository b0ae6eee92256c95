#include "RunViewer.h"

#include "Accessibility.h"
#include "ChannelStatistics.h"
#include "LogReading.h"
#include "LogTab.h"
#include "LogView.h"
#include "RunFigures.h"
#include "ViewerWindow.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace {

// The rows a tick sums up at most; a tick that brings more (a fast board) leaves
// the rest to the turns of the event loop after it, as many rows a turn.
constexpr std::size_t kRowsPerTurn = 65'536;

QString rowsText(std::size_t rows)
{
    return QString::fromStdString(groupedDecimal(rows) + (rows == 1 ? " row" : " rows"));
}

QString secondsText(std::size_t rows)
{
    return QString::number(double(rows) / kPacingHz, 'f', 3) + QStringLiteral(" s of ") +
           QString::number(double(kRowsPerRun) / kPacingHz, 'f', 1) + QStringLiteral(" s");
}

QString runName(int run)
{
    return QObject::tr("Run %1").arg(run);
}

// How a run ended, in a line; and whether its view shows all its rows.
QString endedText(int run, const RunOutcome &outcome, bool allInView)
{
    const QString error = QString::fromStdString(outcome.error);
    const QString ended =
        error.isEmpty()
            ? QObject::tr("%1 is complete, saved as %2.").arg(runName(run), QString::fromStdString(outcome.report))
        : outcome.allArrived
            ? QObject::tr("%1: every sample arrived, but the report was not written: %2").arg(runName(run), error)
            : QObject::tr("%1 ended with an error: %2").arg(runName(run), error);
    return allInView ? ended + u' ' + QObject::tr("All its rows are in view.") : ended;
}

} // namespace

// A run's tab: its page, and what it shows of the run's samples, in the
// run's buffer until the next run starts, in a copy of its own after.
struct RunViewer::Tab {
    int run = 0;
    QString startedAt;
    QPointer<LogTab> page;
    const QObject *pageObject = nullptr;
    // The page's view reads it; the tab changes it as rows arrive.
    std::shared_ptr<OpenedLog> log = std::make_shared<OpenedLog>();
    RunTotals totals{};
    // The channel the cursor goes to once the view exists.
    int channel = 0;
    bool viewComing = false;
};

RunViewer::RunViewer()
{
    m_catchUp.setObjectName(QStringLiteral("CatchUp"));
    m_catchUp.setSingleShot(true);
    m_catchUp.setInterval(0);
    connect(&m_catchUp, &QTimer::timeout, this, [this] {
        if (Tab *tab = currentTab())
            extend(*tab, true);
    });
}

RunViewer::~RunViewer()
{
    delete m_window;
}

ViewerWindow *RunViewer::window() const
{
    return m_window;
}

void RunViewer::openWindow()
{
    if (m_window)
        return;
    m_window = new ViewerWindow;
    // The program ends with the main window, whether this one is open or not.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+Q closes this window; the program goes on in the main window.
    m_window->action(QStringLiteral("Quit"))->setText(tr("&Close the Viewer"));
}

RunViewer::Tab *RunViewer::currentTab() const
{
    if (m_tabs.empty() || m_tabs.back()->run != m_run || !m_tabs.back()->page)
        return nullptr;
    return m_tabs.back().get();
}

bool RunViewer::summing() const
{
    return m_catchUp.isActive();
}

void RunViewer::runStarting()
{
    // The rows that arrived are summed up while the buffer holds them.
    if (Tab *tab = currentTab(); tab && m_catchUp.isActive()) {
        m_catchUp.stop();
        extend(*tab, false);
    }
    // The library writes into the buffer from here on: an open tab of the
    // run in it keeps its samples as they are.
    for (const std::unique_ptr<Tab> &tab : m_tabs) {
        std::optional<SignalSummary> &summary = tab->log->summary;
        if (!tab->page || !summary || !summary->borrows())
            continue;
        SignalSummary own(summary->rows());
        own.appendRows(m_buffer.first(summary->rows() * kChannels));
        summary = std::move(own);
    }
}

void RunViewer::runStarted(std::span<const uint16_t> samples)
{
    ++m_run;
    m_startedAt = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    m_buffer = samples;
    m_samples = 0;
    m_outcome.reset();
    if (m_window)
        addTab();
}

void RunViewer::samplesArrived(std::size_t samples)
{
    m_samples = std::min(samples, m_buffer.size());
    if (Tab *tab = currentTab())
        extend(*tab, true);
}

void RunViewer::runEnded(const RunOutcome &outcome)
{
    m_outcome = outcome;
    // Once every row that arrived is summed up (extend ends it then).
    if (Tab *tab = currentTab(); tab && !m_catchUp.isActive())
        endRun(*tab);
}

void RunViewer::endRun(Tab &tab)
{
    LogView *view = tab.page->view();
    if (view)
        view->rowsArrived(false);
    describe(tab);
    // What the status bar said while following holds no more.
    if (m_window && m_outcome)
        m_window->say(endedText(tab.run, *m_outcome, view && view->position().wholeRun()));
}

void RunViewer::showRun(int channel)
{
    openWindow();
    if (m_run == 0) {
        const QString noRun = tr("No run has been made yet: Go in the main window starts one, "
                                 "and its samples show here as they arrive.");
        if (!m_noRunTab) {
            auto *page = new LogTab;
            page->header()->setText(tr("No run yet"));
            page->showMessage(noRun);
            m_noRunTab = page;
            m_window->addLogTab(page, tr("No run yet"));
        }
        // The page has nothing to take the focus; a screen reader hears it.
        m_window->announcer()->addLine(noRun);
    } else {
        if (!currentTab())
            addTab();
        Tab &tab = *m_tabs.back();
        tab.channel = channel;
        m_window->tabs()->setCurrentWidget(tab.page);
        if (LogView *view = tab.page->view())
            view->setCursorChannel(channel);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RunViewer::addTab()
{
    delete m_noRunTab;
    auto tab = std::make_unique<Tab>();
    tab->run = m_run;
    tab->startedAt = m_startedAt;
    tab->page = new LogTab;
    tab->log->entry.name = runName(m_run).toStdString();
    tab->log->summary = SignalSummary::borrowing(m_buffer);
    // By address: a page being destroyed is no LogTab any more.
    const QObject *page = tab->page;
    connect(tab->page, &QObject::destroyed, this, [this, page] {
        std::erase_if(m_tabs, [page](const std::unique_ptr<Tab> &t) { return t->pageObject == page; });
    });
    tab->pageObject = page;
    m_window->addLogTab(tab->page, runName(m_run));
    m_tabs.push_back(std::move(tab));
    extend(*m_tabs.back(), false);
    describe(*m_tabs.back());
}

void RunViewer::extend(Tab &tab, bool inTick)
{
    OpenedLog &log = *tab.log;
    const std::size_t before = log.summary->rows();
    const std::size_t arrived = m_samples / kChannels;
    log.summary->extendTo(inTick ? std::min(arrived, before + kRowsPerTurn) : arrived);
    const std::size_t rows = log.summary->rows();
    const bool behind = rows < arrived;
    if (behind)
        m_catchUp.start();
    if (rows == before && tab.page->view())
        return;
    addRows(tab.totals, m_buffer.subspan(before * kChannels, (rows - before) * kChannels));
    log.entry.scan.rows = rows;
    log.entry.scan.statisticsRows = uint32_t(rows);
    log.entry.scan.totals = tab.totals;
    if (rows > 0)
        log.figures = summarizeChannels(tab.totals, rows);
    describe(tab);
    LogView *view = tab.page->view();
    if (view && (behind || !m_outcome))
        view->rowsArrived(true);
    else if (view) // the last rows of a run that has ended
        endRun(tab);
    else if (rows > 0 && !inTick)
        makeView(tab.page);
    else if (rows > 0 && !tab.viewComing) {
        // Made once the tick is over: the tab's widgets are no part of following.
        tab.viewComing = true;
        QTimer::singleShot(0, tab.page, [this, page = tab.page.data()] { makeView(page); });
    }
}

void RunViewer::makeView(LogTab *page)
{
    const auto found = std::find_if(m_tabs.begin(), m_tabs.end(),
                                    [page](const std::unique_ptr<Tab> &tab) { return tab->page == page; });
    if (found == m_tabs.end() || !m_window)
        return;
    Tab &tab = **found;
    if (page->view())
        return;
    m_window->showLogIn(page, tab.log, runName(tab.run));
    if (tab.run == m_run)
        describe(tab); // in place of a file's header
    LogView *view = page->view();
    view->setCursorChannel(tab.channel);
    if (tab.run == m_run && !m_outcome)
        view->startFollowing();
}

void RunViewer::describe(Tab &tab)
{
    OpenedLog &log = *tab.log;
    const std::size_t rows = log.summary->rows();
    const QString name = runName(tab.run) + tr(", started at %1").arg(tab.startedAt);
    // Ended once the rows that arrived are all summed up.
    const RunOutcome *ended = m_outcome && !m_catchUp.isActive() ? &*m_outcome : nullptr;
    SignalFindings::RunHeading heading;
    QString header;
    QString title;
    if (!ended) {
        heading = {tr("RUNNING"), name + QStringLiteral("   ") + rowsText(rows) + QStringLiteral(", ") + secondsText(rows),
                   tr("the samples as they arrive from the board; the report is written once all have"), false};
        header = name + tr(", running: its samples as they arrive") + u'\n' +
                 tr("F follows them; zooming, panning or moving the cursor stops following.");
        title = tr("%1 (running)").arg(runName(tab.run));
    } else if (ended->error.empty()) {
        const QString report = QString::fromStdString(ended->report);
        const QString bytes = QString::fromStdString(groupedDecimal(ended->reportBytes));
        heading = {tr("COMPLETE"), name + tr(", saved as %1   %2 bytes, %3").arg(report, bytes, rowsText(rows)),
                   tr("a whole run, as its report holds it"), false};
        header = name + tr(", saved as %1, %2 bytes, %3").arg(report, bytes, rowsText(rows)) +
                 u'\n' + tr("Every sample of the run, as the report holds it.");
        title = tr("%1 (run %2)").arg(report).arg(tab.run);
        log.entry.bytes = ended->reportBytes;
    } else {
        const QString error = QString::fromStdString(ended->error);
        heading = {ended->allArrived ? tr("NOT SAVED") : tr("FAILED"),
                   name + QStringLiteral("   ") + rowsText(rows) + QStringLiteral(", ") + secondsText(rows),
                   error, true};
        header = name + (ended->allArrived ? tr(", every sample arrived, but the report was not written:")
                                               : tr(", ended with an error after %1:").arg(rowsText(rows))) +
                 u'\n' + error;
        title = tr("%1 (failed)").arg(runName(tab.run));
    }
    log.run = heading;
    tab.page->header()->setText(header);
    if (!tab.page->view())
        tab.page->showMessage(ended ? tr("No sample of the run arrived.")
                                        : tr("Waiting for the first samples of the run…"));
    if (m_window) {
        QTabWidget *tabs = m_window->tabs();
        const int at = tabs->indexOf(tab.page);
        // Once a tick: the tab bar lays itself out again at any change.
        if (tabs->tabText(at) != title)
            tabs->setTabText(at, title);
        if (tabs->tabToolTip(at) != header)
            tabs->setTabToolTip(at, header);
    }
}
