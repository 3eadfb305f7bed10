#include "media/components/unreferenced_pictures.h"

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

bool LengthPrefixed(const uint8_t* Data, int Size, int LengthSize) {
  TPacketVerdict verdict;
  int at = 0;
  while (at < Size) {
    if (Size - at < LengthSize) return false;
    uint32_t length = 0;
    for (int i = 0; i < LengthSize; ++i) length = (length << 8) | Data[at + i];
    at += LengthSize;
    if (length == 0 || length > static_cast<uint32_t>(Size - at)) return false;
    verdict.Add(JudgeUnit(Data[at]));
    if (verdict.Needed) return false;
    at += static_cast<int>(length);
  }
  return verdict.Disposable();
}

bool StartCodes(const uint8_t* Data, int Size) {
  TPacketVerdict verdict;
  bool sawStart = false;
  for (int i = 0; i + 3 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    sawStart = true;
    verdict.Add(JudgeUnit(Data[i + 3]));
    if (verdict.Needed) return false;
    i += 2;
  }
  return sawStart && verdict.Disposable();
}

}  // namespace

bool HoldsOnlyUnreferencedPictures(const AVCodecParameters* Stream, const uint8_t* Data, int Size) {
  if (!Stream || Stream->codec_id != AV_CODEC_ID_H264 || !Data || Size <= 0) return false;
  const uint8_t* extra = Stream->extradata;
  if (extra && Stream->extradata_size >= 7 && extra[0] == 1) {
    const int lengthSize = (extra[4] & 3) + 1;
    return lengthSize != 3 && LengthPrefixed(Data, Size, lengthSize);
  }
  return StartCodes(Data, Size);
}
