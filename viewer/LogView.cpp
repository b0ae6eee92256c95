/*
 * The widget shows one log's signals and turns keys, mouse and wheel into moves of m_position,
 * which holds the visible span, the cursors and the channel. After a move, changed() copies the
 * position into m_view, marks the image stale and announces a new readout; the next paint redraws
 * the image from m_view. Code that moves m_position must therefore end in changed(), or schedule
 * it as rowsArrived does. While a run is followed, the position is compared with the one
 * showLatest left, so that a move by the user ends the following. The first drawing of a file may
 * be made on another thread.
 */
#include "LogView.h"

#include "EscapedText.h"
#include "LogReading.h"
#include "Readout.h"
#include "RunFigures.h"
#include "UsableCpus.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// A notch of the wheel zooms by this much; + and - by a half and a double.
constexpr double kWheelZoom = 0.8;
// Pixels the pointer may move between press and release of a click.
constexpr int kClickSlack = 3;

QString channelText(int channel)
{
    return QStringLiteral("Ch %1").arg(channel);
}

// The rows of a stretch between two rows, both included.
struct RowSpan {
    uint32_t first;
    uint32_t last;
};

// The channels' figures over rows as inspect computes them, and the rows
// that held samples.
struct SpanFigures {
    std::array<ChannelSummary, kChannels> channels{};
    uint64_t rows = 0;
};

// Adds up the stretches of samples within the span, leaving out damaged rows. Gives nothing when
// no row held samples, so that no mean is taken over zero rows.
std::optional<SpanFigures> figuresOver(const SignalSummary &summary, RowSpan span)
{
    RunTotals totals{};
    SpanFigures figures;
    // forEachStretch takes an end past the last row, while a RowSpan includes its last row; hence
    // the 1, added as size_t so that it cannot wrap at 32 bits.
    summary.forEachStretch(span.first, std::size_t(span.last) + 1,
                           [&](std::size_t, std::span<const uint16_t> samples) {
                               addRows(totals, samples);
                               figures.rows += samples.size() / kChannels;
                           });
    if (figures.rows == 0)
        return std::nullopt;
    figures.channels = summarizeChannels(totals, figures.rows);
    return figures;
}

// Rows as a span of time: 32 µs a row, so microseconds are exact.
QString duration(uint64_t rows, const QString &symbol)
{
    // The unit follows the size: 31 rows give "992 µs", 32 rows "1.024 ms" and 31,250 rows
    // "1.000000 s". The fraction is padded with zeros, or 1,024 µs would read as 1.24 ms.
    const uint64_t microseconds = rows * 1'000'000 / uint64_t(kPacingHz);
    const auto decimals = [&](uint64_t whole, uint64_t fraction, int digits) {
        return QString::number(whole) + symbol +
               QStringLiteral("%1").arg(fraction, digits, 10, QLatin1Char('0'));
    };
    if (microseconds < 1000)
        return QString::number(microseconds) + QStringLiteral(" µs");
    if (microseconds < 1'000'000)
        return decimals(microseconds / 1000, microseconds % 1000, 3) + QStringLiteral(" ms");
    return decimals(microseconds / 1'000'000, microseconds % 1'000'000, 6) + QStringLiteral(" s");
}

} // namespace

struct LogView::Between {
    uint32_t first;
    uint32_t last;
    std::optional<SpanFigures> figures;
};

// Keeps the figures of the last pair of rows, as the readout is rebuilt at every change, also when
// neither cursor moved. The reference holds until a call with other rows replaces them.
const LogView::Between &LogView::between(uint32_t first, uint32_t last) const
{
    if (!m_between || m_between->first != first || m_between->last != last)
        m_between = std::make_shared<const Between>(
            Between{first, last, figuresOver(*m_log->summary, {first, last})});
    return *m_between;
}

// The log must have a summary with at least one row, as the last row is computed as rows() - 1.
// The position starts with one column; resizeEvent gives it the plot's real width.
LogView::LogView(std::shared_ptr<const OpenedLog> log, std::string decimalSymbol, QWidget *parent)
    : QWidget(parent), m_log(std::move(log)), m_decimalSymbol(std::move(decimalSymbol)),
      m_position(uint32_t(m_log->summary->rows()), 1)
{
    setObjectName(QStringLiteral("LogView"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt need not clear the background first, as the image covers the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(400, 300);
    m_pacedRedraw.setObjectName(QStringLiteral("PacedRedraw"));
    m_pacedRedraw.setSingleShot(true);
    m_pacedRedraw.setTimerType(Qt::PreciseTimer);
    connect(&m_pacedRedraw, &QTimer::timeout, this, [this] { changed(false); });
    m_view.size = size();
    changed(false);
}

QSize LogView::sizeHint() const
{
    return kStillSize;
}

bool LogView::isShown(int channel) const
{
    return m_view.shown.test(std::size_t(channel));
}

bool LogView::isFitted(int channel) const
{
    return m_view.fitted.test(std::size_t(channel));
}

QString LogView::number(double value, int decimals) const
{
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    // A value of -0.0004 with three decimals comes out as "-0.000" and is shown as "0.000"; the
    // sign goes before the point is replaced, as the test looks for a point.
    std::string shown(text, end);
    // No sign on a value that rounds to zero.
    if (shown.front() == '-' && shown.find_first_not_of("-0.") == std::string::npos)
        shown.erase(0, 1);
    if (const auto point = shown.find('.'); point != std::string::npos)
        shown.replace(point, 1, m_decimalSymbol);
    return QString::fromStdString(shown);
}

QString LogView::volts(double value) const
{
    return QString::fromStdString(formatVolts(value, m_decimalSymbol)) + QStringLiteral(" V");
}

QString LogView::timeText(uint32_t row) const
{
    return number(row / kPacingHz, 3) + QStringLiteral(" s");
}

QString LogView::rowText(uint32_t row) const
{
    // Rows count from 0 in the code and from 1 in the text: row 0 is "row 1".
    return QStringLiteral("row ") + QString::fromStdString(groupedDecimal(uint64_t(row) + 1));
}

QString LogView::cursorText() const
{
    const uint32_t row = m_position.cursor();
    const int channel = m_position.channel();
    const std::optional<uint16_t> sample = m_log->summary->sample(channel, row);
    return channelText(channel) + QStringLiteral(", ") + timeText(row) + QStringLiteral(", ") +
           rowText(row) + QStringLiteral(": ") +
           (sample ? volts(countToVolts(*sample)) : QStringLiteral("damaged row"));
}

// Builds the cursor's line, the second cursor's line if there is one, a heading and a line for
// each channel, hidden ones included. The columns are padded to fixed widths, 7 and then 11
// characters, which the heading's spaces match; they line up only in a fixed-width font.
QString LogView::readoutText() const
{
    const SignalSummary &summary = *m_log->summary;
    const uint32_t row = m_position.cursor();
    QStringList lines{cursorText()};
    std::optional<SpanFigures> measured;
    if (const auto mark = m_position.mark()) {
        const RowSpan span{std::min(row, *mark), std::max(row, *mark)};
        // The time between the cursors counts steps, not rows: with cursors on rows 100 and 350 it
        // is 250 steps, 8.000 ms and 125.000 Hz, while the figures cover 251 rows, both ends
        // included.
        const uint64_t rows = span.last - span.first;
        QString line = QStringLiteral("Second cursor: ") + timeText(*mark) + QStringLiteral(", ") +
                       rowText(*mark) + QStringLiteral("; Δt ") +
                       duration(rows, QString::fromStdString(m_decimalSymbol));
        // Both cursors on one row have no frequency: the division would be by zero.
        if (rows > 0) {
            const double hertz = kPacingHz / double(rows);
            line += QStringLiteral(", 1/Δt ") +
                    (hertz >= 1000 ? number(hertz / 1000, 3) + QStringLiteral(" kHz")
                                   : number(hertz, 3) + QStringLiteral(" Hz"));
        }
        measured = between(span.first, span.last).figures;
        line += QStringLiteral("; ") +
                QString::fromStdString(groupedDecimal(measured ? measured->rows : 0)) +
                QStringLiteral(" rows with samples between them");
        lines << line;
    }
    QString heading = QStringLiteral("Channel  At cursor");
    if (measured)
        heading += QStringLiteral("    Minimum    Maximum       Mean        RMS");
    lines << heading;
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::optional<uint16_t> sample = summary.sample(channel, row);
        QString line =
            channelText(channel).leftJustified(7) +
            (sample ? volts(countToVolts(*sample)) : QStringLiteral("-")).rightJustified(11);
        if (measured) {
            const ChannelSummary &c = measured->channels[std::size_t(channel)];
            for (const double value : {c.minimum, c.maximum, c.mean, c.rmsDeviation})
                line += number(value, 4).rightJustified(11);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LogView::viewSummaryText() const
{
    const int channel = m_position.channel();
    // Takes the rows that start within the view: from 10.3 with a span of 20, rows 11 to 30.
    // Zoomed in so far that no row starts in the view, it still takes one.
    const uint32_t first = uint32_t(std::max(0.0, std::ceil(m_position.first())));
    const uint32_t last =
        uint32_t(std::max(double(first), std::ceil(m_position.first() + m_position.span()) - 1));
    QString text = channelText(channel) + QStringLiteral(", ") + timeText(first) +
                   QStringLiteral(" to ") + timeText(last) + QStringLiteral(": ");
    // The view may reach past the run's last row, so the span is cut there, and a view wholly
    // beyond it has no figures.
    const std::optional<SpanFigures> figures =
        first < m_position.rows()
            ? figuresOver(*m_log->summary, {first, std::min(last, m_position.rows() - 1)})
            : std::nullopt;
    if (!figures)
        return text + QStringLiteral("no samples in view");
    const ChannelSummary &c = figures->channels[std::size_t(channel)];
    return text + QStringLiteral("minimum ") + volts(c.minimum) + QStringLiteral(", maximum ") +
           volts(c.maximum) + QStringLiteral(", mean ") + volts(c.mean);
}

void LogView::setCursorChannel(int channel)
{
    // The cursor's channel must be a shown one, so a hidden channel is brought back first.
    m_view.shown.set(std::size_t(channel));
    m_position.setChannel(channel);
    changed(false);
}

// Takes in the rows the summary has gained; more is false once the run has ended. A run still
// followed then is shown whole, with the cursor on its last row. The position moves at once, but
// m_view and the picture may wait for the timer.
void LogView::rowsArrived(bool more)
{
    m_growing = more;
    m_position.setRows(uint32_t(m_log->summary->rows()));
    if (m_following && !more) {
        m_following = false;
        m_position.showWhole();
        m_position.setCursor(m_position.rows() - 1);
    } else if (m_following) {
        showLatest();
    }
    // At most one redraw in kRedrawPeriodMs: the rows that arrive in the
    // meantime wait for the next.
    if (m_pacedRedraw.isActive())
        return;
    // With ten redraws a second, rows that come 30 ms after a drawing wait another 70 ms. Before
    // the first paint the clock is not valid and nothing waits.
    const qint64 wait = m_sinceDrawn.isValid() ? kRedrawPeriodMs - m_sinceDrawn.elapsed() : 0;
    if (wait > 0)
        m_pacedRedraw.start(int(wait));
    else
        changed(false);
}

void LogView::startFollowing()
{
    m_growing = true;
    m_following = true;
    showLatest();
    changed(false);
}

// On a run that has ended this shows the last rows once, without following.
void LogView::follow()
{
    m_following = m_growing;
    showLatest();
    changed(false);
    say((m_following ? tr("Following the run: %1") : tr("The last rows: %1")).arg(cursorText()));
}

void LogView::showLatest()
{
    const uint32_t rows = m_position.rows();
    // A run shorter than kFollowedRows is shown from row 0; the min keeps the unsigned subtraction
    // from wrapping.
    m_position.showSpan(rows - std::min(rows, kFollowedRows), rows);
    m_position.setCursor(rows - 1);
    // Read back from the position rather than taken from the arguments, as changed() compares
    // these very values for equality.
    m_followed = {m_position.first(), m_position.span(), m_position.cursor()};
}

// Brings the picture and the readout up to date with the position. cursorMoved also has the
// cursor's text said; it stays false for redraws and for callers that say something of their own.
void LogView::changed(bool cursorMoved)
{
    // Zooming, panning and moving the cursor stop following.
    if (m_following &&
        !(Followed{m_position.first(), m_position.span(), m_position.cursor()} == m_followed))
        m_following = false;
    m_view.firstRow = m_position.first();
    m_view.rowSpan = m_position.span();
    m_view.cursor = m_position.cursor();
    m_view.secondCursor = m_position.mark();
    m_view.cursorChannel = m_position.channel();
    m_drawn = false;
    update();
    emit readoutChanged();
    if (cursorMoved)
        say(cursorText());
}

void LogView::say(const QString &text)
{
    emit said(text);
}

void LogView::stepCursor(int direction)
{
    m_position.stepCursor(direction);
    changed(true);
}

void LogView::panTenth(int direction)
{
    // Columns are the plot's pixels: 800 of them pan by 80.
    m_position.pan(direction * m_position.columns() / 10.0);
    changed(true);
}

void LogView::zoomAboutCursor(double factor)
{
    // The half aims at the middle of the cursor's row, so that zooming in keeps that row in place
    // rather than its left edge.
    m_position.zoomAbout(m_position.cursor() + 0.5, factor);
    changed(true);
}

void LogView::goToStart()
{
    setCursorRow(0);
}

void LogView::goToEnd()
{
    setCursorRow(m_position.rows() - 1);
}

void LogView::setCursorRow(uint32_t row)
{
    m_position.setCursor(row);
    changed(true);
}

void LogView::showWholeRun()
{
    m_position.showWhole();
    changed(true);
}

void LogView::showRows(double from, double to)
{
    m_position.showSpan(from, to);
    changed(true);
}

// Steps over hidden channels and does not wrap: with no shown channel further on, nothing changes.
void LogView::changeChannel(int direction)
{
    for (int channel = m_position.channel() + direction; channel >= 0 && channel < kChannels;
         channel += direction)
        if (isShown(channel)) {
            m_position.setChannel(channel);
            changed(true);
            return;
        }
}

// Joins the damaged rows of the summary with the faults of the scan, whose rows count from 1: a
// fault at row 7 is row 6 here. Faults outside the rows shown are left out. A row can be in both
// lists, so the result is sorted, as goToFault's searches need, and freed of duplicates.
std::vector<uint32_t> LogView::faultRows() const
{
    std::vector<uint32_t> rows = m_log->summary->gapRows();
    for (const Fault &fault : m_log->entry.scan.faults)
        if (fault.row > 0 && fault.row <= m_position.rows())
            rows.push_back(uint32_t(fault.row - 1));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void LogView::goToFault(int direction)
{
    const std::vector<uint32_t> rows = faultRows();
    const uint32_t cursor = m_position.cursor();
    if (direction > 0) {
        // Both searches leave out the cursor's own row, so repeated calls move on: with faults at
        // rows 5 and 9 and the cursor on 5, forward finds 9 and backward finds none.
        const auto next = std::upper_bound(rows.begin(), rows.end(), cursor);
        if (next != rows.end())
            return setCursorRow(*next);
    } else {
        const auto next = std::lower_bound(rows.begin(), rows.end(), cursor);
        if (next != rows.begin())
            return setCursorRow(*std::prev(next));
    }
    say(rows.empty()    ? tr("No fault in this log")
        : direction > 0 ? tr("No fault after the cursor")
                        : tr("No fault before the cursor"));
}

void LogView::goToExtreme(Extreme extreme, int direction)
{
    const SignalSummary &summary = *m_log->summary;
    const int channel = m_position.channel();
    const ValueRange range = summary.range(channel, 0, summary.rows());
    if (range.empty())
        return say(tr("%1 has no samples").arg(channelText(channel)));
    // A sample is a hit when it is at or below atMost or at or above atLeast. As set here, that is
    // 0 or 65535, the ends of the 16-bit range. The branches below search one side only and put
    // the other limit at -1 or 65536, which no sample can reach.
    int atMost = 0;
    int atLeast = 65535;
    QString what = tr("saturated sample");
    if (extreme == Extreme::Maximum) {
        atMost = -1;
        atLeast = range.high;
        what = tr("maximum");
    } else if (extreme == Extreme::Minimum) {
        atMost = range.low;
        atLeast = 65536;
        what = tr("minimum");
    }
    const uint32_t cursor = m_position.cursor();
    // The cursor's row is left out both ways, or a repeated search would stay on the hit it found.
    const std::optional<std::size_t> row =
        direction > 0 ? summary.firstReaching(channel, std::size_t(cursor) + 1, summary.rows(),
                                              atMost, atLeast)
                      : summary.lastReaching(channel, 0, cursor, atMost, atLeast);
    if (row)
        return setCursorRow(uint32_t(*row));
    say(tr("No %1 of %2 %3 the cursor")
            .arg(what, channelText(channel), direction > 0 ? tr("after") : tr("before")));
}

void LogView::setMarkAtCursor()
{
    m_position.setMark(m_position.cursor());
    changed(false);
    say(tr("Second cursor at %1, %2")
            .arg(timeText(m_position.cursor()), rowText(m_position.cursor())));
}

// At least one channel stays shown, so the search for a new cursor channel below finds one. The
// upper neighbour is tried first: hiding channel 5 with 3 and 7 shown moves the cursor to 7.
void LogView::setShown(int channel, bool shown)
{
    if (!shown && m_view.shown.count() == 1 && isShown(channel))
        return say(tr("%1 is the only channel shown").arg(channelText(channel)));
    m_view.shown.set(std::size_t(channel), shown);
    if (!shown && channel == m_position.channel()) {
        // The cursor goes to the nearest channel still shown.
        for (int step = 1; step < kChannels; ++step)
            for (const int near : {channel + step, channel - step})
                if (near >= 0 && near < kChannels && isShown(near)) {
                    m_position.setChannel(near);
                    changed(true);
                    return;
                }
    }
    changed(false);
}

void LogView::showAllChannels()
{
    m_view.shown.set();
    changed(false);
}

void LogView::setFitted(int channel, bool fitted)
{
    m_view.fitted.set(std::size_t(channel), fitted);
    changed(false);
}

void LogView::setAllFitted(bool fitted)
{
    if (fitted)
        m_view.fitted.set();
    else
        m_view.fitted.reset();
    changed(false);
}

// The result points into the log, at its scan and figures, so whoever draws from it must keep the
// log alive; drawAhead shares ownership for this.
SignalFindings LogView::findings() const
{
    const std::span<const ChannelSummary> figures =
        m_log->figures ? std::span<const ChannelSummary>(*m_log->figures)
                       : std::span<const ChannelSummary>();
    // The title's name escaped, as inspect's picture gives it.
    return {&m_log->entry.scan, figures, {escapedText(m_log->entry.name), m_log->entry.bytes},
            m_log->run};
}

// Draws the rows and channels now in view at a fixed size, whatever the window's, and without
// cursors. It works on a copy, so the widget's own image stays as it is.
QImage LogView::stillImage() const
{
    SignalView still = m_view;
    still.size = kStillSize;
    still.cursor.reset();
    still.secondCursor.reset();
    still.cursorChannel.reset();
    QImage image;
    drawSignalView(image, *m_log->summary, findings(), still);
    return image;
}

// Gives the raw counts from one cursor to the other, both rows included, as comma-separated lines
// ending in CR LF. Damaged rows have no samples; they are counted, not written. Without a second
// cursor there is nothing to give.
std::optional<RowsBetweenCursors> LogView::rowsBetweenCursors() const
{
    const auto mark = m_position.mark();
    if (!mark)
        return std::nullopt;
    const SignalSummary &summary = *m_log->summary;
    const uint32_t first = std::min(*mark, m_position.cursor());
    const uint32_t last = std::max(*mark, m_position.cursor());
    RowsBetweenCursors rows;
    rows.text.reserve(std::size_t(last - first + 1) * kLongestRowBytes);
    char number[8];
    for (uint32_t row = first; row <= last; ++row) {
        if (summary.isGap(row)) {
            ++rows.damaged;
            continue;
        }
        const uint16_t *samples = summary.rowSamples(row);
        for (int channel = 0; channel < kChannels; ++channel) {
            if (channel > 0)
                rows.text += ',';
            // to_chars writes no terminating zero, so the text is appended up to the end it
            // returns; a 16-bit count has at most five digits.
            rows.text.append(number,
                             std::to_chars(number, number + sizeof number, samples[channel]).ptr);
        }
        rows.text += "\r\n";
        ++rows.rows;
    }
    return rows;
}

// Runs from the event loop after a resize, and does nothing once a paint has drawn or another
// drawing is under way. The thread gets its own copies of the view and findings and a share of the
// log, so it touches no member that the window's thread may change.
void LogView::drawAhead()
{
    if (m_drawings > 0 || m_ahead.valid())
        return;
    m_aheadView = m_view;
    try {
        m_ahead = std::async(std::launch::async, [log = m_log, findings = findings(), view = m_view] {
            QImage image;
            drawSignalView(image, *log->summary, findings, view);
            return image;
        });
    } catch (const std::system_error &) {
        // No thread to be had: the first paint draws.
    }
}

// Uses the image of drawAhead if it shows the present view. get() waits for a drawing still under
// way, rethrows its failure and empties the future, so each drawing is taken at most once. A
// resize or move since it began makes the views differ, and the image is dropped.
bool LogView::takeDrawingAhead()
{
    if (!m_ahead.valid())
        return false;
    try {
        QImage drawn = m_ahead.get();
        if (!(m_aheadView == m_view))
            return false;
        m_image = std::move(drawn);
        ++m_drawingsAhead;
        return true;
    } catch (const std::exception &) {
        return false; // drawn in the paint instead, where a failure shows as any drawing's does
    }
}

void LogView::paintEvent(QPaintEvent *)
{
    // Only a stale image is drawn again; the drag's shade and the focus frame are painted over it,
    // so showing them costs no drawing of signals.
    if (!m_drawn) {
        if (!takeDrawingAhead())
            drawSignalView(m_image, *m_log->summary, findings(), m_view);
        m_drawn = true;
        ++m_drawings;
        m_sinceDrawn.start();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
    if (m_pressedAt && m_spanDrag && m_dragged) {
        const QRect plot = ViewLayout(m_view).plot();
        const int left = std::min(m_pressedAt->x(), m_dragAt.x());
        const int right = std::max(m_pressedAt->x(), m_dragAt.x());
        QColor shade = palette().color(QPalette::Highlight);
        shade.setAlpha(60);
        painter.fillRect(QRect(left, plot.top(), right - left + 1, plot.height()), shade);
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        // The pen is 2 pixels wide and centred on its line; drawn 1 pixel in, the frame stays
        // within the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void LogView::resizeEvent(QResizeEvent *)
{
    m_view.size = size();
    // A run followed is redrawn ten times a second: its image is made here,
    // its pages written, so that no redraw pays for them. A file's view
    // makes its image with its first drawing, once the window's show has
    // resized it: on another thread where there is a CPU for it. A run's
    // samples change under its view (rows arrive, a copy takes their place
    // at the next Go), so only a file's view draws on another thread.
    if (m_following) {
        m_image = viewImage(size());
        m_image.fill(palette().color(QPalette::Window));
    } else if (!m_log->run && m_drawings == 0 && !m_ahead.valid() && usableCpus() > 1) {
        // The window's show resizes the view more than once: the drawing
        // begins once it is back in the event loop.
        QMetaObject::invokeMethod(this, &LogView::drawAhead, Qt::QueuedConnection);
    }
    // The layout is computed from m_view, so the new size must be stored in it before this.
    m_position.setColumns(ViewLayout(m_view).plot().width());
    // New columns may change the visible span, which changed() would take for a move by the user;
    // showing the latest rows again records the new position first.
    if (m_following)
        showLatest();
    changed(false);
}

// Only notes where the left button went down and whether Shift was held: with it a drag marks a
// span to zoom to, without it a drag pans. Which of click and drag it is shows in mouseMoveEvent.
void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedAt = event->position().toPoint();
    m_dragAt = *m_pressedAt;
    m_spanDrag = event->modifiers() & Qt::ShiftModifier;
    m_dragged = false;
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedAt)
        return;
    const QPoint at = event->position().toPoint();
    // The distance is the sum of both directions: 2 pixels across and 1 down are still a click, 4
    // in all begin a drag, which stays one even if the pointer comes back.
    if (!m_dragged && (at - *m_pressedAt).manhattanLength() <= kClickSlack)
        return;
    m_dragged = true;
    if (!m_spanDrag) {
        // Pans by the pixels since the last move, so dragging left shows later rows and the signal
        // keeps to the pointer.
        m_position.pan(double(m_dragAt.x() - at.x()));
        m_dragAt = at;
        changed(false);
        return;
    }
    m_dragAt = at;
    update();
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressedAt || event->button() != Qt::LeftButton)
        return;
    const QPoint from = *m_pressedAt;
    // Cleared before the view changes, so that the next paint no longer shades the span.
    m_pressedAt.reset();
    const ViewLayout layout(m_view);
    if (m_dragged) {
        if (m_spanDrag)
            showRows(layout.rowAt(from.x()), layout.rowAt(event->position().x()));
        return;
    }
    // A click: the cursor on the row and channel under it.
    const double row = std::floor(layout.rowAt(event->position().x() + 0.5));
    // A click outside the channels' bands keeps the channel and moves only the cursor.
    if (const std::optional<int> channel = layout.channelAt(event->position().toPoint().y()))
        m_position.setChannel(*channel);
    // Clamped while still a double: a click beside the plot may give a row below 0 or beyond the
    // run, which the unsigned type cannot hold or the log does not have.
    setCursorRow(uint32_t(std::clamp(row, 0.0, double(m_position.rows() - 1))));
}

void LogView::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 for a wheel notch, and finer devices send parts of it. One notch forward
    // scales the span by 0.8, two by 0.64, one back by 1.25. A purely sideways turn gives 0 and is
    // ignored.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const ViewLayout layout(m_view);
    m_position.zoomAbout(layout.rowAt(event->position().x()), std::pow(kWheelZoom, notches));
    changed(false);
}
