// What the reader fuzzing targets judge a load by, beyond crashes: a load that ends without a
// crash can still be wrong. A finding is
//  - a picture larger than the input can describe at its format's densest coding, where that is
//    above the blank-canvas limit (a few bytes claiming a huge picture were believed);
//  - a load whose heap grew past a few hundred megabytes (a claim was allocated before its data
//    were known to be there);
//  - a cut copy of a seed (the seed's bytes cut short) that loads as a success with pixels the
//    whole seed does not give (a damaged file reported as good).
// The targets and the oracle's own test share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_params.h"
#include "imaging/io/ie_zodiver_io.h"

namespace fuzzoracle {

// The heap a load may take, in bytes.
constexpr uint64_t kMostHeapBytes = uint64_t(512) << 20;

// A digest of a picture: its size and every pixel's colour and alpha.
std::string PictureDigest(TIEBitmap& Bitmap);

// The most pixels Size bytes of a file of FileType describe at the format's densest coding (the
// fax codings of TIFF spend a bit a row of any width: Params give the width), or the
// blank-canvas limit when that is more.
int64_t MostPixels(Integer FileType, size_t Size, const TIOParamsVals& Params);

// One load as the target made it.
struct TLoad {
  bool Loaded = false;     // ended without a failure
  int64_t Width = 0, Height = 0;
  Integer FileType = 0;    // the format that read it
  uint64_t PeakHeapBytes = 0;  // what the heap grew by at its highest (0 where not measured)
  std::string Digest;      // PictureDigest of what was loaded, when the input is a cut copy
};

// Loads Size bytes at Data as a stream of FileType (0: the component detects the format) through
// IO into Image, as a user's open does, measuring the heap; Image keeps the picture.
TLoad LoadThroughComponent(const Byte* Data, size_t Size, Integer FileType, TZodivErIO& IO, TIEBitmap& Image);

class TLoadOracle {
 public:
  // A seed that loads, with the digest of its picture: its cut copies must match it or fail.
  void AddSeed(std::vector<Byte> Data, std::string Digest);
  size_t Seeds() const { return FSeeds.size(); }
  // Whether Data is a seed cut short (its first Size bytes, fewer than the seed's).
  bool IsCutCopy(const Byte* Data, size_t Size) const { return CutFrom(Data, Size) != nullptr; }
  // Empty when the load is sound; otherwise what is wrong with it.
  std::string Judge(const Byte* Data, size_t Size, const TLoad& Load, const TIOParamsVals& Params) const;

 private:
  struct TSeed {
    std::vector<Byte> Data;
    std::string Digest;
  };
  const TSeed* CutFrom(const Byte* Data, size_t Size) const;
  std::vector<TSeed> FSeeds;
};

// The heap's high-water mark over a load, through the sanitizer's allocation hooks (measured in
// the fuzzing build; elsewhere Peak answers 0).
class THeapWatch {
 public:
  THeapWatch();           // starts a measurement
  uint64_t Peak() const;  // bytes above the start at the highest
  static bool Measures();

 private:
  int64_t FStart;
};

}  // namespace fuzzoracle
