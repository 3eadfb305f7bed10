// An interlaced camera's recording coded as field pictures: each picture a top and a bottom field,
// one packet each, so the stream holds twice as many packets as its decoder gives pictures. No
// encoder here writes field pictures (libx264's interlaced pictures are frames whose macroblock
// pairs may be fields): the stream is made by rewriting intra pictures libx264 wrote into fields.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace fieldpictures {

// The shell commands that leave in {out}.fields Seconds of 160x64 intra pictures at 50 a second
// rewritten by h264_field_pictures.py with Arguments (KEY, then SHAPE and LEAD) into fields.
inline std::string FieldsRecipe(const std::string& Seconds, const std::string& Arguments) {
  return "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x64:rate=50:duration=" + Seconds +
         " -c:v libx264 -profile:v main -coder 0 -g 1 -bf 0 -threads 1 -f h264 {out}.fields && python3 " +
         testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/h264_field_pictures.py") +
         " {out}.fields {out}.fields " + Arguments;
}

// 2 s of 160x128 pictures at 25 a second in MPEG-TS with AC-3 sound, as a camera records them:
// 100 packets, of which the decoder makes 50 pictures, the first of every 5 an IDR picture.
inline std::string Ts() {
  return testsupport::Fixture(
      "field-pictures.ts",
      FieldsRecipe("2", "5") +
          " && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -f lavfi -i "
          "sine=f=440:sample_rate=48000:duration=2 -c:v copy -c:a ac3 -f mpegts {out}; status=$?; rm -f {out}.fields; "
          "exit $status");
}

// 4 s of the same pictures coded as 200 fields, the first of every 5 frames an IDR picture, with
// fields that do not pair as Shape of h264_field_pictures.py has them ("pairs" for ordinary
// pairs), alone in a file of Extension ("ts" or "mkv").
inline std::string Shaped(const std::string& Shape, const std::string& Extension) {
  return testsupport::Fixture(
      "field-" + Shape + "." + Extension,
      FieldsRecipe("4", "5 " + Shape) + " && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -c:v copy -f " +
          (Extension == "ts" ? "mpegts" : "matroska") + " {out}; status=$?; rm -f {out}.fields; exit $status");
}

// The same fields as Shaped, with AC-3 sound that starts 0.04 s before the first field, as a
// camera or a broadcast that sends its sound ahead has it.
inline std::string ShapedWithEarlySound(const std::string& Shape, const std::string& Extension) {
  return testsupport::Fixture(
      "field-" + Shape + "-early-sound." + Extension,
      FieldsRecipe("4", "5 " + Shape) +
          " && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -itsoffset -0.04 -f lavfi -i "
          "sine=f=440:sample_rate=48000:duration=4.04 -c:v copy -c:a ac3 -f " +
          (Extension == "ts" ? "mpegts" : "matroska") + " {out}; status=$?; rm -f {out}.fields; exit $status");
}

// The same recording started inside a group of pictures: its first two frames are coded after
// the first key frame and shown before it, so the stream's first packet is timed 0.08 s after
// the first picture shown.
inline std::string LeadingTs() {
  return testsupport::Fixture(
      "field-pictures-leading.ts",
      FieldsRecipe("2", "5 pairs 2") +
          " && ffmpeg -nostdin -v error -y -framerate 25 -i {out}.fields -f lavfi -i "
          "sine=f=440:sample_rate=48000:duration=2 -c:v copy -bsf:v "
          "\"setts=pts='if(lt(N\\,2)\\,N+4\\,if(lt(N\\,6)\\,N-2\\,N))*1800':dts='(N-2)*1800'\" -c:a ac3 "
          "-f mpegts {out}; status=$?; rm -f {out}.fields; exit $status");
}

}  // namespace fieldpictures
