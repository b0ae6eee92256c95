#include "HostSystemServices.h"
#include "MainWindow.h"
#include "RunViewer.h"
#include "StandardDescriptors.h"
#include "WindowApplication.h"
#include "ZarnixBoard.h"

#include <QByteArray>
#include <QString>
#include <QtMessageHandler>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr char kHelpText[] = R"(Usage: pellumax [--help | --version]

Test tool for a 16-channel USB analog-input board. It finds a compatible board,
or lets you pick one, and Go records 28.8 s of all 16 channels at 31,250 scans
a second; every raw sample goes to Log.csv in the current directory. Return on
a channel row, or Ctrl+L, shows the run in the viewer as the samples arrive.

  --help     show this help
  --version  show the version

The board library is libzarnix.so: the simulated board that comes with the
program, or the maker's library when its folder is first on LD_LIBRARY_PATH.
pellumax-cli(1) makes the same run from a terminal or a script.
)";

constexpr char kNoDisplayText[] =
    "pellumax: no display could be opened for its window; pellumax-cli runs without one.\n";

// Without a display Qt reports what it tried, line by line, and aborts. While
// the application starts, its messages are held: when it fails, one line says
// why and the program ends with status 1; when it starts, they are shown.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> heldMessages;

void holdStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplayText, stderr);
        // Qt is half started; nothing of it may run as the process ends.
        std::_Exit(1);
    }
    heldMessages.push_back({type, QByteArray(context.category), text});
}

} // namespace

int main(int argc, char **argv)
{
    if (!openStandardDescriptors())
        return 1;
    // Of its command line the window reads only these two; any other argument
    // is ignored, and Qt sees only the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("pellumax %s\n", PELLUMAX_VERSION);
            return 0;
        }
    }
    int qtArgc = 1;
    const QtMessageHandler showMessage = qInstallMessageHandler(holdStartMessage);
    WindowApplication application(qtArgc, argv);
    qInstallMessageHandler(showMessage);
    for (const HeldMessage &held : heldMessages)
        showMessage(
            held.type,
            QMessageLogContext(nullptr, 0, nullptr,
                               held.category.isNull() ? nullptr : held.category.constData()),
            held.text);
    heldMessages.clear();
    routeBridgeMessages();

    ZarnixBoard board;
    HostSystemServices system;
    // Made first, so that it outlasts the window and its run.
    RunViewer viewer;
    MainWindow window(board, system, &viewer);
    window.show();
    application.exec();
    return 0;
}
