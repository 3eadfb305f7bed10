// How the pictures of a video stream are turned to stand upright. A phone films with its sensor
// sideways and says in the stream's display matrix how the pictures are to be shown; players and
// the ffmpeg tool turn them, so the runs and the previews turn them the same way.
#pragma once

#include <cstddef>

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/ffmpeg_types.h"

// The output picture's pixel (x, y) is the input's pixel found by swapping the axes (Swap),
// then mirroring left and right (FlipX) and top and bottom (FlipY). Degrees, when not 0, is a
// turn by another angle, clockwise, which only a rotating filter can make.
struct TUprightTurn {
  bool Swap = false;
  bool FlipX = false;
  bool FlipY = false;
  double Degrees = 0;

  bool None() const { return !Swap && !FlipX && !FlipY && Degrees == 0; }
};

// The turn the stream's display matrix asks for; none without a matrix.
TUprightTurn StreamUprightTurn(const AVStream* Stream);

// Turns pictures by quarters and mirrors them, moving each plane's pixels unchanged, as the
// transpose and flip filters do; the turned picture is held until the next one.
class TPictureTurner {
 public:
  TPictureTurner() = default;
  TPictureTurner(const TPictureTurner&) = delete;
  TPictureTurner& operator=(const TPictureTurner&) = delete;
  ~TPictureTurner();

  // False when the turn is not by quarters, or the format's pixels cannot be moved one by one
  // (packed bits, several samples sharing bytes, or a chroma plane a swap would not fit).
  bool Turn(const TUprightTurn& Turn, const uint8_t* const SrcData[], const int SrcLinesize[], AVPixelFormat Format,
            int Width, int Height);
  const TAVPicture& Picture() const { return FPicture; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

 private:
  uint8_t* FBuffer = nullptr;
  size_t FBufferSize = 0;
  TAVPicture FPicture;
  int FWidth = 0;
  int FHeight = 0;
};
