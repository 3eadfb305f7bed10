// Phone-like clips whose display matrix asks for their pictures to be turned or mirrored: the
// ffmpeg tool writes plain turns, set_display_matrix.py the mirrored matrices a camera may write.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace sideways {

// 4 s of 320x180 H.264 at 25 frames a second (a key frame each second) with AAC audio, stored
// upright, in the given pixel format.
inline std::string Upright(const std::string& PixFmt = "yuv420p") {
  return testsupport::Fixture("sideways-upright-" + PixFmt + ".mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=4 -f lavfi "
                              "-i sine=f=440:duration=4 -c:v libx264 -preset veryfast -g 25 -pix_fmt " +
                                  PixFmt + " -c:a aac {out}");
}

// The upright clip, said to be filmed turned by Degrees (as "-metadata:s:v:0 rotate=").
inline std::string Turned(int Degrees, const std::string& PixFmt = "yuv420p") {
  return testsupport::Fixture("sideways-rotate" + std::to_string(Degrees) + "-" + PixFmt + ".mp4",
                              "ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(Upright(PixFmt)) +
                                  " -c copy -metadata:s:v:0 rotate=" + std::to_string(Degrees) + " {out}");
}

// The upright clip with the display matrix (A B / C D) in 16.16 fixed point, given as "A,B,C,D".
inline std::string WithMatrix(const std::string& Name, const std::string& Terms) {
  return testsupport::Fixture("sideways-" + Name + ".mp4", "python3 " +
                                                               testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                                                       "/tests/media/set_display_matrix.py") +
                                                               " " + testsupport::ShellQuote(Upright()) + " {out} " + Terms);
}

}  // namespace sideways
