// The preset images: four small PNG pictures, available from the library's start to its stop
// (made when first asked for), each with the rectangle inside it that frames a picture placed
// on it.
#pragma once

#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/geometry.h"
#include "platform/rtl/types.h"

class TIEPresetImage : public TObject {
 public:
  Integer DataSize = 0;
  const Byte* Data = nullptr;  // the PNG file's bytes, DataSize of them
  Integer FileType = 0;        // 8: PNG
  TRect Rect{0, 0, 0, 0};
  std::vector<Byte> Bytes;     // what Data points into
};

// The list; empty before the library starts and after it stops.
const std::vector<TIEPresetImage*>& IEPresetImages();
// Gives the library's preset-image step its start-up and shutdown.
void IERegisterPresetImages();
