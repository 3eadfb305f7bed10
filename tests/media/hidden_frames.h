// VP8 and VP9 streams whose hidden frames (alternate references, coded with show_frame clear and
// never shown) come as packets of their own, so the stream holds more packets than its decoder
// gives pictures. libvpx codes alternate references in its second pass only. A VP8 stream keeps
// each hidden frame in a packet of its own in WebM; VP9 encoders join it to the next shown frame
// (a superframe), and the WebM and IVF writers join split frames again, so the VP9 stream is split
// and written to NUT, which keeps them apart as some WebM files do.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace hiddenframes {

// Two passes of libvpx over 4 s of 160x90 pictures at 25 a second, Codec's options after
// the input, written by Tail (with {out} in it; files of its own beside {out} are named {out}.*).
inline std::string TwoPasses(const std::string& Codec, const std::string& Tail) {
  const std::string input = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=4 " + Codec +
                            " -auto-alt-ref 1 -lag-in-frames 25 -b:v 150k -passlogfile {out}.pass";
  return input + " -pass 1 -f null - && " + input + " -pass 2 " + Tail + "; status=$?; rm -f {out}.*; exit $status";
}

// VP8 in WebM: 100 pictures in 106 packets.
inline const char* const Vp8Name = "hidden-frames-vp8.webm";
inline std::string Vp8Recipe() { return TwoPasses("-c:v libvpx", "-f webm {out}"); }
inline std::string Vp8Webm() { return testsupport::Fixture(Vp8Name, Vp8Recipe()); }

// VP9 in NUT (named as a video, the format told by its bytes), each hidden frame split from
// the superframe it came in: 100 pictures in 109 packets.
inline const char* const Vp9Name = "hidden-frames-vp9-nut.mkv";
inline std::string Vp9Recipe() {
  return TwoPasses("-c:v libvpx-vp9", "-f webm {out}.joined && ffmpeg -nostdin -v error -y -i {out}.joined -c copy "
                                      "-bsf:v vp9_superframe_split -f nut {out}");
}
inline std::string Vp9Nut() { return testsupport::Fixture(Vp9Name, Vp9Recipe()); }

}  // namespace hiddenframes
