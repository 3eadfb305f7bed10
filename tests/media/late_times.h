// MP4 files whose times do not begin where the file's pictures do: a sound track whose first
// sample comes after the first picture, and a file whose times start an hour late.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace latetimes {

// 3 s of 160x120 MPEG-4 at 25 frames a second from 0 s, with 44.1 kHz mono AAC timed in a 48 kHz
// track whose edit list starts 829 ticks into its first frame: FFmpeg skips 829 samples there,
// so the first sound it decodes comes 67 samples (73 ticks) after the first picture.
inline std::string SoundAfterFirstPicture() {
  return testsupport::Fixture(
      "sound-after-first-picture.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi "
      "-i sine=f=440:sample_rate=44100:duration=3 -c:v mpeg4 -q:v 4 -c:a aac -f mp4 {out}.tool && python3 " +
          testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/retime_sound_track.py") +
          " {out}.tool {out} 48000 829 && rm {out}.tool");
}

// 16 s of 160x120 MPEG-4 at 25 frames a second (a key frame a second) and AAC, written with its
// times an hour late: ffprobe gives the file's start as 3599.976 s and its length as 3616 s,
// the pictures 16 s from 3600 s.
inline std::string HourLateMp4() {
  return testsupport::Fixture("hour-late.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=16 "
                              "-f lavfi -i sine=f=440:duration=16 -c:v mpeg4 -g 25 -q:v 4 -c:a aac "
                              "-output_ts_offset 3600 {out}");
}

}  // namespace latetimes
