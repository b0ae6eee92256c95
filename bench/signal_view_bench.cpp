// Measures the signal view: the summary's build from a whole run's samples
// (appended as a file's rows are read, extended as a run's samples arrive),
// a redraw of the 16 strips at 1474 x 994 at each zoom (the whole run, 1 s,
// 50 ms, 100 samples), the same with cold memory (as the first draw of a file
// just read: coldDraw keeps the image, firstDraw makes it anew), and the
// PNG's encoding. One thread draws.
//   signal_view_bench [--log=FILE] [--save=FOLDER] [benchmark options]
//   signal_view_bench [--log=FILE] --first-draws
// Without --log the samples are a whole run of random values from 0 to
// 65535, the most a column can span; with it, FILE's as the scan reads them.
// --save writes the view at each zoom as FOLDER/view-ZOOM.png, and one as a
// window may show it as FOLDER/view-window.png (and 100 samples about a
// file's first damaged row as FOLDER/view-fault.png), to look at.
// --first-draws, in place of the benchmarks: the first draws of the whole
// run in this fresh process once the summary is built, as the viewer's of a
// file just read, each printed in ms: the first ever (fonts and all), one
// more into an image made anew, and one into that image again.
#include "ChannelStatistics.h"
#include "GuiApplicationScope.h"
#include "LogFiles.h"
#include "LogInput.h"
#include "LogSummary.h"
#include "SignalView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Run {
    std::vector<uint16_t> samples; // of the random run; empty for a file
    SignalSummary summary;
    LogScan scan;
    std::array<ChannelSummary, kChannels> figures{};
    std::string name;
};
Run *g_run = nullptr;

Run randomRun()
{
    Run run{wholeRunSamples(LogValues::Random), SignalSummary(kRowsPerRun), {}, {}, "random.csv"};
    run.summary.appendRows(run.samples);
    run.scan.rows = kRowsPerRun;
    run.scan.statisticsRows = kRowsPerRun;
    addRows(run.scan.totals, run.samples);
    run.figures = summarizeChannels(run.scan.totals, kRowsPerRun);
    return run;
}

Run fileRun(const std::string &path)
{
    Run run{{}, SignalSummary(), {}, {}, path};
    LogSummaryBuilder builder;
    ScanOptions options;
    options.rows = &builder;
    LogInput(path).read(options, [&](LogEntry &&entry) {
        if (!run.summary.rows()) {
            run.summary = builder.take();
            run.scan = std::move(entry.scan);
        }
    });
    if (run.scan.statisticsRows > 0)
        run.figures = summarizeChannels(run.scan.totals, run.scan.statisticsRows);
    return run;
}

// The zooms, each about the middle of the run.
struct Zoom {
    const char *name;
    double rows;
};
constexpr Zoom kZooms[] = {
    {"whole-run", kRowsPerRun},
    {"1s", kPacingHz},
    {"50ms", kPacingHz / 20},
    {"100-samples", 100},
};

SignalView zoomed(const Zoom &zoom)
{
    SignalView view;
    view.rowSpan = zoom.rows;
    view.firstRow = zoom.rows >= kRowsPerRun ? 0 : kRowsPerRun / 2.0 - zoom.rows / 2 + 0.37;
    return view;
}

SignalFindings findings(const Run &run)
{
    return {&run.scan, run.figures, {run.name, 0}};
}

void redraw(benchmark::State &state, const Zoom &zoom)
{
    QImage image;
    SignalView view = zoomed(zoom);
    drawSignalView(image, g_run->summary, findings(*g_run), view);
    const double first = view.firstRow;
    int step = 0;
    for (auto _ : state) {
        // A small pan each time, as a drag gives.
        view.firstRow = first + (step++ % 16) * view.rowSpan / 400;
        drawSignalView(image, g_run->summary, findings(*g_run), view);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Pushes everything out of the caches, as reading a file of 87 MB leaves
// them: a write over a buffer four times the last level's 32 MiB.
void flushCaches()
{
    static std::vector<uint8_t> buffer(128u << 20);
    static uint8_t value = 0;
    std::memset(buffer.data(), ++value, buffer.size());
    benchmark::ClobberMemory();
}

// A draw with cold memory, as the first of a file just read: the summary's
// levels and samples, and the image, out of the caches. freshImage: the
// image made anew as well, as a view's first draw makes it.
void coldDraw(benchmark::State &state, const Zoom &zoom, bool freshImage)
{
    QImage image;
    const SignalView view = zoomed(zoom);
    drawSignalView(image, g_run->summary, findings(*g_run), view);
    for (auto _ : state) {
        state.PauseTiming();
        if (freshImage)
            image = QImage();
        flushCaches();
        state.ResumeTiming();
        drawSignalView(image, g_run->summary, findings(*g_run), view);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void summaryAppended(benchmark::State &state)
{
    const std::vector<uint16_t> samples = wholeRunSamples(LogValues::Random);
    // As the scan gives a file's rows: a piece of 128 KiB holds about 1,350 rows of five digits.
    constexpr std::size_t kRowsAtOnce = 1350;
    for (auto _ : state) {
        SignalSummary summary(kRowsPerRun);
        for (std::size_t row = 0; row < kRowsPerRun; row += kRowsAtOnce) {
            const std::size_t rows = std::min(kRowsAtOnce, kRowsPerRun - row);
            summary.appendRows(std::span(samples).subspan(row * kChannels, rows * kChannels));
        }
        benchmark::DoNotOptimize(summary.rows());
        state.counters["levelBytes"] = double(summary.levelBytes());
    }
}

void summaryOfARun(benchmark::State &state)
{
    const std::vector<uint16_t> samples = wholeRunSamples(LogValues::Random);
    // A poll tick of 100 ms brings 3,125 rows.
    constexpr std::size_t kRowsATick = 3125;
    for (auto _ : state) {
        SignalSummary summary = SignalSummary::borrowing(samples);
        for (std::size_t rows = kRowsATick; rows <= kRowsPerRun; rows += kRowsATick)
            summary.extendTo(rows);
        benchmark::DoNotOptimize(summary.rows());
    }
}

void encodePng(benchmark::State &state)
{
    QImage image;
    drawSignalView(image, g_run->summary, findings(*g_run), SignalView::wholeRun());
    for (auto _ : state) {
        const std::vector<char> png = encodeViewPng(image);
        state.counters["bytes"] = double(png.size());
    }
}

void firstDraws()
{
    const auto timed = [](QImage &image) {
        const auto start = std::chrono::steady_clock::now();
        drawSignalView(image, g_run->summary, findings(*g_run), SignalView::wholeRun());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    QImage first;
    QImage second;
    const double firstMs = timed(first);
    const double newImageMs = timed(second);
    const double againMs = timed(second);
    std::printf("first_draw_ms=%.3f new_image_ms=%.3f again_ms=%.3f\n", firstMs, newImageMs, againMs);
}

void save(const std::string &folder)
{
    const auto write = [&](const SignalView &view, const std::string &name) {
        QImage image;
        drawSignalView(image, g_run->summary, findings(*g_run), view);
        const std::vector<char> png = encodeViewPng(image);
        std::ofstream(folder + "/view-" + name + ".png", std::ios::binary)
            .write(png.data(), std::streamsize(png.size()));
    };
    for (const Zoom &zoom : kZooms)
        write(zoomed(zoom), zoom.name);
    // As a window may show it: smaller, channels hidden, strips fitted, both cursors.
    SignalView window = zoomed(kZooms[2]);
    window.size = {1000, 600};
    for (const int hidden : {1, 4, 7, 9, 10, 11, 13})
        window.shown.reset(std::size_t(hidden));
    window.fitted.set(0).set(3);
    window.cursor = window.firstRow + window.rowSpan * 0.3;
    window.secondCursor = window.firstRow + window.rowSpan * 0.6;
    window.cursorChannel = 3;
    write(window, "window");
    // 100 samples about a file's first damaged row.
    for (const Fault &fault : g_run->scan.faults)
        if (isDamagedRow(fault.kind) && fault.row <= kRowsPerRun) {
            SignalView atFault;
            atFault.rowSpan = 100;
            atFault.firstRow = double(fault.row) - 50;
            write(atFault, "fault");
            break;
        }
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<std::string> log;
    std::optional<std::string> saveFolder;
    bool onlyFirstDraws = false;
    std::vector<char *> rest;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--log=", 6) == 0)
            log = argv[k] + 6;
        else if (std::strncmp(argv[k], "--save=", 7) == 0)
            saveFolder = argv[k] + 7;
        else if (std::strcmp(argv[k], "--first-draws") == 0)
            onlyFirstDraws = true;
        else
            rest.push_back(argv[k]);
    }
    const GuiApplicationScope application;
    Run run = log ? fileRun(*log) : randomRun();
    g_run = &run;
    if (onlyFirstDraws) {
        firstDraws();
        return 0;
    }
    if (saveFolder)
        save(*saveFolder);

    for (const Zoom &zoom : kZooms)
        benchmark::RegisterBenchmark((std::string("redraw/") + zoom.name).c_str(), redraw, zoom)
            ->Unit(benchmark::kMillisecond);
    for (const Zoom &zoom : kZooms)
        benchmark::RegisterBenchmark((std::string("coldDraw/") + zoom.name).c_str(), coldDraw, zoom, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(40);
    benchmark::RegisterBenchmark("firstDraw/whole-run", coldDraw, kZooms[0], true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(40);
    benchmark::RegisterBenchmark("summaryAppended", summaryAppended)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("summaryOfARun", summaryOfARun)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encodePng", encodePng)->Unit(benchmark::kMillisecond);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 64;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
