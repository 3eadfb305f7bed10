// Which HEVC packets hold a leading picture that a decoder starting at its key picture drops,
// read from the packets' own bytes, which may be cut short or made up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/leading_pictures.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A unit's two header bytes for type Type.
TBytes Unit(int Type, int Payload = 3) {
  TBytes unit = {static_cast<uint8_t>(Type << 1), 1};
  unit.resize(unit.size() + Payload, 0x80);
  return unit;
}

// Units each behind a four-byte length, as MP4 and Matroska carry them.
TBytes WithLengths(const std::vector<TBytes>& Units) {
  TBytes data;
  for (const TBytes& u : Units) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    data.insert(data.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    data.insert(data.end(), u.begin(), u.end());
  }
  return data;
}

TBytes WithStartCodes(const std::vector<TBytes>& Units) {
  TBytes data;
  for (const TBytes& u : Units) {
    data.insert(data.end(), {0, 0, 0, 1});
    data.insert(data.end(), u.begin(), u.end());
  }
  return data;
}

bool Skipped(AVCodecID Codec, TBytes Header, const TBytes& Data) {
  AVCodecParameters par{};
  par.codec_id = Codec;
  par.extradata = Header.empty() ? nullptr : Header.data();
  par.extradata_size = static_cast<int>(Header.size());
  return SkippedAfterItsKeyPicture(&par, Data.data(), static_cast<int>(Data.size()));
}

// A configuration record whose lengths are four bytes (its version 1, the 22nd byte's low bits 3).
TBytes Record() {
  TBytes record(23, 0);
  record[0] = 1;
  record[21] = 0xFC | 3;
  return record;
}

}  // namespace

// The first unit that holds a slice decides, whatever precedes it (a delimiter, SEI); the
// leading pictures that refer to no earlier group (RADL) and the key picture itself decode.
TEST(LeadingPictures, TheFirstSliceUnitTellsTheLeadingPicturesThatAreDropped) {
  const int delimiter = 35, sei = 39, trailing = 1, rasl = 8, raslReference = 9, radl = 7, cra = 21;
  const struct {
    std::vector<TBytes> Units;
    bool Skipped;
  } cases[] = {
      {{Unit(rasl)}, true},
      {{Unit(delimiter), Unit(sei), Unit(raslReference)}, true},
      {{Unit(radl)}, false},
      {{Unit(trailing)}, false},
      {{Unit(cra)}, false},
      {{Unit(delimiter), Unit(trailing), Unit(rasl)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Skipped(AV_CODEC_ID_HEVC, Record(), WithLengths(c.Units)), c.Skipped);
    EXPECT_EQ(Skipped(AV_CODEC_ID_HEVC, {}, WithStartCodes(c.Units)), c.Skipped);
  }
  // Another codec's units are not read as HEVC's.
  EXPECT_FALSE(Skipped(AV_CODEC_ID_H264, Record(), WithLengths({Unit(rasl)})));
}

// Lengths that run past the packet, units too short for a header, a record too short to give
// its length size, an empty packet: nothing is read past the bytes, and nothing is called
// dropped.
TEST(LeadingPictures, BytesThatDoNotHoldWholeUnitsAreNotRead) {
  const TBytes rasl = WithLengths({Unit(8)});
  TBytes overlong = rasl;
  overlong[3] = 0x7F;
  TBytes cut(rasl.begin(), rasl.end() - 1);
  const TBytes record = Record();
  const TBytes shortRecord(record.begin(), record.begin() + 10);
  const struct {
    TBytes Header;
    TBytes Data;
  } cases[] = {
      {Record(), overlong},
      {Record(), cut},
      {Record(), {0, 0, 0, 1, 16}},
      {Record(), {0, 0}},
      {Record(), {}},
      {shortRecord, rasl},
      {{}, {0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_FALSE(Skipped(AV_CODEC_ID_HEVC, c.Header, c.Data));
}
