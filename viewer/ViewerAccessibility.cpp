/*
 * Offers the cursor text of a LogView to assistive technology, as the description of a graphic and
 * as the content of a text interface. Qt asks interfaceFor by class name, and a null answer leaves
 * the object to other factories.
 */
#include "ViewerAccessibility.h"

#include "Accessibility.h"
#include "LogReading.h"
#include "LogView.h"

#include <QAccessibleWidget>

namespace {

class LogViewAccessible final : public QAccessibleWidget, public ShownTextInterface {
public:
    explicit LogViewAccessible(LogView *view) : QAccessibleWidget(view, QAccessible::Graphic) { }

    LogView *view() const { return static_cast<LogView *>(widget()); }

    using ShownTextInterface::text;
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description)
            return view()->cursorText();
        return QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the text interface matters: the result is a void pointer, so it must already
        // point at that base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

protected:
    QString shownText() const override { return view()->cursorText(); }
    QRect shownTextRect() const override { return rect(); }
};

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogView"))
        return new LogViewAccessible(static_cast<LogView *>(object));
    return nullptr;
}

} // namespace

void installViewerAccessibleInterfaces()
{
    // The static's initializer runs on the first call only, so repeated calls do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}
