#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

// Acts on each modal window of type Window that comes up while it lives, once
// on each. It keeps looking at the active modal widget, so it does not matter
// whether a window opens before or after its first look; and a window that
// should not have come up is counted, not left open for the test to wait on.
template <typename Window>
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(Window &)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible() || window == m_last)
                return;
            // Before the action, which may run the event loop while the window is up.
            m_last = window;
            ++m_count;
            m_action(*window);
        });
        m_timer.start();
    }

    bool acted() const { return m_count > 0; }
    // The windows it has acted on.
    int count() const { return m_count; }

private:
    QTimer m_timer;
    std::function<void(Window &)> m_action;
    QPointer<Window> m_last;
    int m_count = 0;
};
