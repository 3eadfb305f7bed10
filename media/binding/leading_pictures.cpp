#include "media/binding/leading_pictures.h"

#include "media/binding/coded_units.h"
#include "media/binding/ffmpeg_headers.h"

namespace {

// The types of HEVC's network abstraction layer units that matter here.
constexpr int LeadingSkippedNonReference = 8;  // RASL_N
constexpr int LeadingSkippedReference = 9;     // RASL_R
constexpr int FirstNonPictureUnit = 32;        // below it every unit holds a slice of a picture

int UnitType(uint8_t Header) { return (Header >> 1) & 0x3F; }

// The size of the length field in front of each unit when the stream's header is a
// configuration record (MP4, Matroska), or 0 when the units follow start codes. The decoder
// tells the two apart the same way: a record starts with its version, 1, and no start code
// starts so.
int LengthFieldSize(const AVCodecParameters* Par) {
  const uint8_t* e = Par->extradata;
  const int size = Par->extradata_size;
  if (!e || size <= 3 || (e[0] == 0 && e[1] == 0 && e[2] <= 1)) return 0;
  if (size < 23) return -1;  // a record too short to say: nothing is read by it
  return (e[21] & 3) + 1;
}

// The type of the first unit of the packet that holds a slice, or -1.
int FirstSliceType(const uint8_t* Data, int Size, int LengthSize) {
  int sliceType = -1;
  WalkCodedUnits(Data, Size, LengthSize, [&sliceType](const uint8_t* Header, int64_t Left) {
    if (Left < 2) return false;  // HEVC's unit header is two bytes
    const int type = UnitType(Header[0]);
    if (type >= FirstNonPictureUnit) return true;
    sliceType = type;
    return false;
  });
  return sliceType;
}

}  // namespace

bool SkippedAfterItsKeyPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || Par->codec_id != AV_CODEC_ID_HEVC) return false;
  const int lengthSize = LengthFieldSize(Par);
  if (lengthSize < 0) return false;
  const int type = FirstSliceType(Data, Size, lengthSize);
  return type == LeadingSkippedNonReference || type == LeadingSkippedReference;
}

bool ShownBeforeItsReference(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || !Data || (Par->codec_id != AV_CODEC_ID_MPEG2VIDEO && Par->codec_id != AV_CODEC_ID_MPEG1VIDEO)) return false;
  // The picture header (start code 00 00 01 00) comes before the first slice: a 10-bit temporal
  // reference, then the 3-bit coding type, 3 for a B-picture.
  constexpr int PictureStart = 0x00, FirstSlice = 0x01, LastSlice = 0xAF, BPicture = 3;
  for (int i = 0; i + 5 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    const int code = Data[i + 3];
    if (code >= FirstSlice && code <= LastSlice) return false;
    if (code == PictureStart) return ((Data[i + 5] >> 3) & 7) == BPicture;
  }
  return false;
}

bool OpensAnOpenGroup(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  if (!Par || !Data || (Par->codec_id != AV_CODEC_ID_MPEG2VIDEO && Par->codec_id != AV_CODEC_ID_MPEG1VIDEO)) return false;
  // The group header (start code 00 00 01 B8) holds a 25-bit time code, then the closed_gop flag.
  constexpr int GroupStart = 0xB8, FirstSlice = 0x01, LastSlice = 0xAF;
  for (int i = 0; i + 3 < Size; ++i) {
    if (Data[i] != 0 || Data[i + 1] != 0 || Data[i + 2] != 1) continue;
    const int code = Data[i + 3];
    if (code >= FirstSlice && code <= LastSlice) break;
    if (code == GroupStart) return i + 7 < Size && !((Data[i + 7] >> 6) & 1);
  }
  return true;
}
