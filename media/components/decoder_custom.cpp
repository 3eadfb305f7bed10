#include "media/components/decoder_custom.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/binding/field_pictures.h"
#include "media/binding/format_converter.h"
#include "media/binding/loader.h"
#include "media/binding/option_parser.h"
#include "media/binding/error_text.h"
#include "media/binding/file_names.h"
#include "media/binding/logger.h"
#include "media/binding/media_text.h"
#include "media/binding/on_unwind.h"
#include "media/binding/owned_frames.h"
#include "media/binding/picture_times.h"
#include "media/binding/pictureless_packets.h"
#include "media/binding/stream_choice.h"
#include "media/binding/unicode_protocol.h"
#include "media/binding/untimed_start.h"
#include "media/components/decoder_media_info.h"
#include "platform/rtl/mainthread.h"
#include "platform/rtl/strings.h"

namespace {

// Whether Context is a raw MPEG video stream whose packets, as read in Stamps, carry a
// presentation time (a B-picture's) before the second packet that carries none: the decoder,
// which gives its first picture out once that second packet is decoded, meets a carried time
// first, and shows every picture on the line of the carried times.
template <class TStamp>
bool CarriedTimesLeadRawMpegVideo(const AVFormatContext* Context, const std::vector<TStamp>& Stamps) {
  const char* format = Context && Context->iformat ? Context->iformat->name : nullptr;
  if (!format || std::strcmp(format, "mpegvideo") != 0) return false;
  if (std::any_of(Stamps.begin(), Stamps.end(), [](const auto& P) { return P.Dts == AV_NOPTS_VALUE; })) return false;
  int untimed = 0;
  for (const auto& p : Stamps) {
    if (p.Pts != AV_NOPTS_VALUE) return true;
    if (++untimed == 2) return false;
  }
  return false;
}

constexpr AVRational MicrosecondBase{1, 1000000};

// The stream of Kind a run takes from Context; the first of that kind when none qualifies (a
// picture whose size the probe could not tell, sound without a channel count), so that a file
// the runs take nothing of is still shown as it was.
Integer ChosenOrFirst(const AVFormatContext* Context, AVMediaType Kind) {
  const int chosen = Kind == AVMEDIA_TYPE_VIDEO ? ChosenVideoStream(Context) : ChosenAudioStream(Context);
  if (chosen >= 0) return chosen;
  for (unsigned i = 0; i < Context->nb_streams; ++i)
    if (Context->streams[i]->codecpar->codec_type == Kind) return static_cast<Integer>(i);
  return -1;
}

Integer ClampToInteger(int64_t v) {
  if (v > std::numeric_limits<Integer>::max()) return std::numeric_limits<Integer>::max();
  if (v < std::numeric_limits<Integer>::min()) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(v);
}

// A whole decimal number, or Default ("2012a", "3/12" and "" are not numbers).
Integer TagToInteger(const AVDictionary* dict, const char* key, Integer Default) {
  const AVDictionaryEntry* e = ff::av_dict_get(dict, key, nullptr, 0);
  if (!e) return Default;
  const std::string_view text(e->value);
  Integer value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return Default;
  return value;
}

AnsiString TagText(const AVDictionary* dict, const char* key) { return DictValueOr(dict, key, AnsiString()); }

Int64 ToMicroseconds(Int64 ts, AVRational timeBase) {
  return ts == AV_NOPTS_VALUE ? -1 : ff::av_rescale_q(ts, timeBase, MicrosecondBase);
}

// A live recording writes its MP4 header before it knows its length: its media headers leave
// the length unset, all ones in their 32-bit field (39:46:05 at a time scale of 30,000), and its
// pictures come in fragments after. Such a length is no length: the file states none, and is
// measured by what its fragments hold. The bit rates the demuxer worked out over it are slivers
// of the real ones, and are not known either.
void ForgetUnsetLengths(AVFormatContext* Context) {
  const char* format = Context->iformat ? Context->iformat->name : nullptr;
  if (!format || std::strncmp(format, "mov,", 4) != 0) return;
  constexpr int64_t Unset = 0xFFFFFFFF;
  bool unset = false;
  for (unsigned i = 0; i < Context->nb_streams; ++i) {
    AVStream* stream = Context->streams[i];
    if (stream->duration != Unset) continue;
    stream->duration = AV_NOPTS_VALUE;
    stream->codecpar->bit_rate = 0;
    unset = true;
  }
  // The file's length is the longest of its streams': one of them unset leaves it unset too.
  if (unset) {
    Context->duration = AV_NOPTS_VALUE;
    Context->bit_rate = 0;
  }
}

}  // namespace

extern "C" int DecoderInterruptCallback(void* Decoder) {
  try {
    auto* decoder = static_cast<TCustomDecoder*>(Decoder);
    if (decoder->Watch && decoder->Watch->Stop.load()) return 1;
    if (decoder->ReadTimeout <= 0) return 0;
    if (ff::av_gettime() - decoder->IOStartTime.load() > static_cast<Int64>(decoder->ReadTimeout) * 1000) {
      FFLogger()->Log(decoder, llInfo, "connecting/reading timeout");
      return 1;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

TCustomDecoder::TCustomDecoder(TComponent* AOwner) : TFFBaseComponent(AOwner), Options(new TFFOptions) {
  UpdateStreamInfo();
}

TCustomDecoder::~TCustomDecoder() {
  TCustomDecoder::CloseFile();
  delete Options;
}

void TCustomDecoder::CheckLibraries() { FFLoader()->CheckLoaded(DecoderLibraries); }

void TCustomDecoder::RestartIOClock() { IOStartTime = ff::av_gettime(); }

void TCustomDecoder::ReportMessage(int Level, const AnsiString& Text) {
  LastErrorMessage = Text;
  FFLogger()->Log(this, FFmpegToLogLevel(Level), Text);
}

bool TCustomDecoder::OpenFile(const TPathFileName& FileName, const AnsiString& FormatName) {
  CheckLibraries();
  CloseFile();
  LastOpenCode = 0;
  LastOpenProbeFailed = false;
  if (!Options->SwsOpts) Options->InitOpts();

  const AVInputFormat* format = nullptr;
  if (!FormatName.empty()) {
    format = ff::av_find_input_format(FormatName.c_str());
    if (!format) {
      ReportMessageFmt(AV_LOG_ERROR, "Unknown input format: %s", FormatName);
      Options->InitOpts();
      CloseFile();
      return false;
    }
  }

  const AnsiString name = WideToFFmpegFileName(FileName);
  auto fail = [&](const AnsiString& message) {
    LastErrorMessage = message;
    Options->InitOpts();
    CloseFile();
    return false;
  };

  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return fail(ErrorText(name, AVERROR(ENOMEM)));
  context->interrupt_callback.callback = DecoderInterruptCallback;
  context->interrupt_callback.opaque = this;
  RestartIOClock();

  AVDictionary* formatOptions = nullptr;
  ff::av_dict_copy(&formatOptions, Options->FormatOpts, 0);
  const int opened = OpenInputFile(&context, name.c_str(), format, &formatOptions);
  if (opened < 0) {
    ff::av_dict_free(&formatOptions);
    // The failed open has freed the context already.
    LastOpenCode = opened;
    return fail(ErrorText(name, opened));
  }
  FormatContext = context;
  OwnsFormatContext = true;

  const AVDictionaryEntry* unused = nullptr;
  while ((unused = ff::av_dict_get(formatOptions, "", unused, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    FFLogger()->LogFmt(this, llError, "Option %s not found, ignored.", AnsiString(unused->key));
  }
  ff::av_dict_free(&formatOptions);

  FormatContext->flags |= AVFMT_FLAG_NONBLOCK;

  if (OnBeforeFindStreamInfo) {
    // A handler that throws leaves no file half open.
    TOnUnwind close([this] {
      Options->InitOpts();
      CloseFile();
    });
    if (TriggerEventInMainThread) {
      RunInMainThread([this] { OnBeforeFindStreamInfo(this, FormatContext); });
    } else {
      OnBeforeFindStreamInfo(this, FormatContext);
    }
  }

  const int found = ProbeOpenedContext(FormatContext, Options->CodecOpts);
  if (found < 0) {
    LastOpenCode = found;
    LastOpenProbeFailed = true;
    return fail(Format("%s: could not find codec parameters", WideToAnsi(FileName)));
  }
  UpdateStreamInfo();
  ApplyOpenOptions();
  Options->InitOpts();
  ForcedFormatName = FormatName;
  return true;
}

int TCustomDecoder::ProbeOpenedContext(AVFormatContext* Context, AVDictionary* CodecOpts) {
  const unsigned probedStreams = Context->nb_streams;
  AVDictionary** streamOptions = SetupFindStreamInfoOptions(Context, CodecOpts);
  RestartIOClock();
  const int found = ff::avformat_find_stream_info(Context, streamOptions);
  if (streamOptions) {
    for (unsigned i = 0; i < probedStreams; ++i) ff::av_dict_free(&streamOptions[i]);
    ff::av_freep(&streamOptions);
  }
  if (found < 0) return found;
  for (unsigned i = 0; i < Context->nb_streams; ++i) MendSparselyTimedRate(Context->streams[i]);
  RestartIOClock();
  MendVideoStart(Context, Context->interrupt_callback);
  ForgetUnsetLengths(Context);
  if (Context->pb) {
    // The probe may have read to the end; later reads start afresh.
    Context->pb->eof_reached = 0;
    Context->pb->error = 0;
  }
  return found;
}

bool TCustomDecoder::ReopenAtStart() {
  if (!FormatContext || !OwnsFormatContext) return false;
  AVFormatContext* context = OpenSecondContext();
  if (!context) return false;
  TOnScopeExit closeContext([&context] {
    if (context) CloseInputFile(&context);
  });
  if (ProbeOpenedContext(context, nullptr) < 0 || context->nb_streams != FormatContext->nb_streams) return false;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_id != FormatContext->streams[i]->codecpar->codec_id) return false;
  // The streams keep what was chosen of them on the first context.
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = FormatContext->streams[i]->discard;
  std::swap(context, FormatContext);
  return true;
}

void TCustomDecoder::CloseFile() {
  ForcedFormatName.clear();
  if (FormatContext) {
    if (OwnsFormatContext) CloseInputFile(&FormatContext);
    FormatContext = nullptr;
  }
  OwnsFormatContext = false;
  UpdateStreamInfo();
}

void TCustomDecoder::AttachFormatContext(AVFormatContext* Context) {
  if (Context == FormatContext) return;
  CheckLibraries();
  CloseFile();
  OwnsFormatContext = false;
  FormatContext = Context;
  UpdateStreamInfo();
}

void TCustomDecoder::UpdateStreamInfo() {
  FileSize = -1;
  StreamCount = ProgramCount = AudioStreamCount = VideoStreamCount = SubtitleStreamCount = -1;
  FirstAudioStreamIndex = FirstVideoStreamIndex = FirstSubtitleStreamIndex = -1;
  ChosenVideoStreamIndex = ChosenAudioStreamIndex = -1;
  StatedLengthChecked = PacketsEndChecked = false;
  VideoPacketsRead = VideoPacketsReadable = VideoPacketsIndexed = false;
  VideoTally = TPacketTally{};
  VideoPictureTimes = TPictureTimeList{};
  if (!FormatContext) return;
  FileSize = ContextFileSize(FormatContext);
  StreamCount = ClampToInteger(FormatContext->nb_streams);
  ProgramCount = ClampToInteger(FormatContext->nb_programs);
  AudioStreamCount = VideoStreamCount = SubtitleStreamCount = 0;
  for (Integer i = 0; i < StreamCount; ++i) {
    switch (FormatContext->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++VideoStreamCount;
        if (FirstVideoStreamIndex < 0) FirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++AudioStreamCount;
        if (FirstAudioStreamIndex < 0) FirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++SubtitleStreamCount;
        if (FirstSubtitleStreamIndex < 0) FirstSubtitleStreamIndex = i;
        break;
      default: break;
    }
  }
  ChosenVideoStreamIndex = ChosenOrFirst(FormatContext, AVMEDIA_TYPE_VIDEO);
  ChosenAudioStreamIndex = ChosenOrFirst(FormatContext, AVMEDIA_TYPE_AUDIO);
}

void TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& Info) {
  Info = TFileStreamInfo{};
  if (!FormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return;
  }
  const AVDictionary* tags = FormatContext->metadata;
  Info.StartTime = FormatContext->start_time;
  Info.Duration = FormatContext->duration == AV_NOPTS_VALUE ? -1 : FormatContext->duration;
  Info.BitRate = ClampToInteger(FormatContext->bit_rate);
  Info.Year = TagToInteger(tags, "year", 0);
  Info.Track = TagToInteger(tags, "track", 0);
  Info.Title = TagText(tags, "title");
  Info.Author = TagText(tags, "author");
  Info.Copyright = TagText(tags, "copyright");
  Info.Comment = TagText(tags, "comment");
  Info.Album = TagText(tags, "album");
  Info.Genre = TagText(tags, "genre");
}

Int64 TCustomDecoder::FirstPictureDelay() {
  if (!FormatContext || FormatContext->start_time == AV_NOPTS_VALUE || ChosenVideoStreamIndex < 0 ||
      ChosenVideoStreamIndex >= static_cast<Integer>(FormatContext->nb_streams))
    return 0;
  const AVStream* stream = FormatContext->streams[ChosenVideoStreamIndex];
  if (stream->start_time == AV_NOPTS_VALUE || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) return 0;
  const Int64 first = ff::av_rescale_q(stream->start_time, UsableTimeBase(stream->time_base), MicrosecondBase);
  return first > FormatContext->start_time ? first - FormatContext->start_time : 0;
}

namespace {

// The slivers of time between pictures that durations rounded down to whole ticks of a coarse
// time scale leave: a picture of 66.7 ms kept as 66 ms leaves 0.7 ms before the next one starts.
// Packets come in the order they are decoded; a small window puts them back in the order they
// are shown. A gap of half a picture or more is a picture missing (cut away, dropped), not
// rounding, and is not counted.
// A picture whose packet tells no duration among pictures that do (those a fragmented MP4's
// demuxer gives before the stream's rate is known) lasts until the next picture is shown; no
// longer than the longest duration told, as a gap beyond it is pictures missing.
class TRoundedDurationGaps {
 public:
  void Add(Int64 Pts, Int64 Duration) {
    if (Duration > Longest) Longest = Duration;
    Pending.push({Pts, Duration});
    if (Pending.size() > ReorderWindow) Show();
  }
  // The slivers found, with the lengths of the pictures that told none, in the stream's time
  // base.
  Int64 Total() {
    while (!Pending.empty()) Show();
    Int64 total = Slivers;
    if (Longest <= 0) return total;
    for (const Int64 gap : Untold) {
      const Int64 length = std::min(gap, Longest);
      if (total > INT64_MAX - length) break;
      total += length;
    }
    // The last picture shown, when it told no duration, has no next one to tell it.
    if (ShownPts != AV_NOPTS_VALUE && ShownDuration <= 0 && total <= INT64_MAX - Longest) total += Longest;
    return total;
  }

 private:
  // Deeper than any decoder's reordering of pictures.
  static constexpr size_t ReorderWindow = 64;
  using TPicture = std::pair<Int64, Int64>;
  std::priority_queue<TPicture, std::vector<TPicture>, std::greater<TPicture>> Pending;
  Int64 ShownPts = AV_NOPTS_VALUE, ShownDuration = 0, Slivers = 0, Longest = 0;
  std::vector<Int64> Untold;

  void Show() {
    const TPicture next = Pending.top();
    Pending.pop();
    if (ShownPts != AV_NOPTS_VALUE && next.first > ShownPts && !(ShownPts < 0 && next.first > INT64_MAX + ShownPts)) {
      if (ShownDuration > 0) {
        const Int64 gap = next.first - ShownPts - ShownDuration;
        if (gap > 0 && gap < ShownDuration / 2 && Slivers <= INT64_MAX - gap) Slivers += gap;
      } else {
        Untold.push_back(next.first - ShownPts);
      }
    }
    ShownPts = next.first;
    ShownDuration = next.second;
  }
};

// From the file's start to where the last of its video and sound streams ends, in microseconds,
// as the streams state it; -1 when one of them does not tell.
Int64 StreamsSpan(const AVFormatContext* FormatContext) {
  if (FormatContext->start_time == AV_NOPTS_VALUE) return -1;
  Int64 end = -1;
  for (unsigned i = 0; i < FormatContext->nb_streams; ++i) {
    const AVStream* stream = FormatContext->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;
    // A stream that does not tell where it ends leaves the span unknown.
    if (stream->start_time == AV_NOPTS_VALUE || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return -1;
    const AVRational timeBase = UsableTimeBase(stream->time_base);
    end = std::max<Int64>(end, ff::av_rescale_q(stream->start_time, timeBase, MicrosecondBase) +
                                   ff::av_rescale_q(stream->duration, timeBase, MicrosecondBase));
  }
  return end > FormatContext->start_time ? end - FormatContext->start_time : -1;
}

}  // namespace

Int64 TCustomDecoder::MeasuredDuration() {
  if (!FormatContext) return -1;
  if (FormatContext->duration != AV_NOPTS_VALUE) {
    // An MP4 whose times start late (its edit lists begin with an empty stretch) states its
    // length up to where its streams end, counted from time 0 rather than from its start: the
    // streams then tell the length. Streams rarely end on the very microsecond the header gives:
    // a second and a hundredth of their span are allowed.
    const Int64 span = StreamsSpan(FormatContext);
    if (span > 0 && FormatContext->duration > span + 1000000 + span / 100) return span;
    // Sound alone whose length is guessed from its size and first frames' bit rate (ADTS, an MP3
    // without a length in front) may last longer than the guess: a bit rate that grows, or a
    // sample rate that rises midway, whose frames the parser goes on timing at the first rate.
    // Its packets' times, read through, tell where it ends on the time line the runs cut on.
    if (FormatContext->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && ChosenVideoStreamIndex < 0) {
      TPacketTally tally;
      if (TallyPackets(false, tally)) return std::max({FormatContext->duration, tally.Span, tally.Summed});
    }
    // A transport or program stream's length is where the last packet found near its end
    // starts: a PES of sound holds a dozen frames or so, timed by its first, and the frames
    // after that one are left out. Where the sound outlasts the pictures, the whole file's run
    // then stopped that much short of it.
    if (FormatContext->duration_estimation_method == AVFMT_DURATION_FROM_PTS)
      return std::max(FormatContext->duration, PacketsEndPastStated());
    return FormatContext->duration;
  }
  // The reading that measures the length also times the video's pictures, which the window asks
  // for next: a raw stream is read through once for both.
  TPacketTally tally;
  if (ChosenVideoStreamIndex >= 0 && ReadVideoPackets() && !VideoPacketsIndexed) {
    tally = VideoTally;
  } else if (!TallyPackets(false, tally)) {
    return -1;
  }
  // Raw streams carry no times of their own: their packets are counted by their durations.
  // Where times are given, the end of the latest packet counts.
  // Where only some carry times (a raw MPEG-2 stream times its B-pictures but not the key
  // picture ahead of them), the packets before the first time are not in the span: whichever
  // tells more holds them all.
  const Int64 length = std::max(tally.Span, tally.Summed);
  return length > 0 ? length : -1;
}

Int64 TCustomDecoder::PacketsEndPastStated() {
  if (PacketsEndChecked) return PacketsEnd;
  PacketsEndChecked = true;
  PacketsEnd = -1;
  const Int64 start = FormatContext->start_time;
  const Int64 length = FormatContext->duration;
  if (start == AV_NOPTS_VALUE || length == AV_NOPTS_VALUE || length <= 0 || start > INT64_MAX - length) return -1;
  AVFormatContext* context = OpenSecondContext();
  if (!context) return -1;
  TOnScopeExit closeContext([&context] { CloseInputFile(&context); });
  RestartIOClock();
  // The parsers cut the sound into its frames and time each one; they need the streams' rates.
  if (ff::avformat_find_stream_info(context, nullptr) < 0) return -1;
  const Integer video = ChosenOrFirst(context, AVMEDIA_TYPE_VIDEO), audio = ChosenOrFirst(context, AVMEDIA_TYPE_AUDIO);
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (static_cast<Integer>(i) != video && static_cast<Integer>(i) != audio) context->streams[i]->discard = AVDISCARD_ALL;
  // From a second before the stated end: whatever starts there or later is read.
  constexpr Int64 Before = 1000000;
  const Int64 stated = start + length;
  RestartIOClock();
  if (ff::av_seek_frame(context, -1, stated - std::min(Before, length), AVSEEK_FLAG_BACKWARD) < 0) return -1;
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return -1;
  TOnScopeExit freePacket([&packet] { ff::av_packet_free(&packet); });
  Int64 end = AV_NOPTS_VALUE;
  while (true) {
    RestartIOClock();
    if (Watch && Watch->Stop.load()) return -1;
    if (ff::av_read_frame(context, packet) < 0) break;
    const Integer index = packet->stream_index;
    if ((index == video || index == audio) && packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
      const AVRational timeBase = UsableTimeBase(context->streams[index]->time_base);
      const Int64 at = ff::av_rescale_q(packet->pts, timeBase, MicrosecondBase);
      const Int64 last = at + ff::av_rescale_q(std::max<Int64>(packet->duration, 0), timeBase, MicrosecondBase);
      if (end == AV_NOPTS_VALUE || last > end) end = last;
    }
    ff::av_packet_unref(packet);
  }
  // Only the frames of the last PES are missing: an end much further on is a time that wrapped
  // or jumped, which the stated length already weighed.
  constexpr Int64 FramesOfAPes = 5000000;
  if (end == AV_NOPTS_VALUE || end <= stated || end - stated > FramesOfAPes) return -1;
  PacketsEnd = end - start;
  return PacketsEnd;
}

bool TCustomDecoder::MeasureVideoPackets(Int64& Length, Int64& Pictures) {
  Length = -1;
  Pictures = 0;
  if (!FormatContext || !ReadVideoPackets()) return false;
  const TPacketTally& tally = VideoTally;
  if (tally.Count <= 0) return false;
  // Durations kept in whole ticks of a coarse time scale (66 ms for a picture of 66.7) add up to
  // less than the pictures last, by a little for each picture: the slivers between them count.
  Length = std::max(tally.Summed, tally.Filled);
  Pictures = tally.Count;
  return true;
}

const TCustomDecoder::TPictureTimeList& TCustomDecoder::PictureTimes() {
  if (FormatContext) ReadVideoPackets();
  return VideoPictureTimes;
}

bool TCustomDecoder::PictureTimesAtHand() {
  if (!FormatContext || VideoPacketsRead) return true;
  if (!TimesFromIndex || !IndexedVideoPackets()) return false;
  VideoPacketsRead = VideoPacketsIndexed = VideoPacketsReadable = true;
  return true;
}

bool TCustomDecoder::IndexedVideoPackets() {
  const Integer index = ChosenVideoStreamIndex;
  const char* format = FormatContext->iformat ? FormatContext->iformat->name : nullptr;
  if (!format || index < 0 || index >= static_cast<Integer>(FormatContext->nb_streams) || FileSize <= 0) return false;
  const bool mov = std::strncmp(format, "mov,", 4) == 0;
  const bool avi = std::strcmp(format, "avi") == 0;
  const bool matroska = std::strncmp(format, "matroska", 8) == 0;
  if (!mov && !avi && !matroska) return false;
  AVStream* stream = FormatContext->streams[index];
  const int entries = ff::avformat_index_get_entries_count(stream);
  if (entries <= 0) return false;
  // An MP4's entries are timed by decoding order, an AVI's hold decoding times alone, Matroska's
  // the times the pictures are shown.
  std::vector<Int64> times;
  times.reserve(static_cast<size_t>(entries));
  Int64 entriesKept = 0;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* e = ff::avformat_index_get_entry(stream, i);
    if (!e) return false;
    // Its data must lie within the file: an index of a download cut short lists pictures that
    // are not there, which only reading finds out.
    if (e->pos < 0 || e->size < 0 || e->pos > FileSize - e->size) return false;
    if (mov) ++entriesKept;
    // A sample an edit list cuts away is never shown; an AVI's empty chunk (a picture its writer
    // dropped) is not read as one.
    if ((e->flags & AVINDEX_DISCARD_FRAME) || (avi && e->size == 0) || e->timestamp == AV_NOPTS_VALUE) continue;
    times.push_back(e->timestamp);
  }
  if (times.empty()) return false;
  // An MP4's sample tables count the samples the index lists; a header whose tables hold only
  // the first fragment is caught below by the length it states.
  if (mov && (stream->nb_frames <= 0 || entriesKept != stream->nb_frames)) return false;
  const bool inOrder = std::is_sorted(times.begin(), times.end());
  if (!inOrder) {
    if (!matroska) return false;
    std::sort(times.begin(), times.end());
  }
  if (std::adjacent_find(times.begin(), times.end()) != times.end()) return false;
  // Each picture lasts until the next; the last as long as the one before it.
  const size_t count = times.size();
  Int64 least = INT64_MAX, most = 0;
  for (size_t k = 1; k < count; ++k) {
    if (times[k - 1] < 0 && times[k] > INT64_MAX + times[k - 1]) return false;
    const Int64 step = times[k] - times[k - 1];
    least = std::min(least, step);
    most = std::max(most, step);
  }
  Int64 frame = count > 1 ? times[count - 1] - times[count - 2] : StreamFrameDuration(stream);
  if (frame <= 0) frame = StreamFrameDuration(stream);
  if (frame <= 0 || times.back() > INT64_MAX - frame) return false;
  // Pictures stored in another order than they are shown are shown at times the index does not
  // hold: only where they follow one another evenly are the shown times the stored ones moved on
  // by the reordering delay.
  if (mov && stream->codecpar->video_delay > 0 && count > 1 && most != least) return false;
  // A Matroska index lists key blocks as a rule: it holds every picture only where they follow
  // one another at the stream's own rate.
  if (matroska) {
    const Int64 rateFrame = StreamFrameDuration(stream);
    if (rateFrame <= 0 || count < 2 || most > rateFrame + rateFrame / 2) return false;
  }
  // The entries reach where the stream and the file say they end: a picture's duration is
  // allowed for the stream, and for the file the second and hundredth that sound may run on.
  const AVRational timeBase = UsableTimeBase(stream->time_base);
  const Int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : times.front();
  const Int64 endTicks = times.back() + frame;
  if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE && endTicks - times.front() + frame < stream->duration)
    return false;
  const Int64 endUs = ff::av_rescale_q(endTicks - times.front(), timeBase, MicrosecondBase);
  if (FormatContext->duration != AV_NOPTS_VALUE && FormatContext->duration > 0 &&
      endUs < FormatContext->duration - (1000000 + FormatContext->duration / 100))
    return false;
  // Nor may a Matroska index of key blocks that come one a picture apart pass for all of them
  // in a file that ends within a second.
  const Int64 frameUs = ff::av_rescale_q(frame, timeBase, MicrosecondBase);
  if (matroska && FormatContext->duration != AV_NOPTS_VALUE &&
      endUs + frameUs + FormatContext->duration / 100 < FormatContext->duration)
    return false;

  // Times from the stream's start, as the packets' would be: decoding times from the first one,
  // presentation times from the stream's start.
  const Int64 from = mov || avi ? times.front() : start;
  std::vector<Int64>& shown = VideoPictureTimes.ShownUs;
  shown.clear();
  shown.reserve(count);
  for (const Int64 t : times) {
    if ((from > 0 && t < INT64_MIN + from) || (from < 0 && t > INT64_MAX + from)) {
      shown.clear();
      return false;
    }
    shown.push_back(ff::av_rescale_q(t - from, timeBase, MicrosecondBase));
  }
  VideoPictureTimes.EndUs = std::max(ff::av_rescale_q(endTicks - from, timeBase, MicrosecondBase), shown.back());
  VideoTally = TPacketTally{};
  VideoTally.Count = static_cast<Int64>(count);
  VideoTally.Span = ff::av_rescale_q(endTicks - times.front(), timeBase, MicrosecondBase);
  VideoTally.Summed = VideoTally.Filled = VideoTally.Span;
  return true;
}

bool TCustomDecoder::ReadVideoPackets() {
  if (VideoPacketsRead) return VideoPacketsReadable;
  VideoPacketsRead = true;
  if (TimesFromIndex && IndexedVideoPackets()) {
    VideoPacketsIndexed = VideoPacketsReadable = true;
    return true;
  }
  VideoPictureTimes = TPictureTimeList{};
  std::vector<TPacketStamp> stamps;
  VideoPacketsReadable = TallyPackets(true, VideoTally, &stamps);
  const Integer index = ChosenVideoStreamIndex;
  if (!VideoPacketsReadable || stamps.empty() || index < 0 || index >= static_cast<Integer>(FormatContext->nb_streams))
    return VideoPacketsReadable;
  const AVStream* stream = FormatContext->streams[index];
  const AVRational timeBase = UsableTimeBase(stream->time_base);
  const Int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const bool allShown = std::all_of(stamps.begin(), stamps.end(), [](const TPacketStamp& p) { return p.Pts != AV_NOPTS_VALUE; });
  const bool decodedOnly = std::all_of(stamps.begin(), stamps.end(), [](const TPacketStamp& p) {
    return p.Pts == AV_NOPTS_VALUE && p.Dts != AV_NOPTS_VALUE;
  });
  std::vector<Int64>& shown = VideoPictureTimes.ShownUs;
  shown.reserve(stamps.size());
  Int64 end = AV_NOPTS_VALUE;
  if (allShown || decodedOnly) {
    // Where the decoding times are those the packets are decoded at (an ASF file's), the decoder
    // shows each picture at the decoding time of the packet as many later as it holds pictures
    // back for reordering; the last pictures, which it gives out at the end, follow one another.
    const Int64 delay = decodedOnly && GuessedTimesShown(FormatContext) ? stream->codecpar->video_delay : 0;
    const Int64 count = static_cast<Int64>(stamps.size());
    Int64 frame = StreamFrameDuration(stream);
    if (frame <= 0) frame = stamps.back().Duration;
    const auto decodedAt = [&](Int64 K, Int64& At) {
      if (delay <= 0 || delay > 64) {
        At = stamps[static_cast<size_t>(K)].Dts;
        return true;
      }
      if (K + delay < count) {
        At = stamps[static_cast<size_t>(K + delay)].Dts;
        return true;
      }
      const Int64 after = K + delay - (count - 1), last = stamps.back().Dts;
      if (frame <= 0 || frame > (INT64_MAX - std::max<Int64>(last, 0)) / after) return false;
      At = last + after * frame;
      return true;
    };
    // Times as carried; a time the time base cannot hold in microseconds is not a picture's.
    for (Int64 k = 0; k < count; ++k) {
      const TPacketStamp& p = stamps[static_cast<size_t>(k)];
      Int64 at = p.Pts;
      if (!allShown && !decodedAt(k, at)) continue;
      if ((start > 0 && at < INT64_MIN + start) || (start < 0 && at > INT64_MAX + start)) continue;
      const Int64 from = at - start;
      shown.push_back(ff::av_rescale_q(from, timeBase, MicrosecondBase));
      const Int64 until = p.Duration > 0 && from <= INT64_MAX - p.Duration ? from + p.Duration : from;
      const Int64 last = ff::av_rescale_q(until, timeBase, MicrosecondBase);
      if (end == AV_NOPTS_VALUE || last > end) end = last;
    }
    std::sort(shown.begin(), shown.end());
  } else if (CarriedTimesLeadRawMpegVideo(FormatContext, stamps)) {
    // A raw MPEG video stream gives its B-pictures alone a presentation time, their decoding
    // time; each of its other pictures is held back by the decoder until the next of them is
    // decoded, and shown at that one's decoding time (the last, after every picture before it).
    // Where a B-picture comes before the stream's first two other pictures (a stream cut inside
    // a group of pictures, or one whose first group opens with B-pictures), its time is the
    // first the decoder meets and the pictures are shown on the line of the carried times, not
    // on the count of decoding times: the pictures before the first one that can be decoded,
    // which show none, keep their places on it too.
    const Int64 count = static_cast<Int64>(stamps.size());
    const Int64 frame = StreamFrameDuration(stream);
    std::vector<Int64> at(stamps.size(), AV_NOPTS_VALUE);
    Int64 held = -1;
    for (Int64 k = 0; k < count; ++k) {
      const TPacketStamp& p = stamps[static_cast<size_t>(k)];
      if (p.Pts != AV_NOPTS_VALUE) {
        at[static_cast<size_t>(k)] = p.Pts;
      } else {
        if (held >= 0) at[static_cast<size_t>(held)] = p.Dts;
        held = k;
      }
    }
    if (held >= 0) {
      Int64 latest = AV_NOPTS_VALUE;
      for (const Int64 t : at)
        if (t != AV_NOPTS_VALUE && (latest == AV_NOPTS_VALUE || t > latest)) latest = t;
      const TPacketStamp& last = stamps[static_cast<size_t>(held)];
      const Int64 step = last.Duration > 0 ? last.Duration : frame;
      const Int64 after = latest == AV_NOPTS_VALUE ? last.Dts - step : std::max(latest, last.Dts - step);
      at[static_cast<size_t>(held)] = after <= INT64_MAX - step ? after + step : after;
    }
    for (Int64 k = 0; k < count; ++k) {
      const TPacketStamp& p = stamps[static_cast<size_t>(k)];
      const Int64 t = at[static_cast<size_t>(k)];
      if ((start > 0 && t < INT64_MIN + start) || (start < 0 && t > INT64_MAX + start)) continue;
      const Int64 from = t - start;
      shown.push_back(ff::av_rescale_q(from, timeBase, MicrosecondBase));
      const Int64 step = p.Duration > 0 ? p.Duration : frame;
      const Int64 until = step > 0 && from <= INT64_MAX - step ? from + step : from;
      const Int64 last = ff::av_rescale_q(until, timeBase, MicrosecondBase);
      if (end == AV_NOPTS_VALUE || last > end) end = last;
    }
    std::sort(shown.begin(), shown.end());
  } else {
    // The decoder times such pictures by their count from the first, a picture's duration apart.
    // A stream that states no rate of its own (a still such as an icon) is counted at its time
    // base's by FFmpeg: that tick is no picture's duration, and its pictures' length is unknown
    // (as a raw stream's without a rate), not the few microseconds the tick would make it.
    Int64 duration = RateIsTimeBaseOnly(stream) ? 0 : StreamFrameDuration(stream);
    if (duration <= 0) duration = stamps.front().Duration;
    if (duration <= 0) {
      shown.clear();
      return VideoPacketsReadable;
    }
    // Counted in the stream's time base, as the decoder counts them.
    const Int64 count = static_cast<Int64>(stamps.size());
    if (duration > INT64_MAX / (count + 1)) {
      shown.clear();
      return VideoPacketsReadable;
    }
    for (Int64 k = 0; k < count; ++k) shown.push_back(ff::av_rescale_q(k * duration, timeBase, MicrosecondBase));
    end = ff::av_rescale_q(count * duration, timeBase, MicrosecondBase);
  }
  if (shown.empty()) return VideoPacketsReadable;
  VideoPictureTimes.EndUs = std::max(end, shown.back());
  // An index of more pictures than were read, whose pictures end short of the length it states
  // by more than a picture, is that of a download cut short: the pictures read are not all the
  // file should hold. (An AVI's index counts the empty chunks of pictures its writer dropped,
  // which are not read: its pictures still reach the stated end.)
  if (stream->nb_frames > static_cast<Int64>(stamps.size())) {
    const Int64 stated = stream->duration > 0 ? ff::av_rescale_q(stream->duration, timeBase, MicrosecondBase) : -1;
    const Int64 frame = ff::av_rescale_q(std::max<Int64>(StreamFrameDuration(stream), 0), timeBase, MicrosecondBase);
    if (stated < 0 || VideoPictureTimes.EndUs + frame < stated) VideoPictureTimes = TPictureTimeList{};
  }
  return VideoPacketsReadable;
}

AVFormatContext* TCustomDecoder::OpenSecondContext() {
  // Reading a pipe through would consume what the decoder has still to read.
  if (!FormatContext->pb || !(FormatContext->pb->seekable & AVIO_SEEKABLE_NORMAL) || !FormatContext->url) return nullptr;
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return nullptr;
  context->interrupt_callback.callback = DecoderInterruptCallback;
  context->interrupt_callback.opaque = this;
  RestartIOClock();
  if (OpenInputFile(&context, FormatContext->url, FormatContext->iformat, nullptr) < 0) return nullptr;
  return context;
}

bool TCustomDecoder::SeekToLastSamples(AVFormatContext* Context, Int64 Pictures) {
  // Times and sizes come from the sample tables: reading from any sample on gives the times of
  // the pictures after it without the key picture they are decoded from, which may lie many
  // megabytes of pictures before the end.
  const Integer video = ChosenVideoStreamIndex;
  if (video < 0 || video >= static_cast<Integer>(Context->nb_streams) || Pictures <= 0) return false;
  AVStream* stream = Context->streams[video];
  const int entries = ff::avformat_index_get_entries_count(stream);
  if (entries <= 0) return false;
  const int from = Pictures >= entries ? 0 : entries - static_cast<int>(Pictures);
  const AVIndexEntry* entry = ff::avformat_index_get_entry(stream, from);
  if (!entry || entry->timestamp == AV_NOPTS_VALUE) return false;
  // The sound is sought to the same time, so where it ends is read too.
  return ff::av_seek_frame(Context, video, entry->timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

const TCustomDecoder::TStatedLengthCheck& TCustomDecoder::CheckStatedLength() {
  if (StatedLengthChecked) return StatedLength;
  StatedLengthChecked = true;
  StatedLength = TStatedLengthCheck{};
  // Formats that index every picture in their header (a plain MP4) count what they index; a
  // fragmented one, and Matroska, state a length apart from their packets. An MP4 is checked
  // either way: reading from its last key picture to its end costs little.
  const char* format = FormatContext && FormatContext->iformat ? FormatContext->iformat->name : nullptr;
  if (!format || (std::strncmp(format, "matroska", 8) != 0 && std::strncmp(format, "mov,", 4) != 0) ||
      FormatContext->duration == AV_NOPTS_VALUE || FormatContext->duration <= 0)
    return StatedLength;
  AVFormatContext* context = OpenSecondContext();
  if (!context) return StatedLength;
  TOnScopeExit closeContext([&context] { CloseInputFile(&context); });
  const Int64 start = FormatContext->start_time == AV_NOPTS_VALUE ? 0 : FormatContext->start_time;
  // The length as the header states it, counted from where the streams start.
  const Int64 length = MeasuredDuration();
  if (length <= 0 || length > INT64_MAX - std::max<Int64>(start, 0)) return StatedLength;
  const Int64 stated = start + length;
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return StatedLength;
  TOnScopeExit freePacket([&packet] { ff::av_packet_free(&packet); });
  const Integer video = ChosenVideoStreamIndex;
  Int64 end = AV_NOPTS_VALUE, picturesEnd = AV_NOPTS_VALUE, firstPicture = AV_NOPTS_VALUE,
        lastPicture = AV_NOPTS_VALUE, pictures = 0;
  // Reads from where the context stands to the end of the file, or until MostPictures pictures
  // of the video stream shown from Since on were read.
  const auto readOn = [&](AVFormatContext* From, Int64 MostPictures, Int64 Since) {
    end = picturesEnd = firstPicture = lastPicture = AV_NOPTS_VALUE;
    pictures = 0;
    while (pictures < MostPictures) {
      RestartIOClock();
      if (ff::av_read_frame(From, packet) < 0) break;
      const AVStream* stream = packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < From->nb_streams
                                   ? From->streams[packet->stream_index]
                                   : nullptr;
      const AVMediaType type = stream ? stream->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
      // A packet an edit list cuts away is read but never shown.
      if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && packet->pts != AV_NOPTS_VALUE &&
          !(packet->flags & AV_PKT_FLAG_DISCARD) && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        const AVRational timeBase = UsableTimeBase(stream->time_base);
        const Int64 at = ff::av_rescale_q(packet->pts, timeBase, MicrosecondBase);
        const Int64 last = at + ff::av_rescale_q(std::max<Int64>(packet->duration, 0), timeBase, MicrosecondBase);
        if (end == AV_NOPTS_VALUE || last > end) end = last;
        if (packet->stream_index == video && (picturesEnd == AV_NOPTS_VALUE || last > picturesEnd))
          picturesEnd = last;
        if (packet->stream_index == video && at >= Since) {
          ++pictures;
          if (firstPicture == AV_NOPTS_VALUE || at < firstPicture) firstPicture = at;
          if (lastPicture == AV_NOPTS_VALUE || at > lastPicture) lastPicture = at;
        }
      }
      ff::av_packet_unref(packet);
    }
  };
  // A dozen pictures tell a rate; fewer may be a key picture and its stragglers.
  constexpr Int64 RatePictures = 12;
  const auto readRate = [&] {
    return pictures >= RatePictures && lastPicture > firstPicture
               ? double(pictures - 1) * 1e6 / double(lastPicture - firstPicture)
               : 0.0;
  };
  // The stream's rate through the file, where no header counts its pictures: a rate that
  // changes in the middle and comes back before the end (a recording that slowed for a while)
  // is not seen at the end. A few places across the file are read, four dozen pictures each:
  // pictures shown in another order than they are stored (B-pictures) make a dozen span a few
  // more or fewer of their intervals.
  constexpr Int64 PlacePictures = 48;
  const bool counted = video >= 0 && video < static_cast<Integer>(FormatContext->nb_streams) &&
                       FormatContext->streams[video]->nb_frames > 0;
  if (video >= 0 && !counted) {
    constexpr int Places = 8;
    for (int k = 1; k < Places; ++k) {
      RestartIOClock();
      const Int64 place = start + length / Places * k;
      if (ff::av_seek_frame(context, -1, place, AVSEEK_FLAG_BACKWARD) < 0) continue;
      readOn(context, PlacePictures, place);
      const double rate = readRate();
      if (!(rate > 0)) continue;
      if (!(StatedLength.LeastPictureRate > 0) || rate < StatedLength.LeastPictureRate)
        StatedLength.LeastPictureRate = rate;
      StatedLength.MostPictureRate = std::max(StatedLength.MostPictureRate, rate);
    }
  }
  // Whether the MP4's sample tables list every sample it states. A header that indexes only the
  // first pictures, the rest in fragments (the tool's frag_keyframe), indexes less than the
  // length it states: it is not such an index.
  bool indexed = std::strncmp(format, "mov,", 4) == 0;
  for (unsigned i = 0; indexed && i < FormatContext->nb_streams; ++i) {
    const AVStream* stream = FormatContext->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && stream->nb_frames <= 0) indexed = false;
    const AVRational rate = stream->avg_frame_rate;
    if (indexed && type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0 &&
        double(stream->nb_frames) * rate.den / rate.num * 1e6 < double(length - (1000000 + length / 100)))
      indexed = false;
  }
  RestartIOClock();
  if (!indexed || !SeekToLastSamples(context, 2 * RatePictures)) {
    // To the last key frame before the stated end, through the index when the file still has
    // it; without it the demuxer reads its way there.
    ff::av_seek_frame(context, -1, stated, AVSEEK_FLAG_BACKWARD);
  }
  readOn(context, INT64_MAX, INT64_MIN);
  if (end == AV_NOPTS_VALUE) {
    // Nothing could be read from there (an encrypted MP4 whose fragment lost its sample
    // information on the seek): the file is read from its start instead.
    CloseInputFile(&context);
    context = OpenSecondContext();
    if (!context) return StatedLength;
    readOn(context, INT64_MAX, INT64_MIN);
  }
  if (end == AV_NOPTS_VALUE) return StatedLength;
  StatedLength.PacketsEndUs = end > start ? end - start : 0;
  if (picturesEnd != AV_NOPTS_VALUE) StatedLength.PicturesEndUs = picturesEnd > start ? picturesEnd - start : 0;
  StatedLength.TailPictureRate = readRate();
  // Streams rarely end on the very microsecond the header gives: where they end before it, a
  // second and a hundredth of the length are allowed (sound and pictures that end apart). Past
  // it, a quarter of a second and a hundredth: packets the header does not count are played.
  // An MP4 whose header indexes its samples (not fragmented) and whose packets end early is a
  // download cut short: its index tells what it should hold, and the runs say it is cut short.
  if (end < stated - (1000000 + length / 100)) {
    if (!indexed) StatedLength.Verdict = TStatedLength::EndsBefore;
  } else if (end > stated + 250000 + length / 100) {
    StatedLength.Verdict = TStatedLength::RunsPast;
  }
  return StatedLength;
}

bool TCustomDecoder::TallyPackets(bool VideoOnly, TPacketTally& Tally, std::vector<TPacketStamp>* Stamps) {
  Tally = TPacketTally{};
  if (Stamps) Stamps->clear();
  AVFormatContext* context = OpenSecondContext();
  if (!context) return false;
  bool read = false;
  RestartIOClock();
  if (ff::avformat_find_stream_info(context, nullptr) >= 0) {
    Integer index = ChosenOrFirst(context, AVMEDIA_TYPE_VIDEO);
    if (index < 0 && !VideoOnly) index = ChosenOrFirst(context, AVMEDIA_TYPE_AUDIO);
    AVPacket* packet = index >= 0 ? ff::av_packet_alloc() : nullptr;
    if (packet) {
      // Only the counted stream's packets are wanted: the demuxer passes over the others' without
      // gathering or parsing them (most of a recording's packets are its sound's).
      for (unsigned i = 0; i < context->nb_streams; ++i)
        if (static_cast<Integer>(i) != index) context->streams[i]->discard = AVDISCARD_ALL;
      const AVStream* stream = context->streams[index];
      Int64 first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE, summed = 0;
      TRoundedDurationGaps gaps;
      TFieldPairs fields(stream->codecpar);
      // A program or transport stream times its pictures itself: a picture's tail at its start
      // holds no place among their times.
      const bool containerTimes = MayLeavePacketsUntimed(context);
      // The picture read last, held until its second field (if any) has told how long it lasts.
      Int64 heldPts = AV_NOPTS_VALUE, heldDuration = 0;
      bool stopped = false;
      while (true) {
        RestartIOClock();
        if (Watch && Watch->Stop.load()) {
          stopped = true;
          break;
        }
        if (ff::av_read_frame(context, packet) < 0) {
          // A read the watcher stopped ends here too, with part of the packets counted.
          stopped = Watch && Watch->Stop.load();
          break;
        }
        if (Watch && packet->pos > 0) Watch->Position.store(packet->pos);
        // A packet an edit list cuts away is read but never shown; one that holds no picture (a
        // delimiter alone) is none, nor is one whose frames are never shown (a VP8 or VP9
        // alternate reference stored apart), nor the tail of a picture the file lost the start of.
        // One that holds the second field of a picture is no picture of its own: the decoder
        // gives the pair as one picture, at its first field's time, lasting as long as both
        // fields do.
        if (packet->stream_index == index && !HoldsNoPicture(stream->codecpar, packet->data, packet->size) &&
            !ShowsNoPicture(stream->codecpar, packet->data, packet->size) &&
            !(containerTimes && HoldsPictureTailOnly(stream->codecpar, packet->data, packet->size))) {
          const bool secondField = fields.CompletesPicture(packet->data, packet->size);
          if (packet->flags & AV_PKT_FLAG_DISCARD) {
            ff::av_packet_unref(packet);
            continue;
          }
          const Int64 duration = std::max<Int64>(packet->duration, 0);
          if (!secondField) {
            if (heldPts != AV_NOPTS_VALUE) gaps.Add(heldPts, heldDuration);
            heldPts = packet->pts;
            heldDuration = 0;
            if (Stamps) Stamps->push_back({packet->pts, packet->dts, 0});
            ++Tally.Count;
          }
          if (summed <= INT64_MAX - duration) summed += duration;
          if (heldDuration <= INT64_MAX - duration) heldDuration += duration;
          if (Stamps && !Stamps->empty()) Stamps->back().Duration = heldDuration;
          if (packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE || packet->pts < first) first = packet->pts;
            const Int64 last = packet->pts + (packet->pts <= INT64_MAX - duration ? duration : 0);
            if (end == AV_NOPTS_VALUE || last > end) end = last;
          }
        }
        ff::av_packet_unref(packet);
      }
      if (heldPts != AV_NOPTS_VALUE) gaps.Add(heldPts, heldDuration);
      ff::av_packet_free(&packet);
      const AVRational timeBase = UsableTimeBase(stream->time_base);
      // Fields that do not pair: the decoder shows some of them and drops others, as the fields
      // around them have it. Its own count is taken.
      if (end != AV_NOPTS_VALUE && end > first) Tally.Span = ff::av_rescale_q(end - first, timeBase, MicrosecondBase);
      if (summed > 0) {
        Tally.Summed = ff::av_rescale_q(summed, timeBase, MicrosecondBase);
        const Int64 slivers = gaps.Total();
        Tally.Filled = ff::av_rescale_q(summed <= INT64_MAX - slivers ? summed + slivers : summed, timeBase,
                                        MicrosecondBase);
      }
      if (!stopped && fields.Unpaired()) {
        const Integer counted = index;
        CloseInputFile(&context);
        return TallyDecodedPictures(counted, end, Tally, Stamps);
      }
      read = !stopped;
    }
  }
  CloseInputFile(&context);
  return read;
}

bool TCustomDecoder::TallyDecodedPictures(Integer Index, Int64 PacketsEnd, TPacketTally& Tally, std::vector<TPacketStamp>* Stamps) {
  // The packets' span stands: a picture's frame lasts as long as its first field's packet only.
  Tally.Count = 0;
  Tally.Unpaired = true;
  if (Stamps) Stamps->clear();
  AVFormatContext* context = OpenSecondContext();
  if (!context) return false;
  TOnScopeExit closing([&] { CloseInputFile(&context); });
  RestartIOClock();
  if (ff::avformat_find_stream_info(context, nullptr) < 0 || Index < 0 ||
      Index >= static_cast<Integer>(context->nb_streams))
    return false;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (static_cast<Integer>(i) != Index) context->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* stream = context->streams[Index];
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  TCodecContextPtr decoder(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return false;
  decoder->pkt_timebase = stream->time_base;
  // One thread, as a player or a probe decodes: each frame thread starts on fields it has not
  // seen paired or left alone yet, and which of them come out then depends on how many threads
  // there are.
  decoder->thread_count = 1;
  if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
  AVPacket* packet = ff::av_packet_alloc();
  const TOwnedFrame frame = TOwnedFrame::Alloc();
  TOnScopeExit freeing([&] { ff::av_packet_free(&packet); });
  if (!packet || !frame) return false;
  const auto take = [&] {
    while (ff::avcodec_receive_frame(decoder.get(), frame.Get()) >= 0) {
      if (Stamps)
        Stamps->push_back({frame->best_effort_timestamp, frame->pkt_dts, std::max<Int64>(frame->pkt_duration, 0)});
      ++Tally.Count;
      ff::av_frame_unref(frame.Get());
    }
  };
  while (true) {
    RestartIOClock();
    if (Watch && Watch->Stop.load()) return false;
    if (ff::av_read_frame(context, packet) < 0) {
      if (Watch && Watch->Stop.load()) return false;
      break;
    }
    if (Watch && packet->pos > 0) Watch->Position.store(packet->pos);
    if (packet->stream_index == Index) {
      ff::avcodec_send_packet(decoder.get(), packet);
      take();
    }
    ff::av_packet_unref(packet);
  }
  ff::avcodec_send_packet(decoder.get(), nullptr);
  take();
  // A picture lasts until the next one is shown, the last until the packets end: its frame
  // tells only its first field's length.
  if (Stamps) {
    for (size_t k = 0; k < Stamps->size(); ++k) {
      TPacketStamp& p = (*Stamps)[k];
      const Int64 next = k + 1 < Stamps->size() ? (*Stamps)[k + 1].Pts : PacketsEnd;
      if (p.Pts != AV_NOPTS_VALUE && next != AV_NOPTS_VALUE && next > p.Pts) p.Duration = next - p.Pts;
    }
  }
  return true;
}

Integer TCustomDecoder::ResolveStream(Integer StreamIndex, AVMediaType Kind, const char* NoStream, const char* WrongKind) {
  if (!FormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return -1;
  }
  if (StreamIndex < 0) {
    StreamIndex = Kind == AVMEDIA_TYPE_VIDEO ? ChosenVideoStreamIndex : ChosenAudioStreamIndex;
    if (StreamIndex < 0) {
      ReportMessage(AV_LOG_ERROR, NoStream);
      return -1;
    }
  }
  if (StreamIndex >= StreamCount) {
    ReportMessageFmt(AV_LOG_ERROR, "stream index #%d is invalid.", StreamIndex);
    return -1;
  }
  if (FormatContext->streams[StreamIndex]->codecpar->codec_type != Kind) {
    ReportMessageFmt(AV_LOG_ERROR, WrongKind, StreamIndex);
    return -1;
  }
  return StreamIndex;
}

void TCustomDecoder::GetVideoStreamInfo(Integer StreamIndex, TVideoStreamInfo& Info) {
  Info = TVideoStreamInfo{};
  const Integer index = ResolveStream(StreamIndex, AVMEDIA_TYPE_VIDEO, "no video stream.", "stream #%d is not video stream.");
  if (index < 0) return;
  const AVStream* stream = FormatContext->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  // Worked on a copy: a task's thread may be reading this stream's time base.
  const AVRational timeBase = UsableTimeBase(stream->time_base);

  Info.Language = TagText(stream->metadata, "language");
  if (TCodecContextPtr context = DescribingContext(stream)) Info.CodecName = CodecNameText(context.get(), false);
  Info.StartTime = stream->start_time;
  Info.StartTimeUs = ToMicroseconds(stream->start_time, timeBase);
  Info.Duration = stream->duration;
  Info.DurationUs = ToMicroseconds(stream->duration, timeBase);
  Info.BitRate = ClampToInteger(par->bit_rate);
  Info.Height = par->height;
  Info.Width = par->width;
  Info.SampleAspect = stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
  Info.SampleAspectRatio =
      Info.SampleAspect.den != 0 ? static_cast<float>(Info.SampleAspect.num) / Info.SampleAspect.den : 0.0f;
  if (Info.SampleAspect.num != 0) {
    ff::av_reduce(&Info.DisplayAspect.num, &Info.DisplayAspect.den, static_cast<int64_t>(par->width) * Info.SampleAspect.num,
                  static_cast<int64_t>(par->height) * Info.SampleAspect.den, 1024 * 1024);
    if (Info.DisplayAspect.den != 0) {
      Info.DisplayAspectRatio = static_cast<float>(Info.DisplayAspect.num) / Info.DisplayAspect.den;
    }
  }
  Info.PixelFormat = par->format;
  Info.FrameRate = stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
  Info.GuessedFrameRate = ff::av_guess_frame_rate(FormatContext, const_cast<AVStream*>(stream), nullptr);
  Info.AttachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

void TCustomDecoder::GetAudioStreamInfo(Integer StreamIndex, TAudioStreamInfo& Info) {
  Info = TAudioStreamInfo{};
  const Integer index = ResolveStream(StreamIndex, AVMEDIA_TYPE_AUDIO, "no audio stream.", "stream #%d is not audio stream.");
  if (index < 0) return;
  const AVStream* stream = FormatContext->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  const AVRational timeBase = UsableTimeBase(stream->time_base);

  Info.Language = TagText(stream->metadata, "language");
  if (TCodecContextPtr context = DescribingContext(stream)) Info.CodecName = CodecNameText(context.get(), false);
  Info.StartTime = stream->start_time;
  Info.StartTimeUs = ToMicroseconds(stream->start_time, timeBase);
  Info.Duration = stream->duration;
  Info.DurationUs = ToMicroseconds(stream->duration, timeBase);
  Info.BitRate = ClampToInteger(par->bit_rate);
  Info.Channels = par->ch_layout.nb_channels;
  Info.SampleRate = par->sample_rate;
  Info.SampleFormat = par->format;
}

bool TCustomDecoder::IsVideoStream(Integer StreamIndex) {
  if (!FormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return false;
  }
  if (StreamIndex < 0 || StreamIndex >= StreamCount) {
    ReportMessageFmt(AV_LOG_ERROR, "stream index #%d is invalid.", StreamIndex);
    return false;
  }
  return FormatContext->streams[StreamIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

AnsiString TCustomDecoder::GetMediaInfoText() {
  if (!FormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return AnsiString();
  }
  return MediaInfoText(FormatContext);
}
