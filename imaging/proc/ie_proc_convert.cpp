// The processing component's colour reductions: grey levels, black and white, and quantisation.
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/proc/ie_conversions.h"
#include "imaging/proc/ie_proc.h"
#include "platform/rtl/sysutils.h"

namespace {

// An image that already has no more colours than asked keeps every pixel (a grey image below 256
// colours is the exception: the quantizer maps it onto an even grey ramp); its colours are what
// the palette receives.
bool KeepsItsColours(TIEBitmap* Image, Integer Entries, std::span<TRGB> Palette) {
  std::vector<TRGB> colours(static_cast<size_t>(Entries), TRGB{0, 0, 0});
  TIEExactPalette* exact = IEExactPaletteCreate(Image, Entries, colours.data());
  if (!exact) return false;
  const size_t used = exact->Colors.size();
  IEExactPaletteFree(exact);
  if (Entries < 256 && Image->IsGrayScale()) return false;
  for (size_t i = 0; i < used && i < Palette.size(); ++i) Palette[i] = colours[i];
  return true;
}

}  // namespace

void TZodivErProc::ConvertToGray() {
  // Every format passes: only 24-bit pixels have colour to take away, and the others keep theirs,
  // but the step is recorded and reported all the same, so the next undo undoes this one.
  Integer x1, y1, x2, y2;
  TIEBitmap* work = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginAreaOperation(IEAnyFormat, x1, y1, x2, y2, "ConvertToGray", work, mask)) return;
  IEConvertToGrayRect(work, x1, y1, x2, y2, OnProgress, this);
  EndAreaOperation(work, mask);
  FinishWork();
}

void TZodivErProc::ConvertTo(Integer NumColors, Byte DitherMethod) {
  ReduceColors("ConvertTo " + IntToStr(NumColors), NumColors, {}, false, DitherMethod);
}

void TZodivErProc::ConvertToPalette(Integer NumColors, std::span<TRGB> Palette, Byte DitherMethod) {
  if (NumColors == 0) return;
  ReduceColors("ConvertToPalette", NumColors, Palette, true, DitherMethod);
}

void TZodivErProc::ReduceColors(const AnsiString& Caption, Integer NumColors, std::span<TRGB> Palette,
                                bool WantPalette, Byte DitherMethod) {
  const bool blackAndWhite = NumColors < 3;
  const bool quantise = !blackAndWhite && NumColors <= 1024;
  const Integer entries = blackAndWhite ? 2 : (quantise ? IEQuantizedPaletteSize(NumColors) : 0);
  // A palette too short for what is written into it is refused before anything changes.
  if (WantPalette && static_cast<Integer>(Palette.size()) < entries) return;
  if (!BeginOperation(IEFormatSet(ie24RGB))) return;
  TIEBitmap* image = GetImage();
  if (image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
  // Taken even when no pixel is going to change: the step is the user's, and undoing it must not
  // undo the one before.
  if (AutoUndo) SaveUndoCaptioned(Caption, ieuImage);

  if (blackAndWhite) {
    TIECodecProgress progress;
    progress.OnProgress = OnProgress;
    progress.Sender = this;
    if (DitherMethod == 0) IEConvertToBWOrdered(image, progress);
    else IEConvertToBWThreshold(image, -1, progress);
    if (WantPalette) {
      Palette[0] = TRGB{0, 0, 0};
      Palette[1] = TRGB{255, 255, 255};
    }
  } else if (quantise && !KeepsItsColours(image, entries, WantPalette ? Palette : std::span<TRGB>())) {
    IEQuantizeRGBInPlace(image, NumColors, WantPalette ? Palette : std::span<TRGB>(), OnProgress, this);
  }
  Update();
  FinishWork();
}
