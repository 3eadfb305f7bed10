#include "imaging/core/ie_ink_lattice.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <immintrin.h>

#include <cstring>
#include <new>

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

// The engine's fixed-point steps on eight 32-bit lanes. The division by 65535 truncates toward
// zero as C's does; in double precision the quotient of a 32-bit value is never rounded across
// a whole number, so the truncation is exact.
IE_AVX2 __m256i ToFixedDomain8(__m256i A) {
  const __m256i lifted = _mm256_add_epi32(A, _mm256_set1_epi32(0x7fff));
  const __m256d d = _mm256_set1_pd(65535.0);
  const __m128i low = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(lifted)), d));
  const __m128i high = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(lifted, 1)), d));
  return _mm256_add_epi32(A, _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
}

// One output of one slice at eight points: C0..C3 the values at the tetrahedron's corners.
IE_AVX2 __m256i InSlice8(__m256i C0, __m256i C1, __m256i C2, __m256i C3, __m256i Ra, __m256i Rb, __m256i Rc) {
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(C1, C0), Ra),
                                                        _mm256_mullo_epi32(_mm256_sub_epi32(C2, C1), Rb)),
                                       _mm256_mullo_epi32(_mm256_sub_epi32(C3, C2), Rc));
  const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(ToFixedDomain8(sum), _mm256_set1_epi32(0x8000)), 16);
  return _mm256_and_si256(_mm256_add_epi32(C0, rounded), _mm256_set1_epi32(0xffff));
}

IE_AVX2 __m256i LinearInterp8(__m256i Rest, __m256i Low, __m256i High) {
  const __m256i dif = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(High, Low), Rest), _mm256_set1_epi32(0x8000));
  return _mm256_and_si256(_mm256_add_epi32(_mm256_srli_epi32(dif, 16), Low), _mm256_set1_epi32(0xffff));
}

IE_AVX2 __m256i Gather(const DWORD* Table, __m256i Index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(Table), Index, 4);
}

// Words At and At + 1 of the lattice at eight places, as one 32-bit value each (the first the
// low half). The last place read is a node's third word, inside the lattice.
IE_AVX2 __m256i GatherWords(const Word* Table, __m256i At) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(Table), At, 2);
}

#undef IE_AVX2

}  // namespace

__attribute__((target("avx2"))) void TInkLattice::ToBGRWide(const Byte* Inks, Byte* BGR, Integer Count) const {
  const __m256i byte = _mm256_set1_epi32(0xff), word = _mm256_set1_epi32(0xffff);
  DWORD lastInks = 0;
  DWORD lastColour = 0;  // B | G << 8 | R << 16
  bool have = false;
  Integer i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inks + size_t(i) * 4));
    DWORD first;
    std::memcpy(&first, Inks + size_t(i) * 4, 4);
    // Eight pixels of the inks just converted (even areas) take their colours.
    if (have && first == lastInks &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(px, _mm256_set1_epi32(Integer(first)))) == -1) {
      for (Integer k = 0; k < 8; ++k) std::memcpy(BGR + size_t(i + k) * 3, &lastColour, 3);
      continue;
    }
    const __m256i c = _mm256_and_si256(px, byte), m = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte),
                  y = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte), k = _mm256_srli_epi32(px, 24);
    const __m256i kRest = Gather(FRest[0], c), kStep = Gather(FStep[0], c);
    const __m256i dx = Gather(FStep[1], m), dy = Gather(FStep[2], y), dz = Gather(FStep[3], k);
    const __m256i rx = Gather(FRest[1], m), ry = Gather(FRest[2], y), rz = Gather(FRest[3], k);
    const __m256i low = _mm256_add_epi32(_mm256_add_epi32(Gather(FLow[0], c), Gather(FLow[1], m)),
                                         _mm256_add_epi32(Gather(FLow[2], y), Gather(FLow[3], k)));
    // The tetrahedron: one step along the largest fraction, then along the middle one, then the
    // smallest (x before y before z among equal largest, z before y before x among equal
    // smallest, so that the first and last steps are never along one axis).
    const __m256i xFirst = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(ry, rx), _mm256_cmpgt_epi32(rz, rx)),
                                               _mm256_set1_epi32(-1));
    const __m256i yFirst = _mm256_andnot_si256(_mm256_or_si256(xFirst, _mm256_cmpgt_epi32(rz, ry)), _mm256_set1_epi32(-1));
    const __m256i zLast = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(rz, rx), _mm256_cmpgt_epi32(rz, ry)),
                                              _mm256_set1_epi32(-1));
    const __m256i yLast = _mm256_andnot_si256(_mm256_or_si256(zLast, _mm256_cmpgt_epi32(ry, rx)), _mm256_set1_epi32(-1));
    const __m256i v1 = _mm256_blendv_epi8(_mm256_blendv_epi8(dz, dy, yFirst), dx, xFirst);
    const __m256i stepLast = _mm256_blendv_epi8(_mm256_blendv_epi8(dx, dy, yLast), dz, zLast);
    const __m256i v3 = _mm256_add_epi32(_mm256_add_epi32(dx, dy), dz);
    const __m256i v2 = _mm256_sub_epi32(v3, stepLast);
    const __m256i ra = _mm256_max_epi32(_mm256_max_epi32(rx, ry), rz);
    const __m256i rc = _mm256_min_epi32(_mm256_min_epi32(rx, ry), rz);
    const __m256i rb = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(rx, ry), rz), ra), rc);
    __m256i slice[2][3];
    for (int s = 0; s < 2; ++s) {
      const __m256i at = s == 0 ? low : _mm256_add_epi32(low, kStep);
      const __m256i corner[4] = {at, _mm256_add_epi32(at, v1), _mm256_add_epi32(at, v2), _mm256_add_epi32(at, v3)};
      __m256i ch[3][4];
      for (int q = 0; q < 4; ++q) {
        const __m256i first2 = GatherWords(FTable, corner[q]);
        const __m256i last2 = GatherWords(FTable + 1, corner[q]);
        ch[0][q] = _mm256_and_si256(first2, word);
        ch[1][q] = _mm256_srli_epi32(first2, 16);
        ch[2][q] = _mm256_srli_epi32(last2, 16);
      }
      for (int o = 0; o < 3; ++o) slice[s][o] = InSlice8(ch[o][0], ch[o][1], ch[o][2], ch[o][3], ra, rb, rc);
    }
    const __m256i r = _mm256_srli_epi32(LinearInterp8(kRest, slice[0][0], slice[1][0]), 8);
    const __m256i g = _mm256_srli_epi32(LinearInterp8(kRest, slice[0][1], slice[1][1]), 8);
    const __m256i b = _mm256_srli_epi32(LinearInterp8(kRest, slice[0][2], slice[1][2]), 8);
    alignas(32) DWORD colours[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(colours),
                       _mm256_or_si256(b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16))));
    for (Integer k = 0; k < 8; ++k) std::memcpy(BGR + size_t(i + k) * 3, &colours[k], 3);
    std::memcpy(&lastInks, Inks + size_t(i + 7) * 4, 4);
    lastColour = colours[7];
    have = true;
  }
  // The last few pixels one at a time.
  for (; i < Count; ++i) {
    Word out[3];
    const Byte* s = Inks + size_t(i) * 4;
    Interpolate(FTable, AxisOf(0, s[0]), AxisOf(1, s[1]), AxisOf(2, s[2]), AxisOf(3, s[3]), out);
    BGR[size_t(i) * 3] = static_cast<Byte>(out[2] >> 8);
    BGR[size_t(i) * 3 + 1] = static_cast<Byte>(out[1] >> 8);
    BGR[size_t(i) * 3 + 2] = static_cast<Byte>(out[0] >> 8);
  }
}

void* InkLatticeContext() {
  static cmsPluginInterpolation plugin = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginInterpolationSig, nullptr},
                                          Interpolators};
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
  for (Integer i = 0; i < kProbes; ++i) {
    const Byte* s = inks + 4 * i;
    Word out[3];
    Interpolate(lattice->FTable, lattice->AxisOf(0, s[0]), lattice->AxisOf(1, s[1]), lattice->AxisOf(2, s[2]),
                lattice->AxisOf(3, s[3]), out);
    if (out[2] != words[3 * i] || out[1] != words[3 * i + 1] || out[0] != words[3 * i + 2]) return nullptr;
  }
  // The eight-pixel path on the same probes (bytes: the colours are the words' high bytes).
  if (WideSupported()) {
    Byte wide[kProbes * 3];
    lattice->ToBGRWide(inks, wide, kProbes);
    for (Integer i = 0; i < kProbes * 3; ++i)
      if (wide[i] != static_cast<Byte>(words[i] >> 8)) return nullptr;
  }
  return lattice;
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
