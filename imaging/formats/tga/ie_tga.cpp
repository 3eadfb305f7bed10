/*
 * Decodes and encodes Targa pictures between a stream and a bitmap, with an optional alpha mask
 * and a record of parameters. Reading starts at the end of the stream, where a footer may lead to
 * an extension area, then returns to the header, name, colour map and pixel rows. Run-length
 * packets are unpacked by an object that lives for the whole picture, since a packet may cross
 * rows. Writing picks a pixel form from the parameters and the mask, then emits header, name, map,
 * rows, extension and footer in that order. Failures are reported through the progress record,
 * while an exception leaves the writer unchanged.
 */
#include "imaging/formats/tga/ie_tga.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/formats/ie_le_bytes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr Integer kHeaderSize = 18, kFooterSize = 26;
// Seventeen characters and the terminating zero make 18 bytes, which fill the footer exactly from
// byte 8 to byte 26.
const char kSignature[] = "TRUEVISION-XFILE.";

AnsiString Num(Int64 V) { return std::to_string(V); }

// Text of a fixed field up to its first zero byte.
AnsiString FieldText(const Byte* p, size_t Max) {
  // The limit is tested before the byte, so a field without a zero is taken whole and nothing
  // beyond it is read.
  size_t n = 0;
  while (n < Max && p[n]) ++n;
  return AnsiString(reinterpret_cast<const char*>(p), n);
}

bool KnownDepth(Integer D) { return D == 1 || D == 4 || D == 8 || D == 16 || D == 24 || D == 32; }

// The mask lets through bits 0, 1 and 3, so the types accepted are 1, 2, 3 and their run-length
// forms 9, 10 and 11. Type 10 is 8 + 2 and passes; type 32 leaves a bit standing and is refused.
// Whether the depth suits the type is settled later, in ReadBody.
bool HeaderValid(const Byte* h) {
  const Integer type = h[2] & 7;
  return (h[2] & ~0x0B) == 0 && type >= 1 && type <= 3 && KnownDepth(h[16]) && h[1] <= 1 && IEGetLE16(h + 12) > 0 &&
         IEGetLE16(h + 14) > 0;
}

// The bytes of the pixel data through an 8 KB buffer.
class TTgaInput : public TIEBufferedInput {
 public:
  explicit TTgaInput(TStream* S) : TIEBufferedInput(S, 8192) {}
};

// One row's units (pixels, or bytes of packed pixels below 8 bits) of UnitBytes each, raw or
// from run-length packets; a packet may go on into the next row, so what is left of it stays.
class TTgaRows {
 public:
  // The input is held by reference and must outlive this object. UnitBytes may be at most 4, the
  // size of FValue.
  TTgaRows(TTgaInput& In, Integer UnitBytes, bool Rle) : FIn(In), FUnit(size_t(UnitBytes)), FRle(Rle) {}
  // False means the data ended; Dest may then be partly filled. Rows must be asked for in file
  // order, because the packet state carries over from call to call.
  bool Row(Byte* Dest, size_t Units) {
    if (!FRle) return FIn.Read(Dest, Units * FUnit);
    size_t i = 0;
    while (i < Units) {
      if (FLeft == 0) {
        Byte head;
        if (!FIn.Read(&head, 1)) return false;
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats one
        // unit 4 times, 0x03 is followed by 4 raw units.
        FLeft = size_t(head & 0x7F) + 1;
        FRepeat = head & 0x80;
        // The repeated unit is read once and kept, so a run that goes on into the next row needs
        // no further input.
        if (FRepeat && !FIn.Read(FValue, FUnit)) return false;
      }
      // A packet of 100 units met by a row of 60 gives 60 now and leaves 40 in FLeft for the next
      // call.
      const size_t n = std::min(FLeft, Units - i);
      if (FRepeat) {
        for (size_t k = 0; k < n; ++k) std::memcpy(Dest + (i + k) * FUnit, FValue, FUnit);
      } else if (!FIn.Read(Dest + i * FUnit, n * FUnit)) {
        return false;
      }
      i += n;
      FLeft -= n;
    }
    return true;
  }
 private:
  TTgaInput& FIn;
  size_t FUnit;
  bool FRle;
  size_t FLeft = 0;
  bool FRepeat = false;
  Byte FValue[4] = {};
};

// Five bits each, from the lowest: blue, green, red, in the order TRGB stores them. The top bit is
// ignored, so 16-bit colours yield no alpha.
TRGB From555(Word W) {
  return TRGB{IEWidenToByte(W & 31, 5), IEWidenToByte((W >> 5) & 31, 5), IEWidenToByte((W >> 10) & 31, 5)};
}

// The extension area's attribute type: what the pixels' alpha bits hold.
constexpr Byte kAlphaNone = 0, kAlphaUseful = 3, kAlphaPremultiplied = 4;
// This is the last byte of the 495-byte area, counted from 0.
constexpr Integer kAttributeTypeAt = 494;

// Reads the extension area into P; answers its attribute type, or kAlphaNone when the file has none.
Byte ReadExtension(TStream* S, Int64 Start, Int64 End, TIOParamsVals& P) {
  // Header and footer together take 44 bytes; with fewer, the footer's place would overlap the
  // header or lie before Start.
  if (End - Start < kHeaderSize + kFooterSize) return kAlphaNone;
  Byte f[kFooterSize];
  // The footer is looked for in the last 26 bytes of the stream, so a picture followed by other
  // data reads as one without an extension area.
  S->SetPosition(End - kFooterSize);
  if (S->Read(f, kFooterSize) != kFooterSize || FieldText(f + 8, 18) != kSignature) return kAlphaNone;
  // The offset counts from the picture's first byte, not the stream's: with Start at 1000 and an
  // offset of 500 the area begins at 1500.
  const Int64 at = Start + Int64(IEGetLE32(f));
  // An offset of 0 stands for no extension area, and one whose 495 bytes would pass the end is
  // ignored.
  if (IEGetLE32(f) == 0 || at + IETgaExtensionSize > End) return kAlphaNone;
  Byte e[IETgaExtensionSize];
  S->SetPosition(at);
  if (S->Read(e, IETgaExtensionSize) != IETgaExtensionSize) return kAlphaNone;
  P.TgaAuthor = FieldText(e + 2, 41);
  P.TgaDescriptor = FieldText(e + 379, 41);
  const Word month = IEGetLE16(e + 367), day = IEGetLE16(e + 369), year = IEGetLE16(e + 371), hour = IEGetLE16(e + 373),
             minute = IEGetLE16(e + 375), second = IEGetLE16(e + 377);
  TDateTime date, time;
  // A date of zeros or out of range leaves the value ReadBody has set beforehand. The range tests
  // come first, then the encoders reject days such as 30 February.
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year > 0 && year < 2500 && hour < 24 && minute < 60 &&
      second < 60 && TryEncodeDate(year, month, day, date) && TryEncodeTime(hour, minute, second, 0, time))
    P.TgaDate = date + time;
  P.TgaBackground = IECreateRGB(e[471], e[472], e[473]);
  // A zero in either half means the ratio is not given, and the default stays; this also keeps the
  // division from a zero denominator.
  if (IEGetLE16(e + 474) && IEGetLE16(e + 476)) P.TgaAspectRatio = double(IEGetLE16(e + 474)) / IEGetLE16(e + 476);
  if (IEGetLE16(e + 478) && IEGetLE16(e + 480)) P.TgaGamma = double(IEGetLE16(e + 478)) / IEGetLE16(e + 480);
  // An older extension area may end before the attribute type.
  return IEGetLE16(e) >= IETgaExtensionSize ? e[kAttributeTypeAt] : kAlphaNone;
}

// Order matters here: defaults, extension area, header, name, colour map, then pixels. An early
// return through IEFail leaves the parameters filled as far as reading got. Alpha is a reference
// because the mask may be created here or freed.
void ReadBody(TStream* S, TIEBitmap* Bitmap, TIOParamsVals& P, TIECodecProgress& Progress, bool Preview,
              TIEMask*& Alpha, bool IgnoreAlpha) {
  const Int64 start = S->Position(), end = S->Size();
  // Defaults go in first because ReadExtension overwrites just those fields it finds usable.
  P.TgaAuthor.clear();
  P.TgaDescriptor.clear();
  P.TgaDate = Date();
  P.TgaBackground = TRGB{0, 0, 0};
  P.TgaAspectRatio = 1.0;
  P.TgaGamma = 2.2;
  const Byte attributeType = ReadExtension(S, start, end, P);
  // Looking for the footer has moved the stream, and the header must be read from the picture's
  // start.
  S->SetPosition(start);
  Byte h[kHeaderSize];
  if (S->Read(h, kHeaderSize) != kHeaderSize) return IEFail(Progress, "the Targa file is too short for its header");
  if (!HeaderValid(h))
    return IEFail(Progress, "not a Targa image: type " + Num(h[2]) + ", " + Num(h[16]) + " bits per pixel");
  P.TgaXPos = IEGetLE16(h + 8);
  P.TgaYPos = IEGetLE16(h + 10);
  const Integer type = h[2] & 7, depth = h[16], width = IEGetLE16(h + 12), height = IEGetLE16(h + 14), descriptor = h[17];
  const bool rle = h[2] & 8;
  // The depths each kind of image has: indexes of up to 8 bits, colours of 16 to 32, greys of 1
  // to 8, and grey with 8 bits of alpha in 16 (the grey byte first).
  const bool greyAlpha = type == 3 && depth == 16;
  // HeaderValid has checked type and depth separately; this checks the pair. Type 2 with 8 bits
  // passes there and is refused here.
  const bool known = (type == 1 && depth <= 8) || (type == 2 && depth >= 16) || (type == 3 && depth <= 8) || greyAlpha;
  if (!known) return IEFail(Progress, "Targa images of type " + Num(h[2]) + " with " + Num(depth) + " bits per pixel are not supported");
  P.Width = P.OriginalWidth = width;
  P.Height = P.OriginalHeight = height;
  std::vector<Byte> id(h[0]);
  if (!id.empty() && S->Read(id.data(), Integer(id.size())) != Integer(id.size()))
    return IEFail(Progress, "the Targa file ends in its image name");
  P.TgaImageName = FieldText(id.data(), id.size());

  TRGB palette[256];
  Byte paletteAlpha[256];
  bool alphaInPalette = false;
  // Start with a fixed set of 3 bits red, 3 green and 2 blue, for indexes that the file's map does
  // not define. Index 255 gives 7 * 32 + 28 = 252 in red and green and 3 * 64 + 60 = 252 in blue.
  // The alpha starts opaque.
  for (Integer i = 0; i < 256; ++i) {
    palette[i] = IECreateRGB(Byte((i >> 5) * 32 + 28), Byte(((i >> 2) & 7) * 32 + 28), Byte((i & 3) * 64 + 60));
    paletteAlpha[i] = 255;
  }
  // The map is owned by the parameters and comes from malloc. Clearing pointer and count at once
  // means a later failure leaves no dangling pointer behind.
  std::free(P.ColorMap);
  P.ColorMap = nullptr;
  P.ColorMapCount = 0;
  P.TgaGrayscale = false;
  // A map is read even when the pixels are not indexes, since its bytes stand between the name and
  // the pixel data.
  if (h[1] == 1) {
    const Integer first = IEGetLE16(h + 3), length = IEGetLE16(h + 5), entryBits = h[7];
    const Integer entryBytes = entryBits == 15 || entryBits == 16 ? 2 : entryBits == 24 ? 3 : entryBits == 32 ? 4 : 0;
    if (!entryBytes) return IEFail(Progress, "Targa colour-map entries of " + Num(entryBits) + " bits are not supported");
    std::vector<Byte> map(size_t(length) * entryBytes);
    if (!map.empty() && S->Read(map.data(), Integer(map.size())) != Integer(map.size()))
      return IEFail(Progress, "the Targa file ends in its colour map");
    // Entries of four bytes have an alpha; for the shorter ones paletteAlpha stays at 255.
    alphaInPalette = entryBytes == 4;
    // Indexes of 8 bits reach the first 256 entries only; the others are read and dropped.
    for (Integer i = 0; i < length && first + i < 256; ++i) {
      const Byte* e = map.data() + size_t(i) * entryBytes;
      palette[first + i] = entryBytes == 2 ? From555(IEGetLE16(e)) : TRGB{e[0], e[1], e[2]};
      if (entryBytes == 4) paletteAlpha[first + i] = e[3];
    }
    const Integer count = std::min(length, 256);
    if (count > 0) {
      P.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * size_t(count)));
      if (!P.ColorMap) throw std::bad_alloc();
      std::memcpy(P.ColorMap, palette, sizeof(TRGB) * size_t(count));
      P.ColorMapCount = count;
    }
  } else if (depth == 8 || depth == 4) {
    // The greys are spread evenly from 0 to 255: 4 bits give 16 levels 17 apart, so index 7
    // becomes 7 * 255 / 15 = 119.
    const Integer levels = 1 << depth;
    for (Integer i = 0; i < levels; ++i) palette[i] = IECreateRGB(Byte(i * 255 / (levels - 1)), Byte(i * 255 / (levels - 1)), Byte(i * 255 / (levels - 1)));
    P.TgaGrayscale = type == 3;
  } else if (greyAlpha) {
    P.TgaGrayscale = true;
  } else if (depth == 1) {
    palette[0] = IECreateRGB(0, 0, 0);
    palette[1] = IECreateRGB(255, 255, 255);
  }
  if (type == 1 && h[1] != 1) return IEFail(Progress, "the colour-mapped Targa image has no colour map");
  P.TgaCompressed = rle;
  P.SetDpiX(IEGlobalDefaultDpiX);
  P.SetDpiY(IEGlobalDefaultDpiY);
  // Colours of 16 bits count as 5 bits in each of 3 samples, while grey with alpha in 16 bits
  // counts as 8 bits in 2 samples.
  P.BitsPerSample = depth == 16 && !greyAlpha ? 5 : depth <= 8 ? depth : 8;
  P.SamplesPerPixel = greyAlpha ? 2 : depth == 32 ? 4 : depth >= 16 ? 3 : 1;
  // A preview ends with the parameters filled; neither bitmap nor mask has been touched.
  if (Preview) return;

  const Integer unitBytes = depth >= 8 ? depth / 8 : 1;
  // Below 8 bits a unit is a packed byte, rounded up per row: 5 pixels of 4 bits take (20 + 7) / 8
  // = 3 units.
  const Int64 unitsPerRow = depth >= 8 ? width : (Int64(width) * depth + 7) / 8;
  const Int64 units = unitsPerRow * height;
  // The densest packet repeats one value 128 times; and a packet runs on into the next row.
  const Int64 needed = rle ? (units + 127) / 128 * (1 + unitBytes) : units * unitBytes;
  const Int64 remaining = IEStreamRemaining(S);
  if (!IECheckInputHolds(Progress, "the Targa pixel data", width, height, needed, remaining)) return;
  if (IEAllocateImage(Progress, Bitmap, width, height, depth == 1 ? ie1g : ie24RGB) == ieNull) return;
  const bool withAlpha = !IgnoreAlpha && (depth == 32 || greyAlpha || (type == 1 && alphaInPalette));
  if (withAlpha) {
    if (!Alpha) Alpha = new TIEMask();
    Alpha->AllocateBits(width, height, 8);
    // Opaque to begin with, so rows the data does not reach keep an alpha of 255.
    Alpha->Fill(255);
    Alpha->Full = false;
  }

  TTgaInput in(S);
  TTgaRows rows(in, unitBytes, rle);
  std::vector<Byte> raw(size_t(unitsPerRow) * unitBytes);
  std::vector<TRGB> colours(static_cast<size_t>(width));
  std::vector<Byte> alphaRow(static_cast<size_t>(width), 255), bitsRow(static_cast<size_t>(unitsPerRow));
  // Bit 0x20 says the first row is the top one, bit 0x10 that pixels run from right to left. With
  // neither set, rows come bottom first.
  const bool topDown = descriptor & 0x20, mirrored = descriptor & 0x10;
  TIERowStepper step(Progress, height);
  for (Integer n = 0; n < height; ++n) {
    const Integer y = topDown ? n : height - 1 - n;
    // Row n itself is blackened too, even if part of it was read, as nothing from raw has reached
    // the bitmap yet.
    if (!rows.Row(raw.data(), size_t(unitsPerRow))) {
      // What was decoded stays; the rows the data did not reach are black.
      for (Integer k = n; k < height; ++k) {
        const Integer yy = topDown ? k : height - 1 - k;
        std::memset(Bitmap->GetScanline(yy), 0, size_t(depth == 1 ? (width + 7) / 8 : width * 3));
      }
      return IEFail(Progress, "the Targa pixel data ends after " + Num(n) + " of its " + Num(height) + " rows");
    }
    Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
    if (depth == 1) {
      if (!mirrored) {
        std::memcpy(row, raw.data(), bitsRow.size());
      } else {
        std::fill(bitsRow.begin(), bitsRow.end(), 0);
        // In a row 10 pixels wide the first bit goes to place 9. The target was zeroed before, so
        // the padding bits stay 0.
        for (Integer x = 0; x < width; ++x) IESetBit(bitsRow.data(), width - 1 - x, IEGetBit(raw.data(), x));
        std::memcpy(row, bitsRow.data(), bitsRow.size());
      }
    } else {
      for (Integer x = 0; x < width; ++x) {
        const Byte* v = raw.data() + size_t(x) * unitBytes;
        TRGB c;
        Byte a = 255;
        switch (depth) {
          case 4: {
            // Two pixels share a byte, the left one in the high half: 0xA3 gives index 10, then 3.
            // This case indexes raw itself because v assumes whole-byte pixels.
            const Byte index = (raw[size_t(x) / 2] >> ((x & 1) ? 0 : 4)) & 15;
            c = palette[index];
            a = paletteAlpha[index];
            break;
          }
          case 8:
            c = palette[v[0]];
            a = paletteAlpha[v[0]];
            break;
          case 16:
            if (greyAlpha) {
              c = TRGB{v[0], v[0], v[0]};
              a = v[1];
            } else {
              c = From555(IEGetLE16(v));
            }
            break;
          case 24: c = TRGB{v[0], v[1], v[2]}; break;
          // Depth 32 alone arrives here: depth 1 was handled above, and the other depths have
          // their own cases.
          default:
            c = TRGB{v[0], v[1], v[2]};
            a = v[3];
            break;
        }
        const Integer at = mirrored ? width - 1 - x : x;
        colours[size_t(at)] = c;
        alphaRow[size_t(at)] = a;
      }
      std::memcpy(row, colours.data(), size_t(width) * 3);
      if (withAlpha) std::memcpy(Alpha->GetScanline(y), alphaRow.data(), size_t(width));
    }
    // A stop requested through the progress leaves the loop, but the mask is still settled below.
    if (!step.Next()) break;
  }
  // The last packet may count more units than the picture has left: the picture is whole, and
  // the spare units are dropped, as other Targa readers drop them.
  if (withAlpha) {
    // The alpha bytes were copied straight into the mask's rows, so this must follow the loop and
    // precede the question whether the mask is empty.
    Alpha->SyncRect();
    // Many writers leave the alpha bytes of 32-bit pixels at zero without meaning anything by
    // them, so a wholly transparent picture reads as opaque, unless the file says its alpha is
    // meant.
    const bool alphaMeant = attributeType == kAlphaUseful || attributeType == kAlphaPremultiplied;
    if (Alpha->IsEmpty() && !alphaMeant) {
      // This frees a mask passed in by the caller as well as one made here; the caller must use
      // the pointer it gets back and keep no other.
      delete Alpha;
      Alpha = nullptr;
    }
  }
}

// Each row on its own: runs of 2 to 128 equal pixels become run packets, what lies between them
// raw packets of up to 128 pixels.
void EncodeRow(const Byte* Row, Integer Count, Integer Unit, std::vector<Byte>& Out) {
  auto same = [&](Integer a, Integer b) { return std::memcmp(Row + size_t(a) * Unit, Row + size_t(b) * Unit, size_t(Unit)) == 0; };
  Integer i = 0;
  while (i < Count) {
    Integer run = 1;
    while (i + run < Count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      // The packet byte is the top bit plus the count less one: a run of 2 gives 0x81, one of 128
      // gives 0xFF. One copy of the pixel follows.
      Out.push_back(Byte(0x80 | (run - 1)));
      Out.insert(Out.end(), Row + size_t(i) * Unit, Row + size_t(i + 1) * Unit);
      i += run;
      continue;
    }
    // The raw packet stops before a pixel that equals its successor, so that pair can start a run.
    // For A B C C the output is 0x01 A B, then 0x81 C.
    Integer n = 1;
    while (i + n < Count && n < 128 && !(i + n + 1 < Count && same(i + n, i + n + 1))) ++n;
    Out.push_back(Byte(n - 1));
    Out.insert(Out.end(), Row + size_t(i) * Unit, Row + size_t(i + n) * Unit);
    i += n;
  }
}

// A ratio as numerator / denominator of 16 bits each, as exact as the numerator allows.
void PutRatio(Byte* p, double V) {
  Integer num = 0, den = 0;
  if (std::isfinite(V) && V > 0)
    for (Integer d : {10000, 1000, 100, 10, 1})
      if (std::trunc(V * d) <= 65535) {
        // The largest denominator whose numerator fits 16 bits wins: 2.2 becomes 22000 / 10000,
        // while 7 would need 70000 and becomes 7000 / 1000. Zero, negative, non-finite and too
        // large values stay 0 / 0, which ReadExtension takes as not given.
        num = Integer(std::trunc(V * d));
        den = d;
        break;
      }
  IEPutLE16(p, num);
  IEPutLE16(p + 2, den);
}

// No terminator is written: the target must be zeroed beforehand, and Max must be one less than
// the field for text to end in a zero.
void PutText(Byte* p, const AnsiString& S, size_t Max) { std::memcpy(p, S.data(), std::min(S.size(), Max)); }

// Besides writing, this changes P: TgaCompressed is cleared where the pixel form has no run-length
// coding, and ColorMap is replaced when the picture gets a map. The bitmap itself is not
// converted; a copy is.
void WriteBody(TStream* S, TIEBitmap* Bitmap, TIOParamsVals& P, TIECodecProgress& Progress, TIEMask* Alpha) {
  const Int64 start = S->Position();
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (w <= 0 || h <= 0) return IEFail(Progress, "an empty image cannot be saved as Targa");
  // The header has 16 bits for each side.
  if (w > 65535 || h > 65535) return IEFail(Progress, "an image of " + Num(w) + " x " + Num(h) + " pixels is too large for Targa");
  // A colour map of three bytes, grey and bilevel pixels have no place for transparency: a
  // picture that shows through anywhere is written at 32 bits, its alpha in the fourth byte.
  const bool translucent = Alpha && !Alpha->Full && Alpha->Width >= w && Alpha->Height >= h;
  Integer depth;
  if (translucent) depth = 32;
  else if (P.SamplesPerPixel == 1 && P.BitsPerSample == 1) depth = 1;
  else if (P.SamplesPerPixel == 1 && P.BitsPerSample == 4) depth = 4;
  else if (P.SamplesPerPixel == 1 && P.BitsPerSample == 8) depth = 8;
  else depth = 24;
  // Few readers take 1- or 4-bit Targa pixels: a black and white picture goes out as 8-bit grey
  // (0 and 255), one of 16 colours as 8-bit indexes into a map of 16, one of one or two other
  // colours as 8-bit indexes into a map of those two.
  const Integer bits = depth < 8 ? 8 : depth;
  if (bits != 8 && bits != 24) P.TgaCompressed = false;

  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  TRGB palette[256] = {};
  bool twoColours = false;
  if (depth == 1) {
    if (Bitmap->GetPixelFormat() != ie1g) {
      copy = std::make_unique<TIEBitmap>();
      // When the picture has a fitting pair of colours they land in palette, and a pair other than
      // black and white will need a map. Otherwise the picture is reduced to one bit by way of
      // ie24RGB.
      if (IEOneBitPalette(Bitmap, palette, *copy)) {
        twoColours = !IEIsBlackWhitePalette(palette);
      } else {
        copy->Assign(Bitmap);
        if (copy->GetPixelFormat() != ie24RGB) copy->SetPixelFormat(ie24RGB);
        copy->SetPixelFormat(ie1g);
      }
      src = copy.get();
    }
  } else if (Bitmap->GetPixelFormat() != ie24RGB) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(ie24RGB);
    src = copy.get();
  }
  const bool grey = (depth == 1 && !twoColours) || (depth == 8 && P.TgaGrayscale);
  const bool mapped = twoColours || depth == 4 || (depth == 8 && !grey);
  // Only a mapped picture has entries; a 16-, 24- or 32-bit one has none to count.
  const Integer mapEntries = twoColours ? 2 : mapped ? 1 << depth : 0;
  std::unique_ptr<TIEQuantizer> quantizer;
  if (mapped) {
    // The quantizer must exist before the palette is copied below, and it lives on to find each
    // pixel's index in the row loop. It stays null for grey and two-colour pictures, whose cases
    // never ask for an index.
    if (!twoColours) quantizer = std::make_unique<TIEQuantizer>(src, palette, mapEntries);
    std::free(P.ColorMap);
    P.ColorMap = nullptr;
    P.ColorMapCount = 0;
    P.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * size_t(mapEntries)));
    if (!P.ColorMap) throw std::bad_alloc();
    std::memcpy(P.ColorMap, palette, sizeof(TRGB) * size_t(mapEntries));
    P.ColorMapCount = mapEntries;
  }
  const bool rle = P.TgaCompressed;

  const AnsiString name = P.TgaImageName.substr(0, 254);
  Byte hd[kHeaderSize] = {};
  // At most 254 characters plus the zero fit the length byte. An empty name still takes one byte,
  // the zero.
  hd[0] = Byte(name.size() + 1);
  hd[1] = mapped ? 1 : 0;
  hd[2] = Byte((grey ? 3 : mapped ? 1 : 2) + (rle ? 8 : 0));
  if (mapped) {
    IEPutLE16(hd + 5, mapEntries);
    hd[7] = 24;
  }
  IEPutLE16(hd + 8, P.TgaXPos);
  IEPutLE16(hd + 10, P.TgaYPos);
  IEPutLE16(hd + 12, w);
  IEPutLE16(hd + 14, h);
  hd[16] = Byte(bits);
  // Bit 0x20 announces the top row first, as the loop below writes them; the 8 is the number of
  // alpha bits in a 32-bit pixel.
  hd[17] = Byte(0x20 | (bits == 32 ? 8 : 0));
  // This starts from the caller's own state and afterwards also tells of a failed write, which is
  // why it is kept apart and compared at the end.
  bool aborting = IEAborting(Progress);
  IESafeStreamWrite(S, aborting, hd, kHeaderSize);
  std::vector<Byte> text(name.begin(), name.end());
  text.push_back(0);
  IESafeStreamWrite(S, aborting, text.data(), Integer(text.size()));
  if (mapped) {
    std::vector<Byte> map(size_t(3) * size_t(mapEntries));
    for (Integer i = 0; i < mapEntries; ++i) std::memcpy(map.data() + 3 * i, &palette[i], 3);
    IESafeStreamWrite(S, aborting, map.data(), Integer(map.size()));
  }

  const Integer unit = bits / 8;
  const size_t rowBytes = size_t(w) * unit;
  std::vector<Byte> out(rowBytes), coded;
  TIERowStepper step(Progress, h);
  for (Integer y = 0; y < h && !aborting; ++y) {
    const Byte* row = static_cast<const Byte*>(src->GetScanline(y));
    const TRGB* px = reinterpret_cast<const TRGB*>(row);
    std::fill(out.begin(), out.end(), 0);
    // The clamp keeps an index inside the map that was written, 0 to 15 for depth 4.
    auto index = [&](Integer x) { return Byte(std::clamp(quantizer->RGBIndex(px[x]), 0, (1 << depth) - 1)); };
    switch (depth) {
      case 1:
        for (Integer x = 0; x < w; ++x) out[size_t(x)] = IEGetBit(row, x) ? (twoColours ? 1 : 255) : 0;
        break;
      case 4:
        for (Integer x = 0; x < w; ++x) out[size_t(x)] = index(x);
        break;
      case 8:
        for (Integer x = 0; x < w; ++x) out[size_t(x)] = grey ? Byte(IERGBToGray(px[x])) : index(x);
        break;
      case 24: std::memcpy(out.data(), row, rowBytes); break;
      // This is depth 32, chosen only with a mask at least as large as the picture, so Alpha is
      // not null here. One-bit masks are spread to 0 and 255.
      default: {
        const Byte* a = Alpha->GetScanline(y);
        for (Integer x = 0; x < w; ++x) {
          std::memcpy(out.data() + 4 * size_t(x), &px[x], 3);
          out[4 * size_t(x) + 3] = Alpha->BitsPerPixel == 8 ? a[x] : (IEGetBit(a, x) ? 255 : 0);
        }
      }
    }
    if (rle) {
      coded.clear();
      // Packets end with the row, although the reader also accepts ones that do not.
      EncodeRow(out.data(), w, unit, coded);
      IESafeStreamWrite(S, aborting, coded.data(), Integer(coded.size()));
    } else {
      IESafeStreamWrite(S, aborting, out.data(), Integer(rowBytes));
    }
    if (!step.Next()) aborting = true;
  }

  // Taken before the extension area is written, relative to the picture's start, just as
  // ReadExtension adds it back.
  const Int64 extension = S->Position() - start;
  Byte e[IETgaExtensionSize] = {};
  IEPutLE16(e, IETgaExtensionSize);
  PutText(e + 2, P.TgaAuthor, 40);
  Word year, month, day, hour, minute, second, ms;
  DecodeDate(P.TgaDate, year, month, day);
  DecodeTime(P.TgaDate, hour, minute, second, ms);
  IEPutLE16(e + 367, month);
  IEPutLE16(e + 369, day);
  IEPutLE16(e + 371, year);
  IEPutLE16(e + 373, hour);
  IEPutLE16(e + 375, minute);
  IEPutLE16(e + 377, second);
  PutText(e + 379, P.TgaDescriptor, 40);
  e[471] = P.TgaBackground.r;
  e[472] = P.TgaBackground.g;
  e[473] = P.TgaBackground.b;
  PutRatio(e + 474, P.TgaAspectRatio);
  PutRatio(e + 478, P.TgaGamma);
  e[kAttributeTypeAt] = translucent ? kAlphaUseful : kAlphaNone;
  Byte f[kFooterSize] = {};
  IEPutLE32(f, DWORD(extension));
  std::memcpy(f + 8, kSignature, sizeof kSignature);
  // The footer has to come last, since a reader finds it by its distance from the end. After a
  // failure neither part is written.
  if (!aborting) IESafeStreamWrite(S, aborting, e, IETgaExtensionSize);
  if (!aborting) IESafeStreamWrite(S, aborting, f, kFooterSize);
  if (aborting && !IEAborting(Progress)) IEFail(Progress, "the Targa image could not be written completely (disk full?)");
}

}  // namespace

// Targa files have no mark at the front, so a plausible header is all this goes by. An exception
// from the stream counts as no.
bool IsTGA(TStream* Stream) {
  try {
    const Int64 pos = Stream->Position();
    Byte h[kHeaderSize];
    const bool got = Stream->Read(h, kHeaderSize) == kHeaderSize;
    Stream->SetPosition(pos);
    return got && HeaderValid(h);
  } catch (...) {
    return false;
  }
}

// Exceptions of the two kinds caught here become a failure in Progress; other kinds go on to the
// caller. What was already put into the bitmap and parameters is not undone.
void ReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress,
                   bool Preview, TIEMask*& AlphaChannel, bool IgnoreAlpha) {
  try {
    ReadBody(Stream, Bitmap, IOParams, Progress, Preview, AlphaChannel, IgnoreAlpha);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the Targa image");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the Targa image cannot be read") : e.Message);
  }
}

// What the caller's progress handler raises goes on to the caller, as from every writer.
void WriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress,
                    TIEMask* AlphaChannel) {
  WriteBody(Stream, Bitmap, IOParams, Progress, AlphaChannel);
}
