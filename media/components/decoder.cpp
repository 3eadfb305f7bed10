#include "media/components/decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/binding/file_names.h"
#include "media/binding/format_converter.h"
#include "media/binding/leading_pictures.h"
#include "media/binding/loader.h"
#include "media/binding/option_parser.h"
#include "media/binding/logger.h"
#include "media/binding/media_text.h"
#include "media/binding/owned_frames.h"
#include "media/binding/untimed_start.h"
#include "media/binding/upright_turn.h"
#include "media/components/decoder_media_info.h"
#include "media/engine/input_watch.h"
#include "media/components/unreferenced_pictures.h"
#include "platform/rtl/dib_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/replacing_file_stream.h"
#include "platform/rtl/sysprobe.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr AVRational MicrosecondBase{1, 1000000};
// How far packets are read ahead of decoding: enough for the longest key frame intervals in
// use, without holding a whole file.
constexpr size_t MostReadAheadPackets = 1000;
constexpr Int64 MostReadAheadBytes = 64 << 20;
constexpr const char* SeekLabel = "Seek()";
constexpr const char* DecodeLabel = "Decode() for video";

}  // namespace

TFFDecoder::TFFDecoder(TComponent* AOwner)
    : TCustomDecoder(AOwner), Converter(new TFormatConverter), FWatch(std::make_unique<TInputWatch>()) {}

TFFDecoder::~TFFDecoder() {
  TFFDecoder::CloseFile();
  if (ff::av_free) ff::av_free(PictureBuffer);
  PictureBuffer = nullptr;
  delete Converter;
  if (ff::av_packet_free) ff::av_packet_free(&FPacket);
  if (ff::av_frame_free) ff::av_frame_free(&FFrame);
  if (ff::av_frame_free) ff::av_frame_free(&FShownFrame);
}

void TFFDecoder::UpdateStreamInfo() {
  TCustomDecoder::UpdateStreamInfo();
  // The file's bytes as they are now are what the container's description holds true of.
  FWatch->Stop();
  if (FormatContext && FormatContext->pb && FormatContext->url && FileSize > 0 &&
      !(FormatContext->iformat && (FormatContext->iformat->flags & AVFMT_NOFILE)))
    FWatch->Watch(WideToAnsi(FFmpegFileNameToWide(FormatContext->url)));
}

void TFFDecoder::ApplyOpenOptions() {
  int64_t flags = -1;
  if (Options->SwsOpts && ff::av_opt_get_int(Options->SwsOpts, "sws_flags", 0, &flags) >= 0 && flags >= 0 &&
      flags <= std::numeric_limits<int>::max()) {
    Converter->SwsFlags = static_cast<int>(flags);
  }
}

void TFFDecoder::FreeAudioResampler() {
  if (FAudioResampler && ff::swr_free) ff::swr_free(&FAudioResampler);
  FAudioResampler = nullptr;
}

void TFFDecoder::CloseVideoCodec() {
  if (VideoCodecContext && ff::avcodec_free_context) ff::avcodec_free_context(&VideoCodecContext);
  // The pictures' memory goes with the codec, as FFmpeg's own buffers would; the picture still
  // shown keeps its buffer until it is let go.
  if (FPictures) FPictures->FreeBufferPool();
  VideoCodecContext = nullptr;
  FVideoCodecStream = -1;
  FDrainedEarly = false;
  FCodecEmpty = true;
  // A codec opened again after a seek (with another thread count) still gets the key picture
  // the seek placed: its packet is read ahead.
  // The stream's picture duration stays the stream's.
  const int64_t placed = FPictureTimes.PlacedNextPicture(), duration = FPictureTimes.FrameDuration();
  const bool guessed = FPictureTimes.GuessedTimesShown();
  FPictureTimes = TPictureTimes{};
  FPictureTimes.SetFrameDuration(duration);
  FPictureTimes.SetGuessedTimesShown(guessed);
  FPictureTimes.PlaceNextPicture(placed);
}

void TFFDecoder::CloseFile() {
  if (ff::av_packet_free) DropReadAhead();
  SeekStreamIndex = -1;
  VideoStreamIndex = -1;
  FrameRate = AVRational{0, 0};
  EndOfStream = false;
  Draining = false;
  ResetVideoState();
  PreviousPTS = AV_NOPTS_VALUE;
  ResetAudioState();
  FreeAudioResampler();
  CloseVideoCodec();
  FPicturesSinceOpen = 0;
  FInputChanged = false;
  FDecodeTimesLate = false;
  FTimedNowAndThen = false;
  TCustomDecoder::CloseFile();
}

void TFFDecoder::ResetVideoState() {
  if (LastPicture.PTS != AV_NOPTS_VALUE) PreviousPTS = LastPicture.PTS;
  LastPicture = TDecodedPicture{};
  FLastPacket = TPacketFacts{};
  FPassedOverUs = AV_NOPTS_VALUE;
  FLastAnswersFromUs = AV_NOPTS_VALUE;
}

void TFFDecoder::ResetAudioState() { AudioState = TAudioDecodeState{AudioOutputFormat}; }

bool TFFDecoder::IsImage2Input() const {
  if (!FormatContext || !FormatContext->iformat || !FormatContext->iformat->name) return false;
  // A still image opened without a forced format comes through the probing image demuxers,
  // named after their codec ("png_pipe", "jpeg_pipe", ...) or, for two of them, "..._pix": they
  // read the same way as "image2" and can no more seek than it can.
  const AnsiString name = FormatContext->iformat->name;
  auto endsWith = [&name](const char* Suffix) {
    const size_t n = std::strlen(Suffix);
    return name.size() > n && name.compare(name.size() - n, n, Suffix) == 0;
  };
  return SameText(name, "image2") || endsWith("_pipe") || name == "alias_pix" || name == "brender_pix";
}

bool TFFDecoder::CheckSeekable() {
  if (!FormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return false;
  }
  if (!OwnsFormatContext) {
    const AnsiString text = "file cannot be seeked, handle is readonly.";
    ReportMessage(AV_LOG_WARNING, text);
    throw Exception(text);
  }
  return true;
}

bool TFFDecoder::CanSeek() {
  if (!CheckSeekable()) return false;
  if (IsImage2Input()) {
    ReportMessage(AV_LOG_INFO, "\"image2\" format cannot to be seeked.");
    return false;
  }
  return true;
}

bool TFFDecoder::Seek(Int64 Position, TSeekFlags Flags) {
  if (InputChanged() || !CanSeek()) return false;
  AVIOContext* pb = FormatContext->pb;
  if (pb) FFLogger()->LogFmt(this, llDebug, "%s.%s: current position %d bytes", ClassName(), SeekLabel, AVIOTell(pb));

  const bool byBytes = Flags.Contains(sfByte);
  Int64 target = Position;
  // Half a frame before the first picture, so that a demuxer rounding to the nearest frame still
  // lands on it. Not for byte positions, which cannot be negative.
  if (!byBytes && Position == 0 && FrameRate.den != 0 && SeekStreamIndex >= 0 && IsVideoStream(SeekStreamIndex)) {
    target = -(FrameDurationUs(FrameRate) / 2);
  }
  if (!byBytes) {
    Int64 start;
    if (SeekStreamIndex >= 0) {
      const AVStream* stream = FormatContext->streams[SeekStreamIndex];
      target = ff::av_rescale_q(target, MicrosecondBase, UsableTimeBase(stream->time_base));
      start = stream->start_time;
    } else {
      start = FormatContext->start_time;
    }
    if (start != AV_NOPTS_VALUE) target += start;
  }

  if (VideoCodecContext) ff::avcodec_flush_buffers(VideoCodecContext);
  FPictureTimes.Reset();
  if (FFields) FFields->Restart();
  FCodecEmpty = true;
  FDrainedEarly = false;
  EndOfStream = false;
  Draining = false;
  ResetVideoState();
  ResetAudioState();

  const int flags = SeekFlagsToInt(Flags);
  FPicturesSinceOpen = -1;
  DropReadAhead();
  if (!byBytes && ReadsFromItsStartOnly()) {
    // Any time is reached by decoding on from the first byte, where the count of pictures that
    // times them starts again.
    RestartIOClock();
    // A raw MPEG video stream read again from its first byte on the same context has its first
    // packets timed apart from when it was opened (and run): it is opened again instead.
    const char* format = FormatContext->iformat->name;
    const bool mpegVideo = format && std::strcmp(format, "mpegvideo") == 0;
    if ((mpegVideo && ReopenAtStart()) || ff::av_seek_frame(FormatContext, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
      FPicturesSinceOpen = 0;
      return true;
    }
  }
  const int result = SeekDemuxer(target, flags);
  if (result < 0) {
    if (InputChanged()) return false;
    if (byBytes) {
      ReportMessageFmt(AV_LOG_ERROR, "%s.%s: could not seek to position %d bytes", ClassName(), SeekLabel, Position);
    } else {
      ReportMessageFmt(AV_LOG_ERROR, "%s.%s: could not seek to position %0.3f seconds", ClassName(), SeekLabel,
                       static_cast<double>(Position) / 1000000);
    }
    return false;
  }
  if (FormatContext->pb) {
    FFLogger()->LogFmt(this, llDebug, "%s.%s: seek to position %d bytes", ClassName(), SeekLabel,
                       AVIOTell(FormatContext->pb));
  }
  if (!byBytes && !Flags.Contains(sfAny)) {
    StartAtKeyFrame(target, flags);
    // A key picture without a time, none of whose pictures until the stream's end (or as far as
    // is looked) carries one: a key picture further back is taken, whose pictures' times carry
    // on to those after it.
    const Int64 frame = SeekStreamIndex >= 0 ? StreamFrameDuration(FormatContext->streams[SeekStreamIndex]) : 0;
    Int64 back = 64 * frame;
    for (int tries = 0; !TimeUntimedKeyFrame(target) && back > 0 && tries < 3; ++tries, back *= 2) {
      if (target < INT64_MIN + back) break;
      DropReadAhead();
      FPictureTimes.Reset();
      if (SeekDemuxer(target - back, flags | AVSEEK_FLAG_BACKWARD) < 0) break;
      StartAtKeyFrame(target - back, flags | AVSEEK_FLAG_BACKWARD);
    }
  }
  return true;
}

bool TFFDecoder::TimeUntimedKeyFrame(Int64 Target) {
  if (FReadAhead.empty()) return true;
  // The key picture a landing found comes first, with any packets read ahead after it.
  const AVPacket* key = FReadAhead.front();

  if (!(key->flags & AV_PKT_FLAG_KEY) || key->pts != AV_NOPTS_VALUE) return true;
  const Integer stream = key->stream_index;
  const Int64 duration = StreamFrameDuration(FormatContext->streams[stream]);
  if (duration <= 0) return true;
  // Nothing before it tells its time (the pictures before a seek are not decoded), so the
  // pictures after it do: each untimed one follows the one before it by a picture's duration,
  // back from the first that carries a time. A stream that carries decoding times only (an AVI)
  // has its pictures timed by those, and none of its packets carries a presentation time: the
  // look ahead is kept short.
  constexpr Int64 MostUntimed = 64;
  const size_t keyAt = 0;
  Int64 bytes = 0;
  Int64 after = 0;
  const AVPacket* timed = nullptr;
  for (size_t i = keyAt + 1; i < FReadAhead.size() && !timed; ++i) {
    ++after;
    bytes += FReadAhead[i]->size;
    if (FReadAhead[i]->pts != AV_NOPTS_VALUE) timed = FReadAhead[i];
  }
  bool atEnd = false;
  const auto readOne = [&]() -> AVPacket* {
    if (FReadAhead.size() >= MostReadAheadPackets || bytes >= MostReadAheadBytes) return nullptr;
    int read;
    AVPacket* packet = ReadStreamPacket(stream, read);
    if (!packet) {
      atEnd = true;
      return nullptr;
    }
    FReadAhead.push_back(packet);
    bytes += packet->size;
    ++after;
    return packet;
  };
  while (after < MostUntimed && !timed) {
    const AVPacket* packet = readOne();
    if (!packet) break;
    if (packet->pts != AV_NOPTS_VALUE) timed = packet;
  }
  // Only MPEG program and transport streams leave headers bare now and then; elsewhere an untimed
  // key picture is timed as before, or not at all.
  const Int64 timedAfter = after;
  if (!MayLeavePacketsUntimed(FormatContext)) {
    if (timed) FPictureTimes.PlaceNextPicture(timed->pts - timedAfter * duration);
    return true;
  }
  // A time comes after the key picture where the stream goes on; at its end, the times are found
  // from a key picture further back.
  if (!timed && atEnd) return false;
  if (!timed) return true;
  // The pictures follow in the order they are shown, which is not the order their packets come
  // in where pictures are reordered (B-pictures): they are counted as a codec of their own gives
  // them, up to the first one with a time.
  const AVCodecParameters* par = FormatContext->streams[stream]->codecpar;
  const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
  TCodecContextPtr counter(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  const TOwnedFrame frame = TOwnedFrame::Alloc();
  if (counter && ff::avcodec_parameters_to_context(counter.get(), par) < 0) counter.reset();
  if (counter) {
    counter->pkt_timebase = FormatContext->streams[stream]->time_base;
    counter->thread_count = 1;
    if (ff::avcodec_open2(counter.get(), codec, nullptr) < 0) counter.reset();
  }
  if (!counter || !frame) {
    FPictureTimes.PlaceNextPicture(timed->pts - timedAfter * duration);
    return true;
  }
  Int64 shown = 0;  // pictures the codec gave before the first with a time
  Int64 placed = AV_NOPTS_VALUE, firstTimed = AV_NOPTS_VALUE;
  const auto take = [&] {
    while (placed == AV_NOPTS_VALUE && ff::avcodec_receive_frame(counter.get(), frame.Get()) >= 0) {
      if (frame->pts != AV_NOPTS_VALUE) {
        firstTimed = frame->pts;
        placed = frame->pts - shown * duration;
      }
      ++shown;
      ff::av_frame_unref(frame.Get());
    }
    return placed != AV_NOPTS_VALUE;
  };
  for (size_t next = keyAt; placed == AV_NOPTS_VALUE && after < 2 * MostUntimed; ++next) {
    const AVPacket* packet = next < FReadAhead.size() ? FReadAhead[next] : readOne();
    if (!packet) {
      // The codec gives what it still holds.
      if (ff::avcodec_send_packet(counter.get(), nullptr) >= 0) take();
      break;
    }
    if (ff::avcodec_send_packet(counter.get(), packet) >= 0) take();
  }
  FPictureTimes.PlaceNextPicture(placed != AV_NOPTS_VALUE ? placed : timed->pts - timedAfter * duration);
  // The pictures before the first with a time are timed by their count, which pictures that
  // refer to others before the key picture (an open group of pictures) may upset: from a
  // picture with a time on, each follows the one before it. The time sought is to come after
  // that picture.
  return firstTimed == AV_NOPTS_VALUE || Target == AV_NOPTS_VALUE || firstTimed <= Target;
}

int TFFDecoder::SeekDemuxer(Int64 Target, int Flags) {
  auto attempt = [&](int f) {
    // The read time-out bounds this seek, not the time since the last read: a demuxer without an
    // index reads its way to the time, and a decoder left alone for a while must still get there.
    RestartIOClock();
    if (FormatContext->iformat && FormatContext->iformat->read_seek2) {
      return ff::avformat_seek_file(FormatContext, SeekStreamIndex, std::numeric_limits<int64_t>::min(), Target,
                                    std::numeric_limits<int64_t>::max(), f);
    }
    return ff::av_seek_frame(FormatContext, SeekStreamIndex, Target, f);
  };
  const int result = attempt(Flags);
  return result < 0 ? attempt(Flags ^ AVSEEK_FLAG_BACKWARD) : result;
}

void TFFDecoder::StartAtKeyFrame(Int64 Target, int Flags) {
  const Integer video = SeekStreamIndex >= 0 ? SeekStreamIndex
                        : VideoStreamIndex >= 0 ? VideoStreamIndex
                                                : ChosenVideoStreamIndex;
  if (video < 0 || video >= StreamCount || !IsVideoStream(video)) return;
  const AVStream* stream = FormatContext->streams[video];
  const AVRational seekBase = SeekStreamIndex >= 0 ? UsableTimeBase(stream->time_base) : MicrosecondBase;
  const AVRational videoBase = UsableTimeBase(stream->time_base);
  const Int64 start = SeekStreamIndex >= 0 ? stream->start_time : FormatContext->start_time;
  // A target at or before the start is met by the first key frame whatever its time.
  const Int64 latest = std::max(ff::av_rescale_q(Target, seekBase, videoBase),
                                stream->start_time != AV_NOPTS_VALUE ? stream->start_time : INT64_MIN);
  const TKeyFrameLanding landing = FindKeyFrameLanding(
      Target, ff::av_rescale_q(1000000, MicrosecondBase, seekBase), start, latest, [&] { return ReadToKeyFrame(video); },
      [&](int64_t to) {
        DropReadAhead();
        return SeekDemuxer(to, Flags | AVSEEK_FLAG_BACKWARD);
      });
  // Decoding from a landing past the first key frame would give no picture at all; from the
  // first byte it gives them all, and DecodeTo drops those before the time.
  if (landing.BeforeStart && SeeksByReadingTimes(FormatContext)) {
    DropReadAhead();
    RestartIOClock();
    if (ff::av_seek_frame(FormatContext, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
      ReadToKeyFrame(video);
      return;
    }
  }
  // Where the demuxer is after a failed seek is unknown: back to where it was first sent.
  if (landing.SeekFailed && SeekDemuxer(Target, Flags) >= 0) ReadToKeyFrame(video);
}

AVPacket* TFFDecoder::ReadStreamPacket(Integer Stream, int& Result) {
  Result = 0;
  for (;;) {
    AVPacket* packet = ff::av_packet_alloc();
    if (!packet) return nullptr;
    RestartIOClock();
    Result = ff::av_read_frame(FormatContext, packet);
    if (Result >= 0 && packet->stream_index == Stream) {
      NoteDecodeTimes(packet);
      return packet;
    }
    ff::av_packet_free(&packet);
    if (Result < 0) return nullptr;
  }
}

TKeyFrameRead TFFDecoder::ReadToKeyFrame(Integer Stream) {
  Int64 bytes = 0;
  TKeyFrameRead result;
  TLandingClock clock(StreamFrameDuration(FormatContext->streams[Stream]));
  while (FReadAhead.size() < MostReadAheadPackets && bytes < MostReadAheadBytes) {
    int read;
    AVPacket* packet = ReadStreamPacket(Stream, read);
    if (!packet) {
      // What was read is decoded as before, and a read that failed is made again by DecodeNext,
      // which reports it.
      result.AtEnd = read == AVERROR_EOF;
      return result;
    }
    const Int64 shown = clock.Next(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
    if (packet->flags & AV_PKT_FLAG_KEY) {
      // What came before it in decoding order refers to pictures before the landing point.
      DropReadAhead();
      FReadAhead.push_back(packet);
      result.Found = true;
      result.Shown = LaterThanLeadingPictures(Stream, shown);
      return result;
    }
    bytes += packet->size;
    FReadAhead.push_back(packet);
  }
  return result;
}

Int64 TFFDecoder::LaterThanLeadingPictures(Integer Stream, Int64 Shown) {
  // The B-pictures of MPEG-1 and MPEG-2 coded right after a key picture are shown before it, and
  // a decoder starting at it drops them where they refer to the group before. The time the
  // demuxer gives a key picture whose header carries none, after a seek, is its decoding time,
  // which may put it before them: it comes a picture after the latest of them. They are read
  // ahead, and decoded from there.
  const AVStream* stream = FormatContext->streams[Stream];
  const AVCodecID codec = stream->codecpar->codec_id;
  const Int64 duration = StreamFrameDuration(stream);
  if ((codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO) || duration <= 0) return Shown;
  constexpr int MostLeading = 16;
  Int64 latest = AV_NOPTS_VALUE;
  for (int n = 0; n < MostLeading; ++n) {
    int read;
    AVPacket* packet = ReadStreamPacket(Stream, read);
    if (!packet) break;
    FReadAhead.push_back(packet);
    if (!ShownBeforeItsReference(stream->codecpar, packet->data, packet->size)) break;
    const Int64 at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at != AV_NOPTS_VALUE && (latest == AV_NOPTS_VALUE || at > latest)) latest = at;
  }
  if (latest == AV_NOPTS_VALUE || latest > INT64_MAX - duration) return Shown;
  return Shown == AV_NOPTS_VALUE ? latest + duration : std::max(Shown, latest + duration);
}

int TFFDecoder::ReadPacket(AVPacket* Packet) {
  if (FReadAhead.empty()) return ff::av_read_frame(FormatContext, Packet);
  AVPacket* next = FReadAhead.front();
  FReadAhead.pop_front();
  ff::av_packet_move_ref(Packet, next);
  ff::av_packet_free(&next);
  return 0;
}

void TFFDecoder::DropReadAhead() {
  for (AVPacket* packet : FReadAhead) ff::av_packet_free(&packet);
  FReadAhead.clear();
}

Integer TFFDecoder::SelectVideoStream(Integer StreamIndex) {
  if (!CheckSeekable()) return -1;
  Integer index = StreamIndex;
  if (index < 0) {
    index = VideoStreamIndex >= 0 ? VideoStreamIndex : ChosenVideoStreamIndex;
    if (index < 0) {
      ReportMessage(AV_LOG_ERROR, "no video stream.");
      return -1;
    }
  }
  if (index >= StreamCount) {
    ReportMessageFmt(AV_LOG_ERROR, "stream index #%d is invalid.", index);
    return -1;
  }
  const AVStream* stream = FormatContext->streams[index];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    ReportMessageFmt(AV_LOG_ERROR, "stream #%d is not video stream.", index);
    return -1;
  }
  if (index != VideoStreamIndex) {
    ResetVideoState();
    const AVRational average = stream->avg_frame_rate;
    const AVRational real = stream->r_frame_rate;
    if (average.num != 0 && average.den != 0) {
      FrameRate = average;
    } else {
      const AVRational codecBase = ff::av_stream_get_codec_timebase(stream);
      // The decoding context is not open yet; one made from the stream's parameters counts one
      // tick per frame.
      const int ticksPerFrame = 1;
      if (codecBase.num == real.den && static_cast<Int64>(codecBase.den) == static_cast<Int64>(ticksPerFrame) * real.num &&
          codecBase.num != 0) {
        FrameRate = AVRational{codecBase.den, codecBase.num};
      } else {
        FFLogger()->LogFmt(this, llInfo,
                           "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                           "%2.2f (%d/%d)",
                           index, codecBase.num ? static_cast<double>(codecBase.den) / codecBase.num : 0.0,
                           codecBase.den, codecBase.num, real.den ? RationalToDouble(real) : 0.0, real.num, real.den);
        FrameRate = real;
      }
    }
  }
  VideoStreamIndex = index;
  SeekStreamIndex = index;
  FPictureTimes.SetFrameDuration(StreamFrameDuration(stream));
  FPictureTimes.SetGuessedTimesShown(GuessedTimesShown(FormatContext));
  return index;
}

bool TFFDecoder::VideoFrameSizeKnown(Integer StreamIndex) {
  const AVCodecParameters* par = FormatContext->streams[StreamIndex]->codecpar;
  if (par->width == 0 || par->height == 0) {
    ReportMessage(AV_LOG_ERROR, "frame size of codec is invalid.");
    return false;
  }
  return true;
}

AVCodecContext* TFFDecoder::OpenVideoCodec(Integer StreamIndex) {
  const AVStream* stream = FormatContext->streams[StreamIndex];
  const AVCodecParameters* par = stream->codecpar;
  if (!VideoFrameSizeKnown(StreamIndex)) return nullptr;
  if (VideoCodecContext && FVideoCodecStream == StreamIndex) return VideoCodecContext;
  CloseVideoCodec();
  const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
  if (!codec) {
    ReportMessageFmt(AV_LOG_ERROR, "Unsupported codec (id=%d) for input file stream #%d", static_cast<Integer>(par->codec_id),
                     StreamIndex);
    return nullptr;
  }
  AVCodecContext* context = ff::avcodec_alloc_context3(codec);
  if (!context || ff::avcodec_parameters_to_context(context, par) < 0) {
    if (context) ff::avcodec_free_context(&context);
    ReportMessageFmt(AV_LOG_ERROR, "Error while opening codec for input file stream #%d", StreamIndex);
    return nullptr;
  }
  context->pkt_timebase = stream->time_base;
  // A preview between keyframes decodes a whole interval on the way to its picture: frame
  // threads make that road several times shorter, and slice threads help the keyframe itself.
  // But each frame thread is a decoder of its own, with its own pictures to allocate: one per
  // core that other work leaves free (and a few at least), not one per core as FFmpeg's
  // automatic count would have (on a busy machine the extra threads cost more than they gain),
  // and six at most: each picture waits on rows of the one it refers to, so an interval goes no
  // faster on more, while each further thread is set up for it (measured on eight cores: five
  // or six threads 290 ms for a whole 1080p preview in mid-interval, eight 310 ms).
  // A codec opened for the key frame alone takes one thread: frame threads would each be set
  // up, and given a packet, for a single picture.
  constexpr int MostFrameThreads = 6;
  context->thread_count = FOneThread ? 1 : std::min(ThreadsToStartNow(), MostFrameThreads);
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Pooled pictures, which read as zero without being cleared first (as in the engine's input
  // streams).
  if (codec->capabilities & AV_CODEC_CAP_DR1) {
    if (!FPictures) FPictures = std::make_unique<TFrameBufferPool>();
    FPictures->Attach(context);
  }
  if (ff::avcodec_open2(context, codec, nullptr) < 0) {
    ff::avcodec_free_context(&context);
    ReportMessageFmt(AV_LOG_ERROR, "Error while opening codec for input file stream #%d", StreamIndex);
    return nullptr;
  }
  VideoCodecContext = context;
  FVideoCodecStream = StreamIndex;
  return context;
}

void TFFDecoder::SendPacket(const AVPacket* Packet) {
  if (Packet) {
    FCodecEmpty = false;
    ++PacketsDecoded;
  }
  int result = ff::avcodec_send_packet(VideoCodecContext, Packet);
  if (result == AVERROR_EOF && Packet) {
    // Drained after a read that failed for a while only: take input again.
    ff::avcodec_flush_buffers(VideoCodecContext);
    FPictureTimes.Reset();
    result = ff::avcodec_send_packet(VideoCodecContext, Packet);
  }
  if (Packet && result >= 0) FPictureTimes.NotePacket(Packet->pts, Packet->dts, Packet->pos, (Packet->flags & AV_PKT_FLAG_KEY) != 0);
  (void)result;  // a packet the codec rejects is skipped, as a corrupt one is
}

int TFFDecoder::ReceivePicture() {
  const int result = ff::avcodec_receive_frame(VideoCodecContext, FFrame);
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
  if (result < 0) return result;
  const bool stored = StorePicture(FFrame);
  ff::av_frame_unref(FFrame);
  return stored ? 1 : AVERROR(ENOMEM);
}

bool TFFDecoder::Decode(Integer StreamIndex) {
  if (InputChanged()) return false;
  const Integer index = SelectVideoStream(StreamIndex);
  if (index < 0) return false;
  // An image input holds one picture.
  if (LastPicture.Ready && IsImage2Input()) return true;
  if (FDrainedEarly) {
    // What the emptied codec still hands out skips the pictures it was never given.
    const bool hadPicture = LastPicture.Ready;
    if (!ResumeAfterEarlyDrain(index)) return false;
    if (!hadPicture) return true;
  }
  return DecodeNext(index);
}

bool TFFDecoder::DecodeNext(Integer StreamIndex) {
  const Integer index = StreamIndex;
  if (EndOfStream && Draining) {
    ReportMessageFmt(AV_LOG_INFO, "%s.%s: stream eof reached.", ClassName(), DecodeLabel);
    return false;
  }
  // On the way to a time right after a seek, the codec is opened once the first packet tells how
  // far that time is from the key frame (FitCodecThreads).
  const bool deferOpen = FCodecEmpty && FSkipBeforeUs != AV_NOPTS_VALUE;
  if (deferOpen ? !VideoFrameSizeKnown(index) : !OpenVideoCodec(index)) return false;
  if (!FPacket) FPacket = ff::av_packet_alloc();
  if (!FFrame) FFrame = ff::av_frame_alloc();
  if (!FPacket || !FFrame) {
    ReportMessageFmt(AV_LOG_ERROR, "%s.%s: %s", ClassName(), DecodeLabel, AnsiString("out of memory"));
    return false;
  }

  for (;;) {
    // A packet may have left more than one picture in the codec.
    if (VideoCodecContext && ReceivePicture() > 0) return true;
    if (FDrainedEarly) {
      // Emptied without handing out the picture DecodeTo is after (its packet was damaged):
      // decode the ordinary way from the key frame.
      const bool hadPicture = LastPicture.Ready;
      if (!ResumeAfterEarlyDrain(index)) return false;
      if (!hadPicture) return true;
      continue;
    }

    // A newer time asked for while no picture comes out (pictures that do not decode).
    if (FStop && (*FStop)()) {
      FStopped = true;
      return false;
    }
    RestartIOClock();
    const int read = ReadPacket(FPacket);
    if (read == AVERROR(EAGAIN)) {
      ReportMessageFmt(AV_LOG_INFO, "%s.%s: no data, please try again.", ClassName(), DecodeLabel);
      return false;
    }
    if (read < 0) {
      // Pictures the codec still holds are no last pictures of a file that lost its end.
      if (InputChanged()) return false;
      if (Draining) {
        const bool atEnd =
            read == AVERROR(EPIPE) || read == AVERROR_EOF || (FormatContext->pb && ff::avio_feof(FormatContext->pb));
        if (!atEnd) {
          ReportMessageFmt(AV_LOG_INFO, "%s.%s: unknown error #%d.", ClassName(), DecodeLabel, read);
          return false;
        }
        ReportMessageFmt(AV_LOG_INFO, "%s.%s: stream eof reached.", ClassName(), DecodeLabel);
        EndOfStream = true;
        return false;
      }
      // The end of the input: the codec hands out the pictures it still holds.
      if (!OpenVideoCodec(index)) return false;
      Draining = true;
      FLastPacket = TPacketFacts{};
      FLastPacket.StreamIndex = index;
      SendPacket(nullptr);
      continue;
    }
    if (FPacket->stream_index != index) {
      ff::av_packet_unref(FPacket);
      continue;
    }
    if (deferOpen && FCodecEmpty && !FitCodecThreads(index, FPacket)) {
      ff::av_packet_unref(FPacket);
      return false;
    }
    NoteDecodeTimes(FPacket);
    if (FGiveUpAfterUs != AV_NOPTS_VALUE && !FDecodeTimesLate) {
      const Int64 decodedUs = StreamTimeToUs(index, FPacket->dts != AV_NOPTS_VALUE ? FPacket->dts : FPacket->pts);
      if (decodedUs != AV_NOPTS_VALUE && decodedUs > FGiveUpAfterUs) {
        ff::av_packet_unref(FPacket);
        FGaveUp = true;
        return false;
      }
    }
    // The second field of the picture sent last goes to the codec before it is emptied: with the
    // first field alone, it holds no picture to hand out.
    const bool secondField = CompletesFieldPair(index, FPacket);
    if (FEarlyDrainAllowed && !secondField && TargetAlreadySent(StreamTimeToUs(index, FPacket->dts))) {
      ff::av_packet_unref(FPacket);
      StartEarlyDrain(index);
      continue;
    }
    FLastPacket = TPacketFacts{FPacket->dts, FPacket->pts, FPacket->stream_index, FPacket->pos};
    FLastPacketFlags = FPacket->flags;
    // Where pictures are timed now and then, an untimed one is timed by the one shown before it:
    // none may be left out on the way.
    if (FPacket->pts == AV_NOPTS_VALUE && FPictureTimes.PacketsCarryPts()) FTimedNowAndThen = true;
    const bool passedOver = !FTimedNowAndThen && PacketShownBeforeTarget(FPacket);
    VideoCodecContext->skip_frame = passedOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (passedOver) FPassedOverUs = std::max(FPassedOverUs, StreamTimeToUs(index, FPacket->pts));
    if (passedOver &&
        HoldsOnlyUnreferencedPictures(FormatContext->streams[index]->codecpar, FPacket->data, FPacket->size)) {
      // The codec would only pass over it, but on a frame thread's turn that the next
      // picture needed then waits for.
      ff::av_packet_unref(FPacket);
      continue;
    }
    if (FEarlyDrainAllowed) {
      const Int64 shownUs = StreamTimeToUs(index, FPacket->pts);
      if (shownUs != AV_NOPTS_VALUE && shownUs >= FSkipBeforeUs && (FBestSentUs == AV_NOPTS_VALUE || shownUs < FBestSentUs))
        FBestSentUs = shownUs;
    }
    SendPacket(FPacket);
    ff::av_packet_unref(FPacket);
    if (FEarlyDrainAllowed && FBestSentUs == FSkipBeforeUs && !AwaitsSecondField()) {
      // The picture shown at the very time asked for is with the codec: nothing can be shown
      // between the two, and what it refers to came before it in decoding order.
      StartEarlyDrain(index);
    }
  }
}

bool TFFDecoder::FitCodecThreads(Integer StreamIndex, const AVPacket* First) {
  const Int64 shownUs = StreamTimeToUs(StreamIndex, First->pts);
  const bool onePicture = shownUs != AV_NOPTS_VALUE && shownUs >= FSkipBeforeUs;
  // A codec that keeps its place goes on past the key frame with the later times asked.
  const bool oneThread = onePicture && !KeepsPlace;
  const bool open = VideoCodecContext && FVideoCodecStream == StreamIndex;
  // An empty codec loses nothing by being opened again: once, when one opened for a key frame
  // alone now has a way to go.
  if (open && FOneThread && !oneThread) CloseVideoCodec();
  if (!(VideoCodecContext && FVideoCodecStream == StreamIndex)) FOneThread = oneThread;
  return OpenVideoCodec(StreamIndex) != nullptr;
}

void TFFDecoder::StartEarlyDrain(Integer StreamIndex) {
  FDrainedEarly = true;
  FDrainTargetUs = FSkipBeforeUs;
  FLastPacket = TPacketFacts{};
  FLastPacket.StreamIndex = StreamIndex;
  SendPacket(nullptr);
}

bool TFFDecoder::CompletesFieldPair(Integer StreamIndex, const AVPacket* Packet) {
  if (!FFields || FFieldsStream != StreamIndex) {
    FFields = std::make_unique<TFieldPairs>(FormatContext->streams[StreamIndex]->codecpar);
    FFieldsStream = StreamIndex;
  }
  return FFieldsStream == StreamIndex && FFields->CompletesPicture(Packet->data, Packet->size);
}

bool TFFDecoder::AwaitsSecondField() const { return FFields && FFields->AwaitsSecondField(); }

Int64 TFFDecoder::StreamTimeToUs(Integer StreamIndex, Int64 Time) const {
  if (Time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  const AVStream* stream = FormatContext->streams[StreamIndex];
  const Int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  return ff::av_rescale_q(Time - start, UsableTimeBase(stream->time_base), MicrosecondBase);
}

bool TFFDecoder::TargetAlreadySent(Int64 PacketDtsUs) const {
  // A packet is never shown before it is decoded and decoding times only rise, so no packet
  // from this one on can be shown between the target and the best picture sent; unless the
  // file states decoding times later than the true ones, where a later packet may still be.
  return !FDecodeTimesLate && FBestSentUs != AV_NOPTS_VALUE && PacketDtsUs != AV_NOPTS_VALUE &&
         PacketDtsUs >= FBestSentUs;
}

void TFFDecoder::NoteDecodeTimes(const AVPacket* Packet) {
  if (Packet->pts != AV_NOPTS_VALUE && Packet->dts != AV_NOPTS_VALUE && Packet->pts < Packet->dts)
    FDecodeTimesLate = true;
}

bool TFFDecoder::ResumeAfterEarlyDrain(Integer StreamIndex) {
  const Int64 resumeUs = LastPicture.Ready && LastPicture.PresentationUs != AV_NOPTS_VALUE ? LastPicture.PresentationUs
                                                                                           : FDrainTargetUs;
  const Int64 skipBefore = FSkipBeforeUs;
  if (!Seek(resumeUs, {sfBackward})) return false;
  FEarlyDrainAllowed = false;
  FSkipBeforeUs = resumeUs;
  bool decoded = DecodeNext(StreamIndex);
  while (decoded && LastPicture.PresentationUs != AV_NOPTS_VALUE && LastPicture.PresentationUs < resumeUs)
    decoded = DecodeNext(StreamIndex);
  FSkipBeforeUs = skipBefore;
  return decoded;
}

bool TFFDecoder::PacketShownBeforeTarget(const AVPacket* Packet) const {
  if (FSkipBeforeUs == AV_NOPTS_VALUE || Packet->pts == AV_NOPTS_VALUE) return false;
  // The same reckoning as the picture's PresentationUs, so a packet passed over here is one
  // DecodeTo would have passed over too.
  return StreamTimeToUs(Packet->stream_index, Packet->pts) < FSkipBeforeUs;
}

Int64 TFFDecoder::StreamEndUs(Integer StreamIndex) const {
  if (StreamIndex < 0 || StreamIndex >= StreamCount) return AV_NOPTS_VALUE;
  const AVStream* stream = FormatContext->streams[StreamIndex];
  if (stream->duration > 0) return ff::av_rescale_q(stream->duration, UsableTimeBase(stream->time_base), MicrosecondBase);
  if (FormatContext->duration > 0) return FormatContext->duration;
  return AV_NOPTS_VALUE;
}

bool TFFDecoder::DecodeTo(Int64 Position, Integer StreamIndex, const std::function<bool()>& Stop, Int64 Before) {
  // Pictures shown before Position that no other picture refers to are never the answer, so the
  // codec may pass over them; except near the end, where the last picture stands when none is
  // at or after Position, and that picture must be the true last one.
  FGaveUp = FStopped = false;
  if (InputChanged()) return false;
  const Integer index = SelectVideoStream(StreamIndex);
  if (index < 0) return false;
  if (LastPicture.Ready && IsImage2Input()) return true;
  if (LastPictureAnswers(Position)) return true;
  if (FDrainedEarly && !ResumeAfterEarlyDrain(index)) return false;
  const Int64 end = StreamEndUs(index);
  const bool rated = FrameRate.num > 0 && FrameRate.den > 0;
  const Int64 margin = rated ? 2 * FrameDurationUs(FrameRate) : 1000000;
  struct TSkipScope {
    TFFDecoder* Decoder;
    ~TSkipScope() {
      Decoder->FSkipBeforeUs = AV_NOPTS_VALUE;
      Decoder->FEarlyDrainAllowed = false;
      Decoder->FBestSentUs = AV_NOPTS_VALUE;
      Decoder->FStop = nullptr;
      Decoder->FGiveUpAfterUs = AV_NOPTS_VALUE;
      if (Decoder->VideoCodecContext) Decoder->VideoCodecContext->skip_frame = AVDISCARD_DEFAULT;
    }
  } scope{this};
  if (Stop) FStop = &Stop;
  if (Before != AV_NOPTS_VALUE && Before > Position) {
    // The picture shown before Before was given to the codec before any packet decoded after
    // Before; it comes out within what the codec holds back: its reordering and its threads'
    // pictures, and a little more.
    const Int64 frameUs = rated ? FrameDurationUs(FrameRate) : 40000;
    const int held = VideoCodecContext ? VideoCodecContext->has_b_frames + std::max(VideoCodecContext->thread_count, 1) : 16;
    const Int64 slack = std::max<Int64>(500000, Int64(held + 4) * frameUs);
    FGiveUpAfterUs = Before <= INT64_MAX - slack ? Before + slack : INT64_MAX;
  }
  // Nothing shown from Position on was made before Before: the picture at Position is lost, and
  // the codec holds none to go on from.
  const auto giveUp = [&] {
    FGaveUp = true;
    LastPicture.Ready = false;
    return false;
  };
  if (end != AV_NOPTS_VALUE && Position <= end - margin) {
    FSkipBeforeUs = Position;
    FEarlyDrainAllowed = !KeepsPlace;
    FBestSentUs = AV_NOPTS_VALUE;
  }

  // Going on from a picture of the stream's last ones: when none follows, it is the last.
  const bool goingOn = LastPicture.Ready;
  if (!DecodeNext(index)) {
    if (FStopped) return false;
    if (FGaveUp) return giveUp();
    return goingOn && EndOfStream;
  }
  while (LastPicture.PresentationUs != AV_NOPTS_VALUE && LastPicture.PresentationUs < Position) {
    if (Stop && Stop()) return false;
    if (!DecodeNext(index)) break;
  }
  if (FStopped) return false;
  // The reading stopped where the file now ends, short of Position: the picture reached is not
  // the one shown there.
  if (FInputChanged) return false;
  // Every picture from Position to this one was made, unless an earlier call passed it over.
  const Int64 shown = LastPicture.PresentationUs;
  if (FGaveUp || (Before != AV_NOPTS_VALUE && shown != AV_NOPTS_VALUE && shown >= Before && Before > Position))
    return giveUp();
  if (shown != AV_NOPTS_VALUE && shown >= Position) {
    const Int64 from = FPassedOverUs != AV_NOPTS_VALUE ? std::max(Position, FPassedOverUs + 1) : Position;
    FLastAnswersFromUs = std::min(from, shown);
  }
  return true;
}

bool TFFDecoder::InputChanged() {
  if (FInputChanged) return true;
  if (!FormatContext || !FormatContext->pb || FileSize <= 0) return false;
  if (FormatContext->iformat && (FormatContext->iformat->flags & AVFMT_NOFILE)) return false;
  // The size of the file the decoder holds open, not of whatever now bears its name: a file
  // removed while open is still there to read.
  const Int64 now = ff::avio_size(FormatContext->pb);
  AnsiString cause;
  if (now >= 0 && now < FileSize) {
    cause = Format("it holds %d bytes, %d when it was opened", now, FileSize);
  } else if (FWatch->WrittenOver()) {
    cause = "other bytes were written over it after it was opened";
  } else {
    return false;
  }
  FInputChanged = true;
  const AnsiString name = FormatContext->url ? WideToAnsi(FFmpegFileNameToWide(FormatContext->url)) : AnsiString();
  ReportMessageFmt(AV_LOG_ERROR, "%s: the file can no longer be read: %s", name, cause);
  return true;
}

bool TFFDecoder::LastPictureAnswers(Int64 Position) const {
  return LastPicture.Ready && LastPicture.PresentationUs != AV_NOPTS_VALUE && FLastAnswersFromUs != AV_NOPTS_VALUE &&
         Position >= FLastAnswersFromUs && Position <= LastPicture.PresentationUs;
}

bool TFFDecoder::DecodesOnTo(Int64 Position) {
  if (!FormatContext || IsImage2Input()) return false;
  if (LastPictureAnswers(Position)) return true;
  const Integer index = VideoStreamIndex;
  if (!LastPicture.Ready || LastPicture.PresentationUs == AV_NOPTS_VALUE || Position < LastPicture.PresentationUs ||
      FDrainedEarly || EndOfStream || index < 0 || !VideoCodecContext || FVideoCodecStream != index)
    return false;
  if (FPassedOverUs != AV_NOPTS_VALUE && Position <= FPassedOverUs) return false;
  // Where a seek can only go back to the start, going on is never the longer way.
  if (ReadsFromItsStartOnly()) return true;
  return !KeyFrameComesBy(index, Position);
}

bool TFFDecoder::ReadsFromItsStartOnly() const {
  // A codec's bare stream (H.264, HEVC, MPEG video...) has no index and no times to seek by;
  // its data begin at its first byte.
  const AVInputFormat* format = FormatContext ? FormatContext->iformat : nullptr;
  return format && format->raw_codec_id != 0 && !format->read_seek && !format->read_seek2 && FormatContext->pb &&
         (FormatContext->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

bool TFFDecoder::KeyFrameListedAhead(Integer StreamIndex, Int64 Position) const {
  // An MP4's sample tables list its key frames with the decoding times their packets carry: one
  // listed by Position that decodes after the last packet read is still to come, and reading on
  // to find it would read the whole group of pictures before it for nothing.
  const char* format = FormatContext->iformat ? FormatContext->iformat->name : nullptr;
  if (!format || std::strncmp(format, "mov,", 4) != 0) return false;
  Int64 readDts = AV_NOPTS_VALUE;
  if (!FReadAhead.empty()) {
    if (FReadAhead.back()->stream_index == StreamIndex) readDts = FReadAhead.back()->dts;
  } else if (FLastPacket.StreamIndex == StreamIndex) {
    readDts = FLastPacket.DTS;
  }
  if (readDts == AV_NOPTS_VALUE) return false;
  // Only tables that list every picture the header counts: a fragmented file's index may name key
  // frames in fragments that cannot be read.
  AVStream* stream = FormatContext->streams[StreamIndex];
  const int entries = ff::avformat_index_get_entries_count(stream);
  if (entries <= 0 || stream->nb_frames != entries) return false;
  // A key frame is shown after it is decoded by as many pictures as the codec holds back: one
  // decoded that close before Position may be shown after it, and is left to the reading.
  const Int64 frame = StreamFrameDuration(stream);
  const int held = VideoCodecContext ? std::clamp(VideoCodecContext->has_b_frames, 0, 16) + 1 : 17;
  if (frame <= 0 || frame > INT64_MAX / 256) return false;
  const Int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const Int64 target = ff::av_rescale_q(Position, MicrosecondBase, UsableTimeBase(stream->time_base));
  const Int64 back = held * frame;
  if (target > INT64_MAX / 2 || target < INT64_MIN / 2 || start > INT64_MAX / 4 || start < INT64_MIN / 4) return false;
  const AVIndexEntry* key = ff::avformat_index_get_entry_from_timestamp(stream, target + start - back, AVSEEK_FLAG_BACKWARD);
  // A key frame whose data lie past the end of the file (a download cut short) is never reached.
  return key && (key->flags & AVINDEX_KEYFRAME) && !(key->flags & AVINDEX_DISCARD_FRAME) && key->timestamp > readDts &&
         key->pos >= 0 && key->size >= 0 && FileSize > 0 && key->pos <= FileSize - key->size;
}

bool TFFDecoder::KeyFrameComesBy(Integer StreamIndex, Int64 Position) {
  if (KeyFrameListedAhead(StreamIndex, Position)) return true;
  // Within the bounds of reading ahead, a packet still not past Position means a long way to
  // decode, which a seek may well shorten.
  Int64 bytes = 0;
  size_t seen = 0;
  enum TAnswer { KeyFrame, NoKeyFrame, ReadOn };
  // Decoding times only rise and a picture is never shown before it is decoded, so once a
  // packet is decoded after Position no later one is shown at or before it. A packet without a
  // time cannot be placed: a seek is the safe way.
  const auto answer = [&](const AVPacket* Packet) {
    const Int64 shownUs = StreamTimeToUs(StreamIndex, Packet->pts != AV_NOPTS_VALUE ? Packet->pts : Packet->dts);
    const Int64 decodedUs = StreamTimeToUs(StreamIndex, Packet->dts != AV_NOPTS_VALUE ? Packet->dts : Packet->pts);
    if (shownUs == AV_NOPTS_VALUE || ((Packet->flags & AV_PKT_FLAG_KEY) && shownUs <= Position)) return KeyFrame;
    return decodedUs > Position ? NoKeyFrame : ReadOn;
  };
  for (const AVPacket* packet : FReadAhead) {
    const TAnswer found = answer(packet);
    if (found != ReadOn) return found == KeyFrame;
    bytes += packet->size;
    ++seen;
  }
  while (seen < MostReadAheadPackets && bytes < MostReadAheadBytes) {
    int read;
    AVPacket* packet = ReadStreamPacket(StreamIndex, read);
    // The end of the input, or a read that failed: decoding on meets it and deals with it.
    if (!packet) return read >= 0;
    FReadAhead.push_back(packet);
    const TAnswer found = answer(packet);
    if (found != ReadOn) return found == KeyFrame;
    bytes += packet->size;
    ++seen;
  }
  return true;
}

bool TFFDecoder::StorePicture(const AVFrame* Frame) {
  // The picture is shared with the codec's buffer pool rather than copied: a preview that
  // decodes on from a key frame stores every picture on the way.
  if (ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(Frame->format), Frame->width, Frame->height, 1) <= 0)
    return false;
  if (!FShownFrame) FShownFrame = ff::av_frame_alloc();
  if (!FShownFrame) return false;
  ff::av_frame_unref(FShownFrame);
  if (ff::av_frame_ref(FShownFrame, Frame) < 0) {
    LastPicture.Ready = false;
    return false;
  }

  LastPicture.PixFmt = Frame->format;
  LastPicture.Width = Frame->width;
  LastPicture.Height = Frame->height;
  LastPicture.KeyFrame = Frame->key_frame == 1;
  LastPicture.PictType = Frame->pict_type;

  // The codec carries each packet's pts to the picture made from it; the dts of the packet that
  // released the picture is what the picture's time has always been taken from.
  Int64 t;
  if (Frame->pkt_dts == AV_NOPTS_VALUE && Frame->pts != AV_NOPTS_VALUE) {
    t = Frame->pts;
  } else if (Frame->pkt_dts != AV_NOPTS_VALUE) {
    t = Frame->pkt_dts;
  } else {
    t = FLastPacket.PTS;
  }
  Int64 extrapolated = AV_NOPTS_VALUE;
  if (t == AV_NOPTS_VALUE && Draining && PreviousPTS != AV_NOPTS_VALUE && LastPicture.PTS != AV_NOPTS_VALUE) {
    extrapolated = 2 * LastPicture.PTS - PreviousPTS;
  }
  if (LastPicture.PTS != AV_NOPTS_VALUE) PreviousPTS = LastPicture.PTS;
  if (t != AV_NOPTS_VALUE) {
    const AVStream* stream = FormatContext->streams[VideoStreamIndex];
    if (stream->start_time != AV_NOPTS_VALUE) t -= stream->start_time;
    LastPicture.PTS = ff::av_rescale_q(t, UsableTimeBase(stream->time_base), MicrosecondBase);
    FFLogger()->LogFmt(this, llDebug, "decode PTS: %0.3f", static_cast<double>(LastPicture.PTS) / 1000000);
  } else {
    LastPicture.PTS = extrapolated;
  }

  LastPicture.PresentationUs = AV_NOPTS_VALUE;
  // A picture whose packet carried no presentation time is shown when a run shows it, not at
  // the decoder's guess from the packet sent last.
  const Int64 timed = FPictureTimes.NextPicture(Frame->pts, Frame->best_effort_timestamp, Frame->pkt_pos);
  const Int64 shown = timed != Frame->pts && timed != AV_NOPTS_VALUE ? timed
                      : Frame->best_effort_timestamp != AV_NOPTS_VALUE     ? Frame->best_effort_timestamp
                                                                            : Frame->pts;
  if (shown != AV_NOPTS_VALUE) {
    const AVStream* stream = FormatContext->streams[VideoStreamIndex];
    const Int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    LastPicture.PresentationUs = ff::av_rescale_q(shown - start, UsableTimeBase(stream->time_base), MicrosecondBase);
  } else if (FPicturesSinceOpen >= 0 && FrameRate.num > 0 && FrameRate.den > 0) {
    // No time at all, read on from the start: the picture's place in the stream tells it. The
    // pictures before the first one that could be decoded keep theirs.
    if (FPicturesSinceOpen == 0) FPicturesSinceOpen = FPictureTimes.PacketsWithoutPicture();
    LastPicture.PresentationUs = ff::av_rescale_q(FPicturesSinceOpen, av_inv_q(FrameRate), MicrosecondBase);
    if (LastPicture.PTS == AV_NOPTS_VALUE) LastPicture.PTS = LastPicture.PresentationUs;
  }
  if (FPicturesSinceOpen >= 0) ++FPicturesSinceOpen;
  // Pictures passed over may lie between this one and the one before: DecodeTo, which knows
  // what it passed over, widens this.
  FLastAnswersFromUs = LastPicture.PresentationUs;

  LastPicture.PacketDTS = FLastPacket.DTS;
  LastPicture.PacketPTS = FLastPacket.PTS;
  LastPicture.PacketStreamIndex = FLastPacket.StreamIndex;
  LastPicture.PacketPos = FLastPacket.Pos;

  LastPicture.Picture = TAVPicture{};
  for (int i = 0; i < 8 && i < AV_NUM_DATA_POINTERS; ++i) {
    LastPicture.Picture.data[i] = FShownFrame->data[i];
    LastPicture.Picture.linesize[i] = FShownFrame->linesize[i];
  }
  LastPicture.Ready = true;

  FFLogger()->LogFmt(this, llDebug, "pkt.st_idx=%d, dts=%d, pts=%d, flags=%d, pict_type=%d(%s)", FLastPacket.StreamIndex,
                     FLastPacket.DTS, FLastPacket.PTS, FLastPacketFlags, LastPicture.PictType,
                     PictureTypeName(LastPicture.PictType));
  return true;
}

bool TFFDecoder::ShownVideoSize(Integer& Width, Integer& Height) {
  if (!FormatContext || ChosenVideoStreamIndex < 0) return false;
  TVideoStreamInfo info;
  GetVideoStreamInfo(ChosenVideoStreamIndex, info);
  if (info.Width <= 0 || info.Height <= 0) return false;
  const bool swapped = StreamUprightTurn(FormatContext->streams[ChosenVideoStreamIndex]).Swap;
  Width = swapped ? info.Height : info.Width;
  Height = swapped ? info.Width : info.Height;
  return true;
}

bool TFFDecoder::ShownPicture(TShownPicture& Shown) {
  Shown.Data = LastPicture.Picture.data;
  Shown.Linesize = LastPicture.Picture.linesize;
  Shown.Format = static_cast<AVPixelFormat>(LastPicture.PixFmt);
  Shown.Width = LastPicture.Width;
  Shown.Height = LastPicture.Height;
  const TUprightTurn turn = VideoStreamIndex >= 0 && FormatContext && VideoStreamIndex < StreamCount
                                ? StreamUprightTurn(FormatContext->streams[VideoStreamIndex])
                                : TUprightTurn();
  if (turn.None() || turn.Degrees != 0) return true;
  if (!FTurner) FTurner = std::make_unique<TPictureTurner>();
  if (!FTurner->Turn(turn, Shown.Data, Shown.Linesize, Shown.Format, Shown.Width, Shown.Height)) {
    // Pixels that cannot be moved one by one are moved once converted.
    const int width = Shown.Width, height = Shown.Height;
    if (ff::av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
      ReportMessageFmt(AV_LOG_ERROR, "Invalid picture size %d x %d", width, height);
      return false;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    FUnturned.resize(stride * static_cast<size_t>(height));
    if (!Converter->PictureIntoRows(Shown.Data, Shown.Linesize, Shown.Format, height, width, AV_PIX_FMT_BGRA,
                                    FUnturned.data(), static_cast<int>(stride))) {
      ReportMessage(AV_LOG_ERROR, Converter->LastError());
      return false;
    }
    const uint8_t* const rows[4] = {FUnturned.data(), nullptr, nullptr, nullptr};
    const int linesizes[4] = {static_cast<int>(stride), 0, 0, 0};
    Shown.Format = AV_PIX_FMT_BGRA;
    if (!FTurner->Turn(turn, rows, linesizes, Shown.Format, width, height)) {
      ReportMessage(AV_LOG_ERROR, "Cannot turn the picture upright");
      return false;
    }
  }
  Shown.Data = FTurner->Picture().data;
  Shown.Linesize = FTurner->Picture().linesize;
  Shown.Width = FTurner->Width();
  Shown.Height = FTurner->Height();
  return true;
}

bool TFFDecoder::CopyToBmpFile(const AnsiString& FileName) {
  if (!LastPicture.Ready) {
    ReportMessage(AV_LOG_ERROR, "picture not ready, please decode first");
    return false;
  }
  TShownPicture shown;
  if (!ShownPicture(shown)) return false;
  const int width = shown.Width, height = shown.Height;
  // The size comes from the stream: checked before anything of that size is allocated.
  if (ff::av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
    ReportMessageFmt(AV_LOG_ERROR, "Invalid picture size %d x %d", width, height);
    return false;
  }
  const TDibLayout layout{width, height, 24};
  const size_t rowBytes = static_cast<size_t>(RowBytes(width, layout.Bits));
  const size_t fileBytes = DibPixelOffset(layout) + rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t> headers;
  AppendDibHeaders(headers, layout);
  // A fresh block, so the rows' padding reads as zero; held only while the file is written, so
  // whole huge pages.
  TClearBlock file(WholeHugePages(fileBytes));
  if (!file.Data()) {
    ReportMessageFmt(AV_LOG_ERROR, "Cannot write \"%s\": out of memory", FileName);
    return false;
  }
  std::memcpy(file.Data(), headers.data(), headers.size());
  // The file keeps its rows bottom-up: the picture's top row is the file's last, and the scaler
  // steps back one row at a time from there.
  uint8_t* topRow = file.Data() + DibPixelOffset(layout) + rowBytes * static_cast<size_t>(height - 1);
  if (!Converter->PictureIntoRows(shown.Data, shown.Linesize, shown.Format, height, width, AV_PIX_FMT_BGR24, topRow,
                                  -static_cast<int>(rowBytes))) {
    ReportMessage(AV_LOG_ERROR, Converter->LastError());
    return false;
  }
  SaveReplacingFile(FileName, [&file, fileBytes](TStream& Stream) {
    Stream.WriteBuffer(file.Data(), static_cast<Int64>(fileBytes));
  });
  return true;
}
