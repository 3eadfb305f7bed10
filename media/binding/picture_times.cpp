#include "media/binding/picture_times.h"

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
  FLastShown = AV_NOPTS_VALUE;
}

void TPictureTimes::NotePacket(int64_t Pts, int64_t Dts) {
  if (FCarryPts) return;
  if (Pts != AV_NOPTS_VALUE) {
    FCarryPts = true;
    FUntimedDts.clear();
    return;
  }
  if (Dts == AV_NOPTS_VALUE) return;
  FUntimedDts.push_back(Dts);
  if (FUntimedDts.size() > MostHeld) FUntimedDts.pop_front();
}

int64_t TPictureTimes::NextPicture(int64_t FramePts) {
  int64_t shown = FramePts;
  if (shown == AV_NOPTS_VALUE) {
    if (!FCarryPts && !FUntimedDts.empty()) {
      shown = FUntimedDts.front();
      FUntimedDts.pop_front();
    } else if (FCarryPts && FLastShown != AV_NOPTS_VALUE && FFrameDuration > 0) {
      shown = FLastShown + FFrameDuration;
    }
  }
  if (shown != AV_NOPTS_VALUE) FLastShown = shown;
  return shown;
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

int64_t StreamFrameDuration(const AVStream* Stream) {
  if (!Stream) return 0;
  AVRational rate = Stream->avg_frame_rate;
  if (!Valid(rate)) rate = Stream->r_frame_rate;
  if (!Valid(rate) || !Valid(Stream->time_base)) return 0;
  return ff::av_rescale_q(1, av_inv_q(rate), Stream->time_base);
}
