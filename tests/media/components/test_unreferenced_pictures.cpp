// Packets that hold only pictures nothing refers to, judged from their bytes, against what the
// H.264 decoder itself passes over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/binding/entry_points.h"
#include "media/components/unreferenced_pictures.h"
#include "tests/media/components/test_decoder_support.h"

namespace {

using TBytes = std::vector<uint8_t>;

// An avcC record's first bytes, giving the length prefix's size.
TBytes AvcRecord(int LengthSize) { return {1, 0x64, 0, 0x1F, static_cast<uint8_t>(0xFC | (LengthSize - 1)), 0xE0, 0}; }

TBytes Prefixed(int LengthSize, const std::vector<TBytes>& Units) {
  TBytes out;
  for (const TBytes& unit : Units) {
    for (int i = LengthSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(unit.size() >> (8 * i)));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

TBytes StartCoded(const std::vector<TBytes>& Units) {
  TBytes out;
  bool first = true;
  for (const TBytes& unit : Units) {
    if (first) out.push_back(0);  // a four-byte start code first, three-byte ones after
    first = false;
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

bool Judge(const TBytes& Extradata, const TBytes& Packet, AVCodecID Codec = AV_CODEC_ID_H264) {
  AVCodecParameters par{};
  par.codec_id = Codec;
  par.extradata = Extradata.empty() ? nullptr : const_cast<uint8_t*>(Extradata.data());
  par.extradata_size = static_cast<int>(Extradata.size());
  return HoldsOnlyUnreferencedPictures(&par, Packet.data(), static_cast<int>(Packet.size()));
}

// Unit headers: a slice of a picture nothing refers to, one that is referred to, an IDR slice,
// an access unit delimiter, SEI, a picture parameter set.
const TBytes Unreferenced{0x01, 0x9A, 0x21}, Referenced{0x41, 0x9A, 0x21}, Idr{0x65, 0x88, 0x84},
    Delimiter{0x09, 0x30}, Sei{0x06, 0x05, 0x01}, Pps{0x68, 0xEB, 0xE3};

TEST(UnreferencedPictures, JudgedFromEveryUnitOfThePacket) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Units;
    bool Expected;
  };
  const std::vector<TCase> cases = {
      {"unreferenced slice", {Unreferenced}, true},
      {"delimiter and two unreferenced slices", {Delimiter, Unreferenced, Unreferenced}, true},
      {"referenced slice", {Referenced}, false},
      {"unreferenced then referenced slice", {Unreferenced, Referenced}, false},
      {"IDR slice", {Idr}, false},
      {"SEI before the slice", {Sei, Unreferenced}, false},
      {"parameter set before the slice", {Pps, Unreferenced}, false},
      {"delimiter alone", {Delimiter}, false},
      {"forbidden bit", {TBytes{0x81, 0x9A}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const int lengthSize : {1, 2, 4}) EXPECT_EQ(Judge(AvcRecord(lengthSize), Prefixed(lengthSize, c.Units)), c.Expected);
    EXPECT_EQ(Judge({}, StartCoded(c.Units)), c.Expected);
  }
}

TEST(UnreferencedPictures, MalformedOrForeignPacketsAreNeverPassedOver) {
  const TBytes good = Prefixed(4, {Unreferenced});
  ASSERT_TRUE(Judge(AvcRecord(4), good));
  TBytes longer = good;
  longer[3] = 0x40;  // a unit said to run past the packet's end
  TBytes zero = good;
  zero.insert(zero.end(), {0, 0, 0, 0});  // an empty unit after the slice
  TBytes cut(good.begin(), good.end());
  cut.push_back(0);  // a length prefix cut short
  const std::vector<std::pair<const char*, TBytes>> packets = {
      {"length past the end", longer}, {"empty unit", zero}, {"prefix cut short", cut}, {"empty packet", {}}};
  for (const auto& [name, packet] : packets) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Judge(AvcRecord(4), packet));
  }
  EXPECT_FALSE(Judge(AvcRecord(3), Prefixed(3, {Unreferenced}))) << "a three-byte prefix is not a valid record";
  EXPECT_FALSE(Judge({}, {0x01, 0x9A, 0x21})) << "bytes without a start code";
  EXPECT_FALSE(Judge({}, StartCoded({Unreferenced}), AV_CODEC_ID_HEVC));
  EXPECT_FALSE(HoldsOnlyUnreferencedPictures(nullptr, good.data(), static_cast<int>(good.size())));
}

// On real streams, length-prefixed and start-coded: the packets judged so are exactly those the
// decoder, told to pass over unreferenced pictures, makes no picture of; and leaving them out
// changes none of the pictures it does make.
TEST(UnreferencedPictures, ExactlyThePacketsTheDecoderPassesOver) {
  decodertest::LoadLibraries();
  for (const std::string& file : {decodertest::H264Mp4(), decodertest::H264Ts()}) {
    SCOPED_TRACE(file);
    struct TRun {
      int Packets = 0, Judged = 0;
      std::vector<std::string> Pictures;
    };
    const auto decode = [&](bool leaveOut) {
      TRun run;
      AVFormatContext* fmt = nullptr;
      EXPECT_EQ(ff::avformat_open_input(&fmt, file.c_str(), nullptr, nullptr), 0);
      if (!fmt) return run;
      ff::avformat_find_stream_info(fmt, nullptr);
      const int video = ff::av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      const AVCodecParameters* par = fmt->streams[video]->codecpar;
      const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
      AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
      ff::avcodec_parameters_to_context(ctx, par);
      ctx->thread_count = 4;
      ctx->thread_type = FF_THREAD_FRAME;
      ctx->skip_frame = AVDISCARD_NONREF;
      EXPECT_EQ(ff::avcodec_open2(ctx, codec, nullptr), 0);
      AVPacket* packet = ff::av_packet_alloc();
      AVFrame* frame = ff::av_frame_alloc();
      const auto receive = [&] {
        while (ff::avcodec_receive_frame(ctx, frame) == 0) {
          std::string bytes;
          for (int y = 0; y < frame->height; ++y)
            bytes.append(reinterpret_cast<const char*>(frame->data[0] + y * frame->linesize[0]), frame->width);
          run.Pictures.push_back(std::to_string(frame->pts) + ":" + std::to_string(std::hash<std::string>{}(bytes)));
          ff::av_frame_unref(frame);
        }
      };
      while (ff::av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == video) {
          ++run.Packets;
          const bool judged = HoldsOnlyUnreferencedPictures(par, packet->data, packet->size);
          run.Judged += judged;
          if (!(leaveOut && judged)) ff::avcodec_send_packet(ctx, packet);
          receive();
        }
        ff::av_packet_unref(packet);
      }
      ff::avcodec_send_packet(ctx, nullptr);
      receive();
      ff::av_frame_free(&frame);
      ff::av_packet_free(&packet);
      ff::avcodec_free_context(&ctx);
      ff::avformat_close_input(&fmt);
      return run;
    };
    const TRun all = decode(false), leftOut = decode(true);
    EXPECT_EQ(all.Packets, 75);
    EXPECT_GT(all.Judged, 10);
    EXPECT_EQ(static_cast<int>(all.Pictures.size()), all.Packets - all.Judged);
    EXPECT_EQ(leftOut.Pictures, all.Pictures);
  }
}

}  // namespace
