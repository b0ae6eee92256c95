#pragma once

// The platform layer of the windows: the tick count and the decimal symbol
// (shared with the command line), the error box with the handler guard, the beep.

#include "ErrorMessage.h"
#include "SystemPlatform.h"

#include <QString>

#include <string_view>

class QWidget;

// The error box's text: the message with a full stop, unless it is empty or
// already ends in a character up to ".".
QString errorBoxText(std::string_view message);

// The system's default alert sound.
void beep();

// The error box for errors that escape an event handler: stop icon, OK. When
// the box cannot be built (memory has run out), the message goes to standard
// error and alert sounds instead; either way the program goes on.
void showErrorBox(QWidget *parent, std::string_view message, void (*alert)() = beep) noexcept;

// Runs an event handler so that no exception unwinds through Qt's event loop:
// an error that escapes the handler is shown in the error box, and the program
// goes on with the next event.
template <typename Handler>
void runGuarded(QWidget *parent, Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        showErrorBox(parent, currentExceptionMessage());
    }
}
