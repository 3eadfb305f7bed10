// Which VP8 and VP9 packets hold only frames that are never shown, read from the packets' own
// bytes, which may be cut short or made up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/pictureless_packets.h"

namespace {

using TBytes = std::vector<uint8_t>;

bool Hidden(AVCodecID Codec, const TBytes& Data) {
  AVCodecParameters par{};
  par.codec_id = Codec;
  return ShowsNoPicture(&par, Data.data(), static_cast<int>(Data.size()));
}

// A VP9 frame of Size bytes whose first header byte is Header (the rest filler).
TBytes Frame(uint8_t Header, int Size = 6) {
  TBytes frame(static_cast<size_t>(Size), 0x55);
  frame[0] = Header;
  return frame;
}

// Frames joined into a superframe, each size in SizeBytes bytes.
TBytes Superframe(const std::vector<TBytes>& Frames, int SizeBytes = 1) {
  TBytes data;
  for (const TBytes& f : Frames) data.insert(data.end(), f.begin(), f.end());
  const uint8_t marker = static_cast<uint8_t>(0xC0 | ((SizeBytes - 1) << 3) | (Frames.size() - 1));
  data.push_back(marker);
  for (const TBytes& f : Frames)
    for (int b = 0; b < SizeBytes; ++b) data.push_back(static_cast<uint8_t>(f.size() >> (8 * b)));
  data.push_back(marker);
  return data;
}

// First header bytes of VP9 frames: frame marker 2, profile, then show_existing_frame,
// frame_type and show_frame.
constexpr uint8_t Shown = 0x86;        // profile 0, inter frame, shown
constexpr uint8_t Key = 0x82;          // profile 0, key frame, shown
constexpr uint8_t HiddenFrame = 0x84;  // profile 0, inter frame, not shown
constexpr uint8_t ShowExisting = 0x88; // profile 0, shows an earlier frame again
constexpr uint8_t HiddenProfile1 = 0xA4;
constexpr uint8_t HiddenProfile3 = 0xB2;  // reserved bit zero, inter frame, not shown
constexpr uint8_t ShownProfile3 = 0xB3;

}  // namespace

// A VP9 packet shows a picture when any of its frames is shown or shows an earlier one again;
// a VP8 packet when its frame tag's show_frame bit is set.
TEST(HiddenFrames, APacketIsHiddenOnlyWhenNoFrameInItIsShown) {
  const struct {
    AVCodecID Codec;
    TBytes Data;
    bool Hidden;
  } cases[] = {
      {AV_CODEC_ID_VP9, Frame(HiddenFrame), true},
      {AV_CODEC_ID_VP9, Frame(HiddenProfile1), true},
      {AV_CODEC_ID_VP9, Frame(HiddenProfile3), true},
      {AV_CODEC_ID_VP9, Frame(ShownProfile3), false},
      {AV_CODEC_ID_VP9, Frame(Shown), false},
      {AV_CODEC_ID_VP9, Frame(Key), false},
      {AV_CODEC_ID_VP9, Frame(ShowExisting, 1), false},
      {AV_CODEC_ID_VP9, Superframe({Frame(HiddenFrame), Frame(Shown)}), false},
      {AV_CODEC_ID_VP9, Superframe({Frame(HiddenFrame), Frame(HiddenFrame)}), true},
      {AV_CODEC_ID_VP9, Superframe({Frame(HiddenFrame), Frame(ShowExisting, 1)}), false},
      {AV_CODEC_ID_VP9, Superframe({Frame(HiddenFrame, 300), Frame(HiddenFrame)}, 2), true},
      {AV_CODEC_ID_VP8, {0x01, 0x02, 0x00, 0x00}, true},
      {AV_CODEC_ID_VP8, {0x11, 0x02, 0x00, 0x00}, false},
      // Another codec's bytes are not read as these.
      {AV_CODEC_ID_AV1, Frame(HiddenFrame), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Hidden(c.Codec, c.Data), c.Hidden) << int(c.Data[0]);
}

// Bytes that are not frames count as a picture (the decoder judges them): a frame marker other
// than 2, profile 3's reserved bit set, an index whose sizes run past the packet or name an empty
// frame, a hidden frame inside a superframe beside one that is not a frame, a VP8 frame shorter
// than its tag, an empty packet. Nothing is read past the bytes.
TEST(HiddenFrames, BytesThatDoNotParseShowAPicture) {
  TBytes overlong = Superframe({Frame(HiddenFrame), Frame(HiddenFrame)});
  overlong[overlong.size() - 2] = 0xF0;
  TBytes emptyFrame = Superframe({Frame(HiddenFrame), Frame(HiddenFrame)});
  emptyFrame[emptyFrame.size() - 3] = 0;
  const TBytes cutIndex(overlong.end() - 3, overlong.end());
  const struct {
    AVCodecID Codec;
    TBytes Data;
  } cases[] = {
      {AV_CODEC_ID_VP9, Frame(0x04)},
      {AV_CODEC_ID_VP9, Frame(0xBA)},
      {AV_CODEC_ID_VP9, overlong},
      {AV_CODEC_ID_VP9, emptyFrame},
      {AV_CODEC_ID_VP9, cutIndex},
      {AV_CODEC_ID_VP9, Superframe({Frame(HiddenFrame), Frame(0x04)})},
      {AV_CODEC_ID_VP9, {}},
      {AV_CODEC_ID_VP8, {0x00, 0x00}},
      {AV_CODEC_ID_VP8, {}},
  };
  for (const auto& c : cases) EXPECT_FALSE(Hidden(c.Codec, c.Data));
}
