// Files whose pictures or sound a run may lose on the way: pictures without times, pictures
// that do not decode beside sound that does, and sound of which nothing decodes.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace runchecksources {

inline const std::string Scripts = std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/";

// 30 pictures of H.264 with two B-frames between references in an AVI, which gives the
// pictures no presentation times (the tool's own AVIs of libx264 are written so).
inline std::string BFramesAvi() {
  return testsupport::Fixture("run-check-bframes.avi", "ffmpeg -nostdin -v error -y -f lavfi -i "
                                                       "testsrc2=size=160x120:rate=25 -frames:v 30 -c:v libx264 "
                                                       "-preset veryfast -bf 2 -f avi {out}");
}

// A raw H.264 stream of a single picture: no packet carries a time.
inline std::string OnePictureH264() {
  return testsupport::Fixture("run-check-one-picture.h264", "ffmpeg -nostdin -v error -y -f lavfi -i "
                                                            "testsrc2=size=160x120:rate=25 -frames:v 1 -c:v libx264 "
                                                            "-f h264 {out}");
}

// 2 s of MJPEG pictures with 8 kHz PCM sound in an AVI, the pictures of the first second spoiled.
inline std::string SpoiledFirstSecondAvi() {
  return testsupport::Fixture("run-check-spoiled-first-second.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f "
                              "lavfi -i sine=sample_rate=8000:duration=2 -c:v mjpeg -c:a pcm_s16le -f avi {out} && "
                              "python3 " +
                                  testsupport::ShellQuote(Scripts + "spoil_avi_pictures.py") + " {out} 25");
}

// 2 s of H.264 and AAC written in fragments after an empty index.
inline std::string FragmentedMp4() {
  return testsupport::Fixture("run-check-fragmented.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f "
                              "lavfi -i sine=duration=2 -c:v libx264 -preset veryfast -c:a aac -movflags "
                              "frag_keyframe+empty_moov -f mp4 {out}");
}

// Its initialisation segment alone: the file cut before its first fragment.
inline std::string InitSegment() {
  const std::string whole = testsupport::ShellQuote(FragmentedMp4());
  return testsupport::Fixture("run-check-init-segment.mp4",
                              "python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); "
                              "open(sys.argv[2], 'wb').write(d[:d.find(b'moof') - 4])\" " +
                                  whole + " {out}");
}

// The same fragments with the AAC packets' bytes scrambled: nothing of the sound decodes.
inline std::string UndecodableAacMp4() {
  return testsupport::Fixture("run-check-undecodable-aac.mp4", "ffmpeg -nostdin -v error -y -i " +
                                                                   testsupport::ShellQuote(FragmentedMp4()) +
                                                                   " -c copy -bsf:a noise=amount=2 -movflags "
                                                                   "frag_keyframe+empty_moov -f mp4 {out}");
}

}  // namespace runchecksources
