#pragma once

#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractScrollArea;

// Installs the accessible interfaces of both windows: plain frames are panels
// (groupings, not windows), a splitter's handle is a separator, and an
// Announcer is a notification. A factory takes effect only once the
// QApplication exists, as the application installs Qt's own factory then and
// the one installed last is asked first; so this runs from the windows'
// constructors, and runs once.
void installAccessibleInterfaces();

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

// A widget whose accessible text is a value it shows without text, such as a
// bar's level: read-only, one line, no caret and no selection, each character
// over the whole widget.
class ValueTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    ValueTextAccessible(QWidget *widget, QAccessible::Role role);

    QString text(QAccessible::Text kind) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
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
    virtual QString valueText() const = 0;
};

// A frame around a scroll area's visible part while the area has the keyboard
// focus, for an area whose content draws no focus of its own. It lies over
// the viewport as a child of the area, which keeps it out of the area's
// accessible children and of its scrolling.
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
