// The state of the pointing device right now, outside any mouse event.
#pragma once

#include "platform/gui/controls.h"

// Button is held down now; the desktop's left-handed setting is already applied, so mbLeft is
// the button the user clicks with.
bool IsMouseButtonDown(TMouseButton Button);
// The buttons synthetic input (a test's simulated mouse) holds down, which the window system never
// sees: IsMouseButtonDown reports them too.
void SetSimulatedMouseButtons(bool Left, bool Right, bool Middle);
