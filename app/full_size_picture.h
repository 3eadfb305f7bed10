// The picture of the full-size preview window: a copy of a preview's picture, drawn at the
// control's size, that takes the keyboard's focus when the window opens, so that a screen reader
// tells what the window holds (as an image named by the window) rather than nothing at all.
#pragma once

#include <memory>

#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"

class TFullSizePicture : public TCustomControl {
 public:
  explicit TFullSizePicture(TComponent* AOwner);

  // Shows a copy of Picture, scaled to the control when Stretch (else drawn at its own size
  // from the top-left corner).
  void SetPicture(TBitmap* Picture, bool Stretch);

  TAccessibleRole AccessibleKind() const override { return arPicture; }

 protected:
  void Paint() override;

 private:
  TBitmap FPicture;
  bool FStretch = false;
};
