// The GUI thread's share of a run: one poll tick during a run (decode a tick's
// 50,000 samples, 16 captions and bars, the report's 3,125 rows, then the
// repaint), and start-up to a shown main window on the simulated board.
#include "BoardLibrary.h"
#include "MainUnit.h"
#include "Platform.h"
#include "ZarnixBoard.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr uint32_t kTickBytes = 100'000; // 50,000 samples

// A board whose acquisition delivers one tick's worth of bytes at every poll,
// into a buffer that was filled when the run started.
class TickBoard final : public BoardLibrary {
public:
    uint32_t GetDevices() override { return 1; }
    uint32_t QueryDeviceInfo(int32_t, uint32_t *productId, uint32_t *, char *, void *, void *) override
    {
        *productId = 0x8142;
        return 0;
    }
    uint32_t ADC_QueryCal(int32_t) override { return 0; }
    uint32_t ADC_SetCal(int32_t, const char *) override { return 0; }
    uint32_t CTR_StartOutputFreq(int32_t, uint32_t, double *) override { return 0; }
    uint32_t ADC_SetConfig(int32_t, uint8_t *, uint32_t *) override { return 0; }
    uint32_t ADC_BulkAcquire(int32_t, uint32_t byteCount, void *buffer) override
    {
        auto *samples = static_cast<uint16_t *>(buffer);
        for (uint32_t k = 0; k < byteCount / 2; ++k)
            samples[k] = static_cast<uint16_t>(k * 40503u);
        m_bytesLeft = byteCount;
        return 0;
    }
    uint32_t ADC_BulkPoll(int32_t, uint32_t *bytesLeft) override
    {
        // Stops one tick short of the end, so that no tick writes the report.
        if (m_bytesLeft > 2 * kTickBytes)
            m_bytesLeft -= kTickBytes;
        *bytesLeft = m_bytesLeft;
        return 0;
    }
    bool nearEnd() const { return m_bytesLeft <= 2 * kTickBytes; }

private:
    uint32_t m_bytesLeft = 0;
};

void PollTick(benchmark::State &state)
{
    const bool repaint = state.range(0) != 0;
    TickBoard board;
    SystemPlatform platform;
    TMainForm form(board, platform);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        state.SkipWithError("the window was not shown");
    form.PollTime->setInterval(std::chrono::hours(1)); // ticks come from the loop below
    form.GoButton->click();

    for (auto _ : state) {
        if (board.nearEnd()) {
            state.PauseTiming();
            form.PollTime->stop();
            form.GoButton->setEnabled(true);
            form.GoButton->click();
            state.ResumeTiming();
        }
        form.acquisition().PollTimeTimer();
        if (repaint)
            QCoreApplication::processEvents(); // the paints that the tick queued
    }
}
BENCHMARK(PollTick)->Arg(0)->Arg(1)->ArgName("repaint")->Unit(benchmark::kMicrosecond);

void StartUpToShownWindow(benchmark::State &state)
{
    ZarnixBoard board;
    SystemPlatform platform;
    for (auto _ : state) {
        TMainForm form(board, platform);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            state.SkipWithError("the window was not shown");
    }
}
BENCHMARK(StartUpToShownWindow)->Unit(benchmark::kMillisecond);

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
