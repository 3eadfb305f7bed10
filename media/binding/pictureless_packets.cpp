#include "media/binding/pictureless_packets.h"

#include "media/binding/coded_units.h"
#include "media/binding/ffmpeg_headers.h"

namespace {

// The size of the length field in front of each unit when the stream's header is a
// configuration record (avcC: its fifth byte, hvcC: its twenty-second), 0 when the units follow
// start codes, -1 for a record too short to say.
int LengthFieldSize(const AVCodecParameters* Par) {
  const uint8_t* e = Par->extradata;
  const int size = Par->extradata_size;
  if (!e || size <= 3 || e[0] != 1) return 0;
  if (Par->codec_id == AV_CODEC_ID_H264) return size >= 7 ? (e[4] & 3) + 1 : -1;
  return size >= 23 ? (e[21] & 3) + 1 : -1;
}

// Whether a unit, by its header, is a delimiter or filler.
bool Empty(AVCodecID Codec, uint8_t Header) {
  if (Header & 0x80) return false;  // forbidden bit: damaged, let the codec judge
  if (Codec == AV_CODEC_ID_H264) {
    const int type = Header & 0x1F;
    return type == 9 || type == 12;  // access unit delimiter, filler
  }
  const int type = (Header >> 1) & 0x3F;
  return type == 35 || type == 38;  // access unit delimiter, filler
}

}  // namespace

bool HoldsNoPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || (Par->codec_id != AV_CODEC_ID_H264 && Par->codec_id != AV_CODEC_ID_HEVC) || !Data || Size <= 0)
    return false;
  const int lengthSize = LengthFieldSize(Par);
  if (lengthSize < 0 || lengthSize == 3) return false;
  bool empty = true;
  const TUnitWalk walk = WalkCodedUnits(Data, Size, lengthSize, [&](const uint8_t* Header, int64_t) {
    empty = Empty(Par->codec_id, Header[0]);
    return empty;
  });
  return walk == TUnitWalk::Ended && empty;
}
