#pragma once

#include <QApplication>
#include <QtMessageHandler>

class QEvent;
class QObject;

// The window's QApplication: Qt's own, which also knows when Qt's
// accessibility bridge is at work (routeBridgeMessages).
class WindowApplication final : public QApplication {
    Q_OBJECT

public:
    WindowApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Installs a message handler in front of the one installed now, which gets
// every message but those that Qt reports while its accessibility bridge
// answers a screen reader or takes its replies. Those go to the logging
// category "pellumax.accessibility.bridge", whose debug, info and warning
// messages are off unless QT_LOGGING_RULES turns them on: with Orca 43 and
// Qt 6.4 they come in every run and tell the user nothing that could be mended.
// Orca often answers a key event later than the 100 ms that Qt waits
// ("QSpiApplication::keyEventError", after which Qt hands the key on itself),
// and Qt's text widgets warn when asked where the position after their last
// character is. Critical messages go on as they are.
void routeBridgeMessages();
