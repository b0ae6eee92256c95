/*
 * Sounds Qt's system beep, which is TDetectForm's default alert.
 */
#include "Beep.h"

#include <QApplication>

void beep()
{
    QApplication::beep();
}
