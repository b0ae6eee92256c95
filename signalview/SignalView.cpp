#include "SignalView.h"

#include "MappedRoom.h"
#include "PalettePng.h"
#include "PictureFont.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeft = 78; // channel names
constexpr int kRight = 196; // each channel's figures
constexpr int kTop = 88; // title, verdict, legend, fault labels
constexpr int kBottom = 52; // time axis
constexpr int kStripGap = 10;
constexpr int kLabelGap = 9; // between two labels above the plot
constexpr double kRunSeconds = kRowsPerRun / kPacingHz;

constexpr QRgb kBackground = qRgb(255, 255, 255);
constexpr QRgb kStrip = qRgb(243, 245, 248);
constexpr QRgb kGrid = qRgb(220, 224, 229);
constexpr QRgb kZeroLine = qRgb(190, 195, 201);
constexpr QRgb kLimit = qRgb(208, 52, 44);
constexpr QRgb kTrace = qRgb(29, 95, 180);
constexpr QRgb kSaturated = qRgb(232, 113, 10);
constexpr QRgb kFaultShade = qRgb(250, 205, 200);
constexpr QRgb kValid = qRgb(24, 128, 56);
constexpr QRgb kText = qRgb(32, 33, 36);
constexpr QRgb kQuietText = qRgb(95, 99, 104);
constexpr QRgb kCursorChannel = qRgb(214, 228, 248);

// Every colour the view draws in, and the text's colours on the grounds
// they are drawn on, each in steps of its edges' coverage: the PNG's palette.
constexpr QRgb kColours[] = {kBackground, kStrip,  kGrid,       kZeroLine,
                             kLimit,      kTrace,  kSaturated,  kFaultShade,
                             kValid,      kText,   kQuietText,  kCursorChannel};
struct TextOnGround {
    QRgb text;
    QRgb ground;
};
constexpr TextOnGround kTextOnGround[] = {
    {kText, kBackground},      {kQuietText, kBackground}, {kLimit, kBackground},
    {kValid, kBackground},     {kSaturated, kBackground}, {kBackground, kValid},
    {kBackground, kLimit},     {kText, kCursorChannel},
};
constexpr int kCoverageSteps = 16;

QRgb blend(QRgb text, QRgb ground, int step)
{
    const auto mix = [&](int a, int b) { return (a * step + b * (kCoverageSteps - step)) / kCoverageSteps; };
    return qRgb(mix(qRed(text), qRed(ground)), mix(qGreen(text), qGreen(ground)),
                mix(qBlue(text), qBlue(ground)));
}

QList<QRgb> palette()
{
    QList<QRgb> colours(std::begin(kColours), std::end(kColours));
    for (const TextOnGround &pair : kTextOnGround)
        for (int step = 1; step < kCoverageSteps; ++step)
            colours.append(blend(pair.text, pair.ground, step));
    return colours;
}

// Volts as the strips show them: three decimals, a true minus sign.
QString volts(double value)
{
    QString text = QString::number(value, 'f', 3);
    if (text == u"-0.000")
        text = u"0.000"_s;
    return text.replace(u'-', QChar(0x2212));
}

// "7.39 %", "100 %", "<0.01 %".
QString share(double value)
{
    if (value >= 1)
        return u"100 %"_s;
    if (value < 0.00005)
        return u"<0.01 %"_s;
    return QString::number(std::min(value * 100, 99.99), 'f', 2) + u" %"_s;
}

// A time in the unit that suits a span of it: s, ms or µs.
struct TimeUnit {
    double seconds; // of one unit
    QString name;
    QString words;
};
TimeUnit unitFor(double seconds)
{
    if (seconds >= 2)
        return {1, u"s"_s, u"seconds"_s};
    if (seconds >= 2e-3)
        return {1e-3, u"ms"_s, u"milliseconds"_s};
    return {1e-6, QString::fromUtf8("µs"), u"microseconds"_s};
}

// The least step of 1, 2 or 5 times a power of ten that is at least least.
double niceStep(double least)
{
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= least * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

// Decimals that show a multiple of step (in some unit) exactly.
int decimalsFor(double step)
{
    int decimals = 0;
    while (decimals < 6 && std::abs(step - std::round(step)) > 1e-9 * std::max(1.0, step)) {
        step *= 10;
        ++decimals;
    }
    return decimals;
}

// "24 ms", "833 µs": how long a column or a span lasts, in three figures at most.
QString duration(double seconds)
{
    const TimeUnit unit = unitFor(seconds * 2);
    const double value = seconds / unit.seconds;
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text + u' ' + unit.name;
}

// The column of pixels at x, for any x: one far outside the image stays
// outside it as an int.
int pixelColumn(double x)
{
    return std::isfinite(x) ? int(std::floor(std::clamp(x, -1e6, 1e6))) : -1;
}

// A view whose time lies within what rows and pixels can count: a view
// panned or zoomed beyond any sense is drawn at the nearest that has one.
SignalView bounded(SignalView view)
{
    view.firstRow = std::isfinite(view.firstRow) ? std::clamp(view.firstRow, -1e12, 1e12) : 0;
    view.rowSpan = std::isfinite(view.rowSpan) ? std::clamp(view.rowSpan, 1e-3, 1e12) : kRowsPerRun;
    return view;
}

// Raw writes into the image's rows of pixels.
class Pixels {
public:
    explicit Pixels(QImage &image)
        : m_bits(reinterpret_cast<QRgb *>(image.bits())),
          m_stride(std::size_t(image.bytesPerLine()) / sizeof(QRgb)), m_width(image.width()),
          m_height(image.height())
    {
    }

    void fill(int x, int y, int width, int height, QRgb colour)
    {
        const int left = std::max(0, x);
        const int right = std::min(m_width, x + width);
        const int top = std::max(0, y);
        const int bottom = std::min(m_height, y + height);
        for (int row = top; row < bottom; ++row)
            std::fill(m_bits + std::size_t(row) * m_stride + left,
                      m_bits + std::size_t(row) * m_stride + std::max(left, right), colour);
    }
    // Rows top to bottom (both included) of column x.
    void column(int x, int top, int bottom, QRgb colour)
    {
        if (x < 0 || x >= m_width)
            return;
        top = std::max(0, top);
        bottom = std::min(m_height - 1, bottom);
        QRgb *pixel = m_bits + std::size_t(top) * m_stride + std::size_t(x);
        for (int y = top; y <= bottom; ++y, pixel += m_stride)
            *pixel = colour;
    }
    // A row of dashes: on of every on + off pixels, from x on.
    void dashes(int x, int y, int width, QRgb colour, int on, int off)
    {
        if (y < 0 || y >= m_height)
            return;
        for (int k = 0; k < width; ++k)
            if (k % (on + off) < on && x + k >= 0 && x + k < m_width)
                m_bits[std::size_t(y) * m_stride + std::size_t(x + k)] = colour;
    }
    void verticalDashes(int x, int top, int bottom, QRgb colour, int on, int off)
    {
        if (x < 0 || x >= m_width)
            return;
        for (int y = std::max(0, top); y <= std::min(m_height - 1, bottom); ++y)
            if ((y - top) % (on + off) < on)
                m_bits[std::size_t(y) * m_stride + std::size_t(x)] = colour;
    }

private:
    QRgb *m_bits;
    std::size_t m_stride;
    int m_width;
    int m_height;
};

// One strip's vertical scale: raw low at its bottom row of pixels, raw high at its top.
struct StripScale {
    int top = 0;
    int height = 1;
    int low = 0;
    int high = 65535;

    int y(int raw) const
    {
        const int span = std::max(1, high - low);
        const int clamped = std::clamp(raw, low, high);
        return top + int(int64_t(high - clamped) * (height - 1) / span);
    }
    int bottom() const { return top + height - 1; }
};

class Drawing {
public:
    Drawing(QImage &image, const SignalSummary &summary, const SignalFindings &findings,
            const SignalView &view)
        : m_image(image), m_pixels(image), m_summary(summary), m_findings(findings), m_view(view),
          m_layout(view), m_plot(m_layout.plot())
    {
    }

    void draw()
    {
        m_pixels.fill(0, 0, m_image.width(), m_image.height(), kBackground);
        for (int channel = 0; channel < kChannels; ++channel)
            if (const auto strip = m_layout.strip(channel))
                drawStripGround(channel, *strip);
        markGaps();
        drawMarkLines();
        drawCursors();
        for (int channel = 0; channel < kChannels; ++channel)
            if (const auto strip = m_layout.strip(channel))
                drawTrace(channel, *strip);
        QPainter painter(&m_image);
        drawHeading(painter);
        for (int channel = 0; channel < kChannels; ++channel)
            if (const auto strip = m_layout.strip(channel))
                drawStripText(painter, channel, *strip);
        drawMarkLabels(painter);
        drawTimeAxis(painter);
    }

private:
    bool singleSamples() const { return m_layout.rowsPerColumn() <= 1; }
    std::size_t rowCount() const { return m_summary.rows(); }

    // The rows whose time lies in the plot, and one more on either side
    // (for the lines that leave it).
    std::pair<std::size_t, std::size_t> rowsInView() const
    {
        const double first = std::max(0.0, std::floor(m_view.firstRow) - 1);
        const double end = std::ceil(m_view.firstRow + m_view.rowSpan) + 1;
        return {std::size_t(first),
                std::size_t(std::clamp(end, 0.0, double(rowCount())))};
    }

    StripScale scaleOf(int channel, const QRect &strip) const
    {
        StripScale scale{strip.top(), strip.height(), 0, 65535};
        if (m_view.fitted.test(std::size_t(channel))) {
            const ValueRange range = m_inView[std::size_t(channel)];
            if (!range.empty()) {
                const int margin = std::max(1, (range.high - range.low) / 20);
                scale.low = std::max(0, range.low - margin);
                scale.high = std::min(65535, range.high + margin);
                if (scale.high == scale.low) {
                    scale.low = std::max(0, scale.low - 1);
                    scale.high = std::min(65535, scale.high + 1);
                }
            }
        }
        return scale;
    }

    // The rows that the plot's columns cover.
    std::pair<std::size_t, std::size_t> visibleRows() const
    {
        return {m_layout.columnFirstRow(0),
                std::min(rowCount(), m_layout.columnFirstRow(m_plot.width()))};
    }

    void drawStripGround(int channel, const QRect &strip)
    {
        m_pixels.fill(strip.left(), strip.top(), strip.width(), strip.height(), kStrip);
        for (const AxisTick &tick : m_axis.ticks)
            if (!tick.runEnd && tick.x > strip.left())
                m_pixels.column(tick.x, strip.top(), strip.bottom(), kGrid);
        const StripScale scale = scaleOf(channel, strip);
        if (scale.low <= 32768 && scale.high >= 32768)
            m_pixels.fill(strip.left(), scale.y(32768), strip.width(), 1, kZeroLine);
        // Dashed, so that a trace stuck at either end shows over them.
        if (scale.high == 65535)
            m_pixels.dashes(strip.left(), strip.top(), strip.width(), kLimit, 4, 3);
        if (scale.low == 0)
            m_pixels.dashes(strip.left(), strip.bottom(), strip.width(), kLimit, 4, 3);
    }

    // Damaged rows shaded through every strip, each a gap of one row.
    void markGaps()
    {
        const auto [first, end] = visibleRows();
        const std::vector<uint32_t> &gaps = m_summary.gapRows();
        for (auto gap = std::lower_bound(gaps.begin(), gaps.end(), uint32_t(first));
             gap != gaps.end() && *gap < end; ++gap) {
            const int left = pixelColumn(m_layout.xOfRow(*gap));
            const int right = std::max(left, pixelColumn(std::ceil(m_layout.xOfRow(*gap + 1.0))) - 1);
            for (int channel = 0; channel < kChannels; ++channel)
                if (const auto strip = m_layout.strip(channel))
                    for (int x = std::max(left, m_plot.left()); x <= std::min(right, m_plot.right()); ++x)
                        m_pixels.column(x, strip->top(), strip->bottom(), kFaultShade);
        }
    }

    void drawTrace(int channel, const QRect &strip)
    {
        const StripScale scale = scaleOf(channel, strip);
        if (singleSamples())
            drawSamples(channel, scale);
        else
            drawColumns(channel, scale);
    }

    // A column of the plot that covers rows: every channel's range there,
    // and whether the row before it holds a sample, which the trace joins.
    struct Column {
        int x = 0;
        std::size_t first = 0;
        ChannelRanges ranges;
        bool joined = false;
    };

    // Each column's ranges, asked once for all the strips: one pass over the
    // rows and blocks it covers, which hold the 16 channels side by side.
    std::vector<Column> columns() const
    {
        std::vector<Column> columns;
        if (singleSamples())
            return columns;
        columns.reserve(std::size_t(m_plot.width()));
        std::size_t first = m_layout.columnFirstRow(0);
        for (int column = 0; column < m_plot.width(); ++column) {
            const std::size_t end = std::min(rowCount(), m_layout.columnFirstRow(column + 1));
            if (first >= end) {
                first = std::max(first, end);
                continue;
            }
            columns.push_back({m_plot.left() + column, first, m_summary.ranges(first, end),
                               first > 0 && !m_summary.isGap(first - 1)});
            first = end;
        }
        return columns;
    }

    // Each column from its lowest to its highest sample and the last sample
    // before it, so that a step between two columns is drawn as a scope draws
    // it; two pixels at least, so that a steady value shows. A column that
    // reaches either end of the range is saturated.
    void drawColumns(int channel, const StripScale &scale)
    {
        for (const Column &column : m_columns) {
            ValueRange range = column.ranges[std::size_t(channel)];
            if (range.empty())
                continue;
            const bool saturated = range.low == 0 || range.high == 65535;
            if (column.joined)
                range.add(m_summary.rowSamples(column.first - 1)[channel]);
            const int bottom = scale.y(range.low);
            const int top = std::min(scale.y(range.high), std::min(bottom, scale.bottom() - 1));
            m_pixels.column(column.x, top, std::max(bottom, top + 1),
                            saturated ? kSaturated : kTrace);
        }
    }

    // A line from (x0, y0) to (x1, y1), x0 <= x1, clipped to the plot's columns.
    void line(double x0, int y0, double x1, int y1, QRgb colour)
    {
        const int left = int(std::floor(x0));
        const int right = int(std::floor(x1));
        for (int x = std::max(left, m_plot.left()); x <= std::min(right, m_plot.right()); ++x) {
            const auto yAt = [&](double at) {
                if (right == left)
                    return double(at <= x0 ? y0 : y1);
                return y0 + (y1 - y0) * std::clamp((at - x0) / (x1 - x0), 0.0, 1.0);
            };
            const double a = yAt(x);
            const double b = yAt(x + 1);
            m_pixels.column(x, int(std::lround(std::min(a, b))), int(std::lround(std::max(a, b))),
                            colour);
        }
    }

    // Each sample a point at its time, joined by lines to its neighbours
    // (never across a gap).
    void drawSamples(int channel, const StripScale &scale)
    {
        const auto [first, end] = rowsInView();
        const double spacing = 1 / m_layout.rowsPerColumn();
        bool joined = false; // to the sample before, at (beforeX, beforeY)
        double beforeX = 0;
        int beforeY = 0;
        for (std::size_t row = first; row < end; ++row) {
            const auto value = m_summary.sample(channel, row);
            if (!value) {
                joined = false;
                continue;
            }
            // The point lies in the middle of the row's stretch of pixels.
            const double x = m_layout.xOfRow(double(row) + 0.5);
            const int y = scale.y(*value);
            if (joined)
                line(beforeX, beforeY, x, y, kTrace);
            const QRgb colour = *value == 0 || *value == 65535 ? kSaturated : kTrace;
            const int radius = spacing >= 6 ? 1 : 0;
            const int px = int(std::floor(x));
            if (px >= m_plot.left() && px <= m_plot.right())
                for (int dx = -radius; dx <= radius; ++dx)
                    if (px + dx >= m_plot.left() && px + dx <= m_plot.right())
                        m_pixels.column(px + dx, std::max(scale.top, y - radius - 1),
                                        std::min(scale.bottom(), y + radius + 1), colour);
            joined = true;
            beforeX = x;
            beforeY = y;
        }
    }

    void drawStripText(QPainter &painter, int channel, const QRect &strip)
    {
        const QRect name(0, strip.top(), kLeft - 10, strip.height());
        if (m_view.cursorChannel == channel)
            painter.fillRect(name.adjusted(4, 0, 6, 0), QColor(kCursorChannel));
        painter.setPen(QColor(kText));
        painter.setFont(m_fontName);
        painter.drawText(name, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Ch %1").arg(channel));
        if (m_findings.figures.size() != std::size_t(kChannels))
            return;

        // Its figures, and what is wrong with it at a glance.
        const ChannelSummary &c = m_findings.figures[std::size_t(channel)];
        struct Line {
            QString text;
            QRgb colour;
        };
        std::vector<Line> lines;
        if (c.flat) {
            lines.push_back({u"flat at "_s + volts(c.minimum) + u" V"_s, kLimit});
        } else {
            lines.push_back(
                {u"min "_s + volts(c.minimum) + u"  max "_s + volts(c.maximum) + u" V"_s, kText});
            lines.push_back({u"mean "_s + volts(c.mean) + u" V"_s, kText});
        }
        if (c.saturatedShare > 0)
            lines.push_back({u"saturated "_s + share(c.saturatedShare), kSaturated});
        painter.setFont(m_fontSmall);
        const int figuresX = m_plot.right() + 11;
        const int room = std::max(1, strip.height() / 14);
        for (std::size_t k = 0; k < lines.size() && int(k) < room; ++k) {
            painter.setPen(QColor(lines[k].colour));
            painter.drawText(QRect(figuresX, strip.top() + 1 + int(k) * 14, kRight - 12, 14),
                             Qt::AlignLeft | Qt::AlignVCenter, lines[k].text);
        }
    }

    // A time marked through every strip, with a label above the strips.
    struct TimeMark {
        int x;
        QRgb colour;
        QString label;
    };

    // The x where row (from 0) is drawn: the column that covers it, or the
    // middle of its stretch where single samples are drawn.
    int rowX(std::size_t row) const
    {
        return pixelColumn(m_layout.xOfRow(double(row) + (singleSamples() ? 0.5 : 0.0)));
    }

    // The first rows with faults at their row and time, and where the rows
    // end when they end short of a run; those in view.
    std::vector<TimeMark> timeMarks() const
    {
        std::vector<TimeMark> marks;
        if (!m_findings.scan)
            return marks;
        const LogScan &scan = *m_findings.scan;
        const auto inView = [&](int x) { return x >= m_plot.left() && x <= m_plot.right(); };
        bool labelled = false;
        for (const Fault &fault : scan.faults) {
            if (!isDamagedRow(fault.kind) || fault.row == 0 || fault.row > kRowsPerRun)
                continue;
            const int x = rowX(fault.row - 1);
            if (!inView(x))
                continue;
            marks.push_back({x, kLimit,
                             labelled ? QString()
                                      : QStringLiteral("fault in row %1 at %2 s")
                                            .arg(fault.row)
                                            .arg(QString::number(double(fault.row - 1) / kPacingHz,
                                                                 'f', m_view.rowSpan > 1e5 ? 2 : 6))});
            labelled = true;
        }
        const int end = pixelColumn(m_layout.xOfRow(double(scan.rows)));
        if (scan.rows < kRowsPerRun && scan.rows > 0 && inView(end))
            marks.push_back(
                {end, kText, QStringLiteral("rows end at %1 s").arg(double(scan.rows) / kPacingHz)});
        return marks;
    }

    // Dashed, under the traces, so that no sample is hidden.
    void drawMarkLines()
    {
        for (const TimeMark &mark : m_marks)
            m_pixels.verticalDashes(mark.x, m_plot.top() - 4, m_plot.bottom(), mark.colour, 6, 3);
    }

    // Each label beside its mark, right of it where it fits. The second (there
    // are two at most: the first fault's, and where the rows end) goes past
    // the first where it would cover it (a short log's fault near its end),
    // or before it; where neither fits, the mark's line alone.
    void drawMarkLabels(QPainter &painter)
    {
        painter.setFont(m_fontSmall);
        const QFontMetrics metrics(m_fontSmall);
        std::optional<QRect> last;
        for (const TimeMark &mark : m_marks) {
            if (mark.label.isEmpty())
                continue;
            const int width = metrics.horizontalAdvance(mark.label) + 8;
            const bool fitsRight = mark.x + width < m_plot.right() + 1;
            QRect box(fitsRight ? mark.x + 4 : mark.x - width, m_plot.top() - 19, width, 14);
            Qt::Alignment side = fitsRight ? Qt::AlignLeft : Qt::AlignRight;
            if (last && box.intersects(*last)) {
                box.moveLeft(last->right() + kLabelGap);
                side = Qt::AlignLeft;
                if (box.right() > m_plot.right()) {
                    box.moveRight(last->left() - kLabelGap);
                    side = Qt::AlignRight;
                }
                if (box.left() < m_plot.left() || box.right() > m_plot.right())
                    continue;
            }
            painter.setPen(QColor(mark.colour));
            painter.drawText(box, side | Qt::AlignVCenter, mark.label);
            last = box;
        }
    }

    void drawTimeAxis(QPainter &painter)
    {
        const int axis = m_plot.bottom() + 5;
        m_pixels.fill(m_plot.left(), axis, m_plot.width(), 1, kQuietText);
        painter.setFont(m_fontSmall);
        for (const int x : m_axis.shortTicks)
            m_pixels.fill(x, axis, 1, 3, kQuietText);
        for (const AxisTick &tick : m_axis.ticks) {
            m_pixels.fill(tick.x, axis, 1, 6, kQuietText);
            painter.setPen(QColor(kText));
            painter.drawText(QRect(tick.x - 40, axis + 7, 80, 16), Qt::AlignCenter, tick.time);
            if (!tick.row.isEmpty()) {
                painter.setPen(QColor(kQuietText));
                painter.drawText(QRect(tick.x - 50, axis + 22, 100, 14), Qt::AlignCenter, tick.row);
            }
        }
        painter.setPen(QColor(kQuietText));
        painter.drawText(QRect(m_plot.left(), axis + (singleSamples() ? 35 : 24), m_plot.width(), 16),
                         Qt::AlignCenter, m_axis.caption);
    }

    // "VALID" or "INVALID" in its colour, the file's name, size and rows, and
    // what is wrong with it.
    void drawHeading(QPainter &painter)
    {
        const LogScan *scan = m_findings.scan;
        const auto &run = m_findings.run;
        const bool valid = run ? !run->failed : scan && scan->valid();
        const QString verdict = run ? run->badge : valid ? u"VALID"_s : u"INVALID"_s;
        const QRgb colour = valid ? kValid : kLimit;
        const int width = m_image.width();
        painter.setFont(m_fontTitle);
        const int badgeWidth = QFontMetrics(m_fontTitle).horizontalAdvance(verdict) + 14;
        painter.fillRect(kLeft, 6, badgeWidth, 22, QColor(colour));
        painter.setPen(QColor(kBackground));
        painter.drawText(QRect(kLeft, 6, badgeWidth, 22), Qt::AlignCenter, verdict);
        painter.setPen(QColor(kText));
        painter.setFont(m_fontTitle);
        painter.drawText(QRect(kLeft + badgeWidth + 10, 6, width - kLeft - badgeWidth - 20, 22),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         run ? run->title
                             : QString::fromUtf8(m_findings.title.name) +
                                   QStringLiteral("   %1 bytes, %2 rows")
                                       .arg(QString::fromStdString(groupedDecimal(m_findings.title.bytes)),
                                            QString::fromStdString(groupedDecimal(scan ? scan->rows : 0))));

        QString words = u"a whole run, as a run writes it"_s;
        if (run) {
            words = run->words;
        } else if (scan && !valid) {
            const Fault &first = scan->faults.front();
            words = QString::fromStdString(first.message);
            const uint64_t damaged = scan->damagedRows();
            if (damaged == 1 && !isDamagedRow(first.kind))
                words += u"; 1 damaged row skipped"_s;
            else if (damaged > 1)
                words += QStringLiteral("; %1 damaged rows skipped in all")
                             .arg(QString::fromStdString(groupedDecimal(damaged)));
        }
        painter.setPen(QColor(colour));
        painter.setFont(m_fontSmall);
        painter.drawText(QRect(kLeft, 30, width - kLeft - 10, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         words);

        const QString each = singleSamples()
                                 ? u"each sample as a point, joined by lines"_s
                                 : u"its lowest to highest value in each "_s +
                                       duration(m_layout.rowsPerColumn() / kPacingHz);
        painter.setPen(QColor(kQuietText));
        painter.setFont(m_fontSmall);
        painter.drawText(QRect(kLeft, 50, width - kLeft - 10, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8("Each strip: a channel from −5 V to +5 V (red lines), ") +
                             each +
                             u"; orange where it reaches an end of the range (saturated); red "
                             u"shade where rows are damaged"_s);
    }

    void drawCursors()
    {
        const auto mark = [&](std::optional<double> row, bool dashed) {
            if (!row)
                return;
            const int x = pixelColumn(m_layout.xOfRow(*row + (singleSamples() ? 0.5 : 0.0)));
            if (x < m_plot.left() || x > m_plot.right())
                return;
            if (dashed)
                m_pixels.verticalDashes(x, m_plot.top(), m_plot.bottom(), kText, 3, 2);
            else
                m_pixels.column(x, m_plot.top(), m_plot.bottom(), kText);
        };
        mark(m_view.secondCursor, true);
        mark(m_view.cursor, false);
    }

    QImage &m_image;
    Pixels m_pixels;
    const SignalSummary &m_summary;
    const SignalFindings &m_findings;
    const SignalView m_view;
    const ViewLayout m_layout;
    const QRect m_plot;
    const TimeAxis m_axis = timeAxisOf(m_view);
    const std::vector<TimeMark> m_marks = timeMarks();
    const std::vector<Column> m_columns = columns();
    // Every channel's range over the rows in view, for the fitted strips.
    const ChannelRanges m_inView =
        m_view.fitted.any() ? m_summary.ranges(visibleRows().first, visibleRows().second) : ChannelRanges{};
    const QFont m_fontName = pictureFont(14, true);
    const QFont m_fontSmall = pictureFont(12);
    // The badge in the title's face, the verdict's words in the small one:
    // each face more costs a picture's first draw its glyphs, some 0.5 ms.
    const QFont m_fontTitle = pictureFont(16, true);
};

} // namespace

ViewLayout::ViewLayout(const SignalView &given) : m_view(bounded(given))
{
    const SignalView &view = m_view;
    const int width = std::max(1, view.size.width() - kLeft - kRight);
    const int height = std::max(1, view.size.height() - kTop - kBottom);
    m_plot = QRect(kLeft, kTop, width, height);
    const int shown = int(view.shown.count());
    m_stripHeight = shown ? std::max(2, (height - (shown - 1) * kStripGap) / shown) : 0;
    int top = kTop;
    for (int channel = 0; channel < kChannels; ++channel) {
        m_stripTop[std::size_t(channel)] = top;
        if (view.shown.test(std::size_t(channel)))
            top += m_stripHeight + kStripGap;
    }
    m_rowsPerColumn = view.rowSpan / width;
}

std::optional<QRect> ViewLayout::strip(int channel) const
{
    if (channel < 0 || channel >= kChannels || !m_view.shown.test(std::size_t(channel)))
        return std::nullopt;
    return QRect(m_plot.left(), m_stripTop[std::size_t(channel)], m_plot.width(), m_stripHeight);
}

std::optional<int> ViewLayout::channelAt(int y) const
{
    for (int channel = 0; channel < kChannels; ++channel)
        if (const auto rect = strip(channel); rect && y >= rect->top() && y <= rect->bottom())
            return channel;
    return std::nullopt;
}

double ViewLayout::rowAt(double x) const
{
    return m_view.firstRow + (x - m_plot.left()) * m_rowsPerColumn;
}

double ViewLayout::xOfRow(double row) const
{
    return m_plot.left() + (row - m_view.firstRow) / m_rowsPerColumn;
}

std::size_t ViewLayout::columnFirstRow(int column) const
{
    return std::size_t(std::max(0.0, std::ceil(m_view.firstRow + column * m_rowsPerColumn)));
}

TimeAxis timeAxisOf(const SignalView &given)
{
    const SignalView view = bounded(given);
    const ViewLayout layout(view);
    const QRect plot = layout.plot();
    const bool singleSamples = layout.rowsPerColumn() <= 1;
    const TimeUnit unit = unitFor(view.rowSpan / kPacingHz);
    // The labels' step and the short ticks' between them, in rows: whole
    // rows where single samples are drawn.
    const double leastRows = 80 * layout.rowsPerColumn();
    double step = 0;
    double shortStep = 0;
    if (singleSamples) {
        step = shortStep = std::max(1.0, niceStep(leastRows));
    } else {
        const double seconds = niceStep(leastRows / kPacingHz);
        step = seconds * kPacingHz;
        const double mantissa = seconds / std::pow(10.0, std::floor(std::log10(seconds)));
        shortStep = step / (mantissa > 4 ? 5 : 2);
    }
    const auto eachMultiple = [&](double of, const auto &each) {
        for (double k = std::ceil(view.firstRow / of - 1e-9);; ++k) {
            const double x = layout.xOfRow(k * of);
            if (x >= plot.right() + 1)
                break;
            if (x >= plot.left())
                each(k * of, int(std::floor(x)));
        }
    };
    TimeAxis axis;
    axis.unit = unit.name;
    axis.caption = u"time in "_s + unit.words + u" since the run started"_s +
                   (singleSamples ? u"; rows of the file below"_s : QString());
    // The run's end has a label of its own, which a label near it would touch.
    const double endX = layout.xOfRow(kRowsPerRun);
    const bool endShown = endX >= plot.left() && endX <= plot.right() + 1;
    const int decimals = decimalsFor(step / kPacingHz / unit.seconds);
    eachMultiple(step, [&](double row, int x) {
        AxisTick tick{x, {}, {}, false};
        if (!endShown || std::abs(x - endX) >= 50) {
            tick.time = QString::number(row / kPacingHz / unit.seconds, 'f', decimals);
            if (singleSamples && row >= 0) // no row before the first
                tick.row = u"row "_s + QString::fromStdString(groupedDecimal(uint64_t(row) + 1));
        }
        axis.ticks.push_back(tick);
    });
    if (shortStep < step)
        eachMultiple(shortStep, [&](double row, int x) {
            if (std::abs(row / step - std::round(row / step)) > 1e-6)
                axis.shortTicks.push_back(x);
        });
    if (endShown)
        axis.ticks.push_back({std::min(int(endX), plot.right()),
                              QString::number(kRunSeconds / unit.seconds), {}, true});
    return axis;
}

QImage viewImage(QSize size)
{
    const std::size_t bytes = std::size_t(size.width()) * sizeof(QRgb) * std::size_t(size.height());
    void *room = mapRoom(bytes);
    if (!room)
        return QImage(size, QImage::Format_RGB32);
    struct Room {
        void *start;
        std::size_t bytes;
    };
    const auto unmap = [](void *mapped) {
        const Room *given = static_cast<Room *>(mapped);
        unmapRoom(given->start, given->bytes);
        delete given;
    };
    return QImage(static_cast<uchar *>(room), size.width(), size.height(),
                  qsizetype(size.width() * sizeof(QRgb)), QImage::Format_RGB32, unmap,
                  new Room{room, bytes});
}

void drawSignalView(QImage &image, const SignalSummary &summary, const SignalFindings &findings,
                    const SignalView &view)
{
    if (image.size() != view.size || image.format() != QImage::Format_RGB32)
        image = viewImage(view.size);
    Drawing(image, summary, findings, bounded(view)).draw();
}

std::vector<char> encodeViewPng(const QImage &image)
{
    static const QList<QRgb> colours = palette();
    return encodePalettePng(image, colours);
}
