// The GUI thread's share of a run: one poll tick during a run (decode a tick's
// 50,000 samples, 16 captions and bars, the report's 3,125 rows, then the
// repaint), and start-up to a shown main window on the simulated board.
#include "BenchBoard.h"
#include "HostSystemServices.h"
#include "MainWindow.h"
#include "WindowControls.h"
#include "ZarnixBoard.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

void pollTick(benchmark::State &state)
{
    const bool repaint = state.range(0) != 0;
    std::vector<uint16_t> samples(kSamplesPerRun);
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<uint16_t>(k * 40503u);
    BenchBoard board(samples);
    HostSystemServices platform;
    MainWindow form(board, platform);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        state.SkipWithError("the window was not shown");
    widgetsOf(form).PollTime()->setInterval(
        std::chrono::hours(1)); // ticks come from the loop below
    widgetsOf(form).GoButton()->click();

    for (auto _ : state) {
        state.PauseTiming();
        // Stops a tick short of the end, so that no tick writes the report; a
        // poll error ends the run, releasing its text, and a new run starts.
        if (board.bytesLeft() <= kTickBytes) {
            board.pollStatus = 5;
            MainWindowProbe::pollRun(form);
            board.pollStatus = 0;
            widgetsOf(form).GoButton()->click();
        }
        board.deliver(kTickBytes);
        state.ResumeTiming();
        MainWindowProbe::pollRun(form);
        if (repaint)
            QCoreApplication::processEvents(); // the paints that the tick queued
    }
}
BENCHMARK(pollTick)->Arg(0)->Arg(1)->ArgName("repaint")->Unit(benchmark::kMicrosecond);

void startUpToShownWindow(benchmark::State &state)
{
    ZarnixBoard board;
    HostSystemServices platform;
    for (auto _ : state) {
        MainWindow form(board, platform);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            state.SkipWithError("the window was not shown");
    }
}
BENCHMARK(startUpToShownWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const auto before = std::chrono::steady_clock::now();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const std::chrono::duration<double, std::milli> applicationStart =
        std::chrono::steady_clock::now() - before;
    std::printf("QApplication start: %.1f ms\n", applicationStart.count());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
