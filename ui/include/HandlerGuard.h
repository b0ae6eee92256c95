#pragma once

#include "ErrorBox.h"
#include "ErrorMessage.h"

class QWidget;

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
