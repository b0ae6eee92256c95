#pragma once

#include <QAccessibleInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractScrollArea;
class QAccessibleEvent;

// Installs what both windows tell assistive technology: the accessible
// interfaces (plain frames are panels, not windows; a splitter's handle is a
// separator; an Announcer is a notification; a drop-down list reads its value
// as text; the channel area is a list of its rows) and the filter of
// accessibility events (tellsAssistiveTechnology). A factory takes effect only
// once the QApplication exists, as the application installs Qt's own factory
// then and the one installed last is asked first; so this runs from the
// windows' constructors, and runs once.
void installAccessibleInterfaces();

// Whether an accessibility event goes on to assistive technology, and in what
// form. Not told: the events of what the channel area presents as its list
// items (the rows' captions change and bars move all through a run, and a
// screen reader would query objects that are not in the tree), the changes of
// a widget that is not shown (a closed combo box's popup is enabled and
// disabled with its box, and a screen reader asks Qt what it cannot answer
// about the popup's scroll bars) and a text
// selection that changes as the focus moves (a line edit selects its text as
// it takes the focus and drops the selection as it loses it; a screen reader
// would speak either as news in another control). A list that takes the focus
// hands it on to its current item, so that the item is spoken as the list is
// entered. Returns false for an event that is not told; may rewrite one that is.
bool tellsAssistiveTechnology(QAccessibleEvent *event);

// Has a screen reader speak lines that the window shows elsewhere, such as the
// log's. Qt 6.4 has no announcement event, so the lines become the name of a
// notification that appears: AT-SPI screen readers speak a notification when
// it is shown. The lines added while one event is handled are spoken together,
// once control is back in the event loop, so that none cuts off another.
class Announcer final : public QObject {
    Q_OBJECT

public:
    explicit Announcer(QObject *parent);

    void addLine(const QString &line);
    // What the latest announcement said, its lines joined by spaces.
    const QString &message() const { return m_message; }

private:
    void announcePending();

    QStringList m_pending;
    QString m_message;
};

// The text interface of an object whose text is one line that it shows and
// that the user cannot edit or select: no caret, no selection, each character
// over the whole of the object.
class ShownTextInterface : public QAccessibleTextInterface {
public:
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

protected:
    virtual QString shownText() const = 0;
    // In screen coordinates.
    virtual QRect shownTextRect() const = 0;
};

// A frame around a scroll area's visible part while the area has the keyboard
// focus, for an area whose content draws no focus of its own. It lies over
// the viewport as a child of the area, which keeps it out of the area's
// scrolling.
class FocusCue final : public QWidget {
    Q_OBJECT

public:
    explicit FocusCue(QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractScrollArea *m_area;
};
