#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard focus where the user is across a run. A run locks the
// control that has the focus, and the window puts the focus elsewhere; at the
// end it goes back to the control that had it when the run started, but only
// if the user has neither pressed a key nor clicked in the window since: then
// the focus is where the user put it or works, and the next key is meant for
// that place.
class RunFocus final : public QObject {
public:
    explicit RunFocus(QWidget *window);

    // Before the run moves the focus: remembers where it is, and from now on
    // notes a key pressed or a click in the window.
    void runStarted();
    // After the run has unlocked its controls: gives the focus back unless the
    // user acted during the run.
    void runEnded();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *m_window;
    QPointer<QWidget> m_focusAtStart;
    bool m_running = false;
    bool m_userActed = false;
};
