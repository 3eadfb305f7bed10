// Which stream of each kind a run takes from an input that it is not told which streams to take
// from, chosen as the ffmpeg tool chooses: the window measures and shows the stream that the
// runs then encode.
#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVStream;

// How strongly Stream is preferred for an output's pictures; the highest wins, the lowest index
// among equals, and none that scores 0. A stream whose packets the probe met comes before one
// it did not meet (listed by a program table, say, with nothing sent yet), then one marked as
// the default of its kind, then the largest picture. A still picture that goes with the sound
// (cover art) comes after every moving picture, unless the output takes cover art for its
// pictures (CoverArtOutput).
int64_t VideoChoiceScore(const AVStream* Stream, bool CoverArtOutput = false);
// The same for an output's sound, where the most channels count instead of the largest picture,
// and any stream this build of FFmpeg has a decoder for comes before one it has none for, unless
// the sound is copied as it is (Copied), which needs no decoder.
int64_t AudioChoiceScore(const AVStream* Stream, bool Copied = false);

// The video (the sound) stream of Context that scores highest, the lowest index among equals;
// -1 when no stream of that kind scores above 0.
int ChosenVideoStream(const AVFormatContext* Context);
int ChosenAudioStream(const AVFormatContext* Context);
