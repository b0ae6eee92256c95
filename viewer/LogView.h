#pragma once

#include "RunFigures.h"
#include "SignalView.h"
#include "ViewPosition.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct OpenedLog;

// What the view's keys look for from the cursor on: the next or previous row
// where the cursor's channel is at its highest or lowest value in the log,
// or saturated (raw 0 or 65535).
enum class Extreme { Maximum, Minimum, Saturated };

// The rows between the cursors in Log.csv's own form, and the damaged rows
// among them, which are left out.
struct RowsBetweenCursors {
    std::string text;
    uint64_t rows = 0;
    uint64_t damaged = 0;
};

// The view of one log: its 16 channels as strips on one time axis, drawn by
// the signal view at the widget's size, with a cursor on one row and channel
// and a second cursor (the mark) to measure between. It takes the keyboard
// focus; the window's actions drive it, and the mouse: the wheel zooms about
// the pointer, a drag pans, a drag with Shift zooms to its span, a click sets
// the cursor. Every move of the cursor is said (spoken) as cursorText().
class LogView final : public QWidget {
    Q_OBJECT

public:
    // log must hold a summary. decimalSymbol: the user's, for every number shown.
    LogView(std::shared_ptr<const OpenedLog> log, std::string decimalSymbol,
            QWidget *parent = nullptr);

    const OpenedLog &log() const { return *m_log; }
    const ViewPosition &position() const { return m_position; }
    // What is drawn: the span, the channels, the cursors.
    const SignalView &view() const { return m_view; }
    // The view's channels shown and fitted.
    bool isShown(int channel) const;
    bool isFitted(int channel) const;

    // "Ch 3, 12.800 s, row 400,000: 1.234 V": the cursor's channel, time,
    // row (the file's, from 1) and value.
    QString cursorText() const;
    // The readout: the cursor's time and row, every channel's value there;
    // with the mark, the span between them (Δt, 1/Δt) and per channel its
    // minimum, maximum, mean and RMS of the deviation from the mean there.
    QString readoutText() const;
    // What I says: the cursor's channel over the span in view, its minimum,
    // maximum and mean.
    QString viewSummaryText() const;

    // A run's view while its rows arrive: its summary has grown, and more
    // may come. Following, the view shows the last kFollowedRows rows with
    // the cursor on the last; the cursor's text changes without being said.
    // The last rows of a run followed to its end leave the whole run in view.
    void rowsArrived(bool more);
    // Follows the rows as they arrive (F); zooming, panning or moving the
    // cursor stops it. Of rows that no longer grow, shows the last ones once.
    void follow();
    bool following() const { return m_following; }
    // The cursor on channel, shown, without saying so: a view as it opens.
    void setCursorChannel(int channel);
    // Follows from here on without saying so: a run's view as it opens.
    void startFollowing();

    // The keys' operations.
    void stepCursor(int direction);
    void panTenth(int direction);
    void zoomAboutCursor(double factor);
    void goToStart();
    void goToEnd();
    void showWholeRun();
    // Shows rows from to to (fractional, either way round).
    void showRows(double from, double to);
    void changeChannel(int direction);
    void goToFault(int direction);
    void goToExtreme(Extreme extreme, int direction);
    void setMarkAtCursor();
    void setCursorRow(uint32_t row);
    void setShown(int channel, bool shown);
    void showAllChannels();
    void setFitted(int channel, bool fitted);
    void setAllFitted(bool fitted);

    // The view as a still: kStillSize, without the cursors. Of the whole run,
    // the same image as inspect's picture of the file.
    QImage stillImage() const;
    // Of the rows from the cursor to the mark, both included; nothing without a mark.
    std::optional<RowsBetweenCursors> rowsBetweenCursors() const;

    // How many times the signals were drawn, as against painted again from
    // the last drawing, and how many of those drawings were made on another
    // thread (see drawAhead): for benchmarks and tests.
    int drawings() const { return m_drawings; }
    int drawingsAhead() const { return m_drawingsAhead; }

    QSize sizeHint() const override;

signals:
    // The cursor, the mark or what is in view changed: the readout with it.
    void readoutChanged();
    // A line for the screen reader and the status bar.
    void said(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    static constexpr uint32_t kFollowedRows = 2 * uint32_t(kPacingHz); // 2 s

    // The last kFollowedRows rows in view, the cursor on the last.
    void showLatest();
    // Rows that arrive redraw the view at most once in this time.
    static constexpr int kRedrawPeriodMs = 100;

    // A file's first drawing, begun on another thread once the window's show
    // has laid the view out, while the window is mapped: the paint that
    // follows takes it if the view has not changed since (a file's samples
    // never change). A view destroyed meanwhile waits for it.
    void drawAhead();
    // The drawing begun ahead, if any, into the image: whether it was taken.
    bool takeDrawingAhead();
    // After any change: the drawing's view follows the position.
    void changed(bool cursorMoved);
    void say(const QString &text);
    std::vector<uint32_t> faultRows() const;
    // What the drawing says of the log besides its samples.
    SignalFindings findings() const;
    QString number(double value, int decimals) const;
    QString volts(double value) const;
    QString timeText(uint32_t row) const;
    QString rowText(uint32_t row) const;

    // The figures between the cursors, kept while neither moves: a pan or a
    // zoom redraws the readout without summing the rows again.
    struct Between;
    const Between &between(uint32_t first, uint32_t last) const;
    mutable std::shared_ptr<const Between> m_between;

    std::shared_ptr<const OpenedLog> m_log;
    bool m_following = false;
    // Rows may still arrive.
    bool m_growing = false;
    // Where following put the view: a position that differs is the user's.
    struct Followed {
        double first;
        double span;
        uint32_t cursor;
        bool operator==(const Followed &) const = default;
    };
    Followed m_followed{};
    const std::string m_decimalSymbol;
    ViewPosition m_position;
    SignalView m_view;
    QImage m_image;
    bool m_drawn = false;
    int m_drawings = 0;
    int m_drawingsAhead = 0;
    std::future<QImage> m_ahead;
    SignalView m_aheadView; // what m_ahead draws
    QElapsedTimer m_sinceDrawn;
    QTimer m_pacedRedraw;
    // A drag: where it began, whether with Shift, where it is now.
    std::optional<QPoint> m_pressedAt;
    bool m_spanDrag = false;
    bool m_dragged = false;
    QPoint m_dragAt;
};
