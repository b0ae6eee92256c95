/*
 * Does the arithmetic of a log's time axis. m_first and m_rowsPerColumn together fix the rows in
 * view, and their changes end in clampSpan, which bounds the scale before the start because the
 * start's limit depends on the span. Moves that can leave the cursor behind then pull it along
 * with keepCursorInView, while setCursor works the other way and brings the view to the cursor.
 */
#include "ViewPosition.h"

#include "LogScan.h"

#include <algorithm>
#include <cmath>

ViewPosition::ViewPosition(uint32_t rows, int columns)
    : m_rows(std::max<uint32_t>(rows, 1)), m_axisRows(std::max(m_rows, kRowsPerRun)),
      m_columns(std::max(columns, 1))
{
    showWhole();
}

bool ViewPosition::wholeRun() const
{
    // span() is rows per column times the columns, which rounding may leave
    // a hair short of the rows that showWhole spread over them.
    return m_first <= 0 && span() >= m_axisRows * (1 - 1e-9);
}

int ViewPosition::columnOf(uint32_t row) const
{
    return int(std::floor((row - m_first) / m_rowsPerColumn));
}

double ViewPosition::rowAt(double x) const
{
    return m_first + x * m_rowsPerColumn;
}

void ViewPosition::setColumns(int columns)
{
    // The same rows across a new width.
    const double rows = span();
    m_columns = std::max(columns, 1);
    m_rowsPerColumn = rows / m_columns;
    clampSpan();
    keepCursorInView();
}

void ViewPosition::setRows(uint32_t rows)
{
    const bool whole = wholeRun();
    m_rows = std::max(rows, m_rows);
    if (whole)
        showWhole();
}

void ViewPosition::showWhole()
{
    m_first = 0;
    m_rowsPerColumn = double(m_axisRows) / m_columns;
    clampSpan();
}

void ViewPosition::showSpan(double from, double to)
{
    if (to < from)
        std::swap(from, to);
    const double rows = std::max(to - from, kFewestRows);
    const double middle = (from + to) / 2;
    m_rowsPerColumn = rows / m_columns;
    m_first = middle - rows / 2;
    clampSpan();
    keepCursorInView();
}

void ViewPosition::zoomAbout(double row, double factor)
{
    // The column position of row before the change, to be restored after it. With m_first 400 and
    // 2 rows per column, row 500 is at x = 50; a factor of 0.5 gives 1 row per column and m_first
    // 450, so row 500 stays at 50. The first clampSpan must come before m_first is worked out,
    // which needs the scale really reached.
    const double x = (row - m_first) / m_rowsPerColumn;
    m_rowsPerColumn *= factor;
    clampSpan();
    m_first = row - x * m_rowsPerColumn;
    clampSpan();
    keepCursorInView();
}

void ViewPosition::pan(double columns)
{
    m_first += columns * m_rowsPerColumn;
    clampSpan();
    keepCursorInView();
}

void ViewPosition::setCursor(uint32_t row)
{
    // m_rows is at least 1, so m_rows - 1 cannot wrap round.
    m_cursor = std::min(row, m_rows - 1);
    // A cursor outside the view brings the view to it, the cursor in its middle.
    if (!inView(m_cursor)) {
        m_first = m_cursor + 0.5 - span() / 2;
        clampSpan();
    }
}

void ViewPosition::stepCursor(int direction)
{
    if (singleSamples()) {
        if (direction < 0 && m_cursor > 0)
            setCursor(m_cursor - 1);
        else if (direction > 0)
            setCursor(m_cursor + 1);
        return;
    }
    // The first row of the next column, or of this one's predecessor.
    const int column = columnOf(m_cursor) + (direction > 0 ? 1 : -1);
    // Rounded up to the first whole row of the column: at 2.5 rows per column from row 0, column 1
    // starts at row 3.
    const double row = std::ceil(m_first + column * m_rowsPerColumn);
    if (row < 0)
        return setCursor(0);
    if (column >= m_columns || column < 0) {
        pan(direction);
    }
    setCursor(uint32_t(std::min<double>(row, m_rows - 1)));
}

void ViewPosition::setChannel(int channel)
{
    m_channel = channel;
}

void ViewPosition::setMark(std::optional<uint32_t> row)
{
    m_mark = row;
}

void ViewPosition::clampSpan()
{
    m_rowsPerColumn =
        std::clamp(m_rowsPerColumn, kFewestRows / m_columns, double(m_axisRows) / m_columns);
    m_first = std::clamp(m_first, 0.0, m_axisRows - span());
}

bool ViewPosition::inView(uint32_t row) const
{
    const double middle = row + 0.5;
    return middle >= m_first && middle < m_first + span();
}

void ViewPosition::keepCursorInView()
{
    if (inView(m_cursor))
        return;
    // The last row whose middle lies before the end: an end of 20.5 gives row 19, as the middle of
    // row 20 is on the end itself, which inView leaves out.
    const double last = m_first + span();
    if (m_cursor + 0.5 < m_first)
        m_cursor = uint32_t(std::ceil(m_first - 0.5));
    else
        m_cursor = uint32_t(std::max(0.0, std::ceil(last - 0.5) - 1));
    m_cursor = std::min(m_cursor, m_rows - 1);
}
