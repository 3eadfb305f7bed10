/*
 * Answers whether a button is held by joining Qt's own button state with a simulated set; either
 * alone suffices.
 */
#include "platform/gui/pointer_state.h"

#include <QGuiApplication>

namespace {
Qt::MouseButtons Simulated;
}

void SetSimulatedMouseButtons(bool Left, bool Right, bool Middle) {
  // Each call replaces the whole set, so passing false releases a button held by an earlier call.
  Simulated = Qt::MouseButtons();
  if (Left) Simulated |= Qt::LeftButton;
  if (Right) Simulated |= Qt::RightButton;
  if (Middle) Simulated |= Qt::MiddleButton;
}

bool IsMouseButtonDown(TMouseButton Button) {
  const Qt::MouseButtons down = QGuiApplication::mouseButtons() | Simulated;
  switch (Button) {
    case mbLeft: return down & Qt::LeftButton;
    case mbRight: return down & Qt::RightButton;
    case mbMiddle: return down & Qt::MiddleButton;
  }
  // Any other button value counts as not held.
  return false;
}
