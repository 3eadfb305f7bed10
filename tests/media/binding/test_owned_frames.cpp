#include <gtest/gtest.h>

#include <stdexcept>

#include "media/binding/owned_frames.h"
#include "tests/media/binding/load_ffmpeg.h"

namespace {

// A buffer whose release is counted, so a test sees when a frame's or packet's data goes back.
struct TCountedBuffer {
  uint8_t Data[64] = {};
  int Released = 0;
  AVBufferRef* Make() {
    return ff::av_buffer_create(
        Data, sizeof(Data), [](void* Opaque, uint8_t*) { ++static_cast<TCountedBuffer*>(Opaque)->Released; }, this,
        0);
  }
};

AVFrame* FrameOver(TCountedBuffer& Buffer) {
  AVFrame* frame = ff::av_frame_alloc();
  frame->buf[0] = Buffer.Make();
  frame->data[0] = Buffer.Data;
  return frame;
}

AVPacket* PacketOver(TCountedBuffer& Buffer) {
  AVPacket* packet = ff::av_packet_alloc();
  packet->buf = Buffer.Make();
  packet->data = Buffer.Data;
  packet->size = sizeof(Buffer.Data);
  return packet;
}

class OwnedFrames : public ::testing::Test {
 protected:
  void SetUp() override { LoadFFmpegForTest(); }
};

// What a holder owns goes back once, whether its scope ends normally or by a failure, and not at
// all when it was handed on; a moved holder leaves nothing behind to give back twice. A frame
// used again and again loses its picture and stays usable.
TEST_F(OwnedFrames, FramesGoBackOnceOnEveryWayOut) {
  TCountedBuffer failed, handedOn, replaced, moved, reused;
  try {
    TOwnedFrame frame(FrameOver(failed));
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(failed.Released, 1);

  AVFrame* kept = nullptr;
  {
    TOwnedFrame frame(FrameOver(handedOn));
    kept = frame.Release();
  }
  EXPECT_EQ(handedOn.Released, 0);
  ff::av_frame_free(&kept);
  EXPECT_EQ(handedOn.Released, 1);

  {
    TOwnedFrame first(FrameOver(replaced));
    TOwnedFrame second(FrameOver(moved));
    first = std::move(second);
    EXPECT_EQ(replaced.Released, 1);
    EXPECT_FALSE(second);
    TOwnedFrame third(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.Released, 0);
  }
  EXPECT_EQ(moved.Released, 1);

  AVFrame* frame = ff::av_frame_alloc();
  try {
    TFrameContent picture(frame);
    frame->buf[0] = reused.Make();
    frame->data[0] = reused.Data;
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(reused.Released, 1);
  EXPECT_EQ(frame->buf[0], nullptr);
  EXPECT_EQ(frame->data[0], nullptr);
  ff::av_frame_free(&frame);
}

TEST_F(OwnedFrames, PacketsGoBackOnceOnEveryWayOut) {
  TCountedBuffer failed, handedOn, reused;
  try {
    const TOwnedPacket packet(PacketOver(failed));
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(failed.Released, 1);

  AVPacket* kept = nullptr;
  {
    TOwnedPacket packet(PacketOver(handedOn));
    TOwnedPacket moved(std::move(packet));
    kept = moved.Release();
  }
  EXPECT_EQ(handedOn.Released, 0);
  ff::av_packet_free(&kept);
  EXPECT_EQ(handedOn.Released, 1);

  AVPacket* packet = ff::av_packet_alloc();
  for (int turn = 0; turn < 2; ++turn) {
    TPacketContent content(packet);
    packet->buf = reused.Make();
    packet->data = reused.Data;
    packet->size = sizeof(reused.Data);
  }
  EXPECT_EQ(reused.Released, 2);
  EXPECT_EQ(packet->buf, nullptr);
  EXPECT_EQ(packet->size, 0);
  ff::av_packet_free(&packet);
}

}  // namespace
