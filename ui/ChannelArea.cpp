/*
 * Gives a scroll area a current row, which keys or a double-click move. Enter or a double-click on
 * a row reports it through rowActivated. Focus stays on the area itself, so the focus handlers and
 * setCurrentRow keep the row highlighted only while the area has it.
 */
#include "ChannelArea.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

ChannelArea::ChannelArea(QWidget *parent) : QScrollArea(parent)
{
}

// Rows are numbered in the order added; panel must be a direct child of the scrolled widget, whose
// coordinates the double-click test uses.
void ChannelArea::addRow(QWidget *panel, QLabel *caption)
{
    m_rows.push_back({panel, caption});
}

void ChannelArea::setCurrentRow(int row)
{
    if (m_rows.empty())
        return;
    // Up on row 0 asks for -1, which becomes 0 and stops at the next test.
    row = std::clamp(row, 0, rowCount() - 1);
    if (row == m_currentRow)
        return;
    // Must come before m_currentRow changes, or the old row would stay highlighted.
    if (hasFocus())
        setRowHighlighted(m_currentRow, false);
    m_currentRow = row;
    ensureWidgetVisible(m_rows[row].panel, 0, 0);
    if (hasFocus()) {
        setRowHighlighted(row, true);
        // Qt sees no focus change between rows, so assistive technology is told here.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
}

void ChannelArea::keyPressEvent(QKeyEvent *event)
{
    // The keypad's keys with Num Lock off count as the same keys.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Up: setCurrentRow(m_currentRow - 1); return;
        case Qt::Key_Down: setCurrentRow(m_currentRow + 1); return;
        case Qt::Key_Home: setCurrentRow(0); return;
        case Qt::Key_End: setCurrentRow(rowCount() - 1); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: emit rowActivated(m_currentRow); return;
        default: break;
        }
    }
    QScrollArea::keyPressEvent(event);
}

void ChannelArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Takes in the scroll offset: scrolled down 48, a click at y 10 maps to 58, in row 2 of
    // 24-pixel rows.
    const QPoint at = widget() ? widget()->mapFrom(viewport(), event->position().toPoint()) : QPoint();
    for (int row = 0; row < rowCount(); ++row)
        if (m_rows[row].panel->geometry().contains(at)) {
            setCurrentRow(row);
            emit rowActivated(row);
            return;
        }
    QScrollArea::mouseDoubleClickEvent(event);
}

void ChannelArea::focusInEvent(QFocusEvent *event)
{
    if (!m_rows.empty())
        setRowHighlighted(m_currentRow, true);
    QScrollArea::focusInEvent(event);
}

void ChannelArea::focusOutEvent(QFocusEvent *event)
{
    if (!m_rows.empty())
        setRowHighlighted(m_currentRow, false);
    QScrollArea::focusOutEvent(event);
}

void ChannelArea::setRowHighlighted(int row, bool highlighted)
{
    // The palette's colours for a selected item, which follow the window's
    // activation and the desktop's theme.
    QWidget *panel = m_rows[row].panel;
    // Without auto-fill the panel would not paint its background role.
    panel->setAutoFillBackground(highlighted);
    panel->setBackgroundRole(highlighted ? QPalette::Highlight : QPalette::Window);
    m_rows[row].caption->setForegroundRole(highlighted ? QPalette::HighlightedText
                                                       : QPalette::WindowText);
}
