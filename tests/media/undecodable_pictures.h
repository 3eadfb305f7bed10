// Videos whose pictures are all there, packet for packet and with their times, yet none of them
// can be decoded: PNG pictures whose data is no zlib stream, in a QuickTime file.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace undecodable {

// Writes the tool's QuickTime file of Pictures (a testsrc2 filter chain at 25 pictures a second,
// 160x120) as PNG pictures under Name, and spoils every picture in it.
inline std::string SpoiledMov(const std::string& Name, const std::string& Pictures) {
  return testsupport::Fixture(
      Name, "ffmpeg -nostdin -v error -y -f lavfi -i " + Pictures + " -c:v png -f mov {out} && python3 " +
                testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/damage_png_pictures.py") +
                " {out} 0");
}

// One picture lasting 0.04 s, as a camera's shortest recording.
inline std::string OnePictureMov() {
  return SpoiledMov("undecodable-one-picture.mov", "testsrc2=size=160x120:rate=25:duration=0.04");
}

// Two seconds at 25 pictures a second with none between 0.5 and 1.5 s (a recorder that dropped
// a second): what is shown from 0.48 s to 1.52 s is the picture of 0.48 s.
inline std::string PicturesWithAGapMov() {
  return SpoiledMov("undecodable-gap.mov",
                    "testsrc2=size=160x120:rate=25:duration=2 -vf \"select='not(between(t,0.5,1.5))'\" "
                    "-fps_mode passthrough");
}

// 10 s of MJPEG at 25 pictures a second in an AVI whose pictures from 1 s to 9 s were written
// over with random bytes (a recorder that wrote garbage for a while): the next picture that
// decodes after one of them is up to 8 s on.
inline std::string SpoiledStretchAvi() {
  return testsupport::Fixture("undecodable-stretch.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=10 "
                              "-c:v mjpeg -q:v 3 {out} && python3 " +
                                  testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                          "/tests/media/spoil_avi_pictures.py") +
                                  " {out} 200 25");
}

}  // namespace undecodable
