// The converter's bitmap side: its own bitmap, its depths and the conversions to and from it.
#include <algorithm>
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/format_converter.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/sysutils.h"

namespace {

// Bits is the depth a caller asks for and BitsPerPixel the room a pixel takes in memory; they
// differ at 15, where a pixel fills a 16-bit word.
struct TDepth {
  int Bits;
  TPixelFormat Format;
  AVPixelFormat PixFmt;
  int BitsPerPixel;
};

// The framework's 15- and 16-bit bitmaps keep red in the high bits; its 8-bit one is indexed,
// and gets the 3-3-2 palette of FFmpeg's bgr8 (blue in the top two bits, red in the low three).
const TDepth Depths[] = {
    {8, pf8bit, AV_PIX_FMT_BGR8, 8},         {15, pf15bit, AV_PIX_FMT_RGB555LE, 16},
    {16, pf16bit, AV_PIX_FMT_RGB565LE, 16},  {24, pf24bit, AV_PIX_FMT_BGR24, 24},
    {32, pf32bit, AV_PIX_FMT_BGRA, 32},
};

// Stretches each 3- or 2-bit field to 0..255 and packs it with red in the low byte. Index 199
// (binary 11 000 111) gives red 7 * 255 / 7 = 255, green 0 and blue 3 * 255 / 3 = 255.
std::vector<TColor> Bgr8Palette() {
  std::vector<TColor> palette(256);
  for (int i = 0; i < 256; ++i) {
    const int r = (i & 7) * 255 / 7;
    const int g = ((i >> 3) & 7) * 255 / 7;
    const int b = (i >> 6) * 255 / 3;
    palette[i] = static_cast<TColor>(r | (g << 8) | (b << 16));
  }
  return palette;
}

// Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes for 15 bytes of pixels.
int DibRowBytes(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

}  // namespace

TBitmap* TFormatConverter::Bitmap() const {
  if (!FBitmap) {
    FBitmap = new TBitmap;
    FBitmap->Canvas()->Brush()->SetStyle(bsClear);
    ShapeOwnBitmap();
  }
  return FBitmap;
}

// FBitmap must exist already; FPixelFormat has to be set first, as both the format and the need
// for a palette follow from it.
void TFormatConverter::ShapeOwnBitmap() const {
  FBitmap->SetPixelFormat(FPixelFormat);
  if (FPixelFormat == pf8bit) FBitmap->SetColorTable(Bgr8Palette());
}

void TFormatConverter::SetBitsPixel(int Value) {
  const TDepth* depth = std::find_if(std::begin(Depths), std::end(Depths), [&](const TDepth& d) { return d.Bits == Value; });
  // Thrown before any field changes, so a refused depth leaves the converter and its current
  // picture as they were.
  if (depth == std::end(Depths)) throw FFmpegException(Format("Invalid BitsPixel %d", Value));
  if (Value == FBitsPixel) return;
  FBitsPixel = Value;
  FPixelFormat = depth->Format;
  Reset();
}

// Drops the current picture, whose rows are in the old depth's layout. FBitsPixel must be one of
// the table's depths, as the search result is used without a check.
void TFormatConverter::Reset() {
  FInfo = TBitmapInfo{};
  FOwnPicture = TAVPicture{};
  FCurrent = TAVPicture{};
  FHasPicture = false;
  const TDepth* depth =
      std::find_if(std::begin(Depths), std::end(Depths), [&](const TDepth& d) { return d.Bits == FBitsPixel; });
  FPixFmt = depth->PixFmt;
  if (FBitmap) ShapeOwnBitmap();
}

bool TFormatConverter::PictureToBitmap(const AVFrame* Frame, bool Copy) {
  return PictureToBitmap(Frame->data, Frame->linesize, static_cast<AVPixelFormat>(Frame->format), Copy, Frame->height,
                         Frame->width);
}

bool TFormatConverter::PictureToBitmap(const uint8_t* const SrcData[], const int SrcLinesize[], AVPixelFormat SrcFmt,
                                       bool Copy, int Height, int Width) {
  // The size comes from the decoder (or a damaged stream): a bogus one must not reach the bitmap,
  // which would allocate for it before the conversion found it invalid.
  if (ff::av_image_check_size(static_cast<unsigned>(Width), static_cast<unsigned>(Height), 0, nullptr) < 0) {
    FHasPicture = false;
    FLastError = Format("Invalid picture size %d x %d", Width, Height);
    return false;
  }
  // From here on a failed conversion leaves the bitmap at the new size but with no current
  // picture.
  Bitmap()->SetSize(Width, Height);
  const int bitsPerPixel = (FBitsPixel == 15) ? 16 : FBitsPixel;
  // Rows can be used in place when they already have the bitmap's format and padded length: 1920
  // pixels at 32 bits need a line size of exactly 7680. A bottom-up source has a negative line
  // size, so it is converted.
  const bool direct =
      SrcFmt == FPixFmt && Width % 2 == 0 && Height % 2 == 0 && SrcLinesize[0] == DibRowBytes(Width, bitsPerPixel);
  if (direct) {
    // The current picture only borrows the source's planes here, so they must stay valid for as
    // long as it is used.
    FCurrent = TAVPicture{};
    for (int i = 0; i < 4; ++i) {
      FCurrent.data[i] = const_cast<uint8_t*>(SrcData[i]);
      FCurrent.linesize[i] = SrcLinesize[i];
    }
  } else {
    const int size = ff::av_image_get_buffer_size(FPixFmt, Width, Height, 1);
    if (size < 0) {
      FHasPicture = false;
      FLastError = "Cannot initialize the toRGB conversion context";
      return false;
    }
    // Must come before the plane pointers are filled in, since they point into FBuffer.
    ReserveBuffer(size, Width);
    FOwnPicture = TAVPicture{};
    ff::av_image_fill_arrays(FOwnPicture.data, FOwnPicture.linesize, FBuffer, FPixFmt, Width, Height, 1);
    if (!PrepareToRGB(SrcFmt, Height, Width, FPixFmt)) {
      FHasPicture = false;
      return false;
    }
    ff::sws_scale(FToRGB, SrcData, SrcLinesize, 0, Height, FOwnPicture.data, FOwnPicture.linesize);
    FCurrent = FOwnPicture;
  }
  FHasPicture = true;
  FHeight = Height;
  // WidthBytes is the picture's own row length, which can be shorter than the bitmap's: converted
  // rows are packed without padding.
  FInfo = TBitmapInfo{0, Width, Height, FCurrent.linesize[0], 1, bitsPerPixel, FCurrent.data[0]};
  if (Copy) CopyToBitmap();
  return true;
}

bool TFormatConverter::PictureIntoBitmap(const uint8_t* const SrcData[], const int SrcLinesize[], AVPixelFormat SrcFmt,
                                         int Height, int Width, TBitmap* Target) {
  if (ff::av_image_check_size(static_cast<unsigned>(Width), static_cast<unsigned>(Height), 0, nullptr) < 0) {
    FLastError = Format("Invalid picture size %d x %d", Width, Height);
    return false;
  }
  // A source the scaler cannot take leaves the target as it was.
  if (!PrepareToRGB(SrcFmt, Height, Width, FPixFmt)) return false;
  if (Target->PixelFormat() != FPixelFormat || Target->Width() != Width || Target->Height() != Height) {
    Target->SetSize(0, 0);  // nothing of the old picture is kept, so nothing of it is converted
    Target->SetPixelFormat(FPixelFormat);
  }
  // Set even when format and size already match, since the caller's 8-bit bitmap may carry other
  // colours.
  if (FPixelFormat == pf8bit) Target->SetColorTable(Bgr8Palette());
  Target->SetSize(Width, Height);
  return PictureIntoRows(SrcData, SrcLinesize, SrcFmt, Height, Width, FPixFmt, static_cast<uint8_t*>(Target->ScanLine(0)),
                         Target->BytesPerScanline());
}

void TFormatConverter::CopyToBitmap() {
  EngineAssert(FHasPicture, "No current picture");
  // The shorter row length keeps the copy inside both sides: 5 pixels at 24 bits are 15 bytes in a
  // packed picture and 16 in a padded bitmap row.
  const int rowBytes = std::min(FCurrent.linesize[0], Bitmap()->BytesPerScanline());
  for (int row = 0; row < FHeight; ++row) {
    std::memcpy(Bitmap()->ScanLine(row), FCurrent.data[0] + static_cast<ptrdiff_t>(row) * FCurrent.linesize[0],
                static_cast<size_t>(rowBytes));
  }
}

// Writes into whatever memory the current picture points at: FBuffer after a conversion, the
// source's own rows when they were taken in place.
void TFormatConverter::CopyFromBitmap() {
  EngineAssert(FHasPicture, "No current picture");
  const int rowBytes = std::min(FCurrent.linesize[0], Bitmap()->BytesPerScanline());
  for (int row = 0; row < FHeight; ++row) {
    std::memcpy(FCurrent.data[0] + static_cast<ptrdiff_t>(row) * FCurrent.linesize[0], Bitmap()->ScanLine(row),
                static_cast<size_t>(rowBytes));
  }
}
