// Where decoding can start after a seek by time. A demuxer without an index (an MPEG transport
// stream) lands on whatever packet comes before the time in decoding order, often past the key
// frame the first picture needs: decoding would begin at the next key frame instead. The landing
// is checked by reading on to the first key frame, and the seek sent further back until that key
// frame comes early enough.
#pragma once

#include <cstdint>
#include <functional>

// What reading on from a landing to the video stream's next key frame found.
struct TKeyFrameRead {
  bool Found = false;
  int64_t Shown = INT64_MIN;  // the key frame's time, INT64_MIN (AV_NOPTS_VALUE) when unknown
  bool AtEnd = false;         // the input ended before one came
};

// Times the video packets read from a landing where their PES headers carry no time (some
// broadcast encoders time one picture in ten): such pictures come in the order they are shown,
// so an untimed packet follows the last timed one by a picture's duration for each packet since.
// A key frame timed so tells whether the landing is past, where one taken as of unknown time
// would always suit and decoding would start at it, past the pictures asked for.
class TLandingClock {
 public:
  // FrameDuration: one picture's duration in the packets' time base; 0 when unknown.
  explicit TLandingClock(int64_t FrameDuration) : FFrameDuration(FrameDuration) {}
  // The time of the next video packet read, given the one it carries (INT64_MIN for none): that
  // one, or the one it follows on from; INT64_MIN when neither is known.
  int64_t Next(int64_t Carried);

 private:
  int64_t FFrameDuration;
  int64_t FLast = INT64_MIN;
  int64_t FSince = 0;
};

struct TKeyFrameLanding {
  bool Suits = false;       // decoding from the landing reaches a key frame early enough
  int64_t To = INT64_MIN;   // the time the suiting landing was sought at
  bool SeekFailed = false;  // a seek further back failed: where the demuxer is, is unknown
  bool BeforeStart = false;  // sent before the first time there is, it still landed past
};

struct AVFormatContext;

// Whether the input's demuxer has no seek of its own and finds a time by reading the times of
// its packets (transport and program streams). Such a demuxer can land past the first key frame
// even when sent before the file's start; its packets begin at its first byte, which reaches
// every picture. (A demuxer with its own seek starts with a header there.)
bool SeeksByReadingTimes(const AVFormatContext* Ic);

// Starts from a demuxer just sent to Target. ReadOn reads from the landing to the first key
// frame; a landing is past when that key frame is shown after Latest (in ReadOn's units), or
// when the input ends before one. SeekTo sends the demuxer to a time (in Target's units) and
// gives FFmpeg's result code. Each step goes further back than the one before: Step (a second in
// Target's units), then twice as far each time, six steps at most (63 s); none goes on once sent
// before Start (the first time there is, in Target's units; INT64_MIN when unknown). A seek
// refused before Start is made at Start, and none goes on from there either. A key frame
// whose time is unknown, or reading that stops without an answer, suits as it stands.
TKeyFrameLanding FindKeyFrameLanding(int64_t Target, int64_t Step, int64_t Start, int64_t Latest,
                                     const std::function<TKeyFrameRead()>& ReadOn,
                                     const std::function<int(int64_t)>& SeekTo);
