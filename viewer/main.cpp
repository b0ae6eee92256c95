#include "LogReading.h"
#include "StandardDescriptors.h"
#include "ViewerWindow.h"
#include "WindowApplication.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char kHelpText[] = R"(Usage: pellumax-view [--help | --version] [FILE...]

Shows every sample of the Log.csv files of Pellumax runs, each in a tab, and
measures them. A FILE may be an archive (.zip, .tar.gz, .7z, ...) or a
compressed file; "-" is standard input. Files can also be opened with Ctrl+O
or dropped on the window.

  --help     show this help
  --version  show the version
)";

} // namespace

int main(int argc, char **argv)
{
    if (!openStandardDescriptors())
        return 1;
    QStringList files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnd && argument == "--help") {
            std::fputs(kHelpText, stdout);
            return 0;
        }
        if (!optionsEnd && argument == "--version") {
            std::printf("pellumax-view %s\n", PELLUMAX_VERSION);
            return 0;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "pellumax-view: unknown option %s\n%s", argv[i], kHelpText);
            return 64;
        }
        files << QFile::decodeName(argv[i]);
    }
    int qtArgc = 1;
    WindowApplication application(qtArgc, argv);
    routeBridgeMessages();
    ViewerWindow window;
    window.show();
    window.openFiles(files);
    application.exec();
    // A reading still waiting for its input (a terminal as standard input)
    // cannot be stopped: the process ends without waiting for it.
    if (LogReading::readingsUnderway() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
