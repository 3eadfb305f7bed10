/*
 * Reads BMP pictures, with or without their 14-byte file header, into a TIEBitmap, and writes
 * bitmaps as BMP, plain or run-length coded. ReadBMPStream wraps ReadBody, which goes through
 * header, masks and palette, checks that they fit together, and only then allocates the image and
 * fills it row by row or through DecodeRLE. WriteBMPStream chooses a bit depth from the
 * parameters, writes provisional headers, the palette and the rows, and goes back to complete the
 * headers once the sizes are known. The parameter object carries the palette in both directions,
 * and errors are reported through Progress.
 */
#include "imaging/formats/bmp/ie_bmp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numerics.h"

namespace {

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters.
DWORD U16(const Byte* p) { return DWORD(p[0]) | DWORD(p[1]) << 8; }
DWORD U32(const Byte* p) { return U16(p) | U16(p + 2) << 16; }

std::string HexMask(DWORD M) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(M));
  return text;
}
// Higher bits are dropped by the Byte conversions, so the caller has to make sure that the value
// fits.
void Put16(Byte* p, DWORD v) { p[0] = Byte(v); p[1] = Byte(v >> 8); }
void Put32(Byte* p, DWORD v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

// Indexes past the palette give black, also when there is no palette at all and the count is 0.
// Index must not be negative.
TRGB Lookup(const TIOParamsVals& P, Integer Index) {
  return Index < P.ColorMapCount ? P.ColorMap[Index] : TRGB{0, 0, 0};
}

// Where the RLE decoders put a pixel. A row is cleared when the data first reach it, so that
// nothing is filled before there are runs to show; Finish clears the rows they never reached.
struct TRleTarget {
  TIEBitmap* Bitmap;
  const TIOParamsVals* Params;
  bool Indexes;  // ie8p rows get the index, ie24RGB rows the palette colour
  Integer Width, Height;
  bool TopDown;
  // One flag per picture row. It is mutable because the const methods set it, and its initialiser
  // uses Height, which therefore has to be declared before it.
  mutable std::vector<bool> Cleared = std::vector<bool>(static_cast<size_t>(Height), false);
  // FileRow has to be within 0 to Height - 1. In a picture of 10 rows stored bottom-up, file row 0
  // is scanline 9.
  Byte* Row(Integer FileRow) const {
    const Integer y = TopDown ? FileRow : Height - 1 - FileRow;
    Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
    // Pixels a delta or a line end jumps over are not in the data: they take index 0, as an
    // index row and a colour row alike (the colour of palette entry 0), not whatever the
    // allocation held.
    if (!Cleared[static_cast<size_t>(y)]) {
      Cleared[static_cast<size_t>(y)] = true;
      if (Indexes) {
        std::memset(row, 0, static_cast<size_t>(Width));
      } else {
        const TRGB first = Lookup(*Params, 0);
        std::fill_n(reinterpret_cast<TRGB*>(row), Width, first);
      }
    }
    return row;
  }
  // X is not checked here; DecodeRLE drops pixels past the width before it calls this.
  void Put(Integer FileRow, Integer X, Integer Index) const {
    Byte* row = Row(FileRow);
    if (Indexes) row[X] = Byte(Index);
    else reinterpret_cast<TRGB*>(row)[X] = Lookup(*Params, Index);
  }
  // Row clears a row at its first use only, so rows that already hold pixels are left as they are.
  void Finish() const {
    for (Integer r = 0; r < Height; ++r) Row(r);
  }
};

// How run-length data ended.
enum class TRleEnd { Clean, Early, OutOfPicture };

// Clean: an end-of-bitmap code, or every row begun; Early: the data stop before either;
// OutOfPicture: a delta moves to a place outside the picture.
TRleEnd DecodeRLE(const std::vector<Byte>& Data, bool Four, const TRleTarget& T, TIERowStepper& Step) {
  // Whenever pixels are put, row is below T.Height: each branch that raises it returns once it
  // reaches the height.
  size_t i = 0;
  Integer row = 0, x = 0;
  auto put = [&](Integer index) {
    // Writers pad rows to an even count of pixels; what lies past the width is dropped.
    if (x < T.Width) T.Put(row, x, index);
    // Counts on past the width, since the check at the end of the data needs to know that the row
    // was filled.
    ++x;
  };
  const size_t n = Data.size();
  // Codes come in pairs of bytes; a single byte left over is not a code and ends the loop.
  while (i + 1 < n) {
    const Byte count = Data[i], value = Data[i + 1];
    i += 2;
    if (count > 0) {
      // With 4 bits the byte holds two pixels that alternate, high half first: count 5 with value
      // 0x12 gives 1, 2, 1, 2, 1.
      for (Integer k = 0; k < count; ++k) put(Four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      ++row;
      x = 0;
      // A stop asked for through Step also ends as Clean, so that it is not taken for data that
      // break off.
      if (!Step.Next() || row >= T.Height) return TRleEnd::Clean;
    } else if (value == 1) {
      return TRleEnd::Clean;
    } else if (value == 2) {
      // A delta has two more bytes, the columns to move right and the rows to move on in file
      // order.
      if (i + 1 >= n) return TRleEnd::Early;
      x += Data[i];
      row += Data[i + 1];
      i += 2;
      // A move to just below the last row (at its left) skips the rest; anything further lies
      // outside the picture, and the runs after it have nowhere to go.
      if (x > T.Width || row > T.Height || (row == T.Height && x > 0)) return TRleEnd::OutOfPicture;
      if (row >= T.Height) return TRleEnd::Clean;
    } else {
      // A literal run of value pixels, 3 or more, since 0 to 2 are the codes above. Five 4-bit
      // pixels take 3 bytes.
      const size_t bytes = Four ? (size_t(value) + 1) / 2 : value;
      if (i + bytes > n) return TRleEnd::Early;
      for (Integer k = 0; k < value; ++k) put(Four ? ((k & 1) ? Data[i + k / 2] & 0x0F : Data[i + k / 2] >> 4) : Data[i + k]);
      // Literal runs are padded to an even length, so those 3 bytes are followed by one that is
      // skipped.
      i += bytes + (bytes & 1);
    }
  }
  // Data that stop without their end: whole only when the last row was filled.
  return row >= T.Height || (row == T.Height - 1 && x >= T.Width) ? TRleEnd::Clean : TRleEnd::Early;
}

// Each failure is reported through IEFail and ends the work, so the steps below may rely on the
// earlier checks. The header and palette go into P even when Preview is set; Bitmap is first
// touched when the image is allocated. AlphaChannel may come in null and is given a mask only for
// 32-bit pictures.
void ReadBody(TStream* Stream, TIEBitmap* Bitmap, Integer Size, TIOParamsVals& P, TIECodecProgress& Progress,
              bool Preview, bool NoFileHeader, TIEMask*& AlphaChannel, bool IgnoreAlpha) {
  const Int64 start = Stream->Position();
  Byte fh[14] = {};
  DWORD fileSize = 0, pixelOffset = 0;
  if (NoFileHeader) {
    fileSize = static_cast<DWORD>(std::min<Int64>(Stream->Size(), UINT_MAX));
    // Fills in the signature a bare bitmap lacks, so that the check below serves both cases.
    fh[0] = 'B';
    fh[1] = 'M';
  } else {
    if (!IEReadFully(Stream, fh, 14)) return IEFail(Progress, "not a BMP file: shorter than its file header");
    fileSize = U32(fh + 2);
    pixelOffset = U32(fh + 10);
  }
  // A size given by the caller wins; the file's own field is used when there is none, capped
  // because Size is signed.
  if (fileSize > 0 && Size <= 0) Size = static_cast<Integer>(std::min<DWORD>(fileSize, INT_MAX));
  if (fh[0] != 'B' || fh[1] != 'M') return IEFail(Progress, "not a BMP file: no \"BM\" signature");

  Byte sizeBytes[4];
  if (!IEReadFully(Stream, sizeBytes, 4)) return IEFail(Progress, "the BMP file ends inside its image header");
  // The size field is part of the header, which is read again from its first byte so that the
  // offsets below count from there.
  Stream->Seek(-4, soCurrent);
  const DWORD headerSize = U32(sizeBytes);
  std::free(P.ColorMap);
  // Cleared at once, so a failure further down leaves no pointer to freed memory in P.
  P.ColorMap = nullptr;
  P.ColorMapCount = 0;

  Int64 width = 0, height = 0;
  Integer bits = 0;
  DWORD compression = 0, imageSize = 0;
  bool topDown = false;
  DWORD masks[4] = {0, 0, 0, 0};
  bool haveMasks = false;
  // The 12-byte core header has unsigned 16-bit sizes, no compression field and palette entries of
  // 3 bytes instead of 4.
  if (headerSize == 12) {
    Byte h[12];
    if (!IEReadFully(Stream, h, 12)) return IEFail(Progress, "the BMP file ends inside its image header");
    P.BmpVersion = 2;
    width = U16(h + 4);
    height = U16(h + 6);
    bits = static_cast<Integer>(U16(h + 10));
    P.SetDpiX(IEGlobalDefaultDpiX);
    P.SetDpiY(IEGlobalDefaultDpiY);
    if (bits <= 8 && bits > 0) {
      // A 4-bit picture has 16 entries, 48 bytes in this header's layout.
      const Integer count = 1 << bits;
      std::vector<Byte> pal(static_cast<size_t>(count) * 3);
      if (!IEReadFully(Stream, pal.data(), Int64(pal.size()))) return IEFail(Progress, "the BMP file ends inside its palette");
      P.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * count));
      if (!P.ColorMap) throw std::bad_alloc();
      // A plain copy works because TRGB is three bytes in the file's order: blue, green, red.
      std::memcpy(P.ColorMap, pal.data(), pal.size());
      P.ColorMapCount = count;
    }
  } else {
    if (headerSize < 16) return IEFail(Progress, "damaged BMP file: image header of " + std::to_string(headerSize) + " bytes");
    // Zero-filled, so the fields a shorter header does not have read as 0: one of 16 bytes ends
    // before the compression field and counts as uncompressed.
    Byte h[64] = {};
    const DWORD take = std::min<DWORD>(headerSize, 64);
    if (!IEReadFully(Stream, h, take)) return IEFail(Progress, "the BMP file ends inside its image header");
    // Skips what is not used of a longer header, 60 bytes of one with 124, so that the palette is
    // read from its right place.
    if (headerSize > 64) Stream->Seek(Int64(headerSize) - 64, soCurrent);
    // The values 1 and 3 lead WriteBMPStream back to a 40 and a 64-byte header; with 0 it writes
    // 40 bytes as well.
    P.BmpVersion = headerSize == 64 ? 3 : headerSize == 40 ? 1 : 0;
    width = static_cast<int32_t>(U32(h + 4));
    height = static_cast<int32_t>(U32(h + 8));
    // The sign only tells the row order. The height is held in 64 bits, so the lowest 32-bit value
    // can be negated too.
    if (height < 0) {
      height = -height;
      topDown = true;
    }
    bits = static_cast<Integer>(U16(h + 14));
    compression = U32(h + 16);
    imageSize = U32(h + 20);
    // The header counts pixels per metre: 3780 gives 96.012, rounded to 96 dpi. A result of 0 is
    // replaced by the default.
    P.SetDpiX(SafeRound<Integer>(static_cast<int32_t>(U32(h + 24)) / 100.0 * 2.54));
    if (P.DpiX == 0) P.SetDpiX(IEGlobalDefaultDpiX);
    P.SetDpiY(SafeRound<Integer>(static_cast<int32_t>(U32(h + 28)) / 100.0 * 2.54));
    if (P.DpiY == 0) P.SetDpiY(IEGlobalDefaultDpiY);
    // A count above 256 is treated as not given. Up to 8 bits the full palette is then assumed;
    // deeper pictures have none, but a stated one is still read, which also moves the stream past
    // it.
    DWORD used = U32(h + 32);
    if (used > 256) used = 0;
    if (used == 0 && bits <= 8 && bits > 0) used = 1u << bits;
    // V2 to V5 headers (52 bytes and more) carry their channel masks inside the header; the
    // 40-byte header has them after it.
    if (compression == 3 || compression == 6) {
      if (headerSize >= 52) {
        masks[0] = U32(h + 40);
        masks[1] = U32(h + 44);
        masks[2] = U32(h + 48);
        // The alpha mask lies in bytes 52 to 55, so a 52-byte header has only the three colour
        // masks.
        if (headerSize >= 56) masks[3] = U32(h + 52);
      } else {
        Byte m[16];
        // Compression 3 is followed by three masks and 6 by four, with 4 bytes each.
        const Integer n = compression == 6 ? 16 : 12;
        if (!IEReadFully(Stream, m, n)) return IEFail(Progress, "the BMP file ends inside its channel masks");
        for (Integer k = 0; k < n / 4; ++k) masks[k] = U32(m + 4 * k);
      }
      haveMasks = true;
    }
    if (used > 0) {
      std::vector<Byte> pal(static_cast<size_t>(used) * 4);
      if (!IEReadFully(Stream, pal.data(), Int64(pal.size()))) return IEFail(Progress, "the BMP file ends inside its palette");
      P.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * used));
      if (!P.ColorMap) throw std::bad_alloc();
      // The fourth byte of each entry is padding and is dropped.
      for (DWORD k = 0; k < used; ++k) P.ColorMap[k] = TRGB{pal[k * 4], pal[k * 4 + 1], pal[k * 4 + 2]};
      P.ColorMapCount = static_cast<Integer>(used);
    }
  }
  if (compression == 0 || compression == 3 || compression == 6) P.BmpCompression = 0;
  else if (compression == 1 || compression == 2) P.BmpCompression = 1;

  // The offset counts from the start of the BMP, which need not be the start of the stream.
  // Without one the pixels are taken to follow the palette.
  if (pixelOffset > 0) Stream->SetPosition(start + pixelOffset);
  const Int64 pos = Stream->Position();
  // Used for run-length data, whose length cannot be worked out from the picture's size. With Size
  // 1000 and 54 bytes of headers 946 are left; the next line limits that to what the stream still
  // has.
  Int64 dataSize = Size > 0 ? Int64(Size) - (pos - start) : Int64(imageSize);
  dataSize = std::clamp<Int64>(dataSize, 0, std::max<Int64>(Stream->Size() - pos, 0));

  P.Width = P.OriginalWidth = static_cast<Integer>(std::min<Int64>(width, INT_MAX));
  P.Height = P.OriginalHeight = static_cast<Integer>(std::min<Int64>(height, INT_MAX));
  // Compression 4 and 5 hold coded pixel data whatever the depth: 24-bit run-length in OS/2's
  // header (which has no other fields for it), a JPEG or PNG file in the Windows headers, whose
  // bit count is 0 as the format prescribes, or the depth of the picture inside.
  if (compression == 4 || compression == 5) {
    const bool os2 = headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124;
    const char* coding = compression == 5 ? "an embedded PNG file" : os2 ? "OS/2 24-bit run-length" : "an embedded JPEG file";
    return IEFail(Progress, "the BMP pixel data are compressed (compression " + std::to_string(compression) + ", " +
                                coding + "), which is not supported");
  }
  switch (bits) {
    case 1: P.BitsPerSample = 1; P.SamplesPerPixel = 1; break;
    case 4: P.BitsPerSample = 4; P.SamplesPerPixel = 1; break;
    case 8: P.BitsPerSample = 8; P.SamplesPerPixel = 1; break;
    // 16-bit pixels are described as three channels of 5 bits, also when the file's masks say
    // otherwise.
    case 16: P.BitsPerSample = 5; P.SamplesPerPixel = 3; break;
    case 24: P.BitsPerSample = 8; P.SamplesPerPixel = 3; break;
    case 32: P.BitsPerSample = 8; P.SamplesPerPixel = 4; break;
    default: return IEFail(Progress, "BMP files of " + std::to_string(bits) + " bits per pixel are not supported");
  }
  const bool rle = compression == 1 || compression == 2;
  // Run-length coding fits one depth each and masks need 16 or 32 bits. 24-bit pixels are read as
  // plain rows under the codes that remain.
  const bool compressionFits = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                               ((compression == 3 || compression == 6) && (bits == 16 || bits == 32)) ||
                               (bits == 24 && compression != 1 && compression != 2);
  if (!compressionFits)
    return IEFail(Progress, "BMP compression " + std::to_string(compression) + " with " + std::to_string(bits) +
                                " bits per pixel is not supported");
  // A channel mask is one run of bits: the channel is the number those bits hold. Bits spread
  // apart make no channel value (peers refuse such files), and reading them would give colours
  // the picture does not have.
  if (haveMasks) {
    static const char* const kChannel[4] = {"red", "green", "blue", "alpha"};
    for (Integer k = 0; k < 4; ++k) {
      const DWORD m = masks[k];
      if (m == 0) continue;
      // Shifted down, a single run is one less than a power of two: 0x7C00 becomes 0x1F, and 0x1F
      // & 0x20 is 0. The mask 5 gives 5 & 6 = 4 and is refused. A full 32-bit mask wraps to 0 and
      // passes.
      const DWORD run = m >> std::countr_zero(m);
      if ((run & (run + 1)) != 0)
        return IEFail(Progress, std::string("the BMP's ") + kChannel[k] + " channel mask " + HexMask(m) +
                                    " is not one run of bits, which is not supported");
    }
  }
  if (width < 0) return IEFail(Progress, "damaged BMP file: negative width");
  if (width == 0 || height == 0)
    return IEFail(Progress, "the BMP image has no pixels: its header gives " + std::to_string(width) + " x " +
                                std::to_string(height));
  // A preview gets the header checks and the values in P, but no image is allocated.
  if (Preview) return;

  const TRGB e0 = Lookup(P, 0), e1 = Lookup(P, 1);
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  const bool paletteBW = P.ColorMapCount == 2 && ((e0 == black && e1 == white) || (e0 == white && e1 == black));
  // A palette that is not black and white keeps its colours (a 24-bit image): two coloured
  // entries, or a single one, a picture in that colour (an index past it is black, as for the
  // other depths).
  const bool oneBitColours = bits == 1 && !paletteBW;
  // Indexes are kept when the caller asks for the native format, and then for 4 and 8 bits only,
  // both as one byte per pixel.
  const bool native = P.NativePixelFormat && (bits == 4 || bits == 8);
  TIEPixelFormat format = ie24RGB;
  if (bits == 1 && !oneBitColours) format = ie1g;
  else if (native) format = ie8p;
  if (!IECheckImageSize(Progress, width, height, std::max(bits, 24))) return;
  // Rows are padded to 4 bytes: 10 pixels of 1 bit take 4 bytes, 3 pixels of 24 bits take 12.
  const Int64 rowLen = ((width * bits + 31) / 32) * 4;
  // Rows are stored as they are; runs (at most 255 pixels in two bytes) can end the bitmap or
  // skip ahead after a few bytes, so data too short to cover every pixel leaves blank canvas.
  if (rle ? !IECheckBlankCanvas(Progress, "run-length data", width, height, (width * height + 254) / 255 * 2, dataSize)
          : !IECheckInputHolds(Progress, "the BMP pixel data", width, height, rowLen * height, IEStreamRemaining(Stream)))
    return;
  if (IEAllocateImage(Progress, Bitmap, width, height, format) == ieNull) return;
  const Integer w = static_cast<Integer>(width), h = static_cast<Integer>(height);
  if (native) {
    for (Integer k = 0; k < P.ColorMapCount && k < 256; ++k) Bitmap->SetPaletteEntry(k, P.ColorMap[k]);
    // Set by depth and not by the length of the file's palette, which may be shorter.
    Bitmap->PaletteColors = bits == 4 ? 16 : 256;
  }
  TIERowStepper step(Progress, h, true);

  if (rle) {
    std::vector<Byte> data(static_cast<size_t>(dataSize));
    // A short read is remembered but not reported yet, so that the pixels that did arrive are
    // still shown.
    const bool whole = IEReadFully(Stream, data.data(), dataSize);
    const TRleTarget target{Bitmap, &P, native, w, h, topDown};
    const TRleEnd end = DecodeRLE(data, compression == 2, target, step);
    // Has to run however the decoding ended, or rows the data never reached would keep what the
    // allocation held.
    target.Finish();
    if (end == TRleEnd::OutOfPicture && !IEAborting(Progress))
      IEFail(Progress, "the BMP's compressed pixel data move outside the picture");
    else if (!whole || (end == TRleEnd::Early && !IEAborting(Progress)))
      IEFail(Progress, "the BMP's compressed pixel data ends early");
    return;
  }

  TIEMask* mask = nullptr;
  bool anyNonZero = false, anyNot255 = false;
  if (bits == 32 && !IgnoreAlpha) {
    // A mask passed in by the caller is used again; otherwise a new one is handed back through the
    // reference.
    if (!AlphaChannel) AlphaChannel = new TIEMask();
    mask = AlphaChannel;
    mask->AllocateBits(w, h, 8);
    // Opaque from the start, so rows that a short file does not reach do not become transparent.
    mask->Fill(255);
  }
  // Without masks a 16-bit pixel holds 5 bits per channel and the top bit is unused: 0x7C1F is
  // full red and blue with no green.
  if (bits == 16 && !haveMasks) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const TIEBitField red(masks[0]), green(masks[1]), blue(masks[2]), alphaField(masks[3]);
  std::vector<Byte> line(static_cast<size_t>(rowLen));
  for (Integer n = 0; n < h; ++n) {
    if (!IEReadFully(Stream, line.data(), rowLen)) {
      // The rows read so far stay in the bitmap; only the loop ends.
      IEFail(Progress, "the BMP file ends after " + std::to_string(n) + " of its " + std::to_string(h) + " rows");
      break;
    }
    const Integer y = topDown ? n : h - 1 - n;
    Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
    TRGB* px = reinterpret_cast<TRGB*>(row);
    switch (bits) {
      case 1:
        if (oneBitColours) {
          for (Integer x = 0; x < w; ++x) px[x] = IEGetBit(line.data(), x) ? e1 : e0;
        } else {
          // Ten pixels take 2 bytes; the row's padding bytes are not copied.
          const Integer bytes = (w + 7) / 8;
          // A set bit in an ie1g row is white, so a palette that lists white first needs its bits
          // turned over.
          const bool invert = paletteBW && e0 == white;
          for (Integer k = 0; k < bytes; ++k) row[k] = invert ? Byte(~line[k]) : line[k];
        }
        break;
      case 4:
        for (Integer x = 0; x < w; ++x) {
          // The left pixel is in the high half: 0x3A gives index 3, then 10.
          const Integer index = (x & 1) ? line[x / 2] & 0x0F : line[x / 2] >> 4;
          if (native) row[x] = Byte(index); else px[x] = Lookup(P, index);
        }
        break;
      case 8:
        if (native) std::memcpy(row, line.data(), static_cast<size_t>(w));
        else for (Integer x = 0; x < w; ++x) px[x] = Lookup(P, line[x]);
        break;
      case 16:
        for (Integer x = 0; x < w; ++x) {
          const DWORD v = U16(line.data() + 2 * x);
          px[x] = TRGB{blue.Get(v), green.Get(v), red.Get(v)};
        }
        break;
      case 24:
        // File and bitmap keep 24-bit pixels in the same byte order, so the row is copied whole,
        // without its padding.
        std::memcpy(row, line.data(), static_cast<size_t>(w) * 3);
        break;
      case 32: {
        Byte* a = mask ? mask->GetScanline(y) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          const Byte* s = line.data() + 4 * x;
          if (haveMasks) {
            const DWORD v = U32(s);
            px[x] = TRGB{blue.Get(v), green.Get(v), red.Get(v)};
          } else {
            px[x] = TRGB{s[0], s[1], s[2]};
          }
          if (a) {
            // With an alpha mask the value is taken through it, otherwise the fourth byte serves.
            // The two flags gather over the whole picture whether the values mean anything.
            const Byte av = haveMasks && masks[3] ? alphaField.Get(U32(s)) : s[3];
            a[x] = av;
            anyNonZero |= av != 0;
            anyNot255 |= av != 255;
          }
        }
        break;
      }
    }
    if (!step.Next()) break;
  }
  // Fourth bytes that are all 0 (unused) or all 255 carry no transparency.
  if (mask && (!anyNonZero || !anyNot255)) {
    // This also deletes a mask the caller passed in, so afterwards only AlphaChannel itself may be
    // used, which is then null.
    delete AlphaChannel;
    AlphaChannel = nullptr;
  }
}

}  // namespace

// Turns memory failures and the library's exceptions into an error in Progress. Nothing is
// returned, so callers have to ask Progress how it went.
void ReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, Integer Size, TIOParamsVals& IOParams,
                   TIECodecProgress& Progress, bool Preview, bool NoFileHeader, TIEMask*& AlphaChannel,
                   bool IgnoreAlpha) {
  try {
    ReadBody(Stream, Bitmap, Size, IOParams, Progress, Preview, NoFileHeader, AlphaChannel, IgnoreAlpha);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the BMP image");
  } catch (const Exception& e) {
    // An exception without a text still gets a reason that can be shown.
    IEFail(Progress, e.Message.empty() ? AnsiString("the BMP image cannot be read") : e.Message);
  }
}

namespace {

// Writes Count pixels without repeats, in pieces of at most 255. Pieces of one or two pixels are
// written as runs, because 0 followed by 1 or 2 means end of bitmap or delta.
void FlushLiterals(const Byte* Px, Integer From, Integer Count, bool Four, std::vector<Byte>& Out) {
  while (Count > 0) {
    const Integer n = std::min(Count, 255);
    if (n == 1) {
      Out.push_back(1);
      // A run of one 4-bit pixel takes the high half of the value byte; the low half is not looked
      // at.
      Out.push_back(Four ? Byte(Px[From] << 4) : Px[From]);
    } else if (n == 2) {
      if (Four) {
        Out.push_back(2);
        // In 4-bit data a run of 2 alternates between the two halves, so one pair of bytes holds
        // two different pixels.
        Out.push_back(Byte(Px[From] << 4 | Px[From + 1]));
      } else {
        Out.push_back(1);
        Out.push_back(Px[From]);
        Out.push_back(1);
        Out.push_back(Px[From + 1]);
      }
    } else {
      // Five 4-bit pixels 1 to 5 become 00 05 12 34 50 00, the last byte being the padding to an
      // even length that DecodeRLE skips.
      Out.push_back(0);
      Out.push_back(Byte(n));
      size_t bytes = 0;
      if (Four) {
        for (Integer k = 0; k < n; k += 2) {
          Out.push_back(Byte(Px[From + k] << 4 | (k + 1 < n ? Px[From + k + 1] : 0)));
          ++bytes;
        }
      } else {
        for (Integer k = 0; k < n; ++k) Out.push_back(Px[From + k]);
        bytes = static_cast<size_t>(n);
      }
      if (bytes & 1) Out.push_back(0);
    }
    From += n;
    Count -= n;
  }
}

// Collects pixels until two neighbours are equal, writes those gathered and then the run. The
// 8-bit row 7 7 7 9 becomes 03 07, 01 09 and the line end 00 00.
void EncodeRow(const Byte* Px, Integer Width, bool Four, std::vector<Byte>& Out) {
  Integer literalStart = 0, x = 0;
  while (x < Width) {
    // Keeps the pending pixels from growing without limit: 256 of them go out as a literal run of
    // 255 and a single pixel.
    if (x - literalStart > 255) {
      FlushLiterals(Px, literalStart, x - literalStart, Four, Out);
      literalStart = x;
    }
    if (x + 1 < Width && Px[x] == Px[x + 1]) {
      FlushLiterals(Px, literalStart, x - literalStart, Four, Out);
      Integer run = 1;
      while (x + run < Width && run < 255 && Px[x + run] == Px[x]) ++run;
      Out.push_back(Byte(run));
      // For 4 bits both halves hold the same index, as the run alternates between them.
      Out.push_back(Four ? Byte(Px[x] << 4 | Px[x]) : Px[x]);
      x += run;
      literalStart = x;
    } else {
      ++x;
    }
  }
  FlushLiterals(Px, literalStart, x - literalStart, Four, Out);
  // The line end is written for each row, the last one too; the end-of-bitmap code is left to
  // WriteBMPStream.
  Out.push_back(0);
  Out.push_back(0);
}

}  // namespace

void BMPEncodeRLE8Row(const Byte* Indexes, Integer Width, std::vector<Byte>& Out) { EncodeRow(Indexes, Width, false, Out); }
// Takes one byte per pixel as the 8-bit form does. Indexes have to be below 16, or they would
// spill into the neighbouring pixel's half.
void BMPEncodeRLE4Row(const Byte* Indexes, Integer Width, std::vector<Byte>& Out) { EncodeRow(Indexes, Width, true, Out); }

// Rows go out bottom-up. The headers are written twice, first to hold the place and at the end
// with the sizes, so the stream has to allow moving back. For up to 8 bits P.ColorMap is replaced
// by the palette that was written. Bitmap itself is not converted; changes of format are made on a
// copy.
void WriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIECodecProgress& Progress, bool SaveAlpha) {
  const Integer w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (w <= 0 || h <= 0) return IEFail(Progress, "an empty image cannot be saved as BMP");
  if (w > 0xFFFF && P.BmpVersion == 2) return IEFail(Progress, "the core BMP header holds at most 65535 pixels a side");
  // A sample depth of 1 or 4 decides first, then a single sample per pixel gives 8 bits, then an
  // alpha channel 32; whatever is left becomes 24.
  Integer bits = 24;
  if (P.BitsPerSample == 1 || P.BitsPerSample == 4) bits = P.BitsPerSample;
  else if (P.SamplesPerPixel == 1) bits = 8;
  else if (Bitmap->HasAlphaChannel()) bits = 32;
  const bool core = P.BmpVersion == 2;
  const Integer headerSize = core ? 12 : P.BmpVersion == 3 ? 64 : 40;
  const bool rle = !core && P.BmpCompression == 1 && (bits == 4 || bits == 8);
  const Int64 rowLen = ((Int64(w) * bits + 31) / 32) * 4;

  bool aborting = IEAborting(Progress);
  // After a failed write aborting is set and later calls do nothing, so the code below need not
  // check each write.
  auto put = [&](const void* Data, size_t Count) {
    if (!aborting) IESafeStreamWrite(Stream, aborting, Data, static_cast<Integer>(Count));
  };
  const Int64 start = Stream->Position();
  // The size and the pixel offset stay 0 until the whole picture is written.
  Byte fh[14] = {'B', 'M'};
  put(fh, 14);
  Byte hdr[64] = {};
  Put32(hdr, static_cast<DWORD>(headerSize));
  if (core) {
    Put16(hdr + 4, static_cast<DWORD>(w));
    Put16(hdr + 6, static_cast<DWORD>(h));
    Put16(hdr + 8, 1);
  } else {
    Put32(hdr + 4, static_cast<DWORD>(w));
    Put32(hdr + 8, static_cast<DWORD>(h));
    Put16(hdr + 12, 1);
    Put32(hdr + 16, rle ? (bits == 4 ? 2 : 1) : 0);
    // From dpi to pixels per metre, the reverse of what the reader does: 96 gives 3779.5, stored
    // as 3780.
    Put32(hdr + 24, static_cast<DWORD>(SafeRound<Integer>(P.DpiX / 2.54 * 100)));
    Put32(hdr + 28, static_cast<DWORD>(SafeRound<Integer>(P.DpiY / 2.54 * 100)));
    Put32(hdr + 32, bits <= 8 ? 1u << bits : 0);
    Put32(hdr + 36, bits <= 8 ? 1u << bits : bits == 24 ? 16777216u : 1u);
  }
  put(hdr, static_cast<size_t>(headerSize));

  // Entries are blue, green, red and a zero byte; the core header's palette goes without the zero.
  auto writePalette = [&](const TRGB* Pal, Integer Count) {
    std::vector<Byte> out;
    for (Integer k = 0; k < Count; ++k) {
      out.push_back(Pal[k].b);
      out.push_back(Pal[k].g);
      out.push_back(Pal[k].r);
      if (!core) out.push_back(0);
    }
    put(out.data(), out.size());
  };
  // Frees the old map before it copies, so Pal must not point into P.ColorMap.
  auto setColorMap = [&](const TRGB* Pal, Integer Count) {
    std::free(P.ColorMap);
    P.ColorMap = static_cast<TRGB*>(std::malloc(sizeof(TRGB) * Count));
    if (!P.ColorMap) throw std::bad_alloc();
    std::memcpy(P.ColorMap, Pal, sizeof(TRGB) * Count);
    P.ColorMapCount = Count;
  };

  Int64 pixelStart = 0;
  TIERowStepper step(Progress, h, true);
  // Starts as zeros, so the padding at the end of each row is written as zeros.
  std::vector<Byte> line(static_cast<size_t>(rowLen), 0);
  // Owns the converted picture, if one is needed; src points into it and must not outlive it.
  std::unique_ptr<TIEBitmap> copy;
  if (bits == 4 || bits == 8) {
    TIEBitmap* src = Bitmap;
    const Integer colours = 1 << bits;
    // A picture that already has indexes keeps them and its palette; others are reduced by the
    // quantizer.
    bool ownIndexes = Bitmap->GetPixelFormat() == ie8p;
    if (ownIndexes && bits == 4) {
      // Indexes above 15 do not fit a 4-bit pixel: such an image is reduced to 16 colours.
      for (Integer y = 0; y < h && ownIndexes; ++y) {
        const Byte* r = static_cast<const Byte*>(Bitmap->GetScanline(y));
        for (Integer x = 0; x < w; ++x)
          if (r[x] > 15) {
            ownIndexes = false;
            break;
          }
      }
    }
    if (!ownIndexes && Bitmap->GetPixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      src = copy.get();
    }
    // Black beforehand, so entries the picture's own palette does not have are still defined when
    // they are written.
    std::vector<TRGB> pal(256, TRGB{0, 0, 0});
    std::unique_ptr<TIEQuantizer> q;
    if (ownIndexes) {
      for (Integer k = 0; k < colours && k < Bitmap->GetPaletteLength(); ++k) pal[k] = Bitmap->GetPaletteEntry(k);
    } else {
      q = std::make_unique<TIEQuantizer>(src, pal.data(), colours);
    }
    setColorMap(pal.data(), colours);
    writePalette(pal.data(), colours);
    pixelStart = Stream->Position();
    std::vector<Byte> indexes(static_cast<size_t>(w)), codes;
    for (Integer n = 0; n < h && !aborting; ++n) {
      const Byte* row = static_cast<const Byte*>(src->GetScanline(h - 1 - n));
      if (ownIndexes) std::memcpy(indexes.data(), row, static_cast<size_t>(w));
      else
        for (Integer x = 0; x < w; ++x)
          indexes[x] = Byte(std::clamp<Integer>(q->RGBIndex(reinterpret_cast<const TRGB*>(row)[x]), 0, colours - 1));
      if (rle) {
        codes.clear();
        if (bits == 4) BMPEncodeRLE4Row(indexes.data(), w, codes); else BMPEncodeRLE8Row(indexes.data(), w, codes);
        put(codes.data(), codes.size());
      } else if (bits == 8) {
        std::memcpy(line.data(), indexes.data(), static_cast<size_t>(w));
        put(line.data(), line.size());
      } else {
        // The pixels are added with OR, so the row before has to be wiped first. Indexes 3 and 10
        // make the byte 0x3A.
        std::fill(line.begin(), line.end(), 0);
        for (Integer x = 0; x < w; ++x) line[x / 2] |= (x & 1) ? indexes[x] : Byte(indexes[x] << 4);
        put(line.data(), line.size());
      }
      if (!step.Next()) aborting = true;
    }
    if (rle) {
      // The end-of-bitmap code, written once after the last row.
      const Byte eob[2] = {0, 1};
      put(eob, 2);
    }
  } else if (bits == 1) {
    TIEBitmap* src = Bitmap;
    TRGB pal[2] = {{0, 0, 0}, {255, 255, 255}};
    if (Bitmap->GetPixelFormat() != ie1g) {
      // A picture of one or two colours keeps them in the palette; others are made black and
      // white.
      copy = std::make_unique<TIEBitmap>();
      if (!IEOneBitPalette(Bitmap, pal, *copy)) {
        copy->Assign(Bitmap);
        if (copy->GetPixelFormat() != ie24RGB) copy->SetPixelFormat(ie24RGB);
        // Reached by way of 24 bits, so the black and white conversion starts from one format
        // whatever the picture had.
        copy->SetPixelFormat(ie1g);
      }
      src = copy.get();
    }
    setColorMap(pal, 2);
    writePalette(pal, 2);
    pixelStart = Stream->Position();
    for (Integer n = 0; n < h && !aborting; ++n) {
      const Byte* row = static_cast<const Byte*>(src->GetScanline(h - 1 - n));
      std::memcpy(line.data(), row, static_cast<size_t>((w + 7) / 8));
      put(line.data(), line.size());
      if (!step.Next()) aborting = true;
    }
  } else {
    TIEBitmap* src = Bitmap;
    if (Bitmap->GetPixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      copy->SetPixelFormat(ie24RGB);
      src = copy.get();
    }
    pixelStart = Stream->Position();
    for (Integer n = 0; n < h && !aborting; ++n) {
      const Integer y = h - 1 - n;
      const TRGB* px = static_cast<const TRGB*>(src->GetScanline(y));
      if (bits == 24) {
        std::memcpy(line.data(), px, static_cast<size_t>(w) * 3);
      } else {
        for (Integer x = 0; x < w; ++x) {
          Byte* d = line.data() + 4 * x;
          d[0] = px[x].b;
          d[1] = px[x].g;
          d[2] = px[x].r;
          // Taken from Bitmap and not from src, which may be the 24-bit copy. Without SaveAlpha
          // the picture is written as opaque.
          d[3] = SaveAlpha ? Bitmap->GetAlphaValue(x, y) : 255;
        }
      }
      put(line.data(), line.size());
      if (!step.Next()) aborting = true;
    }
  }
  // Leaves before the headers are completed. A failure already in Progress is not overwritten;
  // otherwise a failed write is the reason given.
  if (aborting) {
    if (!IEAborting(Progress)) IEFail(Progress, "the BMP file could not be written completely (disk full?)");
    return;
  }
  const Int64 end = Stream->Position();
  // Sizes and offsets count from start, so a BMP written into the middle of a stream is still
  // right in itself.
  Put32(fh + 2, static_cast<DWORD>(end - start));
  Put32(fh + 10, static_cast<DWORD>(pixelStart - start));
  // The bit count lies at offset 10 in the core header and at 14 in the others, which also have a
  // field for the size of the pixel data.
  if (core) Put16(hdr + 10, static_cast<DWORD>(bits));
  else {
    Put16(hdr + 14, static_cast<DWORD>(bits));
    Put32(hdr + 20, static_cast<DWORD>(end - pixelStart));
  }
  Stream->SetPosition(start);
  put(fh, 14);
  put(hdr, static_cast<size_t>(headerSize));
  // Puts the stream back behind the picture, so that a caller can go on writing there.
  Stream->SetPosition(end);
  if (aborting) IEFail(Progress, "the BMP file could not be written completely (disk full?)");
}
