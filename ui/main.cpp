#include "MainUnit.h"
#include "Platform.h"
#include "ZarnixBoard.h"

#include <QApplication>

int main(int, char **argv)
{
    // The program takes no command line: Qt sees only the program's name.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    ZarnixBoard board;
    SystemPlatform platform;
    TMainForm MainForm(board, platform);
    MainForm.show();
    application.exec();
    return 0;
}
