/*
 * Stateless helpers that convert text for Qt, centre a window and build a font.
 */
#include "WindowHelpers.h"

#include <QScreen>
#include <QWidget>

QString fromUtf8(std::string_view text)
{
    // The size is passed because a string_view need not be zero-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        // move() positions the frame's corner, so the frame's rectangle is the one centred.
        window->move(frame.topLeft());
    }
}

QFont designFont()
{
    QFont font; // the desktop's own sans-serif face, at the design's height
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
