/*
 * Expands limited-range YUV pictures to full range through 256-entry tables measured from the
 * scaler itself. RangeTablesFor pushes one test picture through a small filter graph, reads a luma
 * and a chroma table off the result and caches them, or caches null where no table can describe
 * the conversion. ApplyRangeTables then converts real pictures plane by plane. It uses vector code
 * that computes the scaler's formula only if the measured tables agree with that formula
 * throughout, and plain lookups otherwise. TPicturePool supplies reusable buffers for the results.
 * The cache is shared between threads, and one lock guards it.
 */
#include "media/engine/range_tables.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CLAVORNE_X86 1
#endif

#include "media/binding/entry_points.h"

namespace {

// The scaler's expansion of one plane: the 8-bit value becomes a 15-bit intermediate (v << 7),
// capped, scaled and offset, then rounded back to 8 bits ((x + 64) >> 7). The two shifts fold
// into one: floor((floor(a / 2^S) + 64) / 2^7) = floor((a + 64 * 2^S) / 2^(S + 7)).
struct TExpansion {
  int Cap, Mul, Offset, Shift;
};
// The subtracted terms are the rounding constant 64 * 2^S, with S being 14 for luma and 12 for
// chroma, folded into the offset so that a single shift remains.
constexpr TExpansion LumaExpansion{30189, 19077, 39057361 - (64 << 14), 14 + 7};
constexpr TExpansion ChromaExpansion{30775, 4663, 9289992 - (64 << 12), 12 + 7};

// Luma 16 gives (2048 * 19077 - 38008785) >> 21 = 0, and 235 gives 255. The clamp is needed at
// both ends: 0 comes out as -19, and 255, capped to 30189, comes out as 256. The largest product,
// about 576 million, fits an int.
uint8_t Expand(const TExpansion& E, int V) {
  const int x = (std::min(V << 7, E.Cap) * E.Mul - E.Offset) >> E.Shift;
  return static_cast<uint8_t>(std::clamp(x, 0, 255));
}

// Compares the full 8-bit domain, so a match means formula and table can be swapped freely, even
// within one row.
bool MatchesExpansion(const uint8_t* Table, const TExpansion& E) {
  for (int v = 0; v < 256; ++v)
    if (Table[v] != Expand(E, v)) return false;
  return true;
}

void ExpandRowByTable(const uint8_t* Table, const uint8_t* From, uint8_t* To, int Count) {
  for (int x = 0; x < Count; ++x) To[x] = Table[From[x]];
}

#ifdef CLAVORNE_X86
// Eight 16-bit intermediates to eight 16-bit results, in 32 bits between.
__attribute__((target("sse2"))) inline __m128i Expand8(__m128i V, __m128i Cap, __m128i Mul, __m128i Offset,
                                                      __m128i Shift) {
  // The largest shifted value is 255 * 128 = 32640, and the caps and multipliers are also below
  // 32768, so the signed 16-bit minimum and multiply are correct.
  const __m128i t = _mm_min_epi16(_mm_slli_epi16(V, 7), Cap);
  // The low and high halves of each product, interleaved, form the full 32-bit products.
  const __m128i low = _mm_mullo_epi16(t, Mul), high = _mm_mulhi_epi16(t, Mul);
  const __m128i a = _mm_sra_epi32(_mm_sub_epi32(_mm_unpacklo_epi16(low, high), Offset), Shift);
  const __m128i b = _mm_sra_epi32(_mm_sub_epi32(_mm_unpackhi_epi16(low, high), Offset), Shift);
  // Saturates to signed 16 bits only; the caller's unsigned byte pack then does the clamp to
  // 0..255.
  return _mm_packs_epi32(a, b);
}

__attribute__((target("sse2"))) void ExpandRowSse2(const TExpansion& E, const uint8_t* Table, const uint8_t* From,
                                                   uint8_t* To, int Count) {
  const __m128i zero = _mm_setzero_si128(), cap = _mm_set1_epi16(static_cast<int16_t>(E.Cap)),
                mul = _mm_set1_epi16(static_cast<int16_t>(E.Mul)), offset = _mm_set1_epi32(E.Offset),
                shift = _mm_cvtsi32_si128(E.Shift);
  int x = 0;
  for (; x + 16 <= Count; x += 16) {
    // Unaligned loads and stores, so rows may start at any address.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + x));
    const __m128i low = Expand8(_mm_unpacklo_epi8(v, zero), cap, mul, offset, shift);
    const __m128i high = Expand8(_mm_unpackhi_epi8(v, zero), cap, mul, offset, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To + x), _mm_packus_epi16(low, high));
  }
  // The rest of the row goes through the table, so nothing is read or written past Count: of 100
  // pixels, 96 are computed and 4 looked up. The seam does not show because this code runs only
  // for tables equal to the formula.
  ExpandRowByTable(Table, From + x, To + x, Count - x);
}

__attribute__((target("avx2"))) inline __m256i Expand16(__m256i V, __m256i Cap, __m256i Mul, __m256i Offset,
                                                       __m128i Shift) {
  const __m256i t = _mm256_min_epi16(_mm256_slli_epi16(V, 7), Cap);
  const __m256i low = _mm256_mullo_epi16(t, Mul), high = _mm256_mulhi_epi16(t, Mul);
  const __m256i a = _mm256_sra_epi32(_mm256_sub_epi32(_mm256_unpacklo_epi16(low, high), Offset), Shift);
  const __m256i b = _mm256_sra_epi32(_mm256_sub_epi32(_mm256_unpackhi_epi16(low, high), Offset), Shift);
  return _mm256_packs_epi32(a, b);  // lane-wise, as the unpacks were: the order comes back
}

__attribute__((target("avx2"))) void ExpandRowAvx2(const TExpansion& E, const uint8_t* Table, const uint8_t* From,
                                                   uint8_t* To, int Count) {
  const __m256i zero = _mm256_setzero_si256(), cap = _mm256_set1_epi16(static_cast<int16_t>(E.Cap)),
                mul = _mm256_set1_epi16(static_cast<int16_t>(E.Mul)), offset = _mm256_set1_epi32(E.Offset);
  const __m128i shift = _mm_cvtsi32_si128(E.Shift);
  int x = 0;
  for (; x + 32 <= Count; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(From + x));
    const __m256i low = Expand16(_mm256_unpacklo_epi8(v, zero), cap, mul, offset, shift);
    const __m256i high = Expand16(_mm256_unpackhi_epi8(v, zero), cap, mul, offset, shift);
    // This pack works within 128-bit lanes just as the byte unpacks did, so the pixels return to
    // their places without a permute.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(To + x), _mm256_packus_epi16(low, high));
  }
  ExpandRowByTable(Table, From + x, To + x, Count - x);
}
#endif

using TExpandRow = void (*)(const TExpansion&, const uint8_t*, const uint8_t*, uint8_t*, int);

// Null tells the caller to use the tables. That covers the table code itself and, on other
// processors, the vector codes too.
TExpandRow RowExpander(TExpansionCode Code) {
  switch (Code) {
#ifdef CLAVORNE_X86
    case TExpansionCode::Sse2:
      return ExpandRowSse2;
    case TExpansionCode::Avx2:
      return ExpandRowAvx2;
#endif
    default:
      return nullptr;
  }
}

// Holds what the measuring graph is built from, since a different size, thread count or scaler
// option may change the result. The defaulted comparison supplies the order std::map needs, so a
// new input to Measure must become a member here.
struct TTablesKey {
  int Format, Width, Height, Range, Threads;
  AnsiString Formats, ScalerOptions;
  auto operator<=>(const TTablesKey&) const = default;
};

std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}

// To be touched only with CacheLock held. Entries are never removed, so the map grows with each
// distinct key.
std::map<TTablesKey, std::shared_ptr<const TRangeTables>>& Cache() {
  static std::map<TTablesKey, std::shared_ptr<const TRangeTables>> cache;
  return cache;
}

struct TPlaneSize {
  int Width, Height;
};

// The sums x + y run from 0 to width + height - 2. At 272 they reach 270, so each of the 256
// values appears and 0 to 14 come round again on a second diagonal.
constexpr int MinimumSpan = 256 + 16;

// Chroma sizes round up, so an odd edge keeps its last sample: a 4:2:0 picture of 1921x1081 has
// chroma planes of 961x541.
TPlaneSize PlaneSize(const AVPixFmtDescriptor* Desc, int Plane, int Width, int Height) {
  if (Plane == 0) return {Width, Height};
  return {AV_CEIL_RSHIFT(Width, Desc->log2_chroma_w), AV_CEIL_RSHIFT(Height, Desc->log2_chroma_h)};
}

// Each value along a diagonal of each plane: on planes at least MinimumSpan wide and high
// together, every value shows in many rows and at every column phase, so that a result that
// depends on the place as well as the value (dithering, slices) shows as a disagreement.
void FillWithAllValues(AVFrame* Frame, const AVPixFmtDescriptor* Desc) {
  for (int p = 0; p < 3; ++p) {
    const TPlaneSize size = PlaneSize(Desc, p, Frame->width, Frame->height);
    for (int y = 0; y < size.Height; ++y) {
      uint8_t* row = Frame->data[p] + static_cast<ptrdiff_t>(y) * Frame->linesize[p];
      // The cast wraps at 256: column 200 of row 100 holds 300 - 256 = 44.
      for (int x = 0; x < size.Width; ++x) row[x] = static_cast<uint8_t>(x + y);
    }
  }
}

// Reads the tables off Out, the scaler's result for FillWithAllValues' picture; false when one
// value gave two results anywhere (the two chroma planes share a table) or a value never showed.
bool ReadTables(const AVFrame* Out, const AVPixFmtDescriptor* Desc, TRangeTables& Tables) {
  bool seen[2][256] = {};
  for (int p = 0; p < 3; ++p) {
    uint8_t* table = p == 0 ? Tables.Luma : Tables.Chroma;
    bool* known = seen[p == 0 ? 0 : 1];
    const TPlaneSize size = PlaneSize(Desc, p, Out->width, Out->height);
    for (int y = 0; y < size.Height; ++y) {
      const uint8_t* row = Out->data[p] + static_cast<ptrdiff_t>(y) * Out->linesize[p];
      for (int x = 0; x < size.Width; ++x) {
        // The input value is worked out again, not read from the source picture, so this must stay
        // the same formula as in FillWithAllValues.
        const uint8_t in = static_cast<uint8_t>(x + y);
        if (!known[in]) {
          known[in] = true;
          table[in] = row[x];
        } else if (table[in] != row[x]) {
          return false;
        }
      }
    }
  }
  for (const auto& known : seen)
    if (std::find(known, known + 256, false) != known + 256) return false;
  return true;
}

// Returns null when the format has no twin, the picture is too small, a library call fails, or the
// output is not a pure function of the pixel value.
std::shared_ptr<const TRangeTables> Measure(const TTablesKey& Key) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(Key.Format);
  const AVPixelFormat twin = FullRangeTwin(format);
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (twin == AV_PIX_FMT_NONE || !desc) return nullptr;
  // The chroma planes are never larger than luma, so testing one is enough. For 4:2:0, 320x240
  // passes with 160 + 120 = 280, while 256x240 fails with 248.
  const TPlaneSize chroma = PlaneSize(desc, 1, Key.Width, Key.Height);
  if (chroma.Width + chroma.Height < MinimumSpan) return nullptr;

  AVFilterGraph* graph = ff::avfilter_graph_alloc();
  AVFrame* in = ff::av_frame_alloc();
  AVFrame* out = ff::av_frame_alloc();
  // Refers to the pointers themselves, so each return below frees whatever was allocated by then;
  // the library's free functions accept null.
  struct TRelease {
    AVFilterGraph*& Graph;
    AVFrame*& In;
    AVFrame*& Out;
    ~TRelease() {
      ff::avfilter_graph_free(&Graph);
      ff::av_frame_free(&In);
      ff::av_frame_free(&Out);
    }
  } release{graph, in, out};
  if (!graph || !in || !out) return nullptr;
  // The graph a task builds, reduced to the conversion: same threads, same scaler options.
  if (Key.Threads > 0) graph->nb_threads = Key.Threads;
  // Duplicated with the library's allocator because the graph frees this string itself.
  graph->scale_sws_opts = ff::av_strdup(Key.ScalerOptions.c_str());
  char args[160];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", Key.Width,
                Key.Height, Key.Format);
  AVFilterContext *source = nullptr, *convert = nullptr, *sink = nullptr;
  // No scaler is named here: avfilter_graph_config inserts one where the source's format is not
  // among Key.Formats.
  if (ff::avfilter_graph_create_filter(&source, ff::avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
      ff::avfilter_graph_create_filter(&convert, ff::avfilter_get_by_name("format"), "format", Key.Formats.c_str(),
                                       nullptr, graph) < 0 ||
      ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph) < 0 ||
      ff::avfilter_link(source, 0, convert, 0) < 0 || ff::avfilter_link(convert, 0, sink, 0) < 0 ||
      ff::avfilter_graph_config(graph, nullptr) < 0)
    return nullptr;

  in->format = format;
  in->width = Key.Width;
  in->height = Key.Height;
  in->color_range = static_cast<AVColorRange>(Key.Range);
  in->sample_aspect_ratio = AVRational{1, 1};
  in->pts = 0;
  if (ff::av_frame_get_buffer(in, 0) < 0) return nullptr;
  FillWithAllValues(in, desc);
  // With flags of 0 the source takes over the picture's reference and leaves the frame blank, so
  // its pixels cannot be consulted afterwards.
  if (ff::av_buffersrc_add_frame_flags(source, in, 0) < 0 || ff::av_buffersink_get_frame(sink, out) < 0)
    return nullptr;
  // The format list may have led the graph to another format, or to no conversion at all; such a
  // result says nothing about the twin.
  if (out->format != twin || out->width != Key.Width || out->height != Key.Height) return nullptr;
  auto tables = std::make_shared<TRangeTables>();
  if (!ReadTables(out, desc, *tables)) return nullptr;
  tables->Range = out->color_range;
  // Both tables must match in full, since ApplyRangeTables makes one choice for the whole picture.
  tables->Computable =
      MatchesExpansion(tables->Luma, LumaExpansion) && MatchesExpansion(tables->Chroma, ChromaExpansion);
  return tables;
}

}  // namespace

// The twins share one memory layout of three 8-bit planes and differ only in the range they imply,
// which is why the plane loops here can stop at three.
AVPixelFormat FullRangeTwin(AVPixelFormat Format) {
  switch (Format) {
    case AV_PIX_FMT_YUV420P:
      return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P:
      return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
      return AV_PIX_FMT_YUVJ444P;
    default:
      return AV_PIX_FMT_NONE;
  }
}

std::shared_ptr<const TRangeTables> RangeTablesFor(AVPixelFormat Format, int Width, int Height, AVColorRange Range,
                                                   const AnsiString& Formats, const AnsiString& ScalerOptions,
                                                   int Threads) {
  const TTablesKey key{Format, Width, Height, Range, Threads, Formats, ScalerOptions};
  // Measured under the lock: parallel tasks of one run ask for the same tables at once, and one
  // measurement serves them all.
  std::lock_guard<std::mutex> hold(CacheLock());
  auto found = Cache().find(key);
  if (found != Cache().end()) return found->second;
  std::shared_ptr<const TRangeTables> tables = Measure(key);
  // A null result is stored too, so a conversion that cannot be tabulated is not measured again
  // for the same key.
  Cache().emplace(key, tables);
  return tables;
}

TExpansionCode FastestExpansionCode() {
#ifdef CLAVORNE_X86
  // The processor is asked once, on the first call.
  static const TExpansionCode fastest =
      __builtin_cpu_supports("avx2") ? TExpansionCode::Avx2 : TExpansionCode::Sse2;
  return fastest;
#else
  return TExpansionCode::Tables;
#endif
}

// Src must have one of the formats FullRangeTwin accepts, and Dst needs buffers for the same size
// and layout. Only pixels are written; timestamps and colour range are left to the caller. Code is
// ignored when the tables are not computable.
void ApplyRangeTables(const TRangeTables& Tables, const AVFrame* Src, AVFrame* Dst, TExpansionCode Code) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Src->format));
  const TExpandRow computed = Tables.Computable ? RowExpander(Code) : nullptr;
  for (int p = 0; p < 3; ++p) {
    const uint8_t* table = p == 0 ? Tables.Luma : Tables.Chroma;
    const TExpansion& expansion = p == 0 ? LumaExpansion : ChromaExpansion;
    const TPlaneSize size = PlaneSize(desc, p, Src->width, Src->height);
    for (int y = 0; y < size.Height; ++y) {
      // Widened before multiplying, so large offsets do not overflow and a negative line size also
      // works.
      const uint8_t* from = Src->data[p] + static_cast<ptrdiff_t>(y) * Src->linesize[p];
      uint8_t* to = Dst->data[p] + static_cast<ptrdiff_t>(y) * Dst->linesize[p];
      if (computed)
        computed(expansion, table, from, to, size.Width);
      else
        ExpandRowByTable(table, from, to, size.Width);
    }
  }
}

// Lays the three planes out in one buffer. For 1366x768 in 4:2:0 the line sizes are 1408 and 704,
// the planes start at 0, 1081344 and 1351680, and the total with padding is 1622144 bytes. An
// unknown format, an empty size or a total above INT_MAX makes no pool, and Get then returns
// false.
TPicturePool::TPicturePool(AVPixelFormat Format, int Width, int Height)
    : FFormat(Format), FWidth(Width), FHeight(Height) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Format);
  if (!desc || Width <= 0 || Height <= 0) return;
  // Rows start on 64-byte bounds, as the library's own pictures do, so vector code and encoders
  // that reference a picture in place meet the alignment they expect.
  size_t total = 0;
  for (int p = 0; p < 3; ++p) {
    const TPlaneSize size = PlaneSize(desc, p, Width, Height);
    FLinesize[p] = FFALIGN(size.Width, 64);
    FOffset[p] = total;
    total += static_cast<size_t>(FLinesize[p]) * static_cast<size_t>(size.Height);
  }
  // Padding past the last row for readers that load whole vectors.
  total += 128;
  if (total <= static_cast<size_t>(INT_MAX)) FPool = ff::av_buffer_pool_init(total, nullptr);  // plain av_buffer_alloc: no zeroing
}

// Pictures still in use stay valid: the library frees the pool's memory once the last buffer has
// come back.
TPicturePool::~TPicturePool() {
  if (FPool) ff::av_buffer_pool_uninit(&FPool);
}

// Frame should come in without buffers, as buf[0] is overwritten. One reference covers the three
// planes, so unreferencing the frame returns the memory to the pool. A reused buffer still holds
// an earlier picture, so the caller has to write each visible pixel.
bool TPicturePool::Get(AVFrame* Frame) {
  if (!FPool) return false;
  AVBufferRef* buffer = ff::av_buffer_pool_get(FPool);
  if (!buffer) return false;
  Frame->buf[0] = buffer;
  for (int p = 0; p < 3; ++p) {
    Frame->data[p] = buffer->data + FOffset[p];
    Frame->linesize[p] = FLinesize[p];
  }
  Frame->format = FFormat;
  Frame->width = FWidth;
  Frame->height = FHeight;
  return true;
}
