#include "RunFocus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

RunFocus::RunFocus(QWidget *window) : QObject(window), m_window(window)
{
}

void RunFocus::runStarted()
{
    m_focusAtStart = m_window->focusWidget();
    m_userActed = false;
    if (!m_running)
        qApp->installEventFilter(this); // keys go to the focused control, not the window
    m_running = true;
}

void RunFocus::runEnded()
{
    if (!m_running)
        return;
    qApp->removeEventFilter(this);
    m_running = false;
    if (!m_userActed && m_focusAtStart && m_focusAtStart->isEnabled())
        m_focusAtStart->setFocus(Qt::OtherFocusReason);
    m_focusAtStart = nullptr;
}

bool RunFocus::eventFilter(QObject *watched, QEvent *event)
{
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if (!m_userActed && widget && widget->window() == m_window) {
        switch (event->type()) {
        // A key is offered as a shortcut first, and reaches the control only
        // if it is none. One held since before the run, such as the Return
        // that started it, repeats without the user pressing anything.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            m_userActed = !static_cast<const QKeyEvent *>(event)->isAutoRepeat();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: m_userActed = true; break;
        default: break;
        }
    }
    return false;
}
