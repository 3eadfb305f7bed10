// Frames and packets held for a scope. The engine's steps leave early in many ways (a library
// error, a failure raised further down, the end of a stream); whatever a holder has is given back
// on each of them, so that no decoded picture (and with it a decoder's or a filter's buffer pool)
// outlives the step that took it. The holders call through the binding's entry points.
#pragma once

#include <utility>

#include "media/binding/entry_points.h"

// Owns a frame: frees it when the holder goes, unless it was handed on with Release().
class TOwnedFrame {
 public:
  TOwnedFrame() = default;
  explicit TOwnedFrame(AVFrame* Frame) : FFrame(Frame) {}
  TOwnedFrame(TOwnedFrame&& Other) noexcept : FFrame(Other.Release()) {}
  TOwnedFrame& operator=(TOwnedFrame&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TOwnedFrame(const TOwnedFrame&) = delete;
  TOwnedFrame& operator=(const TOwnedFrame&) = delete;
  ~TOwnedFrame() { Reset(); }

  // A new, empty frame; null without memory.
  static TOwnedFrame Alloc() { return TOwnedFrame(ff::av_frame_alloc()); }

  AVFrame* Get() const { return FFrame; }
  AVFrame* operator->() const { return FFrame; }
  explicit operator bool() const { return FFrame != nullptr; }
  AVFrame* Release() { return std::exchange(FFrame, nullptr); }
  void Reset(AVFrame* Frame = nullptr) {
    AVFrame* old = std::exchange(FFrame, Frame);
    if (old) ff::av_frame_free(&old);
  }

 private:
  AVFrame* FFrame = nullptr;
};

// Owns a packet, as TOwnedFrame owns a frame.
class TOwnedPacket {
 public:
  TOwnedPacket() = default;
  explicit TOwnedPacket(AVPacket* Packet) : FPacket(Packet) {}
  TOwnedPacket(TOwnedPacket&& Other) noexcept : FPacket(Other.Release()) {}
  TOwnedPacket& operator=(TOwnedPacket&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TOwnedPacket(const TOwnedPacket&) = delete;
  TOwnedPacket& operator=(const TOwnedPacket&) = delete;
  ~TOwnedPacket() { Reset(); }

  static TOwnedPacket Alloc() { return TOwnedPacket(ff::av_packet_alloc()); }

  AVPacket* Get() const { return FPacket; }
  AVPacket* operator->() const { return FPacket; }
  explicit operator bool() const { return FPacket != nullptr; }
  AVPacket* Release() { return std::exchange(FPacket, nullptr); }
  void Reset(AVPacket* Packet = nullptr) {
    AVPacket* old = std::exchange(FPacket, Packet);
    if (old) ff::av_packet_free(&old);
  }

 private:
  AVPacket* FPacket = nullptr;
};

// A frame that is used again and again (a stream's decoding or filtering frame) holds one
// picture at a time: this gives the picture back when the scope ends, the frame itself stays.
class TFrameContent {
 public:
  explicit TFrameContent(AVFrame* Frame) : FFrame(Frame) {}
  TFrameContent(const TFrameContent&) = delete;
  TFrameContent& operator=(const TFrameContent&) = delete;
  ~TFrameContent() {
    if (FFrame) ff::av_frame_unref(FFrame);
  }

 private:
  AVFrame* FFrame;
};

// The same for a packet used again and again (the packet the task reads into).
class TPacketContent {
 public:
  explicit TPacketContent(AVPacket* Packet) : FPacket(Packet) {}
  TPacketContent(const TPacketContent&) = delete;
  TPacketContent& operator=(const TPacketContent&) = delete;
  ~TPacketContent() {
    if (FPacket) ff::av_packet_unref(FPacket);
  }

 private:
  AVPacket* FPacket;
};
