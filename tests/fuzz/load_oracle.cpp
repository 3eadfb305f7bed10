#include "tests/fuzz/load_oracle.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imaging/core/ie_limits.h"
#include "imaging/io/ie_file_formats.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ORACLE_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FUZZ_ORACLE_HOOKS)
#define FUZZ_ORACLE_HOOKS 1
#endif

#ifdef FUZZ_ORACLE_HOOKS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships the sanitizer runtime's allocator calls without their header.
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* Pointer);
int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                              void (*Free)(const volatile void*));
}
#endif
#endif

namespace fuzzoracle {

std::string PictureDigest(TIEBitmap& Bitmap) {
  const Integer w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  uLong crc = crc32(0, nullptr, 0);
  std::vector<Byte> row(size_t(std::max(w, 0)) * 4);
  const bool alpha = Bitmap.HasAlphaChannel();
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      const TRGB c = Bitmap.GetPixelAsRGB(x, y);
      Byte* p = &row[size_t(x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = alpha ? Bitmap.GetAlphaValue(x, y) : 255;
    }
    crc = crc32(crc, row.data(), uInt(row.size()));
  }
  return std::to_string(w) + "x" + std::to_string(h) + ":" + std::to_string(crc);
}

namespace {

// Pixels one input byte can stand for, at each format's densest coding as its reader bounds it.
int64_t PixelsPerByte(Integer FileType, const TIOParamsVals& Params) {
  switch (FileType) {
    case ioTIFF:
      // The fax codings spend a bit on a row however wide; the others pack at most one bit a
      // pixel 4096 times (LZW's densest).
      if (Params.TiffCompression >= 1 && Params.TiffCompression <= 4) return 8 * std::max<int64_t>(Params.Width, 1);
      return 8 * 4096;
    case ioGIF: return 4095 * 8 / 12 + 1;         // a 12-bit code for a string of 4095 pixels
    case ioJPEG:
    case ioJP2:
    case ioJ2K:
    case ioAVI:
    case ioDICOM: return 4096;                     // two bits for a block of 32 x 32, a byte a code-block
    case ioPCX:
    case ioDCX: return 63 * 8 / 2;                 // a run of 63 bytes of eight 1-bit pixels in two bytes
    case ioBMP: return 128;                        // a run of 255 pixels in two bytes
    case ioTGA: return 128 * 8 / 2;                // a packet of 128 bytes of 1-bit pixels in two bytes
    case ioPXM:
    case ioWBMP: return 8;                         // bits
    case ioRAW: return 256;                        // two bits for a block of 8 x 8 cells
    case ioWMF:
    case ioEMF: return 0;                          // drawn, not described: only the limit holds
    default: return 8 * 1032;                      // Deflate's densest over 1-bit rows (PNG, icons, PSD, layers)
  }
}

}  // namespace

int64_t MostPixels(Integer FileType, size_t Size, const TIOParamsVals& Params) {
  const long double described = static_cast<long double>(Size) * PixelsPerByte(FileType, Params);
  return described > static_cast<long double>(IESparseImageMaxPixels) ? int64_t(std::min<long double>(described, 9e18L))
                                                                        : IESparseImageMaxPixels;
}

TLoad LoadThroughComponent(const Byte* Data, size_t Size, Integer FileType, TZodivErIO& IO, TIEBitmap& Image) {
  TLoad load;
  TMemoryStream stream;
  if (Size) stream.Write(Data, static_cast<Integer>(Size));
  stream.SetPosition(0);
  IO.SetAttachedIEBitmap(&Image);
  const THeapWatch heap;
  try {
    if (FileType == 0)
      IO.LoadFromStream(&stream);
    else
      IO.LoadFromStreamFormat(&stream, FileType);
    load.Loaded = !IO.Aborting;
  } catch (...) {
    // The component reports through its abort flag; an exception that reaches the caller is
    // the caller's to show, not a load that ended.
  }
  load.PeakHeapBytes = heap.Peak();
  load.Width = Image.GetWidth();
  load.Height = Image.GetHeight();
  load.FileType = FileType > 0 ? FileType : IO.IOParams()->FileType;
  return load;
}

void TLoadOracle::AddSeed(std::vector<Byte> Data, std::string Digest) {
  FSeeds.push_back({std::move(Data), std::move(Digest)});
}

const TLoadOracle::TSeed* TLoadOracle::CutFrom(const Byte* Data, size_t Size) const {
  for (const TSeed& s : FSeeds)
    if (Size < s.Data.size() && (Size == 0 || std::memcmp(s.Data.data(), Data, Size) == 0)) return &s;
  return nullptr;
}

std::string TLoadOracle::Judge(const Byte* Data, size_t Size, const TLoad& Load, const TIOParamsVals& Params) const {
  if (Load.PeakHeapBytes > kMostHeapBytes)
    return "the load took " + std::to_string(Load.PeakHeapBytes >> 20) + " MB of heap, more than " +
           std::to_string(kMostHeapBytes >> 20) + " MB";
  if (!Load.Loaded) return "";
  const long double pixels = static_cast<long double>(Load.Width) * static_cast<long double>(Load.Height);
  const int64_t most = MostPixels(Load.FileType, Size, Params);
  if (pixels > static_cast<long double>(most))
    return "a picture of " + std::to_string(Load.Width) + " x " + std::to_string(Load.Height) + " pixels loaded from " +
           std::to_string(Size) + " bytes of file type " + std::to_string(Load.FileType) + ", which describe at most " +
           std::to_string(most) + " pixels";
  if (const TSeed* seed = CutFrom(Data, Size); seed && Load.Digest != seed->Digest)
    return "a copy of a seed cut to " + std::to_string(Size) + " of its " + std::to_string(seed->Data.size()) +
           " bytes loaded as a success with pixels the whole seed does not give (" + Load.Digest + " for " +
           seed->Digest + ")";
  return "";
}

// --- the heap's high-water mark --------------------------------------------------------------

namespace {

std::atomic<int64_t> Live{0}, HighWater{0};

#ifdef FUZZ_ORACLE_HOOKS
void OnMalloc(const volatile void*, size_t Size) {
  const int64_t now = Live.fetch_add(int64_t(Size), std::memory_order_relaxed) + int64_t(Size);
  int64_t high = HighWater.load(std::memory_order_relaxed);
  while (now > high && !HighWater.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}
void OnFree(const volatile void* Pointer) {
  if (Pointer) Live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(Pointer))), std::memory_order_relaxed);
}
const bool Installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

}  // namespace

THeapWatch::THeapWatch() : FStart(Live.load(std::memory_order_relaxed)) {
  HighWater.store(FStart, std::memory_order_relaxed);
}

uint64_t THeapWatch::Peak() const {
  const int64_t grown = HighWater.load(std::memory_order_relaxed) - FStart;
  return grown > 0 ? uint64_t(grown) : 0;
}

bool THeapWatch::Measures() {
#ifdef FUZZ_ORACLE_HOOKS
  return Installed;
#else
  return false;
#endif
}

}  // namespace fuzzoracle
