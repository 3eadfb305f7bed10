#include "media/binding/key_frame_seek.h"

#include <limits>

TKeyFrameLanding FindKeyFrameLanding(int64_t Target, int64_t Step, int64_t Start, int64_t Latest,
                                     const std::function<TKeyFrameRead()>& ReadOn,
                                     const std::function<int(int64_t)>& SeekTo) {
  constexpr int64_t Unknown = std::numeric_limits<int64_t>::min();
  constexpr int MostSteps = 6;
  TKeyFrameLanding landing;
  int64_t to = Target;
  int64_t back = Step;
  for (int step = 0;; ++step) {
    const TKeyFrameRead read = ReadOn();
    const bool past = read.Found ? read.Shown != Unknown && read.Shown > Latest : read.AtEnd;
    // Sent to the first time there is or before it, the key frame read is the file's first: a
    // time before the first picture is met by the first picture, whatever its time.
    const bool first = read.Found && Start != Unknown && to <= Start;
    if (!past || first) {
      landing.Suits = true;
      landing.To = to;
      return landing;
    }
    // Once sent a step before the first time there is, nothing earlier can be reached (a
    // demuxer that seeks by decoding times, which begin before the first picture's, needs that
    // step to land on the first packet).
    if (step == MostSteps || (step > 0 && Start != Unknown && to < Start - Step)) return landing;
    if (back <= 0 || to < Unknown + back) return landing;
    to -= back;
    back *= 2;
    if (SeekTo(to) < 0) {
      landing.SeekFailed = true;
      return landing;
    }
  }
}
