#include "Platform.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <chrono>

uint32_t SystemPlatform::tickCount() const
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string SystemPlatform::decimalSymbol() const
{
    const QString symbol = QLocale::system().decimalPoint();
    return symbol.isEmpty() ? std::string(".") : symbol.toStdString();
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ErrorBoxText(std::string_view message)
{
    QString text = FromUtf8(message);
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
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
