// How the image view scrolls and zooms: one scroll-bar holder per direction and one for the
// mouse wheel. The view reads them at each scroll or wheel notch.
#pragma once

#include "imaging/core/ie_types.h"
#include "platform/rtl/classes.h"

class TIEScrollBarParams : public TObject {
 public:
  // -1: one line (or one visible page); any other value: that many lines.
  Integer LineStep = -1;
  Integer PageStep = -1;
  bool Tracking = true;
};

class TIEMouseWheelParams : public TObject {
 public:
  enum : Byte { waNone = 0, waScroll = 1, waZoom = 2 };
  enum : Byte { skAbsolute = 0, skPercent = 1 };
  bool InvertDirection = false;
  Byte Action = waZoom;
  Byte Variation = skPercent;
  Integer Value = 8;
  // 0 keeps the view's centre where it is, 1 the point under the cursor.
  Byte ZoomPosition = 0;
};
