// Reduces an image to a palette of at most N colours and maps colours to palette indexes:
// the image's own colours (24-bit or grey) when it has no more than N, or when the pixels it
// shows have no more; else box splitting or the neural net as the library-wide selectors say;
// the palette of an ie8p image; a grey ramp for grey images of more greys than N.
#pragma once

#include <memory>
#include <vector>

#include "imaging/core/ie_types.h"

class TIEBitmap;
class TIEBoxQuantizer;
class TIENeuQuant;

// -1 automatic (box splitting below 128 colours, the neural net from 128), 0 neural net,
// 1 box splitting; other values count as 0.
extern Integer IEQuantizerMethod;
// -1 derives the neural net's sampling from the image size; 0 .. 100 is a quality.
extern Integer IENeuQuantQuality;

// The distinct colours of an image in order of first appearance.
struct TIEExactPalette {
  std::vector<TRGB> Colors;
  // Where each colour stands in Colors, hashed by its value (filled by IEExactPaletteCreate; a
  // table without it is searched entry by entry).
  std::vector<DWORD> SlotKeys;
  std::vector<Word> SlotIndexes;
};

// nil unless Bitmap is ie24RGB or ie8g (each grey an equal red, green and blue) with at most N
// distinct colours, which are then also copied to Palette[0 ..]. With Indexes (N at most 256)
// each pixel's position in the table is written there on the way, Width x Height bytes row
// after row; what it holds after a nil answer is undefined. A MinAlpha above 0 passes over the
// pixels whose alpha is below it (a bitmap with an alpha channel): their colours take no place
// in the table, and their index is 0.
TIEExactPalette* IEExactPaletteCreate(TIEBitmap* Bitmap, Integer N, TRGB* Palette, Byte* Indexes = nullptr,
                                      Integer MinAlpha = 0);
// The colour's position, -1 when it is not in the table.
Integer IEExactPaletteIndex(const TIEExactPalette* Table, Integer Count, TRGB Color);
void IEExactPaletteFree(TIEExactPalette*& Table);
struct TIEExactPaletteFree {
  void operator()(TIEExactPalette* Table) const { IEExactPaletteFree(Table); }
};
using TIEExactPaletteHolder = std::unique_ptr<TIEExactPalette, TIEExactPaletteFree>;
// The position among Colors[0 .. Count - 1] of the colour nearest to Color (the first of equal
// distance); 0 when there are none.
Integer IENearestColorIndex(const TRGB* Colors, Integer Count, TRGB Color);

// A picture to be stored at one bit a pixel with the two colours of a palette: when Bitmap (not
// ie1g, which is black and white already) holds at most two colours, Palette[0] and Palette[1]
// receive them, the darker first, and Bits becomes an ie1g picture of the same size whose 1
// marks Palette[1]. A picture of one colour gets white beside it, or black beside white. False,
// and nothing changed, for a picture of more colours. A black and white picture answers black
// and white, in the ie1g bitmap's own sense of 0 and 1.
bool IEOneBitPalette(TIEBitmap* Bitmap, TRGB* Palette, TIEBitmap& Bits);
// True when a two-entry palette is black then white.
bool IEIsBlackWhitePalette(const TRGB* Palette);

class TIEQuantizer {
 public:
  // Palette needs room for N entries; entries the chosen way does not produce stay unchanged.
  // Bitmap must outlive the quantizer when it is ie8p (the lookup reads its current palette).
  TIEQuantizer(TIEBitmap* Bitmap, TRGB* Palette, Integer N);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // -1 for a colour outside an exact palette; the palette length for a colour outside the
  // palette of an ie8p image.
  Integer RGBIndex(TRGB Color) const;
  // Where a grey colour falls on a ramp of N levels: the sample a writer of grey samples
  // stores, whatever table the palette holds (an exact table numbers the greys as it met them).
  Integer GreyLevelIndex(TRGB Color) const { return (Color.r * FColors) / 256; }
  bool GrayScale() const { return FGray; }
  // 0 neural net, 1 box splitting, -1 when no quantizer was made.
  Integer Method() const { return FMethod; }

 private:
  TIEBitmap* FBitmap;
  Integer FColors;
  bool FGray = false;
  Integer FMethod = -1;
  TIEExactPalette* FExact = nullptr;
  // The exact table holds the colours of the pixels seen only: another colour takes the nearest.
  bool FNearestOutside = false;
  TIEBoxQuantizer* FBox = nullptr;
  TIENeuQuant* FNet = nullptr;
};
