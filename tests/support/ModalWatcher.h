#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>
#include <utility>

// Acts once on the next modal window of type Window to come up. It keeps looking
// at the active modal widget, so it does not matter whether the window opens
// before or after its first look; it stops looking once it has acted, or dies.
template <typename Window>
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(Window &)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            m_timer.stop();
            m_acted = true;
            m_action(*window);
        });
        m_timer.start();
    }

    bool acted() const { return m_acted; }

private:
    QTimer m_timer;
    std::function<void(Window &)> m_action;
    bool m_acted = false;
};
