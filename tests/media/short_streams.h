// Files whose streams end before their stated length: whole files in which one stream stops
// early or nothing can be read, and a download cut short.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace shortstreams {

// An AVI of 2 s of 160x120 MPEG-4 pictures at 25 a second whose PCM sound track holds only its
// first 0.046 s: a whole file.
inline std::string ShortSoundAvi() {
  return testsupport::Fixture("short-sound.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1.97 "
                              "-f lavfi -i sine=f=440:sample_rate=44100:duration=0.046 -c:v mpeg4 -q:v 4 "
                              "-c:a pcm_s16le -f avi {out}");
}

// A Matroska file of 16.02 s: 160x120 H.264 at 25 pictures a second with FLAC sound (which,
// unlike AAC, starts with the pictures).
inline std::string WholeMkv() {
  return testsupport::Fixture("download.mkv",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=16.02 "
                              "-f lavfi -i sine=f=440:sample_rate=44100:duration=16.02 -c:v libx264 -preset veryfast "
                              "-g 50 -c:a flac -f matroska {out}");
}

// The first 60 % of its bytes, as a broken download leaves it: the header still states 16.02 s,
// the file holds about 9.6 s.
inline std::string CutMkv() {
  const std::string whole = testsupport::ShellQuote(WholeMkv());
  return testsupport::Fixture("download-cut.mkv",
                              "head -c $(( $(stat -c%s " + whole + ") * 60 / 100 )) " + whole + " > {out}");
}

// A FLAC file of 32-bit samples whose frames FFmpeg 5.1 does not find (written by a script: the
// ffmpeg tool of this generation cannot write one).
inline std::string Flac32() {
  return testsupport::Fixture("flac-32bit.flac", "python3 " +
                                                     testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                                             "/tests/media/write_flac32.py") +
                                                     " {out}");
}

// 4 s of 160x120 H.264 at 25 pictures a second with AAC sound, or the sound alone as an audio
// book, with the index (the moov box) ahead of the samples, as files made for the web have it.
inline std::string FaststartMp4(bool Pictures) {
  return testsupport::Fixture(
      Pictures ? "faststart-4s.mp4" : "faststart-4s.m4b",
      std::string("ffmpeg -nostdin -v error -y ") +
          (Pictures ? "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 " : "") +
          "-f lavfi -i sine=f=440:sample_rate=44100:duration=4 " + (Pictures ? "-c:v libx264 -preset veryfast " : "") +
          "-c:a aac -movflags +faststart -f mp4 {out}");
}

// That file as a download stopped Extra bytes after the end of its index: 0 and a few bytes
// leave no sample in it, a few thousand a few.
inline std::string CutAfterIndex(bool Pictures, int Extra) {
  const std::string whole = FaststartMp4(Pictures);
  return testsupport::Fixture(
      "cut-" + std::to_string(Extra) + "-after-index-" + whole.substr(whole.find_last_of('/') + 1),
      "python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/cut_mp4_after_moov.py") +
          " " + testsupport::ShellQuote(whole) + " {out} " + std::to_string(Extra));
}

}  // namespace shortstreams
