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

void MendUntimedStart(AVFormatContext* Input, const AVIOInterruptCB& Interrupt) {
  if (!MayLeavePacketsUntimed(Input) || !Input->pb || !(Input->pb->seekable & AVIO_SEEKABLE_NORMAL) || !Input->url)
    return;
  const int index = ff::av_find_best_stream(Input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return;
  AVStream* stream = Input->streams[index];
  const int64_t duration = StreamFrameDuration(stream);
  if (stream->start_time == AV_NOPTS_VALUE || duration <= 0) return;

  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return;
  context->interrupt_callback = Interrupt;
  if (OpenInputFile(&context, Input->url, Input->iformat, nullptr) < 0) return;
  AVPacket* packet = ff::av_packet_alloc();
  // The untimed packets before the first timed one, and that one's decoding time: the packets
  // before it are decoded a picture's duration apart, and the first of them is shown as many
  // pictures after it is decoded as the decoder holds back for reordering.
  constexpr int64_t MostUntimed = 4096;
  int64_t untimed = 0, decoded = AV_NOPTS_VALUE;
  AVRational timeBase{0, 1};
  while (packet && untimed < MostUntimed && ff::av_read_frame(context, packet) >= 0) {
    const AVStream* st = context->streams[packet->stream_index];
    const bool ours = st->id == stream->id && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (ours && Untimed(packet)) ++untimed;
    if (ours && !Untimed(packet)) {
      decoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      timeBase = st->time_base;
    }
    ff::av_packet_unref(packet);
    if (decoded != AV_NOPTS_VALUE) break;
  }
  ff::av_packet_free(&packet);
  CloseInputFile(&context);
  if (untimed == 0 || decoded == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return;

  // The times as the stream counts them (the same time base for the same PID).
  if (duration > INT64_MAX / (MostUntimed + 16)) return;
  const int64_t first = ff::av_rescale_q(decoded, timeBase, stream->time_base);
  const int64_t back = (untimed - std::clamp(stream->codecpar->video_delay, 0, 16)) * duration;
  if (first < INT64_MIN / 2 + std::max<int64_t>(back, 0)) return;
  const int64_t start = first - back;
  if (start >= stream->start_time) return;
  const int64_t moved = stream->start_time - start;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration <= INT64_MAX - moved) stream->duration += moved;
  stream->start_time = start;
  const int64_t startUs = ff::av_rescale_q(start, stream->time_base, AV_TIME_BASE_Q);
  if (Input->start_time == AV_NOPTS_VALUE || startUs < Input->start_time) {
    const int64_t earlier = Input->start_time == AV_NOPTS_VALUE ? 0 : Input->start_time - startUs;
    if (Input->duration != AV_NOPTS_VALUE && Input->duration <= INT64_MAX - earlier) Input->duration += earlier;
    Input->start_time = startUs;
  }
}

void MendLeadingPicturesStart(AVFormatContext* Input, const AVIOInterruptCB& Interrupt) {
  if (!MayLeavePacketsUntimed(Input) || !Input->pb || !(Input->pb->seekable & AVIO_SEEKABLE_NORMAL) || !Input->url)
    return;
  const int index = ff::av_find_best_stream(Input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return;
  AVStream* stream = Input->streams[index];
  const int64_t duration = StreamFrameDuration(stream);
  if (stream->start_time == AV_NOPTS_VALUE || duration <= 0) return;

  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return;
  context->interrupt_callback = Interrupt;
  if (OpenInputFile(&context, Input->url, Input->iformat, nullptr) < 0) return;
  AVPacket* packet = ff::av_packet_alloc();
  // Leading pictures follow their key picture within the decoder's reordering: a few frames, a
  // field each at most. Packets before the first key picture belong to a group the recording
  // holds only the end of.
  constexpr int MostAfterKey = 32;
  int afterKey = -1;
  int64_t earliest = AV_NOPTS_VALUE;
  AVRational timeBase{0, 1};
  while (packet && afterKey < MostAfterKey && ff::av_read_frame(context, packet) >= 0) {
    const AVStream* st = context->streams[packet->stream_index];
    const bool ours = st->id == stream->id && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (ours && afterKey < 0 && (packet->flags & AV_PKT_FLAG_KEY)) afterKey = 0;
    if (ours && afterKey >= 0) {
      ++afterKey;
      if (packet->pts != AV_NOPTS_VALUE && (earliest == AV_NOPTS_VALUE || packet->pts < earliest)) {
        earliest = packet->pts;
        timeBase = st->time_base;
      }
    }
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  CloseInputFile(&context);
  if (earliest == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return;

  const int64_t start = ff::av_rescale_q(earliest, timeBase, stream->time_base);
  // Only as far back as leading pictures reach; a time further back is a jump, not a picture.
  if (start >= stream->start_time || stream->start_time - start > MostAfterKey * duration) return;
  const int64_t moved = stream->start_time - start;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration <= INT64_MAX - moved) stream->duration += moved;
  stream->start_time = start;
  const int64_t startUs = ff::av_rescale_q(start, stream->time_base, AV_TIME_BASE_Q);
  if (Input->start_time == AV_NOPTS_VALUE || startUs < Input->start_time) {
    const int64_t earlier = Input->start_time == AV_NOPTS_VALUE ? 0 : Input->start_time - startUs;
    if (Input->duration != AV_NOPTS_VALUE && Input->duration <= INT64_MAX - earlier) Input->duration += earlier;
    Input->start_time = startUs;
  }
}
