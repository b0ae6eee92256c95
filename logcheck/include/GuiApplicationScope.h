#pragma once

// For the modules that draw with Qt Gui from a command-line program.

#include <QGuiApplication>

#include <optional>
#include <stdexcept>

namespace gui_application_scope {

// Qt warns on standard error when XDG_RUNTIME_DIR is unset (cron, su, ssh)
// as the application starts, although the offscreen platform needs no such
// folder: that one message is dropped, every other goes on as it would.
inline QtMessageHandler g_previousHandler = nullptr;
inline void dropRuntimeDirWarning(QtMsgType type, const QMessageLogContext &context,
                                  const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    g_previousHandler(type, context, message);
}

} // namespace gui_application_scope

// Text needs a QGuiApplication; a command-line program has none of its own,
// and no display: it gets one on the offscreen platform while it draws.
class GuiApplicationScope {
public:
    GuiApplicationScope()
    {
        using namespace gui_application_scope;
        if (QCoreApplication::instance()) {
            if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                throw std::logic_error(
                    "drawing text needs a QGuiApplication, not a QCoreApplication");
            return;
        }
        g_previousHandler = qInstallMessageHandler(dropRuntimeDirWarning);
        m_application.emplace(m_argc, m_argv);
        qInstallMessageHandler(g_previousHandler);
    }

private:
    char m_name[13] = "pellumax-cli";
    char m_option[10] = "-platform";
    char m_platform[10] = "offscreen";
    char *m_argv[4] = {m_name, m_option, m_platform, nullptr};
    int m_argc = 3;
    std::optional<QGuiApplication> m_application;
};
