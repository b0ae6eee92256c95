#include "WindowApplication.h"

#include <QLoggingCategory>
#include <QMessageLogContext>
#include <QString>

#include <array>
#include <cstring>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(bridgeCategory, "pellumax.accessibility.bridge", QtCriticalMsg)

// The objects of Qt's bridge that receive a screen reader's calls, the replies
// to the bridge's own calls and its timers, by class name: Qt 6.4 makes none
// of their classes public.
bool isAccessibilityBridge(const QObject *receiver)
{
    static constexpr std::array kBridgeClasses = {
        "AtSpiAdaptor",           "DBusConnection", "QSpiAccessibleBridge",
        "QSpiApplicationAdaptor", "QSpiDBusCache",
    };
    const char *className = receiver->metaObject()->className();
    for (const char *bridgeClass : kBridgeClasses)
        if (std::strcmp(className, bridgeClass) == 0)
            return true;
    return false;
}

// Whether the event this thread delivers now, the innermost, is the bridge's.
thread_local bool bridgeAtWork = false;

QtMessageHandler shownMessages = nullptr;

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool lowSeverity = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
    if (!bridgeAtWork || !lowSeverity) {
        shownMessages(type, context, text);
        return;
    }
    if (!bridgeCategory().isEnabled(type))
        return;
    const QMessageLogContext asBridge(context.file, context.line, context.function,
                                      bridgeCategory().categoryName());
    shownMessages(type, asBridge, text);
}

} // namespace

WindowApplication::WindowApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool WindowApplication::notify(QObject *receiver, QEvent *event)
{
    // An event to any other object is the program's own, even one that a
    // nested event loop delivers inside the bridge's event.
    struct Delivering {
        explicit Delivering(bool bridge) : outer(std::exchange(bridgeAtWork, bridge)) { }
        ~Delivering() { bridgeAtWork = outer; }
        Delivering(const Delivering &) = delete;
        Delivering &operator=(const Delivering &) = delete;
        const bool outer;
    } delivering(receiver && isAccessibilityBridge(receiver));
    return QApplication::notify(receiver, event);
}

void routeBridgeMessages()
{
    const QtMessageHandler current = qInstallMessageHandler(routeMessage);
    // Installed twice, it keeps passing messages to the handler it found first.
    if (current != routeMessage)
        shownMessages = current;
}
