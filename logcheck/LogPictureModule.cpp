// The picture of a Log.csv, drawn with Qt Gui: a module of its own, which
// drawLogPicture loads when a picture is asked for.
#include "GuiApplicationScope.h"
#include "LogPicture.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeft = 78; // channel names
constexpr int kRight = 196; // each channel's figures
constexpr int kTop = 88; // title, verdict, legend, fault labels
constexpr int kBottom = 52; // time axis
constexpr int kStripHeight = 44;
constexpr int kStripGap = 10;
constexpr int kPlotWidth = kEnvelopeColumns;
constexpr int kPlotHeight = kChannels * (kStripHeight + kStripGap) - kStripGap;
constexpr int kWidth = kLeft + kPlotWidth + kRight;
constexpr int kHeight = kTop + kPlotHeight + kBottom;
constexpr int kSecondsBetweenLabels = 2;
constexpr double kRunSeconds = kRowsPerRun / kPacingHz;

const QColor kBackground(255, 255, 255);
const QColor kStrip(243, 245, 248);
const QColor kGrid(220, 224, 229);
const QColor kZeroLine(190, 195, 201);
const QColor kLimit(208, 52, 44);
const QColor kEnvelope(29, 95, 180);
const QColor kSaturated(232, 113, 10);
const QColor kFaultShade(250, 205, 200);
const QColor kValid(24, 128, 56);
const QColor kText(32, 33, 36);
const QColor kQuietText(95, 99, 104);

int stripTop(int channel)
{
    return kTop + channel * (kStripHeight + kStripGap);
}

// Raw 65535 at the strip's top row of pixels, raw 0 at its bottom row.
int rawY(int channel, uint16_t raw)
{
    return stripTop(channel) + (65535 - raw) * (kStripHeight - 1) / 65535;
}

int secondsX(double seconds)
{
    return kLeft + int(seconds * kPacingHz / kRowsPerColumn + 0.5);
}

// The column of a row, from 1.
int rowX(uint64_t row)
{
    return kLeft + int(std::min<uint64_t>(row - 1, kRowsPerRun - 1) / kRowsPerColumn);
}

double rowSeconds(uint64_t row)
{
    return double(row - 1) / kPacingHz;
}

QFont sized(int pixels, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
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

void drawStrips(QPainter &painter, std::span<const ChannelSummary> channels)
{
    const int figuresX = kLeft + kPlotWidth + 10;
    for (int channel = 0; channel < kChannels; ++channel) {
        const int top = stripTop(channel);
        painter.fillRect(kLeft, top, kPlotWidth, kStripHeight, kStrip);
        for (int second = kSecondsBetweenLabels; second < kRunSeconds;
             second += kSecondsBetweenLabels)
            painter.fillRect(secondsX(second), top, 1, kStripHeight, kGrid);
        painter.fillRect(kLeft, rawY(channel, 32768), kPlotWidth, 1, kZeroLine);
        // Dashed, so that a trace stuck at either end shows over them.
        QPen limit(kLimit, 1);
        limit.setDashPattern({4, 3});
        painter.setPen(limit);
        painter.drawLine(kLeft, top, kLeft + kPlotWidth - 1, top);
        painter.drawLine(kLeft, top + kStripHeight - 1, kLeft + kPlotWidth - 1,
                         top + kStripHeight - 1);

        painter.setPen(kText);
        painter.setFont(sized(14, true));
        painter.drawText(QRect(0, top, kLeft - 10, kStripHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Ch %1").arg(channel));
        if (channels.empty())
            continue;

        // Its figures, and what is wrong with it at a glance.
        const ChannelSummary &c = channels[channel];
        struct Line {
            QString text;
            QColor colour;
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
        painter.setFont(sized(12));
        for (std::size_t k = 0; k < lines.size(); ++k) {
            painter.setPen(lines[k].colour);
            painter.drawText(QRect(figuresX, top + 1 + int(k) * 14, kRight - 12, 14),
                             Qt::AlignLeft | Qt::AlignVCenter, lines[k].text);
        }
    }
}

// Each pixel column spans its rows' lowest to highest value and the last
// value of the column before, so that a step between two columns is drawn as
// a scope draws it; two pixels at least, so that a steady value shows. A
// column that reaches either end of the range is saturated.
void drawEnvelopes(QPainter &painter, const LogScan &scan)
{
    for (int channel = 0; channel < kChannels; ++channel) {
        const int stripBottom = stripTop(channel) + kStripHeight - 1;
        for (std::size_t k = 0; k < scan.columns.size(); ++k) {
            const ColumnRange &column = scan.columns[k];
            if (column.rows == 0)
                continue;
            uint16_t low = column.min[channel];
            uint16_t high = column.max[channel];
            const bool saturated = low == 0 || high == 65535;
            if (k > 0 && scan.columns[k - 1].rows > 0) {
                low = std::min(low, scan.columns[k - 1].last[channel]);
                high = std::max(high, scan.columns[k - 1].last[channel]);
            }
            const int bottom = rawY(channel, low);
            const int top = std::min(rawY(channel, high), std::min(bottom, stripBottom - 1));
            painter.fillRect(kLeft + int(k), top, 1, std::max(bottom, top + 1) - top + 1,
                             saturated ? kSaturated : kEnvelope);
        }
    }
}

// A dashed line through every strip at x, with a label above the strips.
void markTime(QPainter &painter, int x, const QColor &colour, const QString &label)
{
    painter.setPen(QPen(colour, 1, Qt::DashLine));
    painter.drawLine(x, kTop - 4, x, kTop + kPlotHeight);
    if (label.isEmpty())
        return;
    painter.setFont(sized(12));
    const int width = QFontMetrics(painter.font()).horizontalAdvance(label) + 8;
    const bool fitsRight = x + width < kLeft + kPlotWidth;
    painter.drawText(QRect(fitsRight ? x + 4 : x - width, kTop - 19, width, 14),
                     (fitsRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, label);
}

// The columns with damaged rows, shaded through every strip; the first rows
// with faults marked at their row and time; where the rows end, when they
// end short of a run.
void drawFaults(QPainter &painter, const LogScan &scan)
{
    for (std::size_t k = 0; k < scan.columns.size(); ++k) {
        if (scan.columns[k].damagedRows == 0)
            continue;
        for (int channel = 0; channel < kChannels; ++channel)
            painter.fillRect(kLeft + int(k), stripTop(channel), 1, kStripHeight, kFaultShade);
    }
    bool labelled = false;
    for (const Fault &fault : scan.faults) {
        if (!isDamagedRow(fault.kind) || fault.row > kRowsPerRun)
            continue;
        markTime(painter, rowX(fault.row), kLimit,
                 labelled ? QString()
                          : QStringLiteral("fault in row %1 at %2 s")
                                .arg(fault.row)
                                .arg(QString::number(rowSeconds(fault.row), 'f', 2)));
        labelled = true;
    }
    if (scan.rows < kRowsPerRun && scan.rows > 0)
        markTime(painter, kLeft + int(scan.rows / kRowsPerColumn), kText,
                 QStringLiteral("rows end at %1 s").arg(scan.rows / kPacingHz));
}

void drawTimeAxis(QPainter &painter)
{
    const int axis = kTop + kPlotHeight + 4;
    painter.fillRect(kLeft, axis, kPlotWidth, 1, kQuietText);
    painter.setFont(sized(12));
    painter.setPen(kText);
    for (int second = 0; second <= kRunSeconds; ++second) {
        // The run's end has a label of its own, which a label near it would touch.
        const bool labelled = second % kSecondsBetweenLabels == 0 && second + 1 < kRunSeconds;
        painter.fillRect(secondsX(second), axis, 1, labelled ? 6 : 3, kQuietText);
        if (labelled)
            painter.drawText(QRect(secondsX(second) - 20, axis + 7, 40, 16), Qt::AlignCenter,
                             QString::number(second));
    }
    painter.fillRect(kLeft + kPlotWidth - 1, axis, 1, 6, kQuietText);
    painter.drawText(QRect(kLeft + kPlotWidth - 20, axis + 7, 60, 16), Qt::AlignCenter,
                     QString::number(kRunSeconds));
    painter.setPen(kQuietText);
    painter.drawText(QRect(kLeft, axis + 24, kPlotWidth, 18), Qt::AlignCenter,
                     QStringLiteral("time in seconds since the run started"));
}

// "VALID" or "INVALID" in its colour, the file's name, size and rows, and
// what is wrong with it.
void drawHeading(QPainter &painter, const LogScan &scan, const PictureTitle &title)
{
    const bool valid = scan.valid();
    const QString verdict = valid ? u"VALID"_s : u"INVALID"_s;
    const QColor colour = valid ? kValid : kLimit;
    painter.setFont(sized(15, true));
    const int badgeWidth = QFontMetrics(painter.font()).horizontalAdvance(verdict) + 14;
    painter.fillRect(kLeft, 6, badgeWidth, 22, colour);
    painter.setPen(kBackground);
    painter.drawText(QRect(kLeft, 6, badgeWidth, 22), Qt::AlignCenter, verdict);
    painter.setPen(kText);
    painter.setFont(sized(16, true));
    painter.drawText(QRect(kLeft + badgeWidth + 10, 6, kWidth - kLeft - badgeWidth - 20, 22),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(title.name) +
                         QStringLiteral("   %1 bytes, %2 rows")
                             .arg(QString::fromStdString(groupedDecimal(title.bytes)),
                                  QString::fromStdString(groupedDecimal(scan.rows))));

    QString words = u"a whole run, as a run writes it"_s;
    if (!valid) {
        const Fault &first = scan.faults.front();
        words = QString::fromStdString(first.message);
        const uint64_t damaged = scan.damagedRows();
        if (damaged == 1 && !isDamagedRow(first.kind))
            words += u"; 1 damaged row skipped"_s;
        else if (damaged > 1)
            words += QStringLiteral("; %1 damaged rows skipped in all")
                         .arg(QString::fromStdString(groupedDecimal(damaged)));
    }
    painter.setPen(colour);
    painter.setFont(sized(13));
    painter.drawText(QRect(kLeft, 30, kWidth - kLeft - 10, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     words);

    painter.setPen(kQuietText);
    painter.setFont(sized(12));
    painter.drawText(
        QRect(kLeft, 50, kWidth - kLeft - 10, 16), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromUtf8(
            "Each strip: a channel from −5 V to +5 V (red lines), its lowest to highest "
            "value in each %1 ms; orange where it reaches an end of the range "
            "(saturated); red shade where rows are damaged")
            .arg(kRowsPerColumn * 1000 / kPacingHz));
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::vector<char>
pellumaxDrawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                       const PictureTitle &title)
{
    static_assert(std::is_same_v<decltype(&pellumaxDrawLogPicture), DrawLogPictureFunction>);
    const GuiApplicationScope application;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    {
        QPainter painter(&image);
        drawHeading(painter, scan, title);
        drawStrips(painter, channels);
        drawFaults(painter, scan);
        drawEnvelopes(painter, scan);
        drawTimeAxis(painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("the PNG cannot be encoded");
    return {png.begin(), png.end()};
}
