#pragma once

#include "ErrorMessage.h"
#include "SystemPlatform.h"

#include <QFont>
#include <QString>

#include <string_view>

class QWidget;

// Text from the logic, which is UTF-8, as Qt holds it.
QString FromUtf8(std::string_view text);

// The error box's text: the message with a full stop, unless it is empty or
// already ends in a character up to ".".
QString ErrorBoxText(std::string_view message);

// The error box for errors that escape an event handler: stop icon, OK.
void ShowErrorBox(QWidget *parent, std::string_view message);

// Runs an event handler so that no exception unwinds through Qt's event loop:
// an error that escapes the handler is shown in the error box, and the program
// goes on with the next event.
template <typename Handler>
void RunGuarded(QWidget *parent, Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        ShowErrorBox(parent, currentExceptionMessage());
    }
}

// The system's default alert sound.
void Beep();

// Moves a window, frame included, to the middle of its screen; for its showEvent,
// as only a shown window knows its frame.
void CentreOnScreen(QWidget *window);

// The font the windows were laid out for: 8 points at 96 dpi, 11 pixels high.
QFont DesignFont();
