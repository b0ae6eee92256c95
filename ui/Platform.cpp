#include "Platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ErrorBoxText(std::string_view message)
{
    return FromUtf8(withFullStop(message));
}

void ShowErrorBox(QWidget *parent, std::string_view message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pellumax"), ErrorBoxText(message),
                    QMessageBox::Ok, parent);
    box.exec();
}

void Beep()
{
    QApplication::beep();
}

void CentreOnScreen(QWidget *window)
{
    if (const QScreen *screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        window->move(frame.topLeft());
    }
}

QFont DesignFont()
{
    QFont font; // the desktop's own sans-serif face, at the design's height
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
