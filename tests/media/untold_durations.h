// A fragmented MP4 whose first pictures come without a duration: the demuxer gives none to the
// pictures it reads while the stream's rate is not known yet.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace untolddurations {

inline const char* const Name = "app_untold_durations_fragments_8s_header_3900s.mp4";

// 8 s of 160x90 HEVC at 30 pictures a second whose parameters carry no timing, in fragments
// under a header that states 3,900 s: the first 21 picture packets tell no duration, so the
// durations told add up to 21 pictures less than the pictures last.
inline std::string Recipe() {
  return "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=30 -t 8 -c:v libx265 "
         "-x265-params vui-timing-info=0:log-level=none -g 30 -movflags frag_keyframe+empty_moov+default_base_moof "
         "{out}.in.mp4 && /usr/bin/python3 " +
         testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/mp4_stated_length.py") +
         " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4";
}

inline std::string FragmentedMp4() { return testsupport::Fixture(Name, Recipe()); }

}  // namespace untolddurations
