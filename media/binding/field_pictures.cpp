#include "media/binding/field_pictures.h"

#include <array>

#include "media/binding/coded_units.h"
#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_headers.h"

namespace {

// The bits of an H.264 unit's payload, without the bytes the coder put in to keep start codes
// out of it (the 03 of 00 00 03). A read past the end gives zeros and marks the read failed.
class TUnitBits {
 public:
  TUnitBits(const uint8_t* Data, int64_t Size) : FData(Data), FSize(Size) {}
  bool Failed() const { return FFailed; }
  uint32_t Bit() {
    if (FLeft == 0) {
      if (!NextByte()) {
        FFailed = true;
        return 0;
      }
      FLeft = 8;
    }
    --FLeft;
    return (FByte >> FLeft) & 1;
  }
  uint32_t Bits(int Count) {
    uint32_t value = 0;
    for (int i = 0; i < Count; ++i) value = (value << 1) | Bit();
    return value;
  }
  // An Exp-Golomb coded number: as many zeros as the bits that follow the one after them.
  uint32_t Unsigned() {
    int zeros = 0;
    while (Bit() == 0) {
      if (FFailed || ++zeros > 31) {
        FFailed = true;
        return 0;
      }
    }
    return zeros == 0 ? 0 : (uint32_t{1} << zeros) - 1 + Bits(zeros);
  }
  int64_t Signed() {
    const uint32_t k = Unsigned();
    return (k & 1) ? int64_t{k / 2} + 1 : -int64_t{k / 2};
  }

 private:
  bool NextByte() {
    if (FAt < FSize && FZeros >= 2 && FData[FAt] == 3) {
      ++FAt;
      FZeros = 0;
    }
    if (FAt >= FSize) return false;
    FByte = FData[FAt++];
    FZeros = FByte == 0 ? FZeros + 1 : 0;
    return true;
  }
  const uint8_t* FData;
  int64_t FSize;
  int64_t FAt = 0;
  int FZeros = 0;
  uint8_t FByte = 0;
  int FLeft = 0;
  bool FFailed = false;
};

constexpr int SequenceUnit = 7, PictureSetUnit = 8, SliceUnit = 1, KeySliceUnit = 5;

// Profiles whose sequence header tells the chroma format, bit depths and scaling matrices.
bool HighProfile(uint32_t Profile) {
  switch (Profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

// What a slice header needs from the parameter sets to tell its frame number: the number's
// width of each sequence header, and the sequence header of each picture header.
struct TFieldPairs::TFrameNumbers {
  int LengthSize = 0;  // the size of each unit's length field, 0 for start codes
  std::array<int, 32> Bits{};  // the frame number's width of each sequence header; 0: none read
  std::array<bool, 32> Planes{};  // the colour planes are coded apart
  std::array<int, 256> Sequence{};  // the sequence header of each picture header, plus one; 0: none

  void ReadSequence(const uint8_t* Unit, int64_t Size) {
    TUnitBits b(Unit + 1, Size - 1);
    const uint32_t profile = b.Bits(8);
    b.Bits(16);  // constraints and level
    const uint32_t id = b.Unsigned();
    bool planes = false;
    if (HighProfile(profile)) {
      const uint32_t chroma = b.Unsigned();
      if (chroma > 3) return;
      if (chroma == 3) planes = b.Bit();
      b.Unsigned();  // the bit depths
      b.Unsigned();
      b.Bit();
      if (b.Bit()) {
        // Scaling matrices: each list present is a run of differences, ended by a zero scale.
        for (int i = 0; i < (chroma == 3 ? 12 : 8) && !b.Failed(); ++i) {
          if (!b.Bit()) continue;
          int64_t last = 8, next = 8;
          for (int j = 0; j < (i < 6 ? 16 : 64) && !b.Failed(); ++j) {
            if (next != 0) next = ((last + b.Signed()) % 256 + 256) % 256;
            if (next != 0) last = next;
          }
        }
      }
    }
    const uint32_t extra = b.Unsigned();
    if (b.Failed() || id >= Bits.size() || extra > 12) return;
    Bits[id] = static_cast<int>(extra) + 4;
    Planes[id] = planes;
  }
  void ReadPictureSet(const uint8_t* Unit, int64_t Size) {
    TUnitBits b(Unit + 1, Size - 1);
    const uint32_t id = b.Unsigned(), sequence = b.Unsigned();
    if (b.Failed() || id >= Sequence.size() || sequence >= Bits.size()) return;
    Sequence[id] = static_cast<int>(sequence) + 1;
  }
  // The frame number of a slice, or -1 when its headers were not read.
  int FrameNumber(const uint8_t* Unit, int64_t Size) const {
    TUnitBits b(Unit + 1, Size - 1);
    b.Unsigned();  // the first macroblock
    b.Unsigned();  // the slice type
    const uint32_t set = b.Unsigned();
    if (b.Failed() || set >= Sequence.size() || Sequence[set] == 0) return -1;
    const int sequence = Sequence[set] - 1;
    if (Bits[sequence] == 0) return -1;
    if (Planes[sequence]) b.Bits(2);
    const uint32_t number = b.Bits(Bits[sequence]);
    return b.Failed() ? -1 : static_cast<int>(number);
  }
  // Takes in the parameter sets among the units and gives the first slice's frame number, or -1.
  int Read(const uint8_t* Data, int64_t Size, int Framing) {
    int number = -1;
    WalkCodedUnits(Data, Size, Framing, [&](const uint8_t* Unit, int64_t Left) {
      const int type = Unit[0] & 0x1F;
      if (type == SequenceUnit) ReadSequence(Unit, Left);
      if (type == PictureSetUnit) ReadPictureSet(Unit, Left);
      if (type != SliceUnit && type != KeySliceUnit) return true;
      number = FrameNumber(Unit, Left);
      return false;
    });
    return number;
  }
  // The stream's header: a configuration record (MP4, Matroska) lists the parameter sets, each
  // after a two-byte length, and tells the size of the packets' length fields; otherwise it holds
  // units after start codes, as the packets do.
  void ReadHeader(const uint8_t* Data, int Size) {
    if (!Data || Size <= 0) return;
    if (Size > 3 && Data[0] == 1) {
      if (Size < 7) return;
      LengthSize = (Data[4] & 3) + 1;
      int at = 5;
      for (int list = 0; list < 2; ++list) {
        if (at >= Size) return;
        const int count = list == 0 ? Data[at] & 0x1F : Data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
          if (Size - at < 2) return;
          const int length = (Data[at] << 8) | Data[at + 1];
          at += 2;
          if (length < 1 || length > Size - at) return;
          const int type = Data[at] & 0x1F;
          if (type == SequenceUnit) ReadSequence(Data + at, length);
          if (type == PictureSetUnit) ReadPictureSet(Data + at, length);
          at += length;
        }
      }
      return;
    }
    Read(Data, Size, 0);
  }
};

struct TFieldPairs::TParser {
  AVCodecParserContext* Parser = nullptr;
  AVCodecContext* Context = nullptr;
  ~TParser() {
    if (Parser) ff::av_parser_close(Parser);
    if (Context) ff::avcodec_free_context(&Context);
  }
};

TFieldPairs::TFieldPairs(const AVCodecParameters* Par) {
  if (!Par || Par->codec_type != AVMEDIA_TYPE_VIDEO ||
      (Par->codec_id != AV_CODEC_ID_H264 && Par->codec_id != AV_CODEC_ID_MPEG2VIDEO))
    return;
  auto parser = std::make_unique<TParser>();
  // The parser reads the stream's parameter sets from the context's header (an MP4's avcC), as
  // from the packets.
  parser->Context = ff::avcodec_alloc_context3(nullptr);
  if (!parser->Context || ff::avcodec_parameters_to_context(parser->Context, Par) < 0) return;
  parser->Parser = ff::av_parser_init(Par->codec_id);
  if (!parser->Parser) return;
  // Each packet is a whole coded picture (a field here) already: it is read, not split again.
  parser->Parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  FParser = std::move(parser);
  if (Par->codec_id == AV_CODEC_ID_H264) {
    FNumbers = std::make_unique<TFrameNumbers>();
    FNumbers->ReadHeader(Par->extradata, Par->extradata_size);
  }
}

TFieldPairs::TFieldPairs(TFieldPairs&&) noexcept = default;
TFieldPairs& TFieldPairs::operator=(TFieldPairs&&) noexcept = default;
TFieldPairs::~TFieldPairs() = default;

bool TFieldPairs::CompletesPicture(const uint8_t* Data, int Size) {
  if (!FParser || !Data || Size <= 0) {
    FWaiting = 0;
    return false;
  }
  AVCodecParserContext* parser = FParser->Parser;
  parser->picture_structure = AV_PICTURE_STRUCTURE_UNKNOWN;
  uint8_t* out = nullptr;
  int outSize = 0;
  ff::av_parser_parse2(parser, FParser->Context, &out, &outSize, Data, Size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  const int structure = parser->picture_structure;
  const bool first = FFirst;
  FFirst = false;
  // The decoder joins a field to the one before only when both belong to one frame (the same
  // frame number): a read that starts at the second field of a pair (a seek lands on any field
  // its demuxer marks as a key) leaves that field alone, and the pairs go on from the next.
  const int number = FNumbers ? FNumbers->Read(Data, Size, FNumbers->LengthSize) : -1;
  if (structure != AV_PICTURE_STRUCTURE_TOP_FIELD && structure != AV_PICTURE_STRUCTURE_BOTTOM_FIELD) {
    if (FWaiting != 0 && structure == AV_PICTURE_STRUCTURE_FRAME) FUnpaired = true;
    FWaiting = 0;
    return false;
  }
  if (FWaiting != 0 && FWaiting != structure && (number < 0 || FWaitingNumber < 0 || number == FWaitingNumber)) {
    FWaiting = 0;
    return true;
  }
  // A lone field: of its own parity after it, or of the other but of another frame. The first
  // field read may be the second of a pair whose first was not read.
  if (FWaiting == structure || (FWaiting != 0 && !FWaitingFirst)) FUnpaired = true;
  FWaiting = structure;
  FWaitingNumber = number;
  FWaitingFirst = first;
  return false;
}
