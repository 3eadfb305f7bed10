// The ink samples of a CMYK page that the reader turned into colours, kept for a save as CMYK
// (TIOParamsVals.CMYKInks): turning the colours back into inks would not give the same inks. At
// four bytes a pixel the inks outweigh the colours themselves (576 MB for a 12000 x 12000 print
// scan), though they are mostly even areas: they are kept Deflate-coded in bands of rows, and
// only the bands being filled are held whole. The bitmap part of the object holds no rows; the
// inks are reached through Row and ReadRow, four bytes a pixel as an ieCMYK bitmap stores them.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "imaging/core/ie_bitmap.h"

class TIETiffInks : public TIEBitmap {
 public:
  TIETiffInks(Integer Width, Integer Height);
  Integer InkWidth() const { return FWidth; }
  Integer InkHeight() const { return FHeight; }
  // Count pixels' inks (4 bytes each) into row Y from pixel X; what lies outside the inks is
  // left out. A band is coded as soon as all its bytes were written once; a band written to
  // after that is decoded again first.
  void Put(Integer Y, Integer X, const Byte* Inks, Integer Count);
  // Codes the bands still held whole. Afterwards the inks are only read, from any thread.
  void Finish();
  // Row Y's inks into Out (InkWidth x 4 bytes), of inks that are finished. Band and Buffer keep
  // the band decoded last for the caller's next row (Band -1 at first). False when they cannot
  // be decoded.
  bool ReadRow(Integer Y, Byte* Out, Integer& Band, std::vector<Byte>& Buffer) const;
  // Turned and flipped as the picture is by an EXIF orientation (finished inks); false, the inks
  // left as they were, when there is no memory for it.
  bool Orient(Integer Orientation);

 private:
  size_t BandBytes(Integer Band) const;
  void Code(Integer Band);
  bool Decode(Integer Band, Byte* Out) const;

  Integer FWidth, FHeight;
  std::vector<std::vector<Byte>> FCoded;               // each band's Deflate data, empty when held whole
  std::vector<std::unique_ptr<Byte[]>> FWhole;         // each band held whole, nil when coded
  std::deque<Integer> FHeld;                           // the bands held whole, the longest held first
  std::vector<size_t> FFilled;                         // bytes written to each band held whole
};
