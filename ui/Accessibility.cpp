#include "Accessibility.h"

#include "ChannelArea.h"
#include "UntickableCheckBox.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QSplitterHandle>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFocusCueWidth = 2;

// The announcer's accessible side: a notification named with what it says,
// without children. It is the application's, as a desktop notification is:
// a screen reader speaks a dialog around a notification before it, and would
// repeat the dialog's title and text before each line.
class AnnouncementAccessible final : public QAccessibleObject {
public:
    explicit AnnouncementAccessible(Announcer *announcer) : QAccessibleObject(announcer) { }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<const Announcer *>(object())->message()
                                         : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

// Qt's own combo box, with one addition: the value of a drop-down list is also
// its text, as a screen reader looks for it there (Qt 6.4 offers it neither as
// a selected child nor as an entry, so Orca spoke none). An editable combo box
// has its text in its line edit. As Qt does on Linux, the name is the value,
// and the caption names the box through its label relation.
class ComboBoxAccessible final : public QAccessibleWidget, public ShownTextInterface {
public:
    explicit ComboBoxAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }

    // The popup's list, and the line edit of an editable box.
    int childCount() const override { return comboBox()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(comboBox()->view());
        if (index == 1 && comboBox()->isEditable())
            return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child->object() == comboBox()->view())
            return 0;
        if (comboBox()->isEditable() && child->object() == comboBox()->lineEdit())
            return 1;
        return -1;
    }
    // The box holds the focus for its line edit, which is where typing goes.
    QAccessibleInterface *focusChild() const override
    {
        return comboBox()->isEditable() ? child(1) : nullptr;
    }

    // Both bases name a text(); the text interface's stays in reach.
    using ShownTextInterface::text;
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name || kind == QAccessible::Value)
            return comboBox()->currentText();
        // The access key of its caption, as for any control with a label.
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = comboBox()->view()->isVisible();
        state.editable = comboBox()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction())
            return;
        if (comboBox()->view()->isVisible())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && !comboBox()->isEditable())
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

protected:
    QString shownText() const override { return comboBox()->currentText(); }
    QRect shownTextRect() const override { return rect(); }
};

// A button's text as shown: without the ampersand that marks its access key,
// and with one of two that stand for an ampersand.
QString withoutAccessKeyMark(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// An untickable check box, which Qt would present as a push button as it is
// not checkable: a check box, named with its text, in the state it shows.
class UntickableCheckBoxAccessible final : public QAccessibleWidget {
public:
    explicit UntickableCheckBoxAccessible(UntickableCheckBox *box)
        : QAccessibleWidget(box, QAccessible::CheckBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutAccessKeyMark(static_cast<const QCheckBox *>(widget())->text());
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const QCheckBox *>(widget())->isChecked();
        return state;
    }
};

// A row of the channel area as an item of its list: named with its caption,
// over the row's panel, focused while it is the current row of a focused area.
// Its text is the caption left-aligned in a field of kTextWidth characters,
// wider than any caption ("Ch 15: -10.000"), as the label shows it in its
// fixed width: a screen reader that reviews the window keeps the extent of
// each text from when the review began and reads it anew at each step, and a
// value that has grown since would lose its last digits.
class ChannelRowAccessible final : public QAccessibleInterface, public ShownTextInterface {
public:
    static constexpr int kTextWidth = 16;

    ChannelRowAccessible(ChannelArea *area, int row) : m_area(area), m_row(row) { }

    bool isValid() const override { return m_area && m_row < m_area->rowCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_area ? m_area->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_area.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    using ShownTextInterface::text;
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && isValid() ? m_area->rowCaption(m_row)->text()
                                                      : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QWidget *panel = m_area->rowPanel(m_row);
        return {panel->mapToGlobal(QPoint(0, 0)), panel->size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.focusable = true;
        state.focused = m_area->hasFocus() && m_area->currentRow() == m_row;
        const QWidget *viewport = m_area->viewport();
        const QRect visible(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        state.invisible = !m_area->rowPanel(m_row)->isVisible();
        state.offscreen = !visible.intersects(rect());
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : nullptr;
    }

protected:
    QString shownText() const override
    {
        return isValid() ? m_area->rowCaption(m_row)->text().leftJustified(kTextWidth) : QString();
    }
    // Where the caption shows it.
    QRect shownTextRect() const override
    {
        if (!isValid())
            return {};
        const QLabel *caption = m_area->rowCaption(m_row);
        return {caption->mapToGlobal(QPoint(0, 0)), caption->size()};
    }

private:
    QPointer<ChannelArea> m_area;
    int m_row;
};

// The channel area as a list whose items are its rows, and nothing else: the
// panels, captions and bars within it are what its items present.
class ChannelListAccessible final : public QAccessibleWidget {
public:
    explicit ChannelListAccessible(ChannelArea *area) : QAccessibleWidget(area, QAccessible::List)
    {
    }
    // The items are Qt's to keep once registered, and ours to end.
    ~ChannelListAccessible() override
    {
        for (const QAccessible::Id id : m_rowIds)
            QAccessible::deleteAccessibleInterface(id);
    }

    ChannelArea *area() const { return static_cast<ChannelArea *>(widget()); }

    int childCount() const override { return area()->rowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The rows are built once, after the area, which may be asked for
        // its items before.
        while (static_cast<int>(m_rowIds.size()) <= index) {
            const int row = static_cast<int>(m_rowIds.size());
            m_rowIds.push_back(
                QAccessible::registerAccessibleInterface(new ChannelRowAccessible(area(), row)));
        }
        return QAccessible::accessibleInterface(m_rowIds[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto found = std::find_if(m_rowIds.begin(), m_rowIds.end(), [child](auto id) {
            return QAccessible::accessibleInterface(id) == child;
        });
        return found == m_rowIds.end() ? -1 : static_cast<int>(found - m_rowIds.begin());
    }

private:
    mutable std::vector<QAccessible::Id> m_rowIds;
};

// Asked with the class names of an object from its own class up to QObject.
QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("Announcer"))
        return new AnnouncementAccessible(static_cast<Announcer *>(object));
    if (className == QLatin1String("ChannelArea"))
        return new ChannelListAccessible(static_cast<ChannelArea *>(object));
    if (className == QLatin1String("UntickableCheckBox"))
        return new UntickableCheckBoxAccessible(static_cast<UntickableCheckBox *>(object));
    if (className == QLatin1String("QComboBox"))
        return new ComboBoxAccessible(static_cast<QComboBox *>(object));
    // Qt gives a plain frame the role of a window, so that a screen reader
    // takes a panel for the window around it.
    if (className == QLatin1String("QFrame")) {
        auto *frame = qobject_cast<QFrame *>(object);
        if (frame && !frame->isWindow() && frame->frameShape() != QFrame::HLine &&
            frame->frameShape() != QFrame::VLine)
            return new QAccessibleWidget(frame, QAccessible::Pane);
    }
    // A role that AT-SPI knows, in place of the grip that it does not.
    if (className == QLatin1String("QSplitterHandle"))
        return new QAccessibleWidget(static_cast<QSplitterHandle *>(object),
                                     QAccessible::Separator);
    return nullptr;
}

bool presentedByChannelArea(const QObject *object)
{
    for (const QObject *ancestor = object->parent(); ancestor; ancestor = ancestor->parent())
        if (qobject_cast<const ChannelArea *>(ancestor))
            return true;
    return false;
}

bool isOrIsIn(const QObject *object, const QObject *container)
{
    for (; object; object = object->parent())
        if (object == container)
            return true;
    return false;
}

// The object whose focus assistive technology was told last.
QPointer<QObject> &toldFocus()
{
    static QPointer<QObject> object;
    return object;
}

// Qt tells the platform's bridge only when no handler is installed: the
// handler steps aside while it passes an event on. Qt has already given a
// table model change to the table's interface, and the bridge ignores it, so
// such an event is not passed on, where Qt would give it to the table again.
void passOn(QAccessibleEvent *event);

void filterEvent(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::TableModelChanged && tellsAssistiveTechnology(event))
        passOn(event);
}

void passOn(QAccessibleEvent *event)
{
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterEvent);
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        QAccessible::installUpdateHandler(filterEvent);
        return true;
    }();
    (void)installed;
}

bool tellsAssistiveTechnology(QAccessibleEvent *event)
{
    QObject *object = event->object();
    if (object && presentedByChannelArea(object))
        return false;
    // Nothing of a widget that is not shown, such as a closed combo box's
    // popup, but that it went.
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (widget && !widget->isVisible() && event->type() != QAccessible::ObjectHide &&
        event->type() != QAccessible::ObjectDestroyed)
        return false;
    if (event->type() == QAccessible::TextSelectionChanged) {
        // Only the selection of the control that has the focus, and whose
        // focus has been told.
        const QWidget *focus = QApplication::focusWidget();
        return object && focus && isOrIsIn(object, focus) && isOrIsIn(object, toldFocus());
    }
    if (event->type() == QAccessible::Focus) {
        if (event->child() < 0) {
            QAccessibleInterface *list = event->accessibleInterface();
            if (list && list->role() == QAccessible::List) {
                for (int i = 0; i < list->childCount(); ++i) {
                    QAccessibleInterface *item = list->child(i);
                    if (item && item->state().focused) {
                        event->setChild(i);
                        break;
                    }
                }
            }
        }
        toldFocus() = object;
    }
    return true;
}

Announcer::Announcer(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("Announcer"));
}

void Announcer::addLine(const QString &line)
{
    if (line.isEmpty())
        return;
    if (m_pending.isEmpty())
        QMetaObject::invokeMethod(this, &Announcer::announcePending, Qt::QueuedConnection);
    m_pending << line;
}

void Announcer::announcePending()
{
    m_message = m_pending.join(QLatin1Char(' '));
    m_pending.clear();
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void ShownTextInterface::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int ShownTextInterface::selectionCount() const
{
    return 0;
}

void ShownTextInterface::addSelection(int, int)
{
}

void ShownTextInterface::removeSelection(int)
{
}

void ShownTextInterface::setSelection(int, int, int)
{
}

int ShownTextInterface::cursorPosition() const
{
    return 0;
}

void ShownTextInterface::setCursorPosition(int)
{
}

QString ShownTextInterface::text(int startOffset, int endOffset) const
{
    const QString shown = shownText();
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = static_cast<int>(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

int ShownTextInterface::characterCount() const
{
    return static_cast<int>(shownText().size());
}

QRect ShownTextInterface::characterRect(int) const
{
    return shownTextRect();
}

int ShownTextInterface::offsetAtPoint(const QPoint &point) const
{
    return shownTextRect().contains(point) ? 0 : -1;
}

void ShownTextInterface::scrollToSubstring(int, int)
{
}

QString ShownTextInterface::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

FocusCue::FocusCue(QAbstractScrollArea *area) : QWidget(area), m_area(area)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
}

bool FocusCue::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == m_area) {
            setGeometry(m_area->viewport()->geometry());
            raise();
            show();
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_area)
            hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_area->viewport())
            setGeometry(m_area->viewport()->geometry());
        break;
    default: break;
    }
    return false;
}

void FocusCue::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight), kFocusCueWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path: half its width in from every edge.
    const qreal inset = kFocusCueWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
