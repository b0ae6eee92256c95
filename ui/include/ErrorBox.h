#pragma once

#include "Beep.h"

#include <QString>

#include <string_view>

class QWidget;

// The error box's text: the message with a full stop, unless it is empty or
// already ends in a character up to ".".
QString errorBoxText(std::string_view message);

// The error box for errors that escape an event handler: stop icon, OK. When
// the box cannot be built (memory has run out), the message goes to standard
// error and alert sounds instead; either way the program goes on.
void showErrorBox(QWidget *parent, std::string_view message, void (*alert)() = beep) noexcept;
