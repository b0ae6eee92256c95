// One whole run in the main window on the simulated board, with the viewer
// open on it from before Go, in this fresh process: what following the run
// adds to each poll tick (the window telling the viewer of the tick's samples:
// the summary and the figures extended, the view moved), beside a plain pass
// over the same samples (their 16 minima and maxima, the least a summary must
// read); the ticks whole; and, counted apart, the view's redraws (how many in
// any second, how long each in wall and in the thread's CPU time, with the
// times it was preempted and the pages it faulted in, and the paced update
// before each: its readout);
// the turns after a tick that brought more rows than a tick sums up; last, the
// next run's start, at which the run's open tab copies its samples. The simulator's speed comes from
// ZARNIX_SIM_SPEED. scripts/bench-live-view starts it and sums up.
//
//   live_view_bench [--no-viewer]
//
// It writes Log.csv in the current directory and prints one line of
// key=value figures, in milliseconds.
#include "HostSystemServices.h"
#include "LogView.h"
#include "MainWindow.h"
#include "RunViewer.h"
#include "RunWatcher.h"
#include "ViewerWindow.h"
#include "ZarnixBoard.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

double since(Clock::time_point start)
{
    return Milliseconds(Clock::now() - start).count();
}

// The viewer, with the time of each thing the window tells it; the ticks'
// share of it is summed tick by tick.
class TimedWatcher final : public RunWatcher {
public:
    explicit TimedWatcher(RunWatcher *viewer) : m_viewer(viewer) { }

    void runStarting() override
    {
        const auto start = Clock::now();
        if (m_viewer)
            m_viewer->runStarting();
        startingMs = since(start);
    }
    void runStarted(std::span<const uint16_t> samples) override
    {
        buffer = samples;
        timed([&] { if (m_viewer) m_viewer->runStarted(samples); });
    }
    void samplesArrived(std::size_t samples) override
    {
        ranges.push_back({arrived, samples});
        arrived = samples;
        timed([&] { if (m_viewer) m_viewer->samplesArrived(samples); });
    }
    void runEnded(const RunOutcome &outcome) override
    {
        ended = outcome;
        timed([&] { if (m_viewer) m_viewer->runEnded(outcome); });
    }
    void showRun(int channel) override { if (m_viewer) m_viewer->showRun(channel); }

    // The viewer's time since the last take; nothing when it was told nothing.
    std::optional<double> take()
    {
        if (!std::exchange(m_told, false))
            return std::nullopt;
        return std::exchange(m_spent, 0.0);
    }

    std::span<const uint16_t> buffer;
    // The last run start's share: earlier runs' open tabs copying their samples.
    double startingMs = 0;
    std::size_t arrived = 0;
    std::vector<std::pair<std::size_t, std::size_t>> ranges; // each tick's samples
    RunOutcome ended;

private:
    template <typename Call>
    void timed(Call call)
    {
        const auto start = Clock::now();
        call();
        m_spent += since(start);
        m_told = true;
    }

    RunWatcher *m_viewer;
    double m_spent = 0;
    bool m_told = false;
};

// What this thread used: its CPU time, the times it was made to give way
// to another (preempted), and the pages it faulted in. A redraw whose wall
// time is far over its CPU time waited for the CPU; one with faults wrote
// into memory new to it.
struct ThreadUse {
    double cpuMs = 0;
    long preempted = 0;
    long faults = 0;

    static ThreadUse now()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage use{};
        getrusage(RUSAGE_THREAD, &use);
        return {double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6, use.ru_nivcsw,
                use.ru_minflt + use.ru_majflt};
    }
    ThreadUse operator-(const ThreadUse &earlier) const
    {
        return {cpuMs - earlier.cpuMs, preempted - earlier.preempted, faults - earlier.faults};
    }
};

// Times the events that the figures are about: each tick of the poll timer,
// and each paint of a run's view, with the moment it began.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool tick = receiver == pollTimer && event->type() == QEvent::Timer;
        const bool paint = event->type() == QEvent::Paint && qobject_cast<LogView *>(receiver);
        // The view's update as rows arrive, paced apart from the ticks: its
        // readout and what the next paint draws.
        const bool paced = event->type() == QEvent::Timer &&
                           receiver->objectName() == QLatin1String("PacedRedraw");
        // The turns after a tick that brought more rows than it sums up.
        const bool catchUp = event->type() == QEvent::Timer &&
                             receiver->objectName() == QLatin1String("CatchUp");
        if (paced || catchUp) {
            const auto start = Clock::now();
            const bool handled = QApplication::notify(receiver, event);
            (paced ? pacedUpdates : catchUpTurns).push_back(since(start));
            return handled;
        }
        if (!tick && !paint)
            return QApplication::notify(receiver, event);
        const int drawings = paint ? static_cast<LogView *>(receiver)->drawings() : 0;
        const ThreadUse before = ThreadUse::now();
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = since(start);
        const ThreadUse used = ThreadUse::now() - before;
        if (tick) {
            tickStarts.push_back(Milliseconds(start - runStart).count());
            ticks.push_back(spent);
            follow.push_back(watcher->take());
        } else {
            const bool drawn = static_cast<LogView *>(receiver)->drawings() > drawings;
            paints.push_back({Milliseconds(start - runStart).count(), spent, used, drawn});
        }
        return handled;
    }

    QObject *pollTimer = nullptr;
    TimedWatcher *watcher = nullptr;
    Clock::time_point runStart;
    std::vector<double> ticks;
    std::vector<double> tickStarts;
    std::vector<std::optional<double>> follow;
    std::vector<double> pacedUpdates;
    std::vector<double> catchUpTurns;
    struct Paint {
        double at;
        double spent;
        ThreadUse used;
        bool drawn; // the signals drawn, not a paint of the last drawing
    };
    std::vector<Paint> paints;
};

// The 16 minima and maxima of samples: the least that summing them up reads.
double plainPass(std::span<const uint16_t> samples)
{
    const auto start = Clock::now();
    uint16_t low[16];
    uint16_t high[16];
    std::fill_n(low, 16, 65535);
    std::fill_n(high, 16, 0);
    for (std::size_t k = 0; k + 16 <= samples.size(); k += 16)
        for (int c = 0; c < 16; ++c) {
            low[c] = std::min(low[c], samples[k + c]);
            high[c] = std::max(high[c], samples[k + c]);
        }
    const double spent = since(start);
    volatile uint16_t keep = low[3] ^ high[7];
    (void)keep;
    return spent;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char **argv)
{
    const bool withViewer =
        !(argc > 1 && std::strcmp(argv[1], "--no-viewer") == 0);
    int qtArgc = 1;
    TimingApplication application(qtArgc, argv);

    RunViewer viewer;
    TimedWatcher watcher(withViewer ? &viewer : nullptr);
    ZarnixBoard board;
    HostSystemServices system;
    MainWindow window(board, system, &watcher);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fputs("live_view_bench: the main window was not shown\n", stderr);
        return 1;
    }
    application.pollTimer = window.findChild<QTimer *>(QStringLiteral("PollTime"));
    application.watcher = &watcher;
    if (withViewer) {
        watcher.showRun(0);
        if (!QTest::qWaitForWindowExposed(viewer.window())) {
            std::fputs("live_view_bench: the viewer was not shown\n", stderr);
            return 1;
        }
    }

    application.runStart = Clock::now();
    window.findChild<QPushButton *>(QStringLiteral("GoButton"))->click();
    watcher.take();
    // A loop of its own: the application's quit would close the windows.
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!application.pollTimer->property("active").toBool() && !viewer.summing())
            loop.quit();
    });
    done.start(20);
    loop.exec();
    const double runMs = since(application.runStart);
    if (!watcher.ended.allArrived || !watcher.ended.error.empty()) {
        std::fprintf(stderr, "live_view_bench: the run did not complete: %s\n",
                     watcher.ended.error.c_str());
        return 1;
    }

    // The ticks that found samples; the completing one is the last.
    std::vector<double> follow;
    std::vector<double> ticks;
    for (std::size_t k = 0; k < application.ticks.size(); ++k)
        if (application.follow[k]) {
            follow.push_back(*application.follow[k]);
            ticks.push_back(application.ticks[k]);
        }
    std::vector<double> floor;
    for (const auto &[first, end] : watcher.ranges)
        floor.push_back(plainPass(watcher.buffer.subspan(first, end - first)));

    // Redraws while following the run: the most in any second, and their times;
    // and the paints of the last drawing (the focus's frame) apart.
    std::vector<TimingApplication::Paint> redraws;
    std::size_t repaints = 0;
    // Following ends with the tick that completes the run.
    const double lastTick = application.tickStarts.empty() ? runMs : application.tickStarts.back();
    for (const TimingApplication::Paint &paint : application.paints)
        if (paint.at >= 0 && paint.at < lastTick) {
            if (paint.drawn)
                redraws.push_back(paint);
            else
                ++repaints;
        }
    std::vector<double> paintTimes;
    std::vector<double> paintCpu;
    std::string slowRedraws; // over 4 ms: at/wall/cpu/preempted/faults
    int mostInASecond = 0;
    for (std::size_t k = 0; k < redraws.size(); ++k) {
        paintTimes.push_back(redraws[k].spent);
        paintCpu.push_back(redraws[k].used.cpuMs);
        if (redraws[k].spent > 4.0) {
            char slow[96];
            std::snprintf(slow, sizeof slow, "%s%.0f/%.2f/%.2f/%ld/%ld", slowRedraws.empty() ? "" : ",",
                          redraws[k].at, redraws[k].spent, redraws[k].used.cpuMs,
                          redraws[k].used.preempted, redraws[k].used.faults);
            slowRedraws += slow;
        }
        int inSecond = 0;
        for (std::size_t j = k; j < redraws.size() && redraws[j].at < redraws[k].at + 1000; ++j)
            ++inSecond;
        mostInASecond = std::max(mostInASecond, inSecond);
    }

    // The next run's start, where the open tab of this one copies its samples;
    // the process ends during that run.
    window.findChild<QPushButton *>(QStringLiteral("GoButton"))->click();
    const double copyMs = watcher.startingMs;

    const auto over4ms = std::count_if(paintTimes.begin(), paintTimes.end(),
                                       [](double spent) { return spent > 4.0; });
    const auto cpuOver4ms = std::count_if(paintCpu.begin(), paintCpu.end(),
                                          [](double spent) { return spent > 4.0; });
    const double laterRedrawMax =
        paintTimes.size() < 2 ? 0 : *std::max_element(paintTimes.begin() + 1, paintTimes.end());
    const double laterRedrawCpuMax =
        paintCpu.size() < 2 ? 0 : *std::max_element(paintCpu.begin() + 1, paintCpu.end());
    std::printf("viewer=%d run_ms=%.0f ticks=%zu follow_median_ms=%.3f follow_max_ms=%.3f "
                "follow_last_ms=%.3f floor_median_ms=%.3f floor_max_ms=%.3f tick_median_ms=%.3f "
                "tick_max_ms=%.3f tick_last_ms=%.3f redraws=%zu most_redraws_in_a_second=%d "
                "redraw_median_ms=%.3f first_redraw_ms=%.3f later_redraw_max_ms=%.3f "
                "redraws_over_4_ms=%ld repaints=%zu paced_median_ms=%.3f paced_max_ms=%.3f "
                "next_start_copy_ms=%.3f catch_up_turns=%zu catch_up_max_ms=%.3f "
                "redraw_cpu_median_ms=%.3f first_redraw_cpu_ms=%.3f later_redraw_cpu_max_ms=%.3f "
                "redraws_cpu_over_4_ms=%ld slow_redraws=%s\n",
                withViewer ? 1 : 0, runMs, ticks.size(), median(follow), largest(follow),
                follow.empty() ? 0 : follow.back(), median(floor), largest(floor), median(ticks),
                largest(ticks), ticks.empty() ? 0 : ticks.back(), paintTimes.size(), mostInASecond,
                median(paintTimes), paintTimes.empty() ? 0 : paintTimes.front(), laterRedrawMax,
                long(over4ms), repaints, median(application.pacedUpdates),
                largest(application.pacedUpdates), copyMs, application.catchUpTurns.size(),
                largest(application.catchUpTurns), median(paintCpu),
                paintCpu.empty() ? 0 : paintCpu.front(), laterRedrawCpuMax, long(cpuOver4ms),
                slowRedraws.empty() ? "none" : slowRedraws.c_str());
    return 0;
}
