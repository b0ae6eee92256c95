#pragma once

#include "RunWatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class LogTab;
class ViewerWindow;

// The viewer's window on the main window's runs: a tab for each run from
// the moment it starts (while the window is open), which follows its samples
// in the run's own buffer as they arrive, without a copy, and holds them once
// the run has ended. The buffer serves the next run again: an earlier run's
// tab that is still open takes a copy of its samples when the next run starts.
class RunViewer final : public QObject, public RunWatcher {
    Q_OBJECT

public:
    RunViewer();
    ~RunViewer() override;

    // While it is open; closing it ends it and its tabs.
    ViewerWindow *window() const;
    // Whether rows that a tick brought are still being summed up, in the
    // turns of the event loop after it.
    bool summing() const;

    void runStarting() override;
    void runStarted(std::span<const uint16_t> samples) override;
    void samplesArrived(std::size_t samples) override;
    void runEnded(const RunOutcome &outcome) override;
    // Opens the window (before any run: saying that none has been made yet),
    // on the current run's tab, made anew if it was closed.
    void showRun(int channel) override;

private:
    struct Tab;
    void openWindow();
    Tab *currentTab() const;
    void addTab();
    // The samples so far into the tab's summary and figures, its view told;
    // inTick: from a poll tick, which sums up at most kRowsPerTurn rows and
    // leaves the rest, and the making of a view, till after.
    void extend(Tab &tab, bool inTick);
    void makeView(LogTab *page);
    // The run's end shown in its tab, once its rows are all summed up.
    void endRun(Tab &tab);
    // Header, heading and title of the current run's tab, from how it stands.
    void describe(Tab &tab);

    QPointer<ViewerWindow> m_window;
    // The tab that says no run has been made yet.
    QPointer<QWidget> m_noRunTab;
    // The tabs of runs still open, the current run's last.
    std::vector<std::unique_ptr<Tab>> m_tabs;

    // The current run: its number from 1 (0: none yet), its buffer, its
    // samples arrived. A run start that fails leaves the buffer as it was.
    int m_run = 0;
    QString m_startedAt;
    std::span<const uint16_t> m_buffer;
    std::size_t m_samples = 0;
    std::optional<RunOutcome> m_outcome;
    // Sums up the rows of a tick that brought more than one turn's worth.
    QTimer m_catchUp;
};
