// H.264 with B-frames and WMA sound in an ASF file, as the ffmpeg tool writes a WMV: its packets
// carry decoding times only, which start at 0 where the streams start at 0.034 s (the sound's
// encoder delay moved the whole file on), and each picture is shown two pictures' decoding times
// after its own packet's, the reordering delay.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace asfreordered {

// 3 s of 160x120 pictures at 25 a second: 75 pictures.
inline std::string Wmv() {
  return testsupport::Fixture("asf-reordered.wmv",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                              "-f lavfi -i sine=f=440:duration=3 -c:v libx264 -bf 2 -pix_fmt yuv420p -c:a wmav2 "
                              "-f asf {out}");
}

}  // namespace asfreordered
