#pragma once

#include <QScrollArea>

#include <vector>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QLabel;

// The scroll box of the channel rows, which the keyboard and assistive
// technology meet as a list: while it has the focus, Up, Down, Home and End
// move the current row, which is scrolled into view and is the list's focused
// item, drawn highlighted as the current item of a focused list is; Return
// or Enter on it, or a double click on a row, activates the row. The rows
// themselves stay plain panels with a caption and a bar.
class ChannelArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit ChannelArea(QWidget *parent);

    // Appends a row, below the others: a panel in the area's widget that holds
    // the row's caption.
    void addRow(QWidget *panel, QLabel *caption);

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    QWidget *rowPanel(int row) const { return m_rows[row].panel; }
    QLabel *rowCaption(int row) const { return m_rows[row].caption; }

    // The row the arrow keys move, 0 until they move it.
    int currentRow() const { return m_currentRow; }
    // Makes row the current one (within the rows), scrolls it into view and,
    // while the area has the focus, tells assistive technology.
    void setCurrentRow(int row);

signals:
    // Return or Enter on the current row, or a double click on a row.
    void rowActivated(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Row {
        QWidget *panel;
        QLabel *caption;
    };
    void setRowHighlighted(int row, bool highlighted);

    std::vector<Row> m_rows;
    int m_currentRow = 0;
};
