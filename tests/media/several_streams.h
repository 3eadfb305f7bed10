// Files with more than one video and sound stream, as the ffmpeg tool writes them, and which of
// them the tool takes when it is not told which.
#pragma once

#include <regex>
#include <string>

#include "tests/support/fixtures.h"

namespace severalstreams {

// Three programs of 4 s: "a" holds 320x240 testsrc2 at 25 pictures a second with mono sound,
// "b" 640x480 testsrc at 30 with stereo sound, "c" 160x120 colour bars at 25 with mono sound.
// The tool takes "b"'s streams (2 and 3): the largest picture, the most channels.
inline std::string ThreeProgramTs() {
  return testsupport::Fixture(
      "three-programs.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi "
      "-i testsrc=size=640x480:rate=30:duration=4 -f lavfi -i smptebars=size=160x120:rate=25:duration=4 -f lavfi "
      "-i sine=frequency=440:sample_rate=48000:duration=4 -f lavfi -i sine=frequency=660:sample_rate=48000:duration=4 "
      "-map 0:v -map 3:a -map 1:v -map 4:a -map 2:v -map 3:a -c:v mpeg4 -q:v 3 -c:a mp2 -ac:a:0 1 -ac:a:1 2 -ac:a:2 1 "
      "-program title=a:st=0:st=1 -program title=b:st=2:st=3 -program title=c:st=4:st=5 -f mpegts {out}");
}

// Matroska with the pictures and the sound of ThreeProgramTs' "a" and "b" in that order (two
// video streams of different sizes, then a mono and a stereo sound stream). As the tool writes
// it, the first of each kind is marked as its kind's default, and the tool takes those (0 and 2)
// over the larger picture and the more channels; with SecondDefault the marks are on the second
// of each kind (1 and 3), which the tool then takes.
inline std::string TwoVideosMkv(bool SecondDefault) {
  const std::string marks =
      SecondDefault ? " -disposition:v:0 0 -disposition:v:1 default -disposition:a:0 0 -disposition:a:1 default" : "";
  return testsupport::Fixture(
      std::string("two-videos-") + (SecondDefault ? "second" : "first") + "-default.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi "
      "-i testsrc=size=640x480:rate=30:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -f lavfi "
      "-i sine=frequency=660:sample_rate=48000:duration=4 -map 0:v -map 1:v -map 2:a -map 3:a -c:v mpeg4 -q:v 3 "
      "-c:a mp2 -ac:a:0 1 -ac:a:1 2" + marks + " {out}");
}

// 30 s of 320x240 pictures, and 5 s of larger ones (marked default) that begin only at 20 s, past
// what a probe of the file reads: the tool takes the pictures the probe met (stream 0).
inline std::string LateSecondVideoMkv() {
  return testsupport::Fixture(
      "late-second-video.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=10:duration=30 -itsoffset 20 -f lavfi "
      "-i testsrc=size=1280x720:rate=10:duration=5 -map 0:v -map 1:v -c:v mpeg4 -disposition:v:0 0 "
      "-disposition:v:1 default {out}");
}

// The index of the stream of Kind ("v" or "a") that the tool takes from File for an output that
// holds that kind alone; -1 when its report names none.
inline int ToolsChoice(const std::string& File, const std::string& Kind) {
  std::string report;
  testsupport::Run("ffmpeg -nostdin -hide_banner -i " + testsupport::ShellQuote(File) + " -t 0.1 " +
                       (Kind == "v" ? "-an -sn -dn" : "-vn -sn -dn") + " -f null - 2>&1",
                   &report);
  std::smatch m;
  if (!std::regex_search(report, m, std::regex("Stream #0:([0-9]+)[^\\n]* -> #0:0"))) return -1;
  return std::stoi(m[1]);
}

}  // namespace severalstreams
