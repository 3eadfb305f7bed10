// A broadcast transport stream of 29.97 pictures a second stamped on a 30 Hz clock that steps on
// to keep up with them, as some broadcast encoders stamp it: its first second looks like 29.92
// pictures a second, only a few seconds of it show the true rate. Also the same stream with its
// decoding times one picture late (FFmpeg says "Invalid timestamps"): the pictures and their
// presentation times are the same in both, so what any run takes from the second is what the
// tool takes from the first.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace steppedclock {

// 10 s of 320x240 H.264 at 30000/1001 pictures a second, one B-frame between references and a
// key frame every 3 s, and AAC at 22050 Hz, as the tool writes them; its decoding times are
// moved one tick early so that every video packet carries a DTS the script can rewrite.
inline std::string ToolTs() {
  return testsupport::Fixture("stepped-clock-tool.ts",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=10 "
                              "-f lavfi -i sine=f=440:sample_rate=22050:duration=10 -c:v libx264 -bf 1 -g 90 "
                              "-bsf:v setts=pts=PTS:dts=DTS-1 -c:a aac -f mpegts {out}");
}

// The tool's stream put on the stepping clock by the script, with its arguments Extra, as Name.
inline std::string Restamped(const std::string& Name, const std::string& Extra) {
  return testsupport::Fixture(Name, "python3 " +
                                        testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                                "/tests/media/ts_stepped_clock.py") +
                                        " " + testsupport::ShellQuote(ToolTs()) + " {out}" + Extra);
}

// The tool's stream on the stepping clock.
inline std::string Ts() { return Restamped("stepped-clock.ts", ""); }

// The same with every decoding time one picture late.
inline std::string LateTs() { return Restamped("stepped-clock-late.ts", " late"); }

// The video stream's picture rate as the tool reads it, e.g. "30000/1001".
inline std::string PictureRate(const std::string& File) {
  return testsupport::RunOk("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 " +
                            testsupport::ShellQuote(File));
}

}  // namespace steppedclock
