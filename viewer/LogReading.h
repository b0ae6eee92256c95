#pragma once

#include "ChannelStatistics.h"
#include "LogInput.h"
#include "SignalSummary.h"
#include "SignalView.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

// One log of an input as the viewer shows it: what inspect finds in it, its
// channels' figures as inspect gives them (none when no row was read), and
// its samples with their summary (none for a log only listed).
struct OpenedLog {
    LogEntry entry;
    std::optional<std::array<ChannelSummary, kChannels>> figures;
    std::optional<SignalSummary> summary;
    // Of a run's samples in memory: what its heading says in place of a file's.
    std::optional<SignalFindings::RunHeading> run;
};

// Which of an input's logs are read whole (samples kept, for a tab of their
// own): those from first on, count of them; of the others only the findings.
struct LogChoice {
    int first = 0;
    int count = 1;
};

// Reads an input with the file check, on a thread of its own, so that the
// window never waits for a file; what it reads is told on the window's
// thread, log by log as each is read. An input read for one chosen log stops
// after it.
class LogReading final : public QObject {
    Q_OBJECT

public:
    LogReading(const QString &path, LogChoice choice, QObject *parent);
    // Waits for the thread, which has ended unless the reading was abandoned.
    ~LogReading() override;

    const QString &path() const { return m_path; }
    const LogChoice &choice() const { return m_choice; }
    bool isFinished() const { return m_finished; }

    // No longer wanted: nothing more is told, and the reading ends itself
    // once its thread is done. A thread blocked on a file that never ends
    // (a terminal as standard input) keeps the process from ending cleanly;
    // readingsUnderway says so.
    void abandon();

    // Readings whose threads have not ended, in the whole program.
    static int readingsUnderway();

signals:
    // index: the log's place among the input's logs, from 0.
    void logRead(int index, const std::shared_ptr<const OpenedLog> &log);
    // The input cannot be read (further): the message inspect gives.
    void failed(const QString &message);
    // Always last.
    void finished();

private:
    void read();
    void tellFinished();

    const QString m_path;
    const LogChoice m_choice;
    bool m_finished = false;
    bool m_abandoned = false;
    std::thread m_thread;
};
