#pragma once

// The system's default alert sound.
void beep();
