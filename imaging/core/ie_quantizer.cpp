/*
 * Builds a palette for an image and answers which entry a colour belongs to. For 24-bit and ie8g
 * images the TIEQuantizer constructor first tries to collect the image's own colours in a hashed
 * table; failing that it uses box splitting, the neural net or a grey ramp, while an ie8p image
 * hands over its palette. The choice stays in the members, which RGBIndex tests to pick its
 * lookup. IEOneBitPalette stands apart: it scans a picture for at most two colours and writes it
 * as one-bit rows.
 */
#include "imaging/core/ie_quantizer.h"

#include <algorithm>
#include <unordered_map>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_box_quantizer.h"
#include "imaging/core/ie_neuquant.h"
#include "platform/rtl/numerics.h"

Integer IEQuantizerMethod = -1;
Integer IENeuQuantQuality = -1;

namespace {
// Packs red, green and blue into the low 24 bits: {255, 128, 0} becomes 0xFF8000.
DWORD Key(TRGB c) { return DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b; }

// A key with this bit set marks a used slot: colour keys use the low 24 bits only.
constexpr DWORD kUsed = 0x80000000u;

// Finds the slot that holds K, or the empty slot where it belongs, by stepping forward from the
// hashed position. The size must be a power of two for the mask to work, and an empty slot must
// exist or the search for a missing colour would not end. Black has key 0, the mark of an empty
// slot, so stored keys carry kUsed.
size_t SlotOf(const TIEExactPalette& T, DWORD K) {
  const size_t mask = T.SlotKeys.size() - 1;
  size_t i = (K * 0x9E3779B1u) >> 8 & mask;
  while (T.SlotKeys[i] != 0 && T.SlotKeys[i] != (K | kUsed)) i = (i + 1) & mask;
  return i;
}
}  // namespace

TIEExactPalette* IEExactPaletteCreate(TIEBitmap* Bitmap, Integer N, TRGB* Palette, Byte* Indexes, Integer MinAlpha) {
  if (!Bitmap || N < 1) return nullptr;
  const TIEPixelFormat format = Bitmap->GetPixelFormat();
  if (format != ie24RGB && format != ie8g) return nullptr;
  const bool grey = format == ie8g;
  TIEBitmap* alpha = MinAlpha > 0 && Bitmap->HasAlphaChannel() ? Bitmap->GetAlphaChannel() : nullptr;
  // An index is written as one byte, so positions above 255 could not be stored.
  if (Indexes && N > 256) return nullptr;
  auto* table = new TIEExactPalette;
  table->Colors.reserve(static_cast<size_t>(N));
  // The hash only speeds up the membership test; the table keeps the order of first appearance.
  // It stays at most a quarter full, and neighbouring pixels mostly repeat a colour.
  // Beyond 16384 colours (not a palette any more) a general map does the test.
  if (N <= 16384) {
    // The size doubles until it holds four slots per colour: N = 256 gives 1024, N = 10 stays at
    // 64.
    size_t slots = 64;
    while (slots < size_t(N) * 4) slots *= 2;
    table->SlotKeys.assign(slots, 0);
    table->SlotIndexes.assign(slots, 0);
  }
  const bool hashed = !table->SlotKeys.empty();
  Integer width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
  // No 24-bit key equals this value, so the first pixel that counts is looked up.
  DWORD last = 0xFFFFFFFFu;
  Integer lastIndex = 0;
  std::unordered_map<DWORD, Integer> seen;
  for (Integer y = 0; y < height; ++y) {
    const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanline(y));
    // The same scanline seen as single bytes: levels is indexed for ie8g and row for ie24RGB,
    // whose pixels differ in size.
    const Byte* levels = reinterpret_cast<const Byte*>(row);
    const Byte* alphas = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
    Byte* out = Indexes ? Indexes + size_t(y) * size_t(width) : nullptr;
    for (Integer x = 0; x < width; ++x) {
      if (alphas && alphas[x] < MinAlpha) {
        if (out) out[x] = 0;
        // last and lastIndex stay as they are, so a run of one colour goes on across skipped
        // pixels without a new lookup.
        continue;
      }
      const TRGB colour = grey ? TRGB{levels[x], levels[x], levels[x]} : row[x];
      const DWORD key = Key(colour);
      if (key != last) {
        last = key;
        size_t slot = 0;
        bool known = false;
        if (hashed) {
          slot = SlotOf(*table, key);
          known = table->SlotKeys[slot] != 0;
          if (known) lastIndex = table->SlotIndexes[slot];
        } else if (auto it = seen.find(key); it != seen.end()) {
          known = true;
          lastIndex = it->second;
        }
        if (!known) {
          // One colour more than N ends the scan. Palette has not been touched yet, so the caller
          // can try another way with it.
          if (static_cast<Integer>(table->Colors.size()) == N) {
            delete table;
            return nullptr;
          }
          lastIndex = static_cast<Integer>(table->Colors.size());
          if (hashed) {
            table->SlotKeys[slot] = key | kUsed;
            // A Word is wide enough because slots are used only for N up to 16384.
            table->SlotIndexes[slot] = static_cast<Word>(lastIndex);
          } else {
            seen.emplace(key, lastIndex);
          }
          table->Colors.push_back(colour);
        }
      }
      if (out) out[x] = static_cast<Byte>(lastIndex);
    }
  }
  for (size_t i = 0; i < table->Colors.size(); ++i) Palette[i] = table->Colors[i];
  return table;
}

// Positions at or beyond Count answer -1 even when the table holds the colour, so a caller may use
// just the first part of a table.
Integer IEExactPaletteIndex(const TIEExactPalette* Table, Integer Count, TRGB Color) {
  Integer n = IEMin(Count, static_cast<Integer>(Table->Colors.size()));
  if (!Table->SlotKeys.empty()) {
    const size_t slot = SlotOf(*Table, Key(Color));
    if (Table->SlotKeys[slot] == 0) return -1;
    const Integer i = Table->SlotIndexes[slot];
    return i < n ? i : -1;
  }
  for (Integer i = 0; i < n; ++i)
    if (Table->Colors[static_cast<size_t>(i)] == Color) return i;
  return -1;
}

// Clears the caller's pointer too, so calling it again deletes null, which does nothing.
void IEExactPaletteFree(TIEExactPalette*& Table) {
  delete Table;
  Table = nullptr;
}

Integer IENearestColorIndex(const TRGB* Colors, Integer Count, TRGB Color) {
  Integer best = 0;
  // A negative distance means no colour has been measured yet; the strict comparison below then
  // keeps the first of equal distances.
  Int64 bestDistance = -1;
  for (Integer i = 0; i < Count; ++i) {
    const Int64 dr = Int64(Colors[i].r) - Color.r, dg = Int64(Colors[i].g) - Color.g, db = Int64(Colors[i].b) - Color.b;
    const Int64 d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// N is clamped to 1 .. 256 so every index fits a byte. An exact table ends the constructor early,
// leaving FMethod at -1 and no box or net made.
TIEQuantizer::TIEQuantizer(TIEBitmap* Bitmap, TRGB* Palette, Integer N)
    : FBitmap(Bitmap), FColors(N < 1 ? 1 : (N > 256 ? 256 : N)) {
  FGray = Bitmap->IsGrayScale();
  TIEPixelFormat format = Bitmap->GetPixelFormat();
  // Colours that fit the palette are the palette, grey ones too, in 24-bit or grey pixels: a
  // ramp would move them.
  if (format == ie24RGB || format == ie8g) {
    FExact = IEExactPaletteCreate(Bitmap, FColors, Palette);
    // The colour under a pixel nobody sees (alpha 0) needs no entry of its own: where the
    // colours of the pixels seen fit, they are the palette, and the others take the nearest.
    if (!FExact && format == ie24RGB && Bitmap->HasAlphaChannel()) {
      FExact = IEExactPaletteCreate(Bitmap, FColors, Palette, nullptr, 1);
      FNearestOutside = FExact != nullptr;
    }
    if (FExact) return;
  }
  if (!FGray && format == ie24RGB) {
    FMethod = IEQuantizerMethod == -1 ? (FColors < 128 ? 1 : 0) : IEQuantizerMethod;
    // Any other selector value builds the neural net, so it must also be the net that answers
    // the lookups (an unknown method would map every colour to entry 0).
    if (FMethod != 1) FMethod = 0;
    if (FMethod == 1)
      FBox = IEBoxQuantizerCreate(Bitmap, Palette, FColors);
    else
      FNet = IENeuQuantCreate(Bitmap, Palette, FColors, IENeuQuantQuality);
  } else if (format == ie8p) {
    Integer n = IEMin(FColors, Bitmap->GetPaletteLength());
    for (Integer i = 0; i < n; ++i) Palette[i] = Bitmap->GetPaletteEntry(i);
  } else if (FGray) {
    for (Integer i = 0; i < FColors; ++i) {
      // Entries are the lower ends of equal ranges, matching GreyLevelIndex. With 16 colours the
      // ramp is 0, 16 .. 240, and grey 200 gives 200 x 16 / 256 = 12, whose entry is 192.
      Byte v = static_cast<Byte>(SafeTrunc<Integer>(256.0 / FColors * i));
      Palette[i] = IECreateRGB(v, v, v);
    }
  }
}

// At most one of the three pointers is set, since an exact table returns before a quantizer is
// made and FMethod picks either the box or the net.
TIEQuantizer::~TIEQuantizer() {
  IEExactPaletteFree(FExact);
  IEBoxQuantizerFree(FBox);
  IENeuQuantFree(FNet);
}

// The exact table is asked first because it can exist for a grey image too, where the ramp would
// give other positions. A colour missing from it takes the nearest entry only when the table was
// built from the visible pixels alone.
Integer TIEQuantizer::RGBIndex(TRGB Color) const {
  if (FExact) {
    const Integer index = IEExactPaletteIndex(FExact, FColors, Color);
    return index < 0 && FNearestOutside ? IENearestColorIndex(FExact->Colors.data(), Integer(FExact->Colors.size()), Color) : index;
  }
  if (FGray) return GreyLevelIndex(Color);
  if (FBox) return IEBoxQuantizerIndex(FBox, Color);
  if (FNet) return IENeuQuantIndex(FNet, Color);
  if (FBitmap->GetPixelFormat() == ie8p) {
    Integer length = FBitmap->GetPaletteLength();
    for (Integer i = 0; i < length; ++i)
      if (FBitmap->GetPaletteEntry(i) == Color) return i;
    return length;
  }
  return 0;
}

// Scans twice: the first pass finds the colours and gives up at a third one, before Palette or
// Bits is written; the second sets the bits. Formats other than ie24RGB are scanned through a
// converted copy, so Bitmap itself keeps its format.
bool IEOneBitPalette(TIEBitmap* Bitmap, TRGB* Palette, TIEBitmap& Bits) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() == ie1g) return false;
  TIEBitmap copy;
  TIEBitmap* src = Bitmap;
  if (src->GetPixelFormat() != ie24RGB) {
    copy.Assign(Bitmap);
    copy.SetPixelFormat(ie24RGB);
    if (copy.GetPixelFormat() != ie24RGB) return false;
    src = &copy;
  }
  const Integer w = src->GetWidth(), h = src->GetHeight();
  TRGB found[2] = {};
  Integer count = 0;
  for (Integer y = 0; y < h; ++y) {
    const TRGB* px = static_cast<const TRGB*>(src->GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      // The count tests keep the unfilled entries of found, which are black, from passing for
      // colours already met.
      if ((count > 0 && px[x] == found[0]) || (count > 1 && px[x] == found[1])) continue;
      if (count == 2) return false;
      found[count++] = px[x];
    }
  }
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  // An all-white picture gets black here, and the swap below puts black first, so each of its
  // pixels becomes a 1.
  if (count == 1) found[1] = found[0] == white ? black : white;
  // Two colours of equal grey value keep the order in which they were found.
  const bool swap = IERGBToGray(found[1]) < IERGBToGray(found[0]);
  Palette[0] = swap ? found[1] : found[0];
  Palette[1] = swap ? found[0] : found[1];
  if (!Bits.Allocate(w, h, ie1g) || Bits.GetPixelFormat() != ie1g) return false;
  for (Integer y = 0; y < h; ++y) {
    const TRGB* px = static_cast<const TRGB*>(src->GetScanline(y));
    Byte* d = static_cast<Byte*>(Bits.GetScanline(y));
    // Clears the row's bytes, the unused bits of the last one included, because the loop only sets
    // ones. A width of 10 takes 2 bytes.
    std::fill(d, d + (w + 7) / 8, Byte(0));
    for (Integer x = 0; x < w; ++x)
      if (px[x] == Palette[1]) IESetBit(d, x, true);
  }
  return true;
}

// The order counts: white then black answers false.
bool IEIsBlackWhitePalette(const TRGB* Palette) {
  return Palette[0] == TRGB{0, 0, 0} && Palette[1] == TRGB{255, 255, 255};
}
