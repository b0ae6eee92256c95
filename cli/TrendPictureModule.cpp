// The control charts of trend --png, drawn with Qt Gui: a module of its own,
// which trend loads when a picture is asked for.
#include "GuiApplicationScope.h"
#include "PictureFont.h"
#include "TrendPicture.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLeft = 96; // the value axis
constexpr int kRight = 150; // the lines' names
constexpr int kPlotWidth = 900;
constexpr int kPlotHeight = 180;
constexpr int kTitle = 30;
constexpr int kAxis = 26; // the time axis
// 30 + 180 + 26 and a gap of 14 make 250 pixels, the step from one chart's top to the next.
constexpr int kChartHeight = kTitle + kPlotHeight + kAxis + 14;
constexpr int kWidth = kLeft + kPlotWidth + kRight;
constexpr int kLegend = 34;

const QColor kBackground(255, 255, 255);
const QColor kPlot(243, 245, 248);
const QColor kPoint(29, 95, 180);
const QColor kBroken(208, 52, 44);
const QColor kCentre(24, 128, 56);
const QColor kControl(232, 113, 10);
const QColor kLimit(130, 20, 20);
const QColor kText(32, 33, 36);
const QColor kQuietText(95, 99, 104);

// Six significant digits; each hyphen becomes a true minus sign, in exponents too.
QString number(double value)
{
    return QString::number(value, 'g', 6).replace(u'-', QChar(0x2212));
}

void drawChart(QPainter &painter, const TrendChart &chart, int top)
{
    const FigureTrend &trend = *chart.trend;
    painter.setPen(kText);
    painter.setFont(pictureFont(15, true));
    painter.drawText(QRect(kLeft, top, kPlotWidth, kTitle - 4), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(chart.title));

    // Every line drawn, and every point, within the plot.
    struct Line {
        double value;
        QColor colour;
        Qt::PenStyle style;
        QString name;
    };
    std::vector<Line> lines{{trend.mean, kCentre, Qt::SolidLine, u"centre "_s + number(trend.mean)}};
    // Both control limits are set together, so one test covers both.
    if (trend.lowerControlLimit) {
        lines.push_back({*trend.upperControlLimit, kControl, Qt::DashLine,
                         u"UCL "_s + number(*trend.upperControlLimit)});
        lines.push_back({*trend.lowerControlLimit, kControl, Qt::DashLine,
                         u"LCL "_s + number(*trend.lowerControlLimit)});
    }
    if (trend.limit) {
        lines.push_back({trend.limit->high, kLimit, Qt::SolidLine,
                         u"high limit "_s + number(trend.limit->high)});
        lines.push_back({trend.limit->low, kLimit, Qt::SolidLine,
                         u"low limit "_s + number(trend.limit->low)});
    }
    // The scale takes in the lines too, so a limit far from all the points is still in view.
    double low = trend.lowest;
    double high = trend.highest;
    for (const Line &line : lines) {
        low = std::min(low, line.value);
        high = std::max(high, line.value);
    }
    // Six percent of the span at each end. When all is equal the span is zero and y would divide
    // by it, so the margin comes from the value, 0.05 for 5, or from 1e-6 at zero.
    const double margin = high > low ? (high - low) * 0.06 : std::max(std::abs(high) * 0.01, 1e-6);
    low -= margin;
    high += margin;
    const int plotTop = top + kTitle;
    // high falls on the plot's top row and low 179 pixels below it, since y grows downwards.
    const auto y = [&](double value) {
        return plotTop + (high - value) / (high - low) * (kPlotHeight - 1);
    };
    const std::size_t n = trend.values.size();
    // Leaves 8 pixels free at both sides: the first point is at 104 and the last at 987, in a plot
    // from 96 to 995. A single point goes in the middle, which also avoids dividing by zero.
    const auto x = [&](std::size_t k) {
        return kLeft + 8 + (n > 1 ? double(k) * (kPlotWidth - 17) / double(n - 1) : (kPlotWidth - 17) / 2.0);
    };
    painter.fillRect(kLeft, plotTop, kPlotWidth, kPlotHeight, kPlot);

    painter.setFont(pictureFont(12));
    for (const Line &line : lines) {
        painter.setPen(QPen(line.colour, 1.5, line.style));
        painter.drawLine(QPointF(kLeft, y(line.value)), QPointF(kLeft + kPlotWidth - 1, y(line.value)));
        painter.drawText(QRectF(kLeft + kPlotWidth + 6, y(line.value) - 8, kRight - 8, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, line.name);
    }
    painter.setPen(kQuietText);
    // Taking the margin off again labels the real extremes, not the edges of the plot.
    for (const double value : {high - margin, low + margin})
        painter.drawText(QRectF(0, y(value) - 8, kLeft - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                         number(value));

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (std::size_t k = 0; k < n; ++k)
        k == 0 ? path.moveTo(x(k), y(trend.values[k])) : path.lineTo(x(k), y(trend.values[k]));
    painter.setPen(QPen(kPoint, 1));
    // The points of an earlier chart leave their brush set, and with it the path would be filled.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    std::vector<bool> broken(n, false);
    for (const RuleBreak &rule : trend.breaks)
        broken[rule.unit] = true;
    // A broken point is drawn 1.5 larger: 4.5 instead of 3, or 3 instead of 1.5 when more than 400
    // points crowd the plot.
    const double radius = n > 400 ? 1.5 : 3;
    for (std::size_t k = 0; k < n; ++k) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(broken[k] ? kBroken : kPoint);
        const double r = broken[k] ? radius + 1.5 : radius;
        painter.drawEllipse(QPointF(x(k), y(trend.values[k])), r, r);
    }
    // Off again, because the painter goes on to the next chart, whose straight lines are drawn
    // without it.
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setPen(kQuietText);
    const int axis = plotTop + kPlotHeight + 4;
    painter.drawText(QRect(kLeft, axis, kPlotWidth / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(chart.first));
    painter.drawText(QRect(kLeft + kPlotWidth / 2, axis, kPlotWidth / 2, 16),
                     Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(chart.last));
    painter.drawText(QRect(kLeft, axis, kPlotWidth, 16), Qt::AlignCenter,
                     QStringLiteral("%1 units in order of start").arg(n));
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up by the text in kTrendPictureEntry;
// default visibility exports it. Both names must change together.
extern "C" __attribute__((visibility("default"))) std::vector<char>
pellumaxDrawTrendPicture(const std::vector<TrendChart> &charts)
{
    static_assert(std::is_same_v<decltype(&pellumaxDrawTrendPicture), DrawTrendPictureFunction>);
    const GuiApplicationScope application;
    // Three charts give 34 + 3 * 250 = 784 rows.
    QImage image(kWidth, kLegend + int(charts.size()) * kChartHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    {
        // The painter has to let go of the image before it is saved, which the end of this block
        // does.
        QPainter painter(&image);
        painter.setPen(kQuietText);
        painter.setFont(pictureFont(12));
        painter.drawText(QRect(kLeft, 6, kPlotWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         u"Individuals: each unit's figure; centre and control limits (UCL, LCL) "
                         u"at ± 2.66 × the mean moving range; red points break a run rule"_s);
        for (std::size_t k = 0; k < charts.size(); ++k)
            drawChart(painter, charts[k], kLegend + int(k) * kChartHeight);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("the PNG cannot be encoded");
    // Copied into a plain vector, so the caller needs no Qt type to take it.
    return {png.begin(), png.end()};
}
