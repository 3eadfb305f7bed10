// A broadcast transport stream whose video packets carry decoding times later than their
// presentation times, as some encoders in the field write them (FFmpeg says "Invalid
// timestamps"), and the same stream as the ffmpeg tool wrote it before its decoding times were
// moved: the pictures and their presentation times are the same in both, so what any run takes
// from the first is what the tool takes from the second.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"

namespace latedecodetimes {

// 10 s of 320x240 H.264 at 30 pictures a second with B-frames, a key frame every 3 s, and AAC
// at 22050 Hz, as the tool writes them.
inline std::string ToolTs() {
  return testsupport::Fixture("late-dts-tool.ts",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=10 "
                              "-f lavfi -i sine=f=440:sample_rate=22050:duration=10 -c:v libx264 -g 90 -c:a aac "
                              "-f mpegts {out}");
}

// The same with every video decoding time moved on by the two pictures' reordering delay.
inline std::string Ts() {
  return testsupport::Fixture("late-dts.ts", "python3 " +
                                                 testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                                         "/tests/media/ts_late_decode_times.py") +
                                                 " " + testsupport::ShellQuote(ToolTs()) + " {out} 6000");
}

// The lowest PSNR (dB) between the pictures of A and B taken in turn, as the tool measures it:
// the same pictures encoded apart stay far above 35, other pictures of the test source fall far
// below it.
inline double LowestPsnr(const std::string& A, const std::string& B) {
  const std::string out = testsupport::RunOk(
      "ffmpeg -nostdin -i " + testsupport::ShellQuote(A) + " -i " + testsupport::ShellQuote(B) +
      " -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | sed -n 's/.* min:\\([^ ]*\\).*/\\1/p'");
  return out.rfind("inf", 0) == 0 ? 1e9 : std::atof(out.c_str());
}

// Each stream's kind, packet count, start and length, a line each.
inline std::string PacketFacts(const std::string& File) {
  return testsupport::RunOk("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets,"
                            "start_time,duration -of csv=p=0 " + testsupport::ShellQuote(File));
}

}  // namespace latedecodetimes
