#include "Accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleObject>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPen>
#include <QSplitterHandle>

#include <algorithm>

namespace {

constexpr int kFocusCueWidth = 2;

// The announcer's accessible side: a notification named with what it says,
// without children, in the window that owns it.
class AnnouncementAccessible final : public QAccessibleObject {
public:
    explicit AnnouncementAccessible(Announcer *announcer) : QAccessibleObject(announcer) { }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(object()->parent());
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

// Asked with the class names of an object from its own class up to QObject.
QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("Announcer"))
        return new AnnouncementAccessible(static_cast<Announcer *>(object));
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

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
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

ValueTextAccessible::ValueTextAccessible(QWidget *widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

QString ValueTextAccessible::text(QAccessible::Text kind) const
{
    return kind == QAccessible::Value ? valueText() : QAccessibleWidget::text(kind);
}

void *ValueTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ValueTextAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int ValueTextAccessible::selectionCount() const
{
    return 0;
}

void ValueTextAccessible::addSelection(int, int)
{
}

void ValueTextAccessible::removeSelection(int)
{
}

void ValueTextAccessible::setSelection(int, int, int)
{
}

int ValueTextAccessible::cursorPosition() const
{
    return 0;
}

void ValueTextAccessible::setCursorPosition(int)
{
}

QString ValueTextAccessible::text(int startOffset, int endOffset) const
{
    const QString value = valueText();
    if (endOffset < 0 || endOffset > value.size())
        endOffset = static_cast<int>(value.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return value.mid(startOffset, endOffset - startOffset);
}

int ValueTextAccessible::characterCount() const
{
    return static_cast<int>(valueText().size());
}

QRect ValueTextAccessible::characterRect(int) const
{
    return rect();
}

int ValueTextAccessible::offsetAtPoint(const QPoint &point) const
{
    return rect().contains(point) ? 0 : -1;
}

void ValueTextAccessible::scrollToSubstring(int, int)
{
}

QString ValueTextAccessible::attributes(int, int *startOffset, int *endOffset) const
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
