#pragma once

#include <QFont>
#include <QString>

#include <string_view>

class QWidget;

// Text from the logic, which is UTF-8, as Qt holds it.
QString fromUtf8(std::string_view text);

// Moves a window, frame included, to the middle of its screen; for its showEvent,
// as only a shown window knows its frame.
void centreOnScreen(QWidget *window);

// The font the windows were laid out for: 8 points at 96 dpi, 11 pixels high.
QFont designFont();
