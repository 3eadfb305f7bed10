#include "media/binding/untimed_start.h"

#include <algorithm>
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/picture_times.h"
#include "media/binding/unicode_protocol.h"

namespace {

bool Untimed(const AVPacket* Packet) { return Packet->pts == AV_NOPTS_VALUE && Packet->dts == AV_NOPTS_VALUE; }

}  // namespace

bool MayLeavePacketsUntimed(const AVFormatContext* Input) {
  const char* name = Input && Input->iformat ? Input->iformat->name : nullptr;
  return name && (std::strcmp(name, "mpegts") == 0 || std::strcmp(name, "mpegtsraw") == 0 || std::strcmp(name, "mpeg") == 0);
}

namespace {

// Packets closely following a key picture that may be shown before it (leading pictures): a few
// frames, a field each at most. A recording cut inside a group starts with that group's end, whose
// first packets may likewise hold pictures shown before the time the demuxer starts the stream at,
// its first packet's (the B-pictures coded after the reference picture that packet holds).
constexpr int MostAfterKey = 32;
// Untimed packets looked at before a timed one before the stream is taken as untimed throughout.
constexpr int64_t MostUntimed = 4096;

// What the first packets of a video stream tell of where its pictures start.
struct TFirstPackets {
  // The untimed packets before the first timed one, and that one's decoding time.
  int64_t Untimed = 0;
  int64_t FirstTimed = AV_NOPTS_VALUE;
  AVRational TimedBase{0, 1};
  // The earliest time among the first packets, the first key picture's and those closely
  // following it.
  int64_t EarliestLeading = AV_NOPTS_VALUE;
  AVRational LeadingBase{0, 1};
};

// Reads Input's file from its start once, on a context of its own, until both facts about Stream
// are known (or the file ends).
TFirstPackets ReadFirstPackets(const AVFormatContext* Input, const AVStream* Stream, const AVIOInterruptCB& Interrupt) {
  TFirstPackets seen;
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return seen;
  context->interrupt_callback = Interrupt;
  if (OpenInputFile(&context, Input->url, Input->iformat, nullptr) < 0) return seen;
  AVPacket* packet = ff::av_packet_alloc();
  bool untimedKnown = false;
  int afterKey = -1, read = 0;
  while (packet && !(untimedKnown && afterKey >= MostAfterKey) && ff::av_read_frame(context, packet) >= 0) {
    const AVStream* st = context->streams[packet->stream_index];
    if (st->id == Stream->id && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (!untimedKnown && Untimed(packet)) {
        untimedKnown = ++seen.Untimed >= MostUntimed;
      } else if (!untimedKnown) {
        seen.FirstTimed = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        seen.TimedBase = st->time_base;
        untimedKnown = true;
      }
      if (afterKey < 0 && (packet->flags & AV_PKT_FLAG_KEY)) afterKey = 0;
      const bool leading = read < MostAfterKey || (afterKey >= 0 && afterKey < MostAfterKey);
      ++read;
      if (afterKey >= 0 && afterKey < MostAfterKey) ++afterKey;
      if (leading && packet->pts != AV_NOPTS_VALUE &&
          (seen.EarliestLeading == AV_NOPTS_VALUE || packet->pts < seen.EarliestLeading)) {
        seen.EarliestLeading = packet->pts;
        seen.LeadingBase = st->time_base;
      }
    }
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  CloseInputFile(&context);
  return seen;
}

// Where the first of the untimed packets ahead of the first timed one is shown, in Stream's time
// base: they are decoded a picture's Duration apart, and the first of them is shown as many
// pictures after it is decoded as the decoder holds back for reordering. AV_NOPTS_VALUE: none.
int64_t UntimedStart(const AVStream* Stream, int64_t Duration, const TFirstPackets& Seen) {
  if (Seen.Untimed == 0 || Seen.FirstTimed == AV_NOPTS_VALUE || Seen.TimedBase.num <= 0 || Seen.TimedBase.den <= 0)
    return AV_NOPTS_VALUE;
  if (Duration > INT64_MAX / (MostUntimed + 16)) return AV_NOPTS_VALUE;
  // The times as the stream counts them (the same time base for the same PID).
  const int64_t first = ff::av_rescale_q(Seen.FirstTimed, Seen.TimedBase, Stream->time_base);
  const int64_t back = (Seen.Untimed - std::clamp(Stream->codecpar->video_delay, 0, 16)) * Duration;
  if (first < INT64_MIN / 2 + std::max<int64_t>(back, 0)) return AV_NOPTS_VALUE;
  return first - back;
}

// Moves Stream's start time back to Start (and the file's, and the lengths that count from them).
void MoveVideoStartBack(AVFormatContext* Input, AVStream* Stream, int64_t Start) {
  const int64_t moved = Stream->start_time - Start;
  if (Stream->duration != AV_NOPTS_VALUE && Stream->duration <= INT64_MAX - moved) Stream->duration += moved;
  Stream->start_time = Start;
  const int64_t startUs = ff::av_rescale_q(Start, Stream->time_base, AV_TIME_BASE_Q);
  if (Input->start_time == AV_NOPTS_VALUE || startUs < Input->start_time) {
    const int64_t earlier = Input->start_time == AV_NOPTS_VALUE ? 0 : Input->start_time - startUs;
    if (Input->duration != AV_NOPTS_VALUE && Input->duration <= INT64_MAX - earlier) Input->duration += earlier;
    Input->start_time = startUs;
  }
}

}  // namespace

void MendVideoStart(AVFormatContext* Input, const AVIOInterruptCB& Interrupt) {
  if (!MayLeavePacketsUntimed(Input) || !Input->pb || !(Input->pb->seekable & AVIO_SEEKABLE_NORMAL) || !Input->url)
    return;
  const int index = ff::av_find_best_stream(Input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return;
  AVStream* stream = Input->streams[index];
  const int64_t duration = StreamFrameDuration(stream);
  if (stream->start_time == AV_NOPTS_VALUE || duration <= 0) return;
  const TFirstPackets seen = ReadFirstPackets(Input, stream, Interrupt);

  const int64_t untimed = UntimedStart(stream, duration, seen);
  if (untimed != AV_NOPTS_VALUE && untimed < stream->start_time) MoveVideoStartBack(Input, stream, untimed);

  if (seen.EarliestLeading == AV_NOPTS_VALUE || seen.LeadingBase.num <= 0 || seen.LeadingBase.den <= 0) return;
  const int64_t leading = ff::av_rescale_q(seen.EarliestLeading, seen.LeadingBase, stream->time_base);
  // Only as far back as leading pictures reach; a time further back is a jump, not a picture.
  if (leading < stream->start_time && stream->start_time - leading <= MostAfterKey * duration)
    MoveVideoStartBack(Input, stream, leading);
}
