// Full-range pictures for the JPEG encoders without the filters' scaler. The scaler turns a
// limited-range 8-bit YUV picture into its full-range twin of the same size through its whole
// scaling pipeline, though the result is one value per input value: the tables give the same
// bytes at a small part of the cost. They are read off the scaler itself, on a picture of the
// very size and settings, and used only when every pixel of that picture agrees with them.
#pragma once

#include <cstdint>
#include <memory>

#include "media/binding/ffmpeg_headers.h"
#include "platform/rtl/types.h"

struct TRangeTables {
  uint8_t Luma[256];
  uint8_t Chroma[256];
  AVColorRange Range;  // what the scaler's pictures state
  // The tables are those of the scaler's own arithmetic (FFmpeg 5.1's expansion of 15-bit
  // intermediates and its rounding on output), so whole rows can be computed in vector registers.
  bool Computable = false;
};

// Full-range pictures of one format and size from memory that is reused, so that a run of
// pictures does not fault in every page of a fresh picture each time.
class TPicturePool {
 public:
  TPicturePool(AVPixelFormat Format, int Width, int Height);
  // Buffers still held by pictures are freed when those let them go.
  ~TPicturePool();
  TPicturePool(const TPicturePool&) = delete;
  TPicturePool& operator=(const TPicturePool&) = delete;

  // Gives the empty Frame a writable picture of the pool's format and size; false when memory
  // runs out.
  bool Get(AVFrame* Frame);
  bool Fits(AVPixelFormat Format, int Width, int Height) const {
    return Format == FFormat && Width == FWidth && Height == FHeight;
  }

 private:
  AVPixelFormat FFormat;
  int FWidth, FHeight;
  int FLinesize[3] = {};
  size_t FOffset[3] = {};
  AVBufferPool* FPool = nullptr;
};

// The full-range twin of a limited-range planar 8-bit YUV format; AV_PIX_FMT_NONE for others.
AVPixelFormat FullRangeTwin(AVPixelFormat Format);

// The tables for pictures of Format, Width x Height and the given colour range, as a graph with
// ScalerOptions ("flags=...") and Threads converts them for an encoder that takes Formats
// ("a|b|c"); null when the graph would not choose the full-range twin, or when the scaler's
// result is not one value per input value (or the planes are too small to show that: chroma
// planes 272 wide and high together at least). Each combination is measured once per process.
std::shared_ptr<const TRangeTables> RangeTablesFor(AVPixelFormat Format, int Width, int Height,
                                                   AVColorRange Range, const AnsiString& Formats,
                                                   const AnsiString& ScalerOptions, int Threads);

// How rows are expanded: looked up in the tables, or computed in SSE2 or AVX2 registers (only
// for Computable tables; elsewhere the tables are used whatever is asked).
enum class TExpansionCode { Tables, Sse2, Avx2 };
// The fastest this processor has.
TExpansionCode FastestExpansionCode();

// Writes Src's pixels through the tables into Dst, a picture of the twin format and the same size.
void ApplyRangeTables(const TRangeTables& Tables, const AVFrame* Src, AVFrame* Dst,
                      TExpansionCode Code = FastestExpansionCode());
