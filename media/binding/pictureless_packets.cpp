#include "media/binding/pictureless_packets.h"

#include <algorithm>
#include <iterator>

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

// Whether one VP9 frame is shown, by the first byte of its uncompressed header: frame_marker (2
// bits, always 2), the profile's low and high bits, a reserved zero bit of profile 3,
// show_existing_frame, then frame_type and show_frame. A frame that shows an earlier one again is
// shown. -1 for a frame whose header is not a VP9 frame's.
int Vp9FrameShown(const uint8_t* Frame, int64_t Size) {
  if (Size < 1 || (Frame[0] >> 6) != 2) return -1;
  const int profile = ((Frame[0] >> 5) & 1) | (((Frame[0] >> 4) & 1) << 1);
  int bit = 4;  // the bit (counted from the top, 0..7) after the profile
  if (profile == 3) {
    if ((Frame[0] >> (7 - bit)) & 1) return -1;  // the reserved bit must be zero
    ++bit;
  }
  if ((Frame[0] >> (7 - bit)) & 1) return 1;  // show_existing_frame
  bit += 2;                                    // past frame_type
  return (Frame[0] >> (7 - bit)) & 1;
}

// A VP9 packet is a single frame, or a superframe: frames one after the other, and at the end an
// index of their sizes between two copies of a marker byte (110 in the top bits, then the size
// of each size field less one and the number of frames less one). -1 for bytes that do not parse.
int Vp9PacketShown(const uint8_t* Data, int64_t Size) {
  const uint8_t marker = Data[Size - 1];
  if ((marker & 0xE0) != 0xC0) return Vp9FrameShown(Data, Size);
  const int frames = (marker & 7) + 1, sizeBytes = ((marker >> 3) & 3) + 1;
  const int64_t indexSize = 2 + int64_t(sizeBytes) * frames;
  if (Size < indexSize || Data[Size - indexSize] != marker) return Vp9FrameShown(Data, Size);
  const uint8_t* sizes = Data + Size - indexSize + 1;
  const int64_t room = Size - indexSize;
  int64_t at = 0;
  int shown = 0;
  for (int i = 0; i < frames; ++i) {
    int64_t frameSize = 0;
    for (int b = 0; b < sizeBytes; ++b) frameSize |= int64_t(sizes[i * sizeBytes + b]) << (8 * b);
    if (frameSize <= 0 || frameSize > room - at) return -1;
    const int one = Vp9FrameShown(Data + at, frameSize);
    if (one < 0) return -1;
    shown |= one;
    at += frameSize;
  }
  return shown;
}

}  // namespace

bool ShowsNoPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || !Data || Size <= 0) return false;
  if (Par->codec_id == AV_CODEC_ID_VP9) return Vp9PacketShown(Data, Size) == 0;
  // VP8's frame tag: three bytes, the fifth bit of the first show_frame; a shorter frame is
  // damaged and left to the decoder.
  if (Par->codec_id == AV_CODEC_ID_VP8) return Size >= 3 && !(Data[0] & 0x10);
  return false;
}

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

bool HoldsPictureTailOnly(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || (Par->codec_id != AV_CODEC_ID_MPEG1VIDEO && Par->codec_id != AV_CODEC_ID_MPEG2VIDEO) || !Data || Size <= 0)
    return false;
  // Start codes cannot occur inside coded data: every picture's packet holds its picture header's
  // start code, most within their first hundred bytes.
  static constexpr uint8_t PictureStart[] = {0, 0, 1, 0};
  return std::search(Data, Data + Size, std::begin(PictureStart), std::end(PictureStart)) == Data + Size;
}
