// Stored 8-bit inks to the image buffer's colours through the lattice the colour engine
// precalculates for a CMYK transform. The engine gives a pixel's colours by interpolating that
// lattice in fixed point; the same arithmetic done here, on the same lattice, gives every pixel
// the very colours a call into the engine gives, at a fraction of the cost of the call.
#pragma once

#include <memory>

#include "platform/rtl/types.h"

// The engine context in which transforms whose lattice is read are made (a cmsContext). Its
// interpolation of four inputs is the engine's own arithmetic, done here, so that the lattice
// of a transform can be found; nil when the engine could not make one.
void* InkLatticeContext();

class TInkLattice {
 public:
  // The lattice of Transform, a transform made in InkLatticeContext() from stored 8-bit CMYK
  // (255 - value) to 16-bit words; nil when its colours do not come from one lattice alone.
  static std::unique_ptr<TInkLattice> Of(void* Transform);

  // Count pixels of stored inks (4 bytes each) to B, G, R bytes: the high bytes of the words the
  // engine gives.
  void ToBGR(const Byte* Inks, Byte* BGR, Integer Count) const;

  // Where one input value falls on its axis of the lattice: the offset of the node below, the
  // step to the node above (0 at the axis's end) and the fraction between, in 1/65536.
  struct TAxis {
    DWORD Low, Step, Rest;
  };

 private:
  TAxis AxisOf(int Ink, Byte Level) const { return {FLow[Ink][Level], FStep[Ink][Level], FRest[Ink][Level]}; }
  void ToBGRWide(const Byte* Inks, Byte* BGR, Integer Count) const;
  // Fills FPadded from the engine's interpolation parameters (cmsInterpParams).
  bool MakePadded(const void* Params);

  const Word* FTable = nullptr;
  // Each ink's place for each of its 256 stored levels, a table a part.
  DWORD FLow[4][256], FStep[4][256], FRest[4][256];

  // The lattice copied with one word after its last node, so that the vector path reads any
  // node as four words (the fourth unused).
  std::unique_ptr<Word[]> FPadded;
};
