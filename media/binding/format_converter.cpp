#include "media/binding/format_converter.h"

#include <algorithm>
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "platform/gui/bitmap.h"  // deleted through its virtual destructor only
#include "platform/rtl/sysutils.h"

namespace {

// The scaler's vector code writes whole blocks of pixels; a row of a multiple of this many
// pixels ends on a block's end, so the scaler can write it in place without running past it.
constexpr int WholeBlockPixels = 64;

}  // namespace

TFormatConverter::TFormatConverter() = default;

TFormatConverter::~TFormatConverter() {
  delete FBitmap;
  if (FBuffer && ff::av_free) ff::av_free(FBuffer);
  if (ff::sws_freeContext) {
    if (FToRGB) ff::sws_freeContext(FToRGB);
    if (FFromRGB) ff::sws_freeContext(FFromRGB);
  }
}

void TFormatConverter::ReserveBuffer(int Size, int Width) {
  if (FBuffer && FBufferSize >= Size) return;
  if (FBuffer) ff::av_free(FBuffer);
  FBuffer = nullptr;
  FBufferSize = 0;
  // The scaler's vector code writes past the end of a row whose width is not a multiple of its
  // block; the last row needs that room too.
  FBuffer = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(Size) + 4 * static_cast<size_t>(Width) + 64));
  if (!FBuffer) throw EOutOfMemory("Out of memory");
  FBufferSize = Size;
}

bool TFormatConverter::PrepareToRGB(AVPixelFormat SrcFmt, int Height, int Width, AVPixelFormat TargetFmt) {
  FToRGB = ff::sws_getCachedContext(FToRGB, Width, Height, SrcFmt, Width, Height, TargetFmt, SwsFlags, nullptr, nullptr,
                                    nullptr);
  if (!FToRGB) FLastError = "Cannot initialize the toRGB conversion context";
  return FToRGB != nullptr;
}

bool TFormatConverter::PictureIntoRows(const uint8_t* const SrcData[], const int SrcLinesize[], AVPixelFormat SrcFmt,
                                       int Height, int Width, AVPixelFormat TargetFmt, uint8_t* FirstRow, int Stride) {
  if (ff::av_image_check_size(static_cast<unsigned>(Width), static_cast<unsigned>(Height), 0, nullptr) < 0) {
    FLastError = Format("Invalid picture size %d x %d", Width, Height);
    return false;
  }
  const int size = ff::av_image_get_buffer_size(TargetFmt, Width, Height, 1);
  if (size < 0 || !PrepareToRGB(SrcFmt, Height, Width, TargetFmt)) {
    if (size < 0) FLastError = "Cannot initialize the toRGB conversion context";
    return false;
  }
  if (Width % WholeBlockPixels == 0) {
    // Straight into the caller's rows: no copy of the picture on the way.
    uint8_t* rows[4] = {FirstRow, nullptr, nullptr, nullptr};
    const int strides[4] = {Stride, 0, 0, 0};
    ff::sws_scale(FToRGB, SrcData, SrcLinesize, 0, Height, rows, strides);
    return true;
  }
  // A row the scaler would run past: its overrun would land in the caller's next row, or (rows
  // stored bottom-up) in one already written, or past the caller's memory after the last row.
  // Its rows here are padded to whole blocks: given a row that ends inside a block, the vector
  // code leaves the last few pixels of the block unwritten.
  const int rowBytes = ff::av_image_get_linesize(TargetFmt, Width, 0);
  const int bufferRowBytes = FFALIGN(rowBytes, 4 * WholeBlockPixels);
  ReserveBuffer(bufferRowBytes * Height, Width);
  uint8_t* rows[4] = {FBuffer, nullptr, nullptr, nullptr};
  const int strides[4] = {bufferRowBytes, 0, 0, 0};
  ff::sws_scale(FToRGB, SrcData, SrcLinesize, 0, Height, rows, strides);
  for (int row = 0; row < Height; ++row) {
    std::memcpy(FirstRow + static_cast<ptrdiff_t>(row) * Stride, FBuffer + static_cast<ptrdiff_t>(row) * bufferRowBytes,
                static_cast<size_t>(rowBytes));
  }
  return true;
}

bool TFormatConverter::BitmapToPicture(uint8_t* const TargetData[], const int TargetLinesize[], AVPixelFormat TargetFmt,
                                       int Height, int Width) {
  EngineAssert(FHasPicture, "No current picture");
  // The current picture is the source: a larger size would read past its rows.
  EngineAssert(Width <= FInfo.Width && Height <= FInfo.Height, "Picture larger than the current one");
  FFromRGB = ff::sws_getCachedContext(FFromRGB, Width, Height, FPixFmt, Width, Height, TargetFmt, SwsFlags, nullptr,
                                      nullptr, nullptr);
  if (!FFromRGB) {
    FLastError = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  ff::sws_scale(FFromRGB, FCurrent.data, FCurrent.linesize, 0, Height, TargetData, TargetLinesize);
  return true;
}
