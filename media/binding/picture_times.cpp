#include "media/binding/picture_times.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "media/binding/entry_points.h"

namespace {

// A packet that gave no picture (damaged, or one the decoder skips) must not hold the times
// back for ever: no decoder holds this many pictures.
constexpr size_t MostHeld = 64;

bool Valid(AVRational R) { return R.num > 0 && R.den > 0; }

}  // namespace

void TPictureTimes::Reset() {
  FUntimedDts.clear();
  FSent.clear();
  FSentCount = FUntimedCount = 0;
  FFirstPicture = true;
  FWithoutPicture = 0;
  FLastShown = AV_NOPTS_VALUE;
  FLastCounted = false;
  FNextShown = AV_NOPTS_VALUE;
}

void TPictureTimes::NotePacket(int64_t Pts, int64_t Dts, int64_t Pos, bool Key) {
  if (FFirstPicture) {
    FSent.push_back({Pos, Key});
    if (FSent.size() > MostHeld) FSent.pop_front();
    ++FSentCount;
  }
  if (FCarryPts || FGuessShown) return;
  if (Pts != AV_NOPTS_VALUE) {
    FCarryPts = true;
    FUntimedDts.clear();
    return;
  }
  if (Dts == AV_NOPTS_VALUE) return;
  FUntimedDts.push_back(Dts);
  if (FFirstPicture) ++FUntimedCount;
  if (FUntimedDts.size() > MostHeld) FUntimedDts.pop_front();
}

void TPictureTimes::FirstPictureOut(int64_t FramePos) {
  FFirstPicture = false;
  // The first picture comes from the first key picture the codec could decode, or from one
  // shown before that key picture and decoded after it (an open group's leading picture): the
  // packets before that key picture gave nothing. The picture's own packet is among the latest
  // sent, as no codec holds back more.
  auto own = FSent.rend();
  if (FramePos >= 0)
    own = std::find_if(FSent.rbegin(), FSent.rend(), [FramePos](const TSentPacket& P) { return P.Pos == FramePos; });
  if (own != FSent.rend()) {
    const auto key = std::find_if(own, FSent.rend(), [](const TSentPacket& P) { return P.Key; });
    const auto from = key != FSent.rend() ? key : own;
    // Its index among all the packets sent.
    FWithoutPicture = FSentCount - int64_t(from - FSent.rbegin()) - 1;
  }
  FSent.clear();
  // Where every packet sent joined the count of decoding times, theirs are no picture's.
  if (FUntimedCount == FSentCount) {
    const int64_t gone = FSentCount - int64_t(FUntimedDts.size());
    for (int64_t k = gone; k < FWithoutPicture && !FUntimedDts.empty(); ++k) FUntimedDts.pop_front();
  }
}

int64_t TPictureTimes::NextPicture(int64_t FramePts, int64_t Guess, int64_t FramePos) {
  if (FFirstPicture) FirstPictureOut(FramePos);
  int64_t shown = FramePts;
  bool counted = false;
  if (shown == AV_NOPTS_VALUE) {
    if (FGuessShown && Guess != AV_NOPTS_VALUE) {
      shown = Guess;
    } else if (!FCarryPts && !FUntimedDts.empty()) {
      shown = FUntimedDts.front();
      FUntimedDts.pop_front();
      counted = true;
    } else if (FLastShown != AV_NOPTS_VALUE && FFrameDuration > 0) {
      // Timed only now and then, or untimed pictures after a key picture a seek placed (whose
      // stream is not yet known to carry times) follow the picture before them.
      shown = FLastShown + FFrameDuration;
    } else if (Guess != AV_NOPTS_VALUE && FCarriedShift != 0) {
      // The first picture after a seek in a stream whose carried times were moved: the
      // decoder's guess, from the packet sent last, is on the line of the carried times.
      shown = Guess + FCarriedShift;
    } else if (FLastShown == AV_NOPTS_VALUE) {
      shown = FNextShown;
    }
  } else {
    // The first carried time after pictures timed by the count: a carried time later than the
    // next picture's place on the count is the same line, started a reordering delay later
    // (an earlier one is a jump the stream makes, kept).
    if (FLastCounted && FCarryPts && FFrameDuration > 0) {
      const int64_t next = FLastShown + FFrameDuration;
      if (shown > next && shown - next <= int64_t(MostHeld) * FFrameDuration) FCarriedShift = next - shown;
    }
    shown += FCarriedShift;
  }
  FLastCounted = counted;
  FNextShown = AV_NOPTS_VALUE;
  if (shown != AV_NOPTS_VALUE) FLastShown = shown;
  return shown;
}

bool GuessedTimesShown(const AVFormatContext* Input) {
  const char* name = Input && Input->iformat ? Input->iformat->name : nullptr;
  return name && (std::strcmp(name, "asf") == 0 || std::strcmp(name, "asf_o") == 0);
}

void MendSparselyTimedRate(const AVFormatContext* Input, AVStream* Stream) {
  if (!Input || !Input->iformat || !Input->iformat->name) return;
  const std::string format = Input->iformat->name;
  if (format == "mpegts" || format == "mpegtsraw" || format == "mpeg") MendSparselyTimedRate(Stream);
}

void MendSparselyTimedRate(AVStream* Stream) {
  if (!Stream || Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return;
  const AVRational real = Stream->r_frame_rate, average = Stream->avg_frame_rate;
  if (!Valid(real) || !Valid(average)) return;
  // Rounding lets the average stray a little above the timestamps' rate; a stream timed on
  // every second picture is off by half.
  if (av_q2d(average) > 1.5 * av_q2d(real)) Stream->r_frame_rate = average;
}

AVRational StreamRate(const AVStream* Stream) {
  if (!Stream) return AVRational{0, 1};
  if (Valid(Stream->avg_frame_rate)) return Stream->avg_frame_rate;
  if (Valid(Stream->r_frame_rate)) return Stream->r_frame_rate;
  return AVRational{0, 1};
}

bool RateIsTimeBaseOnly(const AVStream* Stream) {
  if (!Stream || Valid(Stream->avg_frame_rate) || !Valid(Stream->r_frame_rate) || !Valid(Stream->time_base))
    return false;
  return av_cmp_q(Stream->r_frame_rate, av_inv_q(Stream->time_base)) == 0;
}

int64_t StreamFrameDuration(const AVStream* Stream) {
  if (!Stream) return 0;
  const AVRational rate = StreamRate(Stream);
  if (!Valid(rate) || !Valid(Stream->time_base)) return 0;
  return ff::av_rescale_q(1, av_inv_q(rate), Stream->time_base);
}
