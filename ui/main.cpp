#include "MainUnit.h"
#include "Platform.h"
#include "StandardDescriptors.h"
#include "ZarnixBoard.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

constexpr char kHelpText[] = R"(Usage: pellumax [--help | --version]

Test tool for a 16-channel USB analog-input board. It finds a compatible board,
or lets you pick one, and Go records 28.8 s of all 16 channels at 31,250 scans
a second; every raw sample goes to Log.csv in the current directory.

  --help     show this help
  --version  show the version

The board library is libzarnix.so: the simulated board that comes with the
program, or the maker's library when its folder is first on LD_LIBRARY_PATH.
pellumax-cli(1) makes the same run from a terminal or a script.
)";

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
    QApplication application(qtArgc, argv);

    ZarnixBoard board;
    SystemPlatform platform;
    TMainForm MainForm(board, platform);
    MainForm.show();
    application.exec();
    return 0;
}
