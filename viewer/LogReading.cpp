/*
 * A log input is read on a thread started in the constructor, and what that thread has to tell is
 * posted to the object's own thread as queued calls. The signals are therefore emitted there, in
 * the order of posting, with the end of the reading last. m_finished and m_abandoned are used on
 * that thread alone and need no lock.
 */
#include "LogReading.h"

#include "LogSummary.h"
#include "LogVerdict.h"

#include <QFile>

#include <atomic>
#include <exception>
#include <utility>

namespace {

std::atomic<int> underway{0};

// Ends the reading of an input once the chosen logs are read.
struct ChosenLogsRead { };

} // namespace

LogReading::LogReading(const QString &path, LogChoice choice, QObject *parent)
    : QObject(parent), m_path(path), m_choice(choice)
{
    ++underway;
    m_thread = std::thread([this] { read(); });
}

LogReading::~LogReading()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LogReading::abandon()
{
    m_abandoned = true;
    // Without a parent the object outlives the window that began the reading; a parent's
    // destruction would run the destructor, whose join waits for the file.
    setParent(nullptr);
    disconnect();
    // If tellFinished has already run, it will not come again to delete the object.
    if (m_finished)
        deleteLater();
}

int LogReading::readingsUnderway()
{
    return underway;
}

void LogReading::read()
{
    // On this thread only; each tells the window's thread through a queued call.
    const auto tell = [this](auto &&call) {
        QMetaObject::invokeMethod(this, std::forward<decltype(call)>(call), Qt::QueuedConnection);
    };
    const std::string file =
        m_path == QLatin1String("-") ? std::string("-") : QFile::encodeName(m_path).toStdString();
    try {
        LogInput input(file);
        LogSummaryBuilder samples;
        ScanOptions options;
        options.rows = &samples;
        options.threads = threadsBesideQtStart();
        int index = 0;
        const int end = m_choice.first + m_choice.count;
        input.read(options, [&](LogEntry &&entry) {
            const int at = index++;
            SignalSummary summary = samples.take();
            if (at < m_choice.first)
                return;
            auto log = std::make_shared<OpenedLog>();
            log->entry = std::move(entry);
            const LogScan &scan = log->entry.scan;
            if (scan.statisticsRows > 0)
                log->figures = summarizeChannels(scan.totals, scan.statisticsRows);
            if (at < end)
                log->summary = std::move(summary);
            tell([this, at, log] { emit logRead(at, log); });
            // With first 2 and count 1, end is 3: logs 0 and 1 are dropped above, log 2 is told,
            // and the throw ends the reading. With first 0 the later logs are still read, for
            // their findings alone.
            if (m_choice.first > 0 && index >= end)
                throw ChosenLogsRead{};
        });
    } catch (const ChosenLogsRead &) {
    } catch (const std::exception &error) {
        const QString message = QString::fromStdString(unreadableText(file, error.what()));
        tell([this, message] { emit failed(message); });
    }
    tell([this] { tellFinished(); });
    --underway;
}

void LogReading::tellFinished()
{
    m_finished = true;
    if (m_abandoned) {
        deleteLater();
        return;
    }
    emit finished();
}
