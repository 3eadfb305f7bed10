// Stored 8-bit inks to the image buffer's colours through the lattice of a CMYK transform: the
// nodes the colour engine would precalculate (TLatticeNodes, computed as pixels meet them),
// interpolated in the engine's fixed point. The same arithmetic on the same nodes gives every
// pixel the very colours a call into the engine gives, at a fraction of the cost of the call.
#pragma once

#include <memory>

#include "platform/rtl/types.h"

// The engine context in which transforms whose lattice is read are made (a cmsContext): a
// transform of four inks to three colours made there converts through a lattice of its own,
// the engine's arithmetic done here, whose nodes are computed as conversions first need them;
// nil when the engine could not make one.
void* InkLatticeContext();

class TLatticeNodes;

class TInkLattice {
 public:
  // The lattice of Transform, a transform made in InkLatticeContext() from stored 8-bit CMYK
  // (255 - value) to 16-bit words; nil when its colours do not come from one lattice alone.
  static std::unique_ptr<TInkLattice> Of(void* Transform);

  // Count pixels of stored inks (4 bytes each) to B, G, R bytes: the high bytes of the words the
  // engine gives.
  void ToBGR(const Byte* Inks, Byte* BGR, Integer Count) const;
  // Readies the lattice for a page of Pixels pixels (see TLatticeNodes::Expect).
  void Expect(Int64 Pixels) const;

  // Where one input value falls on its axis of the lattice: the offset of the node below, the
  // step to the node above (0 at the axis's end) and the fraction between, in 1/65536.
  struct TAxis {
    DWORD Low, Step, Rest;
  };

 private:
  TAxis AxisOf(int Ink, Byte Level) const { return {FLow[Ink][Level], FStep[Ink][Level], FRest[Ink][Level]}; }
  // Lazy makes ready the nodes each pixel reads, for a lattice not complete, adding those it
  // computes to Computed, and stops at the pixel where Computed reaches the lattice's
  // kAccountEvery; the pixels converted.
  template <bool Lazy>
  Integer ToBGRWide(const Byte* Inks, Byte* BGR, Integer Count, Int64& Computed) const;
  Integer ToBGRNarrow(const Byte* Inks, Byte* BGR, Integer Count, bool Lazy, Int64& Computed) const;
  // Makes ready the cells Count pixels of inks read, on several threads when they are many.
  void ReadyCellsOf(const Byte* Inks, Integer Count) const;

  TLatticeNodes* FNodes = nullptr;  // the transform's, which outlives this
  const Word* FTable = nullptr;
  // Each ink's place for each of its 256 stored levels, a table a part.
  DWORD FLow[4][256], FStep[4][256], FRest[4][256];
};
