#pragma once

#include <cstdint>
#include <optional>

// Which rows of a log the view shows across its pixel columns, and where its
// two cursors are: the cursor (a row and a channel) and the mark that Space
// sets, between which the view measures. Rows count from 0; the view spans
// first() to first() + columns() * rowsPerColumn(), never less than
// kFewestRows rows nor more than the time axis: a whole run's rows, or the
// log's when it holds more. The cursor is always on a row of the log, and in
// view (the middle of its time) but where the log ends before the view begins.
class ViewPosition {
public:
    // The narrowest span: samples stay a few pixels apart.
    static constexpr double kFewestRows = 16;

    ViewPosition(uint32_t rows, int columns);

    // The log's rows.
    uint32_t rows() const { return m_rows; }
    int columns() const { return m_columns; }
    double first() const { return m_first; }
    double rowsPerColumn() const { return m_rowsPerColumn; }
    double span() const { return m_rowsPerColumn * m_columns; }
    // Where single samples are drawn, as points joined by lines.
    bool singleSamples() const { return m_rowsPerColumn <= 1; }
    bool wholeRun() const;

    uint32_t cursor() const { return m_cursor; }
    int channel() const { return m_channel; }
    std::optional<uint32_t> mark() const { return m_mark; }

    // The column in which a row lies (may be outside 0 to columns() - 1), and
    // the row at a point x of a column (x from 0 to columns()).
    int columnOf(uint32_t row) const;
    // Whether the middle of a row's time lies in view.
    bool inView(uint32_t row) const;
    double rowAt(double x) const;

    void setColumns(int columns);
    // A run's rows that have arrived: more than before. A view of the whole
    // log goes on showing it whole; any other keeps its rows.
    void setRows(uint32_t rows);
    void showWhole();
    // Shows rows from to to (at least kFewestRows, within the log).
    void showSpan(double from, double to);
    // Zooms by factor (below 1: closer) keeping row at the same place on screen.
    void zoomAbout(double row, double factor);
    // Moves the span by a number of columns (negative: to earlier rows).
    void pan(double columns);

    // Puts the cursor on row (clamped to the log), scrolling to keep it in view.
    void setCursor(uint32_t row);
    // Moves the cursor by one pixel column, or one sample where single samples
    // are drawn; direction -1 or 1.
    void stepCursor(int direction);
    void setChannel(int channel);
    void setMark(std::optional<uint32_t> row);

private:
    void clampSpan();
    void keepCursorInView();

    uint32_t m_rows;
    uint32_t m_axisRows; // the time axis's: at least a whole run's
    int m_columns;
    double m_first = 0;
    double m_rowsPerColumn = 1;
    uint32_t m_cursor = 0;
    int m_channel = 0;
    std::optional<uint32_t> m_mark;
};
