#include "imaging/view/ie_preset_images.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_startup.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/streams.h"

namespace {

// Nothing in the program reads the pictures, yet drawing and compressing them costs more than
// the rest of the library's start-up together, and every process pays for the start-up: it only
// marks them available, and the first caller who asks for them while the library runs has them
// made.
std::mutex Guard;
bool Available = false;
std::vector<TIEPresetImage*> List;

struct TPreset {
  Integer Width, Height;
  bool Alpha, Palette;
  TRect Rect;
};

// A frame around the rectangle: shaded from its edge outwards, opaque inside.
std::unique_ptr<TIEBitmap> Picture(const TPreset& P) {
  auto B = std::make_unique<TIEBitmap>();
  B->Location = ieMemory;
  B->Allocate(P.Width, P.Height, ie24RGB);
  const TRect& R = P.Rect;
  for (Integer y = 0; y < P.Height; ++y)
    for (Integer x = 0; x < P.Width; ++x) {
      const Integer dx = std::max({R.Left - x, x - R.Right, 0}), dy = std::max({R.Top - y, y - R.Bottom, 0});
      const double d = std::hypot(dx, dy);
      const Byte v = d == 0 ? Byte(230 - 60 * y / std::max(P.Height, 1)) : Byte(std::min(255.0, 90 + d * 8));
      B->SetPixelRGB(x, y, IECreateRGB(v, v, Byte(std::min(255, v + 20))));
      if (P.Alpha) B->GetAlphaChannel()->SetPixelByte(x, y, Byte(d == 0 ? 255 : std::max(0.0, 200 - d * 12)));
    }
  if (P.Alpha) B->GetAlphaChannel()->Full = false;
  return B;
}

void MakePresets() {
  const TPreset Presets[] = {
      {162, 159, true, false, {18, 29, 140, 119}},
      {112, 100, false, false, {13, 1, 95, 98}},
      {163, 108, false, true, {30, 14, 147, 92}},
      {150, 150, false, true, {17, 17, 131, 131}},
  };
  for (const TPreset& P : Presets) {
    auto B = Picture(P);
    TZodivErIO IO(nullptr);
    IO.SetAttachedIEBitmap(B.get());
    IO.IOParams()->BitsPerSample = 8;
    IO.IOParams()->SamplesPerPixel = P.Palette ? 1 : 3;
    TMemoryStream M;
    IO.SaveToStream(&M, ioPNG);
    auto* E = new TIEPresetImage;
    E->Bytes.assign(static_cast<const Byte*>(M.Memory()), static_cast<const Byte*>(M.Memory()) + M.Size());
    E->Data = E->Bytes.data();
    E->DataSize = static_cast<Integer>(E->Bytes.size());
    E->FileType = ioPNG;
    E->Rect = P.Rect;
    List.push_back(E);
  }
}

void MarkAvailable() {
  std::lock_guard<std::mutex> Lock(Guard);
  Available = true;
}

void FreePresets() {
  std::lock_guard<std::mutex> Lock(Guard);
  Available = false;
  for (TIEPresetImage* E : List) delete E;
  List.clear();
}

}  // namespace

const std::vector<TIEPresetImage*>& IEPresetImages() {
  std::lock_guard<std::mutex> Lock(Guard);
  if (Available && List.empty()) MakePresets();
  return List;
}

void IERegisterPresetImages() { IERegisterStartupStep(iessPresetImages, MarkAvailable, FreePresets); }
