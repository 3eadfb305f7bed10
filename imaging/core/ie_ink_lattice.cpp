#include "imaging/core/ie_ink_lattice.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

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

}  // namespace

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
      lattice->FAxes[c][v] = PlaceOnAxis(static_cast<Word>(0xffff - v * 257), p->Domain[c], p->opta[3 - c]);
    }
  for (Integer i = 0; i < kProbes; ++i) {
    const Byte* s = inks + 4 * i;
    Word out[3];
    Interpolate(lattice->FTable, lattice->FAxes[0][s[0]], lattice->FAxes[1][s[1]], lattice->FAxes[2][s[2]],
                lattice->FAxes[3][s[3]], out);
    if (out[2] != words[3 * i] || out[1] != words[3 * i + 1] || out[0] != words[3 * i + 2]) return nullptr;
  }
  return lattice;
}

void TInkLattice::ToBGR(const Byte* Inks, Byte* BGR, Integer Count) const {
  DWORD last = 0;
  Byte colour[3] = {0, 0, 0};
  for (Integer i = 0; i < Count; ++i, Inks += 4, BGR += 3) {
    DWORD v;
    std::memcpy(&v, Inks, 4);
    // A run of equal inks (even areas) takes the colours of its first pixel.
    if (i == 0 || v != last) {
      Word out[3];
      Interpolate(FTable, FAxes[0][Inks[0]], FAxes[1][Inks[1]], FAxes[2][Inks[2]], FAxes[3][Inks[3]], out);
      colour[0] = static_cast<Byte>(out[2] >> 8);
      colour[1] = static_cast<Byte>(out[1] >> 8);
      colour[2] = static_cast<Byte>(out[0] >> 8);
      last = v;
    }
    BGR[0] = colour[0], BGR[1] = colour[1], BGR[2] = colour[2];
  }
}
