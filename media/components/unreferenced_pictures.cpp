#include "media/components/unreferenced_pictures.h"

#include "media/binding/coded_units.h"

namespace {

enum class TUnitVerdict { Unreferenced, Neutral, Needed };

// One H.264 NAL unit, by its header byte.
TUnitVerdict JudgeUnit(uint8_t Header) {
  if (Header & 0x80) return TUnitVerdict::Needed;  // forbidden bit: damaged, let the codec judge
  const int type = Header & 0x1F;
  const int refIdc = (Header >> 5) & 3;
  switch (type) {
    case 1:  // slice of a non-IDR picture
      return refIdc == 0 ? TUnitVerdict::Unreferenced : TUnitVerdict::Needed;
    case 9:   // access unit delimiter
    case 12:  // filler
      return TUnitVerdict::Neutral;
    default:  // IDR slices, partitions, parameter sets, SEI (the codec reads it even in pictures
              // it passes over), end markers and extensions
      return TUnitVerdict::Needed;
  }
}

// Folds the units' verdicts: at least one unreferenced slice and nothing needed.
struct TPacketVerdict {
  bool SawSlice = false;
  bool Needed = false;
  void Add(TUnitVerdict v) {
    if (v == TUnitVerdict::Needed) Needed = true;
    if (v == TUnitVerdict::Unreferenced) SawSlice = true;
  }
  bool Disposable() const { return SawSlice && !Needed; }
};

bool Disposable(const uint8_t* Data, int Size, int LengthSize) {
  TPacketVerdict verdict;
  const TUnitWalk walk = WalkCodedUnits(Data, Size, LengthSize, [&verdict](const uint8_t* Header, int64_t) {
    verdict.Add(JudgeUnit(Header[0]));
    return !verdict.Needed;
  });
  return walk == TUnitWalk::Ended && verdict.Disposable();
}

}  // namespace

bool HoldsOnlyUnreferencedPictures(const AVCodecParameters* Stream, const uint8_t* Data, int Size) {
  if (!Stream || Stream->codec_id != AV_CODEC_ID_H264 || !Data || Size <= 0) return false;
  const uint8_t* extra = Stream->extradata;
  if (extra && Stream->extradata_size >= 7 && extra[0] == 1) {
    const int lengthSize = (extra[4] & 3) + 1;
    return lengthSize != 3 && Disposable(Data, Size, lengthSize);
  }
  return Disposable(Data, Size, 0);
}
