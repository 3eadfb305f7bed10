// A Matroska file whose pictures start 7 s after its sound, beyond what the demuxer's probe reads
// before it reports the streams: the video stream's picture format is unknown until the first
// picture is decoded.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace latepictures {

// 10 s of 48 kHz AAC from 0 s, and 3 s of 320x240 H.264 at 25 frames a second from 7 s.
inline std::string Mkv() {
  return testsupport::Fixture("late-pictures.mkv",
                              "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=10 "
                              "-itsoffset 7 -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -map 0:a -map 1:v "
                              "-c:v libx264 -preset veryfast -c:a aac {out}");
}

}  // namespace latepictures
