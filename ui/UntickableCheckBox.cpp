/*
 * Turns checkability off at construction, so clicks leave the box unticked.
 */
#include "UntickableCheckBox.h"

UntickableCheckBox::UntickableCheckBox(QWidget *parent) : QCheckBox(parent)
{
    setCheckable(false);
}
