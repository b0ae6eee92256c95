/*
 * Draws one picture of a scanned run and returns it as PNG bytes. The drawing functions share a
 * fixed pixel layout: stripTop and rawY turn a channel and a raw value into y, and secondsX turns
 * time into x. drawLogPicture makes sure that a Qt application exists, then paints heading,
 * strips, envelopes and time axis in that order on a single QPainter, later layers covering
 * earlier ones. The image is encoded only once the painter is gone.
 */
#include "LogPicture.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kLeft = 78; // channel names
constexpr int kRight = 56; // the range's ends
constexpr int kTop = 64; // title and legend
constexpr int kBottom = 52; // time axis
constexpr int kStripHeight = 44;
constexpr int kStripGap = 10;
// One pixel per envelope column, so that drawEnvelopes can use a column's index directly as its x
// offset.
constexpr int kPlotWidth = kEnvelopeColumns;
// The last strip has no gap below it, hence the one gap taken off.
constexpr int kPlotHeight = kChannels * (kStripHeight + kStripGap) - kStripGap;
constexpr int kWidth = kLeft + kPlotWidth + kRight;
constexpr int kHeight = kTop + kPlotHeight + kBottom;
constexpr int kSecondsBetweenLabels = 2;

const QColor kBackground(255, 255, 255);
const QColor kStrip(243, 245, 248);
const QColor kGrid(220, 224, 229);
const QColor kZeroLine(190, 195, 201);
const QColor kLimit(208, 52, 44);
const QColor kEnvelope(29, 95, 180);
const QColor kSaturated(232, 113, 10);
const QColor kText(32, 33, 36);
const QColor kQuietText(95, 99, 104);

// Text needs a QGuiApplication; a command-line program has none of its own,
// and no display: it gets one on the offscreen platform while it draws.
class GuiApplicationScope {
public:
    GuiApplicationScope()
    {
        // An application that already exists is used and left alone: m_application stays empty, so
        // the destructor ends nothing. A plain QCoreApplication cannot be used for text, nor can a
        // second application be created beside it, so that case throws.
        if (!QCoreApplication::instance())
            m_application.emplace(m_argc, m_argv);
        else if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            throw std::logic_error("drawing text needs a QGuiApplication, not a QCoreApplication");
    }

private:
    // QGuiApplication keeps references to argc and argv, which must outlive it. These members are
    // therefore declared before m_application: members are destroyed in reverse order, so the
    // application goes first. The arrays are writable because argv is char **, and each has room
    // for its closing NUL.
    char m_name[13] = "pellumax-cli";
    char m_option[10] = "-platform";
    char m_platform[10] = "offscreen";
    char *m_argv[4] = {m_name, m_option, m_platform, nullptr};
    int m_argc = 3;
    std::optional<QGuiApplication> m_application;
};

int stripTop(int channel)
{
    // Channel 0 starts at y = 64, channel 1 at 64 + 54 = 118.
    return kTop + channel * (kStripHeight + kStripGap);
}

// Raw 65535 at the strip's top row of pixels, raw 0 at its bottom row.
int rawY(int channel, uint16_t raw)
{
    // Multiplying before dividing keeps the precision in whole numbers: raw 32768 gives 32767 * 43
    // / 65535 = 21 rows below the strip's top. The largest product, 65535 * 43, fits an int.
    return stripTop(channel) + (65535 - raw) * (kStripHeight - 1) / 65535;
}

int secondsX(double seconds)
{
    // Seconds become rows, then columns; adding 0.5 before the cut to int rounds to the nearest
    // column, which holds for times from zero up.
    return kLeft + int(seconds * kPacingHz / kRowsPerColumn + 0.5);
}

QFont sized(int pixels, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Pixels, not points, so that text keeps to the fixed rectangles whatever the screen's
    // resolution setting.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Paints what lies under the traces, so it has to run before drawEnvelopes. channels is either
// empty, and then no channel is flagged, or holds an entry for each of the kChannels strips.
void drawStrips(QPainter &painter, std::span<const ChannelSummary> channels)
{
    const double runSeconds = kRowsPerRun / kPacingHz;
    for (int channel = 0; channel < kChannels; ++channel) {
        const int top = stripTop(channel);
        painter.fillRect(kLeft, top, kPlotWidth, kStripHeight, kStrip);
        for (int second = kSecondsBetweenLabels; second < runSeconds;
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

        // The name, and below it the flag of a channel that never changes.
        const bool flat = !channels.empty() && channels[channel].flat;
        painter.setPen(kText);
        painter.setFont(sized(14, true));
        // With the flag, the name gets the upper 44 / 2 + 4 = 26 pixels and "flat" the next 16,
        // ending at 42 of the strip's 44.
        painter.drawText(QRect(0, top, kLeft - 10, flat ? kStripHeight / 2 + 4 : kStripHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Ch %1").arg(channel));
        if (flat) {
            painter.setPen(kLimit);
            painter.setFont(sized(12));
            painter.drawText(QRect(0, top + kStripHeight / 2 + 4, kLeft - 10, 16),
                             Qt::AlignRight | Qt::AlignTop, QStringLiteral("flat"));
        }
    }
    // Every strip has the same scale: it is named once, beside the first.
    painter.setPen(kLimit);
    painter.setFont(sized(11));
    const int scaleX = kLeft + kPlotWidth + 6;
    painter.drawText(QRect(scaleX, stripTop(0) - 7, kRight, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("+5 V"));
    // Each scale label is 14 pixels high and starts 7 above its line to be centred on it. The
    // bottom line is at kStripHeight - 1, hence the 8 here.
    painter.drawText(QRect(scaleX, stripTop(0) + kStripHeight - 8, kRight, 14),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("−5 V"));
    painter.setPen(kQuietText);
    painter.drawText(QRect(scaleX, rawY(0, 32768) - 7, kRight, 14),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0 V"));
}

// Each pixel column spans its rows' lowest to highest value, two pixels at
// least so that a steady value shows; a column that reaches either end of the
// range is saturated.
void drawEnvelopes(QPainter &painter, const LogScan &scan)
{
    for (int channel = 0; channel < kChannels; ++channel) {
        const int stripBottom = stripTop(channel) + kStripHeight - 1;
        for (std::size_t column = 0; column < scan.columns.size(); ++column) {
            const uint16_t low = scan.columns[column].min[channel];
            const uint16_t high = scan.columns[column].max[channel];
            const bool saturated = low == 0 || high == 65535;
            const int bottom = rawY(channel, low);
            // y grows downwards, so the low value gives the larger y. A steady raw 0 has both ends
            // on the strip's last row: top moves up one, and the height is 2. A steady raw 65535
            // stays at the first row and grows downwards instead, so neither leaves the strip.
            const int top = std::min(rawY(channel, high), std::min(bottom, stripBottom - 1));
            painter.fillRect(kLeft + int(column), top, 1, std::max(bottom, top + 1) - top + 1,
                             saturated ? kSaturated : kEnvelope);
        }
    }
}

void drawTimeAxis(QPainter &painter, const LogScan &scan)
{
    const double runSeconds = kRowsPerRun / kPacingHz;
    const int axis = kTop + kPlotHeight + 4;
    painter.fillRect(kLeft, axis, kPlotWidth, 1, kQuietText);
    painter.setFont(sized(12));
    painter.setPen(kText);
    // Every second gets a tick, but a label only on even seconds more than one second before the
    // end: in a run of 10 s, 8 would be labelled and 10 left to the end label below.
    for (int second = 0; second <= runSeconds; ++second) {
        // The run's end has a label of its own, which a label near it would touch.
        const bool labelled = second % kSecondsBetweenLabels == 0 && second + 1 < runSeconds;
        painter.fillRect(secondsX(second), axis, 1, labelled ? 6 : 3, kQuietText);
        if (labelled)
            painter.drawText(QRect(secondsX(second) - 20, axis + 7, 40, 16), Qt::AlignCenter,
                             QString::number(second));
    }
    // The end tick is placed on the plot's last column, not through secondsX, so that it stays on
    // the axis line.
    painter.fillRect(kLeft + kPlotWidth - 1, axis, 1, 6, kQuietText);
    painter.drawText(QRect(kLeft + kPlotWidth - 20, axis + 7, 60, 16), Qt::AlignCenter,
                     QString::number(runSeconds));
    painter.setPen(kQuietText);
    painter.drawText(QRect(kLeft, axis + 24, kPlotWidth, 18), Qt::AlignCenter,
                     QStringLiteral("time in seconds since the run started"));

    // Where the rows read end, when they fall short of the run.
    if (scan.rows < kRowsPerRun) {
        // Whole-number division: if the last column is only partly filled, the line stands on that
        // column. With no rows it stands at the plot's left edge.
        const int x = kLeft + int(scan.rows / kRowsPerColumn);
        QPen pen(kText, 1, Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(x, kTop - 4, x, kTop + kPlotHeight);
        painter.setFont(sized(12));
        const QString text = QStringLiteral("rows end at %1 s").arg(scan.rows / kPacingHz);
        // Measured in the font set just above, so setFont has to come first. A label that would
        // reach the plot's right edge goes to the left of the line instead.
        const int width = QFontMetrics(painter.font()).horizontalAdvance(text) + 8;
        const bool fitsRight = x + width < kLeft + kPlotWidth;
        painter.drawText(QRect(fitsRight ? x + 4 : x - width, kTop - 18, width, 14),
                         (fitsRight ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
    }
}

void drawHeading(QPainter &painter, const std::string &title)
{
    painter.setPen(kText);
    painter.setFont(sized(16, true));
    // Title and legend end at y = 44, above the "rows end" label, which starts at kTop - 18 = 46.
    painter.drawText(QRect(kLeft, 6, kPlotWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(title));
    painter.setPen(kQuietText);
    painter.setFont(sized(12));
    painter.drawText(
        QRect(kLeft, 28, kPlotWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromUtf8(
            "Each strip: a channel from −5 V to +5 V (red lines), its lowest to highest "
            "value in each %1 ms; orange where it reaches an end of the range "
            "(saturated)")
            .arg(kRowsPerColumn * 1000 / kPacingHz));
}

} // namespace

std::vector<char> drawLogPicture(const LogScan &scan, std::span<const ChannelSummary> channels,
                                 const std::string &title)
{
    // Declared first so that it is destroyed last, after the image and the painter that draw with
    // it.
    const GuiApplicationScope application;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the whole area is filled before anything is drawn.
    image.fill(kBackground);
    {
        // The block ends the painter before the image is saved, so that all drawing is complete by
        // then.
        QPainter painter(&image);
        drawHeading(painter, title);
        drawStrips(painter, channels);
        drawEnvelopes(painter, scan);
        drawTimeAxis(painter, scan);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("the PNG cannot be encoded");
    // Copies the encoded bytes: the braces hold two iterators, which select the vector's range
    // constructor.
    return {png.begin(), png.end()};
}
