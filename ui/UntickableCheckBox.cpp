/*
 * Refuses ticks but still emits clicked, which MainWindow answers by announcing the reason.
 */
#include "UntickableCheckBox.h"

#include <QEvent>

UntickableCheckBox::UntickableCheckBox(QWidget *parent) : QCheckBox(parent)
{
    setCheckable(false);
}

bool UntickableCheckBox::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut && isEnabled()) {
        setFocus(Qt::ShortcutFocusReason);
        // Skips the base handler, which would click the box.
        return true;
    }
    return QCheckBox::event(event);
}
