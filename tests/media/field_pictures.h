// An interlaced camera's recording coded as field pictures: each picture a top and a bottom field,
// one packet each, so the stream holds twice as many packets as its decoder gives pictures. No
// encoder here writes field pictures (libx264's interlaced pictures are frames whose macroblock
// pairs may be fields): the stream is made by rewriting intra pictures libx264 wrote into fields.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace fieldpictures {

// 2 s of 160x128 pictures at 25 a second in MPEG-TS with AC-3 sound, as a camera records them:
// 100 packets, of which the decoder makes 50 pictures, the first of every 5 an IDR picture.
inline std::string Ts() {
  const std::string script =
      testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/h264_field_pictures.py");
  return testsupport::Fixture(
      "field-pictures.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x64:rate=50:duration=2 -c:v libx264 -profile:v main "
      "-coder 0 -g 1 -bf 0 -threads 1 -f h264 {out}.fields && python3 " +
          script +
          " {out}.fields {out}.fields 5 && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -f lavfi -i "
          "sine=f=440:sample_rate=48000:duration=2 -c:v copy -c:a ac3 -f mpegts {out}; status=$?; rm -f {out}.fields; "
          "exit $status");
}

// The same recording started inside a group of pictures: its first two frames are coded after
// the first key frame and shown before it, so the stream's first packet is timed 0.08 s after
// the first picture shown.
inline std::string LeadingTs() {
  const std::string script =
      testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/h264_field_pictures.py");
  return testsupport::Fixture(
      "field-pictures-leading.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x64:rate=50:duration=2 -c:v libx264 -profile:v main "
      "-coder 0 -g 1 -bf 0 -threads 1 -f h264 {out}.fields && python3 " +
          script +
          " {out}.fields {out}.fields 5 2 && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -f lavfi -i "
          "sine=f=440:sample_rate=48000:duration=2 -c:v copy -bsf:v "
          "\"setts=pts='if(lt(N\\,2)\\,N+4\\,if(lt(N\\,6)\\,N-2\\,N))*1800':dts='(N-2)*1800'\" -c:a ac3 "
          "-f mpegts {out}; status=$?; rm -f {out}.fields; exit $status");
}

}  // namespace fieldpictures
