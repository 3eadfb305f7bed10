#include "imaging/core/ie_ink_lattice.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/ie_lattice_nodes.h"

namespace {

// The engine's fixed-point steps, with its 32-bit wrap-around: a lattice steep enough to leave
// the range wraps here as it wraps there.
inline Integer ToFixedDomain(Integer A) {
  const Integer lifted = static_cast<Integer>(static_cast<DWORD>(A) + 0x7fffu);
  return static_cast<Integer>(static_cast<DWORD>(A) + static_cast<DWORD>(lifted / 0xffff));
}

Integer RoundFixedToInt(Integer A) { return static_cast<Integer>(static_cast<DWORD>(A) + 0x8000u) >> 16; }

Word LinearInterp(DWORD Rest, Word Low, Word High) {
  DWORD dif = static_cast<DWORD>(Integer(High) - Integer(Low)) * Rest + 0x8000u;
  dif = (dif >> 16) + Low;
  return static_cast<Word>(dif);
}

using TAxis = TInkLattice::TAxis;

// Where the 16-bit input V falls on an axis of Domain + 1 nodes, Stride words apart.
TAxis PlaceOnAxis(Word V, DWORD Domain, DWORD Stride) {
  const Integer f = ToFixedDomain(static_cast<Integer>(V * Domain));
  return {Stride * DWORD(f >> 16), V == 0xffff ? 0u : Stride, DWORD(f) & 0xffffu};
}

// The order in which a point's three fractions fall, largest first, by which the cube around it
// is cut into the tetrahedron that holds it; indexed by (x >= y) | (y >= z) << 1 | (x >= z) << 2.
// Equal fractions give the same colour whichever of them comes first, so any order that sorts
// them does. Codes 3 and 4 cannot occur.
constexpr Byte kOrder[8][3] = {{2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}};

// One slice of the lattice (its last three inputs) at T, interpolated in the tetrahedron the
// point lies in: the node below, then one step along the largest fraction, then the next, then
// the node above.
struct TTetrahedron {
  DWORD V1, V2, V3, Ra, Rb, Rc;
};

__attribute__((always_inline)) inline TTetrahedron TetrahedronOf(const TAxis& X, const TAxis& Y, const TAxis& Z) {
  const DWORD step[3] = {X.Step, Y.Step, Z.Step};
  const DWORD rest[3] = {X.Rest, Y.Rest, Z.Rest};
  const Byte* o = kOrder[(X.Rest >= Y.Rest) | (Y.Rest >= Z.Rest) << 1 | (X.Rest >= Z.Rest) << 2];
  const DWORD v1 = step[o[0]];
  const DWORD v2 = v1 + step[o[1]];
  return {v1, v2, X.Step + Y.Step + Z.Step, rest[o[0]], rest[o[1]], rest[o[2]]};
}

__attribute__((always_inline)) inline Word InSlice(const Word* T, const TTetrahedron& H) {
  const DWORD c0 = T[0], c1 = T[H.V1], c2 = T[H.V2], c3 = T[H.V3];
  const DWORD sum = (c1 - c0) * H.Ra + (c2 - c1) * H.Rb + (c3 - c2) * H.Rc;
  return static_cast<Word>(Integer(c0) + RoundFixedToInt(ToFixedDomain(static_cast<Integer>(sum))));
}

// Three outputs of four inputs: two slices of the first input, then the line between them.
__attribute__((always_inline)) inline void Interpolate(const Word* Table, const TAxis& K, const TAxis& X,
                                                       const TAxis& Y, const TAxis& Z, Word Out[3]) {
  const TTetrahedron h = TetrahedronOf(X, Y, Z);
  const Word* low = Table + K.Low + X.Low + Y.Low + Z.Low;
  const Word* high = low + K.Step;
  Out[0] = LinearInterp(K.Rest, InSlice(low, h), InSlice(high, h));
  Out[1] = LinearInterp(K.Rest, InSlice(low + 1, h), InSlice(high + 1, h));
  Out[2] = LinearInterp(K.Rest, InSlice(low + 2, h), InSlice(high + 2, h));
}

// Makes ready the cell whose nodes the interpolation of a point reads, unless it is; the nodes
// computed for it. The check is made where it is called, the work apart: a call in a loop of
// vectors costs the loop its registers.
__attribute__((noinline)) Int64 MakeCellReady(TLatticeNodes& Nodes, const TAxis& K, const TAxis& X, const TAxis& Y,
                                              const TAxis& Z) {
  const DWORD steps[4] = {K.Step, X.Step, Y.Step, Z.Step};
  return Nodes.MakeCellReady(K.Low + X.Low + Y.Low + Z.Low, steps);
}

inline Int64 MakeReadyFor(TLatticeNodes& Nodes, std::uint64_t* Marks, const TAxis& K, const TAxis& X,
                          const TAxis& Y, const TAxis& Z) {
  return TLatticeNodes::CellReady(Marks, K.Low + X.Low + Y.Low + Z.Low) ? 0 : MakeCellReady(Nodes, K, X, Y, Z);
}

bool WideSupported() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#define IE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The engine's fixed-point steps on eight 32-bit lanes. Its division by 65535 truncates toward
// zero: the quotient of the magnitude, then its sign. For a magnitude m up to 2^31,
// (m + (m >> 16) + 1) >> 16 is m / 65535 exactly (checked for every such m).
IE_AVX2 __m256i ToFixedDomain8(__m256i A) {
  const __m256i lifted = _mm256_add_epi32(A, _mm256_set1_epi32(0x7fff));
  const __m256i magnitude = _mm256_abs_epi32(lifted);
  const __m256i quotient = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(magnitude, _mm256_srli_epi32(magnitude, 16)), _mm256_set1_epi32(1)), 16);
  return _mm256_add_epi32(A, _mm256_sign_epi32(quotient, lifted));
}

// The three words of a node in the low four lanes and those of the node a step along the first
// input in the high four, widened to 32 bits; the fourth lane of each rides along unused.
IE_AVX2 __m256i NodePair(const Word* Table, DWORD At, DWORD Step) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Table + At));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Table + At + Step));
  return _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(low, high));
}

#undef IE_AVX2

}  // namespace

template <bool Lazy>
__attribute__((target("avx2"))) Integer TInkLattice::ToBGRWide(const Byte* Inks, Byte* BGR, Integer Count,
                                                               Int64& Computed) const {
  const Word* table = FTable;
  std::uint64_t* marks = FNodes->CellMarks();
  // The high byte of the first three words, in B, G, R order.
  const __m128i highBytes = _mm_setr_epi8(9, 5, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  DWORD last = 0;
  DWORD colour = 0;  // B | G << 8 | R << 16
  for (Integer i = 0; i < Count; ++i, Inks += 4, BGR += 3) {
    DWORD v;
    std::memcpy(&v, Inks, 4);
    // A run of equal inks (even areas) takes the colours of its first pixel.
    if (i == 0 || v != last) {
      if (Lazy && Computed >= TLatticeNodes::kAccountEvery) return i;
      const TAxis k = AxisOf(0, Inks[0]), x = AxisOf(1, Inks[1]), y = AxisOf(2, Inks[2]), z = AxisOf(3, Inks[3]);
      const TTetrahedron h = TetrahedronOf(x, y, z);
      const DWORD at = k.Low + x.Low + y.Low + z.Low;
      if (Lazy) Computed += MakeReadyFor(*FNodes, marks, k, x, y, z);
      const __m256i c0 = NodePair(table, at, k.Step), c1 = NodePair(table, at + h.V1, k.Step),
                    c2 = NodePair(table, at + h.V2, k.Step), c3 = NodePair(table, at + h.V3, k.Step);
      const __m256i sum = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c1, c0), _mm256_set1_epi32(Integer(h.Ra))),
                           _mm256_mullo_epi32(_mm256_sub_epi32(c2, c1), _mm256_set1_epi32(Integer(h.Rb)))),
          _mm256_mullo_epi32(_mm256_sub_epi32(c3, c2), _mm256_set1_epi32(Integer(h.Rc))));
      const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(ToFixedDomain8(sum), _mm256_set1_epi32(0x8000)), 16);
      const __m256i slices = _mm256_and_si256(_mm256_add_epi32(c0, rounded), _mm256_set1_epi32(0xffff));
      // The line between the two slices along the first input.
      const __m128i low = _mm256_castsi256_si128(slices), high = _mm256_extracti128_si256(slices, 1);
      const __m128i dif = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(high, low), _mm_set1_epi32(Integer(k.Rest))),
                                        _mm_set1_epi32(0x8000));
      const __m128i words = _mm_add_epi32(_mm_srli_epi32(dif, 16), low);
      colour = DWORD(_mm_cvtsi128_si32(_mm_shuffle_epi8(words, highBytes)));
      last = v;
    }
    std::memcpy(BGR, &colour, 3);
  }
  return Count;
}

namespace {

// The lattice the engine last interpolated on this thread: how a transform's own is found.
thread_local TLatticeNodes* LastLattice = nullptr;

// A pixel of four input words to three output words through the lattice: the engine's
// evaluation of a transform whose pipeline was made by ResampleOnDemand.
void EvaluateLattice(const cmsUInt16Number In[], cmsUInt16Number Out[], const void* Data) {
  auto* nodes = static_cast<TLatticeNodes*>(const_cast<void*>(Data));
  LastLattice = nodes;
  const TAxis k = PlaceOnAxis(In[0], nodes->Domain(), nodes->Stride(0));
  const TAxis x = PlaceOnAxis(In[1], nodes->Domain(), nodes->Stride(1));
  const TAxis y = PlaceOnAxis(In[2], nodes->Domain(), nodes->Stride(2));
  const TAxis z = PlaceOnAxis(In[3], nodes->Domain(), nodes->Stride(3));
  if (!nodes->Complete()) nodes->Account(1, MakeReadyFor(*nodes, nodes->CellMarks(), k, x, y, z));
  Interpolate(nodes->Table(), k, x, y, z, Out);
}

void* DuplicateLattice(cmsContext, const void* Data) {
  return static_cast<TLatticeNodes*>(const_cast<void*>(Data))->CompleteCopy().release();
}

void FreeLattice(cmsContext, void* Data) { delete static_cast<TLatticeNodes*>(Data); }

// The engine's own resampling of a pipeline of inks into a lattice (every node the pipeline in
// floating point, rounded to words; the node of white set to white unless asked not to), its
// nodes computed when a conversion first needs them (TLatticeNodes). Other pipelines are left
// to the engine.
cmsBool ResampleOnDemand(cmsPipeline** Lut, cmsUInt32Number Intent, cmsUInt32Number* InputFormat,
                         cmsUInt32Number* OutputFormat, cmsUInt32Number* Flags) {
  cmsPipeline* source = *Lut;
  if (T_FLOAT(*InputFormat) || T_FLOAT(*OutputFormat)) return FALSE;
  if (T_COLORSPACE(*InputFormat) != PT_CMYK || T_COLORSPACE(*OutputFormat) != PT_RGB) return FALSE;
  if (*Flags & (cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION)) return FALSE;
  if (cmsPipelineInputChannels(source) != 4 || cmsPipelineOutputChannels(source) != 3 ||
      cmsPipelineStageCount(source) == 0)
    return FALSE;
  // The engine's grid: as the flags ask, else fine or ordinary for four inputs.
  cmsUInt32Number grid = (*Flags >> 16) & 0xff;
  if (!(*Flags & 0x00ff0000u)) grid = (*Flags & cmsFLAGS_HIGHRESPRECALC) ? 23 : 17;
  if (grid < 2) return FALSE;
  const cmsContext context = cmsGetPipelineContextID(source);
  // The pipeline given back only carries the shape the engine checks (four inputs, three
  // outputs) in a table of two steps an axis; its colours come from the lattice alone.
  cmsPipeline* dest = cmsPipelineAlloc(context, 4, 3);
  if (!dest) return FALSE;
  cmsStage* shape = cmsStageAllocCLut16bit(context, 2, 4, 3, nullptr);
  if (!shape || !cmsPipelineInsertStage(dest, cmsAT_END, shape)) {
    if (shape) cmsStageFree(shape);
    cmsPipelineFree(dest);
    return FALSE;
  }
  std::unique_ptr<TLatticeNodes> nodes = TLatticeNodes::Make(source, grid);
  if (!nodes) {
    cmsPipelineFree(dest);
    return FALSE;
  }
  // The lattice owns the source pipeline from here.
  TLatticeNodes* lattice = nodes.release();
  _cmsPipelineSetOptimizationParameters(dest, EvaluateLattice, lattice, FreeLattice, DuplicateLattice);
  // White paper stays white: the node of no ink is set to white when it comes out near white
  // (but not when a channel is far off, nor for absolute colours, where paper has its own tint).
  if (Intent == INTENT_ABSOLUTE_COLORIMETRIC) *Flags |= cmsFLAGS_NOWHITEONWHITEFIXUP;
  if (!(*Flags & cmsFLAGS_NOWHITEONWHITEFIXUP)) {
    const cmsUInt16Number noInk[4] = {0, 0, 0, 0};
    cmsUInt16Number obtained[3];
    // Computes the node of no ink, which nothing computes again.
    cmsPipelineEval16(noInk, obtained, dest);
    bool white = true;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(0xffff - Integer(obtained[c])) > 0xf000) break;
      if (obtained[c] != 0xffff) {
        white = false;
        break;
      }
    }
    if (!white) std::fill(lattice->Table(), lattice->Table() + 3, Word(0xffff));
  }
  *Lut = dest;
  return TRUE;
}

}  // namespace

void* InkLatticeContext() {
  static cmsPluginOptimization resampling = {
      {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr}, ResampleOnDemand};
  static cmsContext context = cmsCreateContext(&resampling, nullptr);
  return context;
}

std::unique_ptr<TInkLattice> TInkLattice::Of(void* Transform) {
  if (!Transform) return nullptr;
  // Inks across the range, each channel's ends included: the colours found here must be the
  // engine's own for every one of them, or the transform is not a lattice alone.
  constexpr Integer kProbes = 64;
  Byte inks[kProbes * 4];
  for (Integer i = 0; i < kProbes * 4; ++i) inks[i] = static_cast<Byte>((i * 97 + i / 4 * 31) & 255);
  std::memset(inks, 0, 4);
  std::memset(inks + 4, 255, 4);
  Word words[kProbes * 3];
  LastLattice = nullptr;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(Transform), inks, words, kProbes);
  TLatticeNodes* nodes = LastLattice;
  LastLattice = nullptr;
  if (!nodes) return nullptr;
  std::unique_ptr<TInkLattice> lattice(new (std::nothrow) TInkLattice);
  if (!lattice) return nullptr;
  lattice->FNodes = nodes;
  lattice->FTable = nodes->Table();
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      const TAxis a = PlaceOnAxis(static_cast<Word>(0xffff - v * 257), nodes->Domain(), nodes->Stride(c));
      lattice->FLow[c][v] = a.Low;
      lattice->FStep[c][v] = a.Step;
      lattice->FRest[c][v] = a.Rest;
    }
  // The probes' nodes were made ready by the engine's calls just made.
  for (Integer i = 0; i < kProbes; ++i) {
    const Byte* s = inks + 4 * i;
    Word out[3];
    Interpolate(lattice->FTable, lattice->AxisOf(0, s[0]), lattice->AxisOf(1, s[1]), lattice->AxisOf(2, s[2]),
                lattice->AxisOf(3, s[3]), out);
    if (out[2] != words[3 * i] || out[1] != words[3 * i + 1] || out[0] != words[3 * i + 2]) return nullptr;
  }
  // The vector path on the same probes (bytes: the colours are the words' high bytes).
  if (WideSupported()) {
    Byte wide[kProbes * 3];
    Int64 none = 0;
    lattice->ToBGRWide<false>(inks, wide, kProbes, none);
    for (Integer i = 0; i < kProbes * 3; ++i)
      if (wide[i] != static_cast<Byte>(words[i] >> 8)) return nullptr;
  }
  return lattice;
}

void TInkLattice::Expect(Int64 Pixels) const { FNodes->Expect(Pixels); }

void TInkLattice::ReadyCellsOf(const Byte* Inks, Integer Count) const {
  // Cells met by few pixels each (grain, or a small page) are shared out; a photograph's pixels
  // meet the same cells over and over, and its rows convert on several threads already. Fewer
  // cells are met one by one, a few milliseconds at most. The first pixels tell which it is.
  constexpr size_t kFewCells = 32;
  constexpr Integer kFirstPixels = 1024;
  try {
    std::vector<DWORD> lows;
    std::uint64_t* marks = FNodes->CellMarks();
    DWORD last = 0;
    for (Integer i = 0; i < Count; ++i, Inks += 4) {
      if (i == kFirstPixels && lows.size() * 4 < size_t(kFirstPixels)) return;
      DWORD v;
      std::memcpy(&v, Inks, 4);
      if (i > 0 && v == last) continue;
      last = v;
      const DWORD low = FLow[0][Inks[0]] + FLow[1][Inks[1]] + FLow[2][Inks[2]] + FLow[3][Inks[3]];
      if (!TLatticeNodes::CellReady(marks, low)) lows.push_back(low);
    }
    if (lows.size() < kFewCells || lows.size() * 4 < size_t(Count)) return;
    std::sort(lows.begin(), lows.end());
    lows.erase(std::unique(lows.begin(), lows.end()), lows.end());
    FNodes->MakeCellsReady(lows.data(), lows.size());
  } catch (const std::bad_alloc&) {
    // The pixels meet their cells one by one.
  }
}

void TInkLattice::ToBGR(const Byte* Inks, Byte* BGR, Integer Count) const {
  const bool wide = Count >= 8 && WideSupported();
  // The cells a call meets that are not ready yet may be made ready first, several threads
  // sharing them: a small page converts on one thread, and its cells are most of what it costs.
  if (!FNodes->Complete()) ReadyCellsOf(Inks, Count);
  // Until every node is computed, each pixel makes ready the nodes it reads. The lattice hears
  // of the nodes computed every few thousand, so that a fill begins before a long call ends.
  Integer done = 0;
  while (done < Count && !FNodes->Complete()) {
    Int64 computed = 0;
    const Integer n = wide ? ToBGRWide<true>(Inks + 4 * size_t(done), BGR + 3 * size_t(done), Count - done, computed)
                           : ToBGRNarrow(Inks + 4 * size_t(done), BGR + 3 * size_t(done), Count - done, true, computed);
    FNodes->Account(n, computed);
    done += n;
  }
  if (done == Count) return;
  Int64 none = 0;
  if (wide)
    ToBGRWide<false>(Inks + 4 * size_t(done), BGR + 3 * size_t(done), Count - done, none);
  else
    ToBGRNarrow(Inks + 4 * size_t(done), BGR + 3 * size_t(done), Count - done, false, none);
}

Integer TInkLattice::ToBGRNarrow(const Byte* Inks, Byte* BGR, Integer Count, bool Lazy, Int64& Computed) const {
  DWORD last = 0;
  Byte colour[3] = {0, 0, 0};
  for (Integer i = 0; i < Count; ++i, Inks += 4, BGR += 3) {
    DWORD v;
    std::memcpy(&v, Inks, 4);
    // A run of equal inks (even areas) takes the colours of its first pixel.
    if (i == 0 || v != last) {
      if (Lazy && Computed >= TLatticeNodes::kAccountEvery) return i;
      const TAxis k = AxisOf(0, Inks[0]), x = AxisOf(1, Inks[1]), y = AxisOf(2, Inks[2]), z = AxisOf(3, Inks[3]);
      if (Lazy) Computed += MakeReadyFor(*FNodes, FNodes->CellMarks(), k, x, y, z);
      Word out[3];
      Interpolate(FTable, k, x, y, z, out);
      colour[0] = static_cast<Byte>(out[2] >> 8);
      colour[1] = static_cast<Byte>(out[1] >> 8);
      colour[2] = static_cast<Byte>(out[0] >> 8);
      last = v;
    }
    BGR[0] = colour[0], BGR[1] = colour[1], BGR[2] = colour[2];
  }
  return Count;
}
