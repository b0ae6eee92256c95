#include "WindowApplication.h"

#include <QLoggingCategory>
#include <QMessageLogContext>
#include <QString>

#include <array>
#include <cstring>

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

// How many events of the bridge this thread is delivering, one inside another.
thread_local int bridgeEventDepth = 0;

QtMessageHandler shownMessages = nullptr;

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool lowSeverity = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
    if (bridgeEventDepth == 0 || !lowSeverity) {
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
    if (!receiver || !isAccessibilityBridge(receiver))
        return QApplication::notify(receiver, event);
    struct Depth {
        Depth() { ++bridgeEventDepth; }
        ~Depth() { --bridgeEventDepth; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;
    } depth;
    return QApplication::notify(receiver, event);
}

void routeBridgeMessages()
{
    const QtMessageHandler current = qInstallMessageHandler(routeMessage);
    // Installed twice, it keeps passing messages to the handler it found first.
    if (current != routeMessage)
        shownMessages = current;
}
