#include "imaging/formats/jpeg/ie_jpeg_glue.h"

#include <algorithm>
#include <cstdlib>

#include <jerror.h>

namespace {

// libjpeg's errors end here; the structure's err field points at TIEJpegErrorManager::Pub,
// the first member, so the manager is recovered by a cast.
[[noreturn]] void ErrorExit(j_common_ptr Info) {
  auto* err = reinterpret_cast<TIEJpegErrorManager*>(Info->err);
  err->MessageCode = Info->err->msg_code;
  (*Info->err->format_message)(Info, err->Message);
  std::longjmp(err->Jump, 1);
}

// Warnings (corrupt data that libjpeg skips) go nowhere near stderr; they are only counted.
void OutputMessage(j_common_ptr Info) {
  auto* err = reinterpret_cast<TIEJpegErrorManager*>(Info->err);
  ++err->Warnings;
}

// The warnings after which libjpeg goes on with made-up data: the rest of a scan (or of a
// restart interval) is filled in, so the image shown is not the one stored.
bool LosesPixels(int Code) {
  switch (Code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
      return true;
    default:
      return false;
  }
}

void EmitMessage(j_common_ptr Info, int Level) {
  auto* err = reinterpret_cast<TIEJpegErrorManager*>(Info->err);
  if (Level < 0 && err->DamageCode == 0 && LosesPixels(Info->err->msg_code)) {
    err->DamageCode = Info->err->msg_code;
    (*Info->err->format_message)(Info, err->Damage);
  }
  err->StandardEmit(Info, Level);
}

}  // namespace

jpeg_error_mgr* IEJpegErrorManager(TIEJpegErrorManager& Err) {
  jpeg_std_error(&Err.Pub);
  Err.StandardEmit = Err.Pub.emit_message;
  Err.Pub.emit_message = EmitMessage;
  Err.Pub.error_exit = ErrorExit;
  Err.Pub.output_message = OutputMessage;
  return &Err.Pub;
}

namespace {

// libjpeg's own routines for what the pool does not take: the same for every decompressor.
struct TStandardMemory {
  void* (*AllocSmall)(j_common_ptr, int, size_t) = nullptr;
  void* (*AllocLarge)(j_common_ptr, int, size_t) = nullptr;
  JSAMPARRAY (*AllocSArray)(j_common_ptr, int, JDIMENSION, JDIMENSION) = nullptr;
  JBLOCKARRAY (*AllocBArray)(j_common_ptr, int, JDIMENSION, JDIMENSION) = nullptr;
  void (*FreePool)(j_common_ptr, int) = nullptr;
};
// They are read from the first manager served, before the pool's own take their places; after
// that M is not looked at.
const TStandardMemory& Standard(const jpeg_memory_mgr& M) {
  static const TStandardMemory standard{M.alloc_small, M.alloc_large, M.alloc_sarray, M.alloc_barray, M.free_pool};
  return standard;
}

// Alignment of every piece, and the multiple a row of samples is rounded to: libjpeg-turbo's
// vector code reads and writes whole 32-byte registers at the ends of rows.
constexpr size_t kAlign = 64;
// The most one request may ask, as libjpeg's own manager allows.
constexpr size_t kMostAsked = 1000000000;

size_t RoundUp(size_t N) { return (N + kAlign - 1) & ~(kAlign - 1); }

TIEJpegMemoryPool* PoolOf(j_common_ptr Info) { return reinterpret_cast<TIEJpegErrorManager*>(Info->err)->Pool; }

void* TakeOrFail(j_common_ptr Info, size_t Size, int Which) {
  void* p = Size <= kMostAsked ? PoolOf(Info)->Take(Size) : nullptr;
  if (!p) {
    Info->err->msg_code = JERR_OUT_OF_MEMORY;
    Info->err->msg_parm.i[0] = Which;
    (*Info->err->error_exit)(Info);
  }
  return p;
}

void* PoolSmall(j_common_ptr Info, int Pool, size_t Size) {
  if (Pool != JPOOL_IMAGE) return Standard(*Info->mem).AllocSmall(Info, Pool, Size);
  return TakeOrFail(Info, Size, 7);
}

void* PoolLarge(j_common_ptr Info, int Pool, size_t Size) {
  if (Pool != JPOOL_IMAGE) return Standard(*Info->mem).AllocLarge(Info, Pool, Size);
  return TakeOrFail(Info, Size, 8);
}

JSAMPARRAY PoolSArray(j_common_ptr Info, int Pool, JDIMENSION SamplesPerRow, JDIMENSION Rows) {
  if (Pool != JPOOL_IMAGE) return Standard(*Info->mem).AllocSArray(Info, Pool, SamplesPerRow, Rows);
  const size_t row = RoundUp(size_t(SamplesPerRow) * sizeof(JSAMPLE));
  if (row > kMostAsked || (Rows > 0 && row > kMostAsked / Rows)) TakeOrFail(Info, kMostAsked + 1, 9);
  auto rows = static_cast<JSAMPARRAY>(TakeOrFail(Info, std::max<size_t>(Rows, 1) * sizeof(JSAMPROW), 9));
  auto* data = static_cast<JSAMPLE*>(TakeOrFail(Info, std::max<size_t>(row * Rows, 1), 9));
  for (JDIMENSION r = 0; r < Rows; ++r) rows[r] = data + size_t(r) * row / sizeof(JSAMPLE);
  return rows;
}

JBLOCKARRAY PoolBArray(j_common_ptr Info, int Pool, JDIMENSION BlocksPerRow, JDIMENSION Rows) {
  if (Pool != JPOOL_IMAGE) return Standard(*Info->mem).AllocBArray(Info, Pool, BlocksPerRow, Rows);
  const size_t row = RoundUp(size_t(BlocksPerRow) * sizeof(JBLOCK));
  if (row > kMostAsked || (Rows > 0 && row > kMostAsked / Rows)) TakeOrFail(Info, kMostAsked + 1, 9);
  auto rows = static_cast<JBLOCKARRAY>(TakeOrFail(Info, std::max<size_t>(Rows, 1) * sizeof(JBLOCKROW), 9));
  auto* data = static_cast<unsigned char*>(TakeOrFail(Info, std::max<size_t>(row * Rows, 1), 9));
  for (JDIMENSION r = 0; r < Rows; ++r) rows[r] = reinterpret_cast<JBLOCKROW>(data + size_t(r) * row);
  return rows;
}

// jpeg_abort and jpeg_finish_decompress give up the image's memory: the pool's too.
void PoolFree(j_common_ptr Info, int Pool) {
  if (Pool == JPOOL_IMAGE) PoolOf(Info)->Release();
  Standard(*Info->mem).FreePool(Info, Pool);
}

}  // namespace

TIEJpegMemoryPool::~TIEJpegMemoryPool() {
  for (const TBlock& b : FBlocks) std::free(b.Data);
}

void TIEJpegMemoryPool::Serve(jpeg_decompress_struct& Info, TIEJpegErrorManager& Err) {
  jpeg_memory_mgr& m = *Info.mem;
  Standard(m);
  Release();
  Err.Pool = this;
  m.alloc_small = PoolSmall;
  m.alloc_large = PoolLarge;
  m.alloc_sarray = PoolSArray;
  m.alloc_barray = PoolBArray;
  m.free_pool = PoolFree;
}

void* TIEJpegMemoryPool::Take(size_t Size) {
  Size = RoundUp(std::max<size_t>(Size, 1));
  // The pieces of one image come in the same order for every strip: after the first, they fit
  // the blocks the first one left.
  while (FBlock < FBlocks.size()) {
    TBlock& b = FBlocks[FBlock];
    if (b.Size - FUsed >= Size) {
      void* p = b.Data + FUsed;
      FUsed += Size;
      return p;
    }
    ++FBlock;
    FUsed = 0;
  }
  const size_t last = FBlocks.empty() ? 0 : FBlocks.back().Size;
  const size_t size = std::max({Size, last, size_t(256) << 10});
  void* data = std::aligned_alloc(kAlign, size);
  if (!data) return nullptr;
  try {
    FBlocks.push_back(TBlock{static_cast<unsigned char*>(data), size});
  } catch (...) {
    // Called from libjpeg's frames: nothing may be thrown through them.
    std::free(data);
    return nullptr;
  }
  FBlock = FBlocks.size() - 1;
  FUsed = Size;
  return data;
}

void TIEJpegMemoryPool::Release() {
  FBlock = 0;
  FUsed = 0;
}
