// A broadcast transport stream that sends its sound a second ahead of its pictures, as recorders
// write them: the file starts with the sound, the pictures are timed from their own first.
#pragma once

#include <string>

#include "tests/support/fixtures.h"

namespace earlysound {

// 6 s of 160x120 MPEG-2 at 25 frames a second with B-frames, and 7 s of MP2 at 48000 Hz mono
// starting a second earlier: a rising tone, so that every stretch of it sounds different.
inline std::string Ts() {
  return testsupport::Fixture("early-sound.ts",
                              "ffmpeg -nostdin -v error -y -itsoffset 1 -f lavfi "
                              "-i testsrc2=size=160x120:rate=25:duration=6 -f lavfi "
                              "-i 'aevalsrc=sin(2*PI*(300+200*t)*t):s=48000:d=7' -c:v mpeg2video -bf 2 -q:v 4 "
                              "-c:a mp2 -b:a 128k -f mpegts {out}");
}

// H.264 and AAC as the ffmpeg tool writes a transport stream by default: the sound starts some
// 23 ms (the pictures' reordering delay) before the first picture, and x264 keeps one key frame
// in 250 pictures, so a file of Seconds at 25 pictures a second has only its first.
inline std::string ToolBroadcastTs(const std::string& Size, int Seconds) {
  const std::string length = std::to_string(Seconds);
  return testsupport::Fixture("tool-h264-aac-" + Size + "-" + length + "s.ts",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + Size + ":rate=25:duration=" +
                                  length + " -f lavfi -i sine=f=440:duration=" + length +
                                  " -c:v libx264 -c:a aac -f mpegts {out}");
}

// 2 s of MPEG-2 pictures starting 1.5 s into 3.4 s of MP2 sound: the file's stated length
// (3.5 s) counts from its start, so it holds the lead already.
inline std::string LongLeadTs() {
  return testsupport::Fixture("long-lead.ts",
                              "ffmpeg -nostdin -v error -y -itsoffset 1.5 -f lavfi "
                              "-i testsrc2=size=160x120:rate=25:duration=2 -f lavfi "
                              "-i sine=f=440:sample_rate=48000:duration=3.4 -c:v mpeg2video -c:a mp2 -f mpegts {out}");
}

// How many seconds after File's start its first picture comes, as ffprobe reads it.
inline double FirstPictureDelay(const std::string& File) {
  const auto number = [&](const std::string& Entries) {
    return std::stod(testsupport::RunOk("ffprobe -v error " + Entries + " -of csv=p=0 " + testsupport::ShellQuote(File)));
  };
  return number("-select_streams v:0 -show_entries stream=start_time") - number("-show_entries format=start_time");
}

}  // namespace earlysound
