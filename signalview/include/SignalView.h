#pragma once

// The drawing of a run: 16 strips on one time axis, drawn on the CPU into a
// QImage. inspect's picture, the viewer's window and the live view all draw
// through drawSignalView, so that each shows what the others show.

#include "ChannelStatistics.h"
#include "LogPicture.h"
#include "LogScan.h"
#include "SignalSummary.h"

#include <QImage>
#include <QString>
#include <QRect>
#include <QSize>

#include <bitset>
#include <optional>
#include <span>
#include <vector>

// The picture of a whole run: its size, at a scale of 1.
inline constexpr QSize kStillSize{1474, 994};

// What a view shows: which rows across its plot, which channels, how big.
struct SignalView {
    // The time at the plot's left edge and across its width, in rows
    // (fractional: row r lies at r / kPacingHz seconds). A column of pixels
    // covers the rows whose time falls in it.
    double firstRow = 0;
    double rowSpan = kRowsPerRun;
    std::bitset<kChannels> shown = std::bitset<kChannels>().set();
    // Strips whose height fits the samples in view instead of the ±5 V range.
    std::bitset<kChannels> fitted;
    QSize size = kStillSize;
    // Rows, fractional as firstRow, drawn as a line through every strip
    // (the second dashed), under the samples: the measure's two ends.
    std::optional<double> cursor;
    std::optional<double> secondCursor;
    std::optional<int> cursorChannel; // its strip's name is marked

    // The whole run of 28.8 s, as inspect's picture shows it.
    static SignalView wholeRun() { return {}; }
    bool operator==(const SignalView &) const = default;
};

// What the view says of the file besides its samples: the verdict and
// faults (scan; its statistics are not read), each strip's figures (empty:
// none, as when no row was read), the title's name and size as the caller
// gives them.
struct SignalFindings {
    const LogScan *scan = nullptr;
    std::span<const ChannelSummary> figures;
    PictureTitle title;
    // A run's samples in memory, not a file: what the heading says in place
    // of the file's verdict, name and size. No file has been checked, and a
    // run under way is no verdict's yet.
    struct RunHeading {
        QString badge; // "RUNNING", "COMPLETE", "FAILED"
        QString title;
        QString words;
        bool failed = false;
    };
    std::optional<RunHeading> run = std::nullopt;
};

// Where things lie in a view's image.
class ViewLayout {
public:
    explicit ViewLayout(const SignalView &view);

    // The strips' columns and rows of pixels, all shown strips together.
    QRect plot() const { return m_plot; }
    // A shown channel's strip; nothing for a hidden one.
    std::optional<QRect> strip(int channel) const;
    // The shown channel whose strip holds row y of pixels, or nothing.
    std::optional<int> channelAt(int y) const;
    // The row (fractional) at the left edge of pixel column x, and back.
    double rowAt(double x) const;
    double xOfRow(double row) const;
    double rowsPerColumn() const { return m_rowsPerColumn; }
    // The first row that the plot's column (from 0) covers; the next
    // column's first row ends it, so that each row lies in exactly one column.
    std::size_t columnFirstRow(int column) const;

private:
    SignalView m_view;
    QRect m_plot;
    std::array<int, kChannels> m_stripTop{};
    int m_stripHeight = 0;
    double m_rowsPerColumn = 0;
};

// A tick of the time axis: its column of pixels, what it says (nothing
// for one left unlabelled beside the run's end, which has a label of its own)
// and, where single samples are drawn, the file's row there ("row 400,001").
struct AxisTick {
    int x = 0;
    QString time;
    QString row;
    bool runEnd = false; // the end of a whole run's 28.8 s
};

// The time axis of a view: in s, ms or µs as its span suits, labels at
// steps of 1, 2 or 5 times a power of ten, 80 pixels apart at least.
struct TimeAxis {
    QString unit; // "s", "ms" or "µs"
    QString caption;
    std::vector<int> shortTicks; // between the labelled ones
    std::vector<AxisTick> ticks;
};
TimeAxis timeAxisOf(const SignalView &view);

// An image for a view of size (RGB32), in room mapped for it (see
// MappedRoom.h): a few dozen page faults for a still's 5.9 MB instead of some
// 1,400, which the first draw into it pays for.
QImage viewImage(QSize size);

// Draws the view of summary into image, made view.size (RGB32) if it is not
// already: the title with the verdict and the first fault, per shown
// channel a strip with its name and its figures beside it, its samples from
// −5 V to +5 V (or fitted) with the ends of the range dashed and orange
// where a column reaches them, damaged rows shaded and the first faults
// marked at their row and time, the time axis in s, ms or µs (with row
// numbers where single samples are drawn), and the cursors; the marks and
// the cursors under the samples, so that they hide none. Each pixel
// column spans the lowest to the highest sample it covers, joined to the
// last sample before it; where a column covers one sample or less, the
// samples are points joined by lines. Needs a QGuiApplication (for text).
void drawSignalView(QImage &image, const SignalSummary &summary, const SignalFindings &findings,
                    const SignalView &view);

// The view's image as a PNG, encoded for speed: in an 8-bit palette of the
// view's colours (exact, but for the text's smoothed edges, which take the
// nearest of 16 steps between the text's colour and its ground's), at a
// fast compression, on several threads: the same bytes on any number of
// CPUs. Throws std::runtime_error when it cannot be encoded.
std::vector<char> encodeViewPng(const QImage &image);
