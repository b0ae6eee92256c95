#include "Platform.h"

#include "WindowHelpers.h"

#include <QApplication>
#include <QMessageBox>

QString errorBoxText(std::string_view message)
{
    return fromUtf8(withFullStop(message));
}

void showErrorBox(QWidget *parent, std::string_view message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pellumax"), errorBoxText(message),
                    QMessageBox::Ok, parent);
    box.exec();
}

void beep()
{
    QApplication::beep();
}
