#pragma once

// The one face of the pictures' text (the signal view and trend's charts).

#include <QFont>
#include <QFontDatabase>

// The desktop's general font at a size in pixels, so that a picture's layout
// is the same whatever the screen's resolution.
inline QFont pictureFont(int pixels, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
