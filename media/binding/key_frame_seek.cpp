#include "media/binding/key_frame_seek.h"

#include <algorithm>
#include <limits>

#include "media/binding/ffmpeg_headers.h"

bool SeeksByReadingTimes(const AVFormatContext* Ic) {
  const AVInputFormat* f = Ic ? Ic->iformat : nullptr;
  return f && Ic->pb && f->read_timestamp && !f->read_seek && !f->read_seek2 &&
         !(f->flags & (AVFMT_NOBINSEARCH | AVFMT_NO_BYTE_SEEK));
}

int64_t TLandingClock::Next(int64_t Carried) {
  constexpr int64_t Unknown = std::numeric_limits<int64_t>::min();
  if (Carried != Unknown) {
    FLast = Carried;
    FSince = 0;
    return Carried;
  }
  if (FLast == Unknown || FFrameDuration <= 0) return Unknown;
  ++FSince;
  // A time past what the type holds is no time.
  if (FSince > (std::numeric_limits<int64_t>::max() - std::max<int64_t>(FLast, 0)) / FFrameDuration) return Unknown;
  return FLast + FSince * FFrameDuration;
}

TKeyFrameLanding FindKeyFrameLanding(int64_t Target, int64_t Step, int64_t Start, int64_t Latest,
                                     const std::function<TKeyFrameRead()>& ReadOn,
                                     const std::function<int(int64_t)>& SeekTo) {
  constexpr int64_t Unknown = std::numeric_limits<int64_t>::min();
  constexpr int MostSteps = 6;
  TKeyFrameLanding landing;
  int64_t to = Target;
  int64_t back = Step;
  bool atStart = false;
  for (int step = 0;; ++step) {
    const TKeyFrameRead read = ReadOn();
    const bool past = read.Found ? read.Shown != Unknown && read.Shown > Latest : read.AtEnd;
    if (!past) {
      landing.Suits = true;
      landing.To = to;
      return landing;
    }
    // Once sent back to the first time there is, or before it, nothing earlier can be reached.
    if (step > 0 && Start != Unknown && (to < Start || atStart)) {
      landing.BeforeStart = true;
      return landing;
    }
    if (step == MostSteps) return landing;
    if (back <= 0 || to < Unknown + back) return landing;
    to -= back;
    back *= 2;
    if (SeekTo(to) >= 0) continue;
    // A demuxer may refuse a time before the first one its index holds (FLV): the first time
    // there is is as far back as it can be sent then.
    if (Start == Unknown || to >= Start || SeekTo(Start) < 0) {
      landing.SeekFailed = true;
      return landing;
    }
    to = Start;
    atStart = true;
  }
}
