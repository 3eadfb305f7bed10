#include "imaging/core/ie_ink_lattice.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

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

// The lattice the engine last interpolated on this thread: how a transform's own is found.
thread_local const cmsInterpParams* LastLattice = nullptr;

void FourInputs(const cmsUInt16Number Input[], cmsUInt16Number Output[], const cmsInterpParams* P) {
  LastLattice = P;
  Interpolate(static_cast<const Word*>(P->Table), PlaceOnAxis(Input[0], P->Domain[0], P->opta[3]),
              PlaceOnAxis(Input[1], P->Domain[1], P->opta[2]), PlaceOnAxis(Input[2], P->Domain[2], P->opta[1]),
              PlaceOnAxis(Input[3], P->Domain[3], P->opta[0]), Output);
}

cmsInterpFunction Interpolators(cmsUInt32Number Inputs, cmsUInt32Number Outputs, cmsUInt32Number Flags) {
  cmsInterpFunction f;
  f.Lerp16 = nullptr;
  // Four inputs to three 16-bit outputs are done here; everything else the engine does itself.
  if (Inputs == 4 && Outputs == 3 && !(Flags & CMS_LERP_FLAGS_FLOAT)) f.Lerp16 = FourInputs;
  return f;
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

__attribute__((target("avx2"))) void TInkLattice::ToBGRWide(const Byte* Inks, Byte* BGR, Integer Count) const {
  const Word* table = FPadded.get();
  // The high byte of the first three words, in B, G, R order.
  const __m128i highBytes = _mm_setr_epi8(9, 5, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  DWORD last = 0;
  DWORD colour = 0;  // B | G << 8 | R << 16
  for (Integer i = 0; i < Count; ++i, Inks += 4, BGR += 3) {
    DWORD v;
    std::memcpy(&v, Inks, 4);
    // A run of equal inks (even areas) takes the colours of its first pixel.
    if (i == 0 || v != last) {
      const TAxis k = AxisOf(0, Inks[0]), x = AxisOf(1, Inks[1]), y = AxisOf(2, Inks[2]), z = AxisOf(3, Inks[3]);
      const TTetrahedron h = TetrahedronOf(x, y, z);
      const DWORD at = k.Low + x.Low + y.Low + z.Low;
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
}

namespace {

// The engine's rounding of a sampled colour to a word: a half added, the ends held, and its fast
// floor, which floors the value rounded to 1/65536 (the bits of a double lifted by 1.5 * 2^36).
Word SaturateToWord(double D) {
  D += 0.5;
  if (D <= 0) return 0;
  if (D >= 65535.0) return 0xffff;
  const double lifted = (D - 32767.0) + 68719476736.0 * 1.5;
  std::uint64_t bits;
  std::memcpy(&bits, &lifted, sizeof bits);
  const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return static_cast<Word>(static_cast<Word>(low >> 16) + 32767u);
}

// Records the input words of each node, in the order the engine fills its lattice.
cmsInt32Number RecordNode(const cmsUInt16Number In[], cmsUInt16Number[], void* Cargo) {
  auto* inputs = static_cast<std::vector<Word>*>(Cargo);
  if (inputs->size() + 4 > inputs->capacity()) return FALSE;  // never grown inside the engine
  inputs->insert(inputs->end(), In, In + 4);
  return TRUE;
}

// The engine's own resampling of a pipeline of inks into a lattice (every node the pipeline in
// floating point, rounded to words; the node of white set to white unless asked not to), with
// the nodes computed on several threads: a print profile's pipeline costs some microseconds a
// node, and a fine lattice of four inputs has 23^4 of them, which made the transform take longer
// to make than a page takes to convert. Other pipelines are left to the engine.
cmsBool ResampleOnThreads(cmsPipeline** Lut, cmsUInt32Number Intent, cmsUInt32Number* InputFormat,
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
  cmsPipeline* dest = cmsPipelineAlloc(context, 4, 3);
  if (!dest) return FALSE;
  try {
    cmsStage* clut = cmsStageAllocCLut16bit(context, grid, 4, 3, nullptr);
    if (!clut) throw std::bad_alloc();
    if (!cmsPipelineInsertStage(dest, cmsAT_END, clut)) {
      cmsStageFree(clut);
      throw std::bad_alloc();
    }
    std::vector<Word> inputs;
    inputs.reserve(size_t(grid) * grid * grid * grid * 4);
    if (!cmsStageSampleCLut16bit(clut, RecordNode, &inputs, SAMPLER_INSPECT)) throw std::bad_alloc();
    auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(clut));
    Word* table = data->Tab.T;
    const size_t nodes = inputs.size() / 4;
    if (!table || data->nEntries != nodes * 3) throw std::bad_alloc();

    // Nodes are taken in chunks by whichever thread is free; the calling thread works too.
    constexpr size_t kChunk = 2048;
    std::atomic<size_t> next{0};
    auto work = [&]() noexcept {
      for (size_t first; (first = next.fetch_add(kChunk)) < nodes;)
        for (size_t i = first; i < std::min(nodes, first + kChunk); ++i) {
          cmsFloat32Number in[4], out[3];
          for (int c = 0; c < 4; ++c) in[c] = static_cast<cmsFloat32Number>(inputs[4 * i + c] / 65535.0);
          cmsPipelineEvalFloat(in, out, source);
          for (int c = 0; c < 3; ++c) table[3 * i + c] = SaturateToWord(out[c] * 65535.0);
        }
    };
    std::vector<std::thread> helpers;
    const unsigned wanted = std::min(7u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (unsigned t = 0; t < wanted; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (...) {
        break;  // fewer helpers; the calling thread finishes the rest
      }
    }
    work();
    for (std::thread& h : helpers) h.join();
  } catch (...) {
    cmsPipelineFree(dest);
    return FALSE;
  }

  cmsPipelineFree(source);
  auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(cmsPipelineGetPtrToFirstStage(dest)));
  _cmsPipelineSetOptimizationParameters(dest, reinterpret_cast<_cmsPipelineEval16Fn>(data->Params->Interpolation.Lerp16),
                                        data->Params, nullptr, nullptr);
  // White paper stays white: the node of no ink is set to white when it comes out near white
  // (but not when a channel is far off, nor for absolute colours, where paper has its own tint).
  if (Intent == INTENT_ABSOLUTE_COLORIMETRIC) *Flags |= cmsFLAGS_NOWHITEONWHITEFIXUP;
  if (!(*Flags & cmsFLAGS_NOWHITEONWHITEFIXUP)) {
    const cmsUInt16Number noInk[4] = {0, 0, 0, 0};
    cmsUInt16Number obtained[3];
    cmsPipelineEval16(noInk, obtained, dest);
    bool white = true;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(0xffff - Integer(obtained[c])) > 0xf000) break;
      if (obtained[c] != 0xffff) {
        white = false;
        break;
      }
    }
    if (!white) std::fill(data->Tab.T, data->Tab.T + 3, Word(0xffff));
  }
  *Lut = dest;
  return TRUE;
}

}  // namespace

void* InkLatticeContext() {
  static cmsPluginOptimization resampling = {
      {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr}, ResampleOnThreads};
  static cmsPluginInterpolation plugin = {
      {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginInterpolationSig, &resampling.base}, Interpolators};
  static cmsContext context = cmsCreateContext(&plugin, nullptr);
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
  const cmsInterpParams* p = LastLattice;
  LastLattice = nullptr;
  if (!p || p->nInputs != 4 || p->nOutputs != 3 || !p->Table) return nullptr;
  std::unique_ptr<TInkLattice> lattice(new (std::nothrow) TInkLattice);
  if (!lattice) return nullptr;
  lattice->FTable = static_cast<const Word*>(p->Table);
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      const TAxis a = PlaceOnAxis(static_cast<Word>(0xffff - v * 257), p->Domain[c], p->opta[3 - c]);
      lattice->FLow[c][v] = a.Low;
      lattice->FStep[c][v] = a.Step;
      lattice->FRest[c][v] = a.Rest;
    }
  if (WideSupported() && !lattice->MakePadded(p)) return nullptr;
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
    lattice->ToBGRWide(inks, wide, kProbes);
    for (Integer i = 0; i < kProbes * 3; ++i)
      if (wide[i] != static_cast<Byte>(words[i] >> 8)) return nullptr;
  }
  return lattice;
}

bool TInkLattice::MakePadded(const void* Params) {
  const cmsInterpParams* p = static_cast<const cmsInterpParams*>(Params);
  const size_t words = size_t(p->Domain[0] + 1) * p->opta[3];
  FPadded.reset(new (std::nothrow) Word[words + 1]);
  if (!FPadded) return false;
  std::memcpy(FPadded.get(), FTable, words * sizeof(Word));
  FPadded[words] = 0;
  return true;
}

void TInkLattice::ToBGR(const Byte* Inks, Byte* BGR, Integer Count) const {
  if (Count >= 8 && WideSupported()) {
    ToBGRWide(Inks, BGR, Count);
    return;
  }
  DWORD last = 0;
  Byte colour[3] = {0, 0, 0};
  for (Integer i = 0; i < Count; ++i, Inks += 4, BGR += 3) {
    DWORD v;
    std::memcpy(&v, Inks, 4);
    // A run of equal inks (even areas) takes the colours of its first pixel.
    if (i == 0 || v != last) {
      Word out[3];
      Interpolate(FTable, AxisOf(0, Inks[0]), AxisOf(1, Inks[1]), AxisOf(2, Inks[2]), AxisOf(3, Inks[3]), out);
      colour[0] = static_cast<Byte>(out[2] >> 8);
      colour[1] = static_cast<Byte>(out[1] >> 8);
      colour[2] = static_cast<Byte>(out[0] >> 8);
      last = v;
    }
    BGR[0] = colour[0], BGR[1] = colour[1], BGR[2] = colour[2];
  }
}
