// Opening a task's input: demuxer, probing, start position and the input stream records.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/file_names.h"
#include "media/binding/key_frame_seek.h"
#include "media/binding/leading_pictures.h"
#include "media/binding/on_unwind.h"
#include "media/binding/picture_times.h"
#include "media/binding/unicode_protocol.h"
#include "media/binding/untimed_start.h"
#include "media/engine/codec_tag.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "platform/rtl/strings.h"

namespace {

const TSpecifierOpt* LastEntry(const TSpecifierList& List) { return List.Count ? &List.Items[List.Count - 1] : nullptr; }

bool PrivClassHasOption(const AVInputFormat* Fmt, const char* Name) {
  if (!Fmt || !Fmt->priv_class) return false;
  const AVClass* cls = Fmt->priv_class;
  return ff::av_opt_find(&cls, Name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// The per-stream option sets given to the stream probe: freed however the opening ends.
class TProbeOptions {
 public:
  TProbeOptions() = default;
  TProbeOptions(const TProbeOptions&) = delete;
  TProbeOptions& operator=(const TProbeOptions&) = delete;
  ~TProbeOptions() {
    for (unsigned i = 0; FSets && i < FCount; ++i) ff::av_dict_free(&FSets[i]);
    ff::av_freep(&FSets);
  }
  void Take(AVDictionary** Sets, unsigned Count) {
    FSets = Sets;
    FCount = Count;
  }
  AVDictionary** Get() const { return FSets; }

 private:
  AVDictionary** FSets = nullptr;
  unsigned FCount = 0;
};

}  // namespace

const AVCodec* TCustomFFmpegOpt::FindCodec(const AnsiString& Name, AVMediaType MediaType, bool Encoder) {
  const char* kind = Encoder ? "encoder" : "decoder";
  const AVCodec* codec =
      Encoder ? ff::avcodec_find_encoder_by_name(Name.c_str()) : ff::avcodec_find_decoder_by_name(Name.c_str());
  if (!codec) {
    const AVCodecDescriptor* desc = ff::avcodec_descriptor_get_by_name(Name.c_str());
    if (desc) {
      codec = Encoder ? ff::avcodec_find_encoder(desc->id) : ff::avcodec_find_decoder(desc->id);
      if (codec) LogFmt(llVerbose, "Matched %s \"%s\" for codec \"%s\".", kind, codec->name, desc->name);
    }
  }
  if (!codec) RaiseErrorFmt("Unknown %s \"%s\"", kind, Name);
  if (codec->type != MediaType) RaiseErrorFmt("Invalid %s type \"%s\"", kind, Name);
  return codec;
}

const AVCodec* TCustomFFmpegOpt::ChooseDecoder(TOptionsContext& Context, AVFormatContext* Ctx, AVStream* St) {
  char* name = nullptr;
  MatchPerStreamOption(Ctx, St, Context.CodecNames, name);
  if (name) {
    const AVCodec* codec = FindCodec(name, St->codecpar->codec_type, false);
    St->codecpar->codec_id = codec->id;
    return codec;
  }
  return ff::avcodec_find_decoder(St->codecpar->codec_id);
}

bool TCustomFFmpegOpt::GuessInputChannelLayout(TInputStream* Ist) {
  AVCodecParameters* par = Ist->St->codecpar;
  if (par->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) return true;
  const int channels = par->ch_layout.nb_channels;
  if (channels > Ist->GuessLayoutMax) return false;
  AVChannelLayout layout{};
  ff::av_channel_layout_default(&layout, channels);
  if (layout.order != AV_CHANNEL_ORDER_NATIVE || layout.u.mask == 0) {
    ff::av_channel_layout_uninit(&layout);
    return false;
  }
  ff::av_channel_layout_copy(&par->ch_layout, &layout);
  if (Ist->DecCtx) ff::av_channel_layout_copy(&Ist->DecCtx->ch_layout, &layout);
  char name[256] = {};
  ff::av_channel_layout_describe(&layout, name, sizeof(name));
  ff::av_channel_layout_uninit(&layout);
  LogFmt(llWarning, "Guessed Channel Layout for  Input Stream #%d.%d : %s", Ist->FileIndex, Ist->St->index, name);
  return true;
}

void TCustomFFmpegOpt::AddInputStreams(TOptionsContext& Context, AVFormatContext* Ctx) {
  for (unsigned i = 0; i < Ctx->nb_streams; ++i) {
    AVStream* st = Ctx->streams[i];
    AVCodecParameters* par = st->codecpar;
    auto* ist = new TInputStream();
    InputStreams.push_back(ist);
    ist->St = st;
    ist->FileIndex = static_cast<int>(InputFiles.size());
    ist->Discard = 1;
    st->discard = AVDISCARD_ALL;

    ist->TsScale = 1.0;
    MatchPerStreamOption(Ctx, st, Context.TsScale, ist->TsScale);

    char* tag = nullptr;
    MatchPerStreamOption(Ctx, st, Context.CodecTags, tag);
    if (tag) par->codec_tag = CodecTagFromText(tag);

    ist->Dec = ChooseDecoder(Context, Ctx, st);
    ist->Opts = FilterCodecOptions(Context.Group->CodecOpts, par->codec_id, Ctx, st, ist->Dec);

    ist->ReinitFilters = -1;
    MatchPerStreamOption(Ctx, st, Context.ReinitFilters, ist->ReinitFilters);
    ist->FilterInRescaleDeltaLast = AV_NOPTS_VALUE;

    // Without the codec: its private state, which some decoders make large, is allocated when
    // the decoder is opened, for the streams the task decodes. A task waits in its list with its
    // input open, and Express lists a hundred.
    ist->DecCtx = ff::avcodec_alloc_context3(nullptr);
    if (!ist->DecCtx) RaiseError("Error allocating the decoder context.");
    if (ff::avcodec_parameters_to_context(ist->DecCtx, par) < 0)
      RaiseError("Error initializing the decoder context.");

    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        if (!ist->Dec) ist->Dec = ff::avcodec_find_decoder(par->codec_id);
        ist->ResampleHeight = par->height;
        ist->ResampleWidth = par->width;
        ist->ResamplePixFmt = par->format;
        ist->ResampleSar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        if (!ist->ResampleSar.den) ist->ResampleSar = AVRational{0, 1};
        char* rate = nullptr;
        MatchPerStreamOption(Ctx, st, Context.FrameRates, rate);
        if (rate && ff::av_parse_video_rate(&ist->Framerate, rate) < 0) RaiseErrorFmt("Error parsing framerate %s.", rate);
        ist->TopFieldFirst = -1;
        MatchPerStreamOption(Ctx, st, Context.TopFieldFirst, ist->TopFieldFirst);
        ist->Autorotate = 1;
        MatchPerStreamOption(Ctx, st, Context.Autorotate, ist->Autorotate);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        ist->GuessLayoutMax = INT32_MAX;
        MatchPerStreamOption(Ctx, st, Context.GuessLayoutMax, ist->GuessLayoutMax);
        GuessInputChannelLayout(ist);
        ist->ResampleSampleFmt = par->format;
        ist->ResampleSampleRate = par->sample_rate;
        ist->ResampleChannels = par->ch_layout.nb_channels;
        ist->ResampleChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_SUBTITLE:
        if (!ist->Dec) ist->Dec = ff::avcodec_find_decoder(par->codec_id);
        MatchPerStreamOption(Ctx, st, Context.FixSubDuration, ist->FixSubDuration);
        break;
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        RaiseError("Never occur");
    }
  }
}

bool TCustomFFmpegOpt::CheckFileOverwrite(const AnsiString& FileName) {
  if (FileOverwrite && !NoFileOverwrite) return true;
  // Only a name whose prefix FFmpeg knows as a protocol is a URL; "a:b.bin" is a local file.
  const char* protocol = ff::avio_find_protocol_name(FileName.c_str());
  if (protocol && std::strcmp(protocol, "file") != 0) return true;
  const AnsiString path = FileName.rfind("file:", 0) == 0 ? FileName.substr(5) : FileName;
  if (::access(path.c_str(), F_OK) != 0) return true;
  LastErrorMessage = Format("File \"%s\" already exists. Ignore.", FileName);
  Log(llWarning, LastErrorMessage);
  return false;
}

void TCustomFFmpegOpt::DumpAttachment(AVStream* St, const AnsiString& FileName) {
  const int fileIndex = static_cast<int>(InputFiles.size()) - 1;
  AVCodecParameters* par = St->codecpar;
  if (!par->extradata_size || !par->extradata) {
    LogFmt(llWarning, "No extradata to dump in stream #%d:%d.", fileIndex, St->index);
    return;
  }
  AnsiString name = FileName;
  if (name.empty()) {
    const AVDictionaryEntry* e = ff::av_dict_get(St->metadata, "filename", nullptr, 0);
    if (e) name = e->value;
  }
  if (name.empty()) RaiseErrorFmt("No filename specified and no \"filename\" tag in stream #%d:%d.", fileIndex, St->index);
  if (!CheckFileOverwrite(name)) return;
  AVIOContext* out = nullptr;
  WriteStartTime = ff::av_gettime();
  if (ff::avio_open2(&out, name.c_str(), AVIO_FLAG_WRITE, &WriteInterrupt, nullptr) < 0) {
    LogFmt(llError, "Could not open file %s for writing.", name);
    return;
  }
  WriteStartTime = ff::av_gettime();
  ff::avio_write(out, par->extradata, par->extradata_size);
  ff::avio_flush(out);
  ff::avio_closep(&out);
}

namespace {

// Sends every stream back to before the file's start: by the demuxer's own choice of stream,
// which an MP4 demuxer then sends to its first packet, and the others to that packet's time.
int SeekBeforeStart(AVFormatContext* Ic) {
  // Far enough back for any start time (about a year), yet far from overflowing in any time base.
  constexpr int64_t LongBefore = -(int64_t{1} << 45);
  const int64_t to = Ic->start_time != AV_NOPTS_VALUE ? std::min<int64_t>(Ic->start_time, 0) + LongBefore : LongBefore;
  return ff::avformat_seek_file(Ic, -1, INT64_MIN, to, to, 0);
}

TCustomFFmpegOpt::TPacketMark MarkOf(const AVPacket* Packet) {
  TCustomFFmpegOpt::TPacketMark mark;
  mark.Stream = Packet->stream_index;
  mark.Pos = Packet->pos;
  mark.Dts = Packet->dts;
  mark.Pts = Packet->pts;
  return mark;
}

// Notes a packet read from a landing if it is the first of its stream.
void NoteLanding(TCustomFFmpegOpt::TLandingMarks& Marks, const AVPacket* Packet) {
  // A transport stream may add a stream with each table it reads; a few are enough to tell.
  constexpr size_t MostStreams = 16;
  if (Marks.size() >= MostStreams) return;
  for (const TCustomFFmpegOpt::TPacketMark& m : Marks)
    if (m.Stream == Packet->stream_index) return;
  Marks.push_back(MarkOf(Packet));
}

TKeyFrameRead ReadToKeyFrame(AVFormatContext* Ic, int Video, std::atomic<int64_t>& ReadStartTime,
                             TCustomFFmpegOpt::TLandingMarks& First) {
  First.clear();
  // Enough for the longest key frame intervals in use; a file whose packets never say they hold
  // a key frame is taken as it lands.
  constexpr int MostPackets = 5000;
  TKeyFrameRead result;
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return result;
  const AVStream* video = Ic->streams[Video];
  // A key frame whose packet carries no time (a transport stream whose encoder leaves the key
  // pictures' PES headers bare) is shown no later than a picture before the earliest of the
  // timed pictures that follow it closely; taken as it lands, a seek to a time after the key
  // frame before it would start at the next one, a whole group of pictures late.
  // The B-pictures of MPEG-1 and MPEG-2 coded right after it are shown before it (leading
  // pictures, which a decoder starting at the key frame drops where they refer to the group
  // before): the key frame comes a picture after the latest of them. A time the demuxer gave the
  // key frame itself after a seek (the decoding time, where its header carried none) may put it
  // before them.
  const bool leadingRead = video->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO ||
                           video->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
  constexpr int MostAfterKey = 16;
  int afterKey = -1;
  int64_t earliestAfter = AV_NOPTS_VALUE, latestLeading = AV_NOPTS_VALUE;
  bool keyTimed = false, leading = false;
  for (int read = 0; read < MostPackets; ++read) {
    ReadStartTime = ff::av_gettime();
    const int ret = ff::av_read_frame(Ic, packet);
    ReadStartTime = INT64_MAX;
    if (ret < 0) {
      result.AtEnd = ret == AVERROR_EOF && !result.Found;
      break;
    }
    NoteLanding(First, packet);
    const bool ours = packet->stream_index == Video;
    const bool key = ours && (packet->flags & AV_PKT_FLAG_KEY);
    const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ours) leading = leading && ShownBeforeItsReference(video->codecpar, packet->data, packet->size);
    ff::av_packet_unref(packet);
    if (afterKey >= 0) {
      if (!ours) continue;
      if (leading) {
        if (shown != AV_NOPTS_VALUE && (latestLeading == AV_NOPTS_VALUE || shown > latestLeading)) latestLeading = shown;
      } else if (shown != AV_NOPTS_VALUE && (earliestAfter == AV_NOPTS_VALUE || shown < earliestAfter)) {
        earliestAfter = shown;
      }
      if (++afterKey < MostAfterKey) continue;
      break;
    }
    if (!key) continue;
    result.Found = true;
    // In microseconds, the file's start time included, as the seek's time is.
    keyTimed = shown != AV_NOPTS_VALUE;
    if (keyTimed) result.Shown = ff::av_rescale_q(shown, video->time_base, AV_TIME_BASE_Q);
    if (!keyTimed || leadingRead) {
      afterKey = 0;
      leading = true;
      continue;
    }
    break;
  }
  const int64_t duration = StreamFrameDuration(video);
  if (!keyTimed && earliestAfter != AV_NOPTS_VALUE && duration > 0 && earliestAfter >= INT64_MIN / 2)
    result.Shown = ff::av_rescale_q(earliestAfter - duration, video->time_base, AV_TIME_BASE_Q);
  if (latestLeading != AV_NOPTS_VALUE && duration > 0 && latestLeading <= INT64_MAX - duration) {
    const int64_t after = ff::av_rescale_q(latestLeading + duration, video->time_base, AV_TIME_BASE_Q);
    if (result.Shown == AV_NOPTS_VALUE || after > result.Shown) result.Shown = after;
  }
  ff::av_packet_free(&packet);
  return result;
}

}  // namespace

int64_t TCustomFFmpegOpt::ToolSeekTime(const AVFormatContext* Ic, int64_t Timestamp) {
  // A demuxer that seeks by decoding times lands after the time by the pictures' reordering
  // delay: with reordered pictures in the file, the tool asks for 3/23 s earlier.
  if (Ic->iformat->flags & AVFMT_SEEK_TO_PTS) return Timestamp;
  for (unsigned i = 0; i < Ic->nb_streams; ++i)
    if (Ic->streams[i]->codecpar->video_delay) return Timestamp - 3 * AV_TIME_BASE / 23;
  return Timestamp;
}

int TCustomFFmpegOpt::SeekInput(AVFormatContext* Ic, int64_t Timestamp, int& By) {
  const auto seekBy = [&](int stream) {
    const int64_t at =
        stream < 0 ? Timestamp : ff::av_rescale_q(Timestamp, AV_TIME_BASE_Q, Ic->streams[stream]->time_base);
    return ff::avformat_seek_file(Ic, stream, INT64_MIN, at, at, 0);
  };
  ReadStartTime = ff::av_gettime();
  if (By == ReadFromStart) return SeekInputBeforeStart(Ic);
  int ret = seekBy(By);
  // The demuxer's own choice (the video) may have nothing indexed before the time (pictures that
  // start after the sound), and a failed seek leaves the reading anywhere, where the tool loses
  // the stretch: the first stream that can seek to the time serves instead, and for the seeks
  // after it, since the video's index, once read, would land them on its first picture. Only
  // the streams known before the seeks, and of them those the probe found a time in, are tried:
  // each failed seek reads through the file, and a transport stream's program tables, read again
  // on the way, may add streams every time (a table for each of hundreds of programs).
  const unsigned known = Ic->nb_streams;
  // A failed seek may also have read on (FFmpeg's fallback reads on from the last packet
  // indexed), and a seek by one stream need not move the others where their own index fails
  // them (MP4): each attempt starts with every stream sent back to before the file's start,
  // where a seek that does not move a stream leaves it to be read from there.
  for (unsigned i = 0; ret < 0 && By < 0 && i < known && i < Ic->nb_streams; ++i) {
    if (Ic->streams[i]->start_time == AV_NOPTS_VALUE) continue;
    SeekBeforeStart(Ic);
    if (seekBy(static_cast<int>(i)) >= 0) {
      By = static_cast<int>(i);
      ret = 0;
    }
  }
  ReadStartTime = INT64_MAX;
  return ret;
}

int TCustomFFmpegOpt::SeekInputBeforeStart(AVFormatContext* Ic) {
  ReadStartTime = ff::av_gettime();
  const int ret = SeekBeforeStart(Ic);
  ReadStartTime = INT64_MAX;
  return ret;
}

int TCustomFFmpegOpt::SeekInputAgain(AVFormatContext* Ic, int64_t To, int& By, const TLandingMarks& First) {
  const int ret = SeekInput(Ic, To, By);
  if (ret < 0 || First.empty() || By == ReadFromStart) return ret;
  // An MP4 demuxer seeks each stream by its own index, and where the pictures' index holds no
  // key picture before the time it still reports success (FFmpeg's fallback), or a seek by the
  // sound moves the sound alone, leaving the pictures where the packets read from the landing
  // left them: the stretch would start late, or hold no picture. The first packets read again
  // tell; a seek that gives each stream's first packet again gives every packet again.
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return AVERROR(ENOMEM);
  std::vector<bool> met(First.size(), false);
  size_t left = First.size();
  bool same = true;
  constexpr int MostPackets = 5000;
  for (int read = 0; same && left > 0 && read < MostPackets; ++read) {
    ReadStartTime = ff::av_gettime();
    const int got = ff::av_read_frame(Ic, packet);
    ReadStartTime = INT64_MAX;
    if (got < 0) {
      same = false;
      break;
    }
    for (size_t i = 0; i < First.size(); ++i) {
      if (First[i].Stream != packet->stream_index || met[i]) continue;
      met[i] = true;
      --left;
      same = MarkOf(packet) == First[i];
    }
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  if (same && left == 0) return SeekInput(Ic, To, By);
  By = ReadFromStart;
  return SeekInput(Ic, To, By);
}

namespace {

// The samples (at 48 kHz) an Opus decoder drops at its start: the larger of what the demuxer
// recorded and what the stream's own header, which the decoder reads, says.
int64_t OpusPreSkip(const AVCodecParameters* Par) {
  int64_t skip = std::max(Par->initial_padding, 0);
  // The header: "OpusHead", a version byte, the channel count, then the pre-skip (16 bits, low
  // byte first); 19 bytes at least.
  if (Par->extradata && Par->extradata_size >= 19 && std::memcmp(Par->extradata, "OpusHead", 8) == 0)
    skip = std::max<int64_t>(skip, Par->extradata[10] | (Par->extradata[11] << 8));
  return skip;
}

}  // namespace

int64_t TCustomFFmpegOpt::SoundLead(const AVCodecParameters* Par) {
  const int64_t overlap = SoundOverlap(Par);
  if (overlap <= 0) return 0;
  // Never less than half a second: some decoders carry more than the overlap from frame to frame
  // (AAC's noise substitution draws from a generator that runs from the decoder's start), so
  // their samples depend on where decoding began; a round lead keeps that the same as the tool's
  // when it is started that much before the stretch.
  constexpr int64_t LeastLead = AV_TIME_BASE / 2;
  return std::max(LeastLead, overlap);
}

int64_t TCustomFFmpegOpt::SoundOverlap(const AVCodecParameters* Par) {
  if (!Par || Par->codec_type != AVMEDIA_TYPE_AUDIO || Par->sample_rate <= 0) return 0;
  int64_t samples = 0;
  int rate = Par->sample_rate;
  switch (Par->codec_id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
      // Each frame's transform overlaps the one before it, and a demuxer may take the track's
      // priming off again at the frame it lands on; spectral band replication doubles a frame.
      samples = 4 * 1024;
      break;
    case AV_CODEC_ID_MP3:
      // A frame's data may begin up to 511 bytes back in the frames before it (several frames at
      // low bit rates), and its transform overlaps the one before it.
      samples = 10 * static_cast<int64_t>(Par->frame_size > 0 ? Par->frame_size : 1152);
      break;
    case AV_CODEC_ID_VORBIS:
      // The first packet after a seek only fills the overlap of the next; a block spans at most
      // 8192 samples.
      samples = 8192;
      break;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      // A packet's first frame may begin in the packet before it, so the decoder gives nothing
      // for the first packet it is given; each frame's transform overlaps the one before it. A
      // frame spans at most 2048 samples.
      samples = 2 * 2048;
      break;
    case AV_CODEC_ID_SPEEX:
      // Each frame is predicted from the filters and the excitation the frames before it left;
      // a few frames settle them.
      samples = rate / 10;
      break;
    case AV_CODEC_ID_OPUS:
      // The stream says how far back decoding must start (80 ms as a rule), in 48 kHz samples.
      // The decoder also drops its pre-skip from whatever it decodes first, after a seek too:
      // a pre-skip longer than the rest of the lead would eat into the stretch itself.
      samples = std::max<int64_t>(Par->seek_preroll, 3840) + OpusPreSkip(Par);
      rate = 48000;
      break;
    default:
      return 0;
  }
  return ff::av_rescale(samples, AV_TIME_BASE, rate);
}

int64_t TCustomFFmpegOpt::LeadSeekTime(const AVFormatContext* Ic, int64_t Timestamp, int64_t Lead) {
  if (Lead <= 0 || Timestamp < INT64_MIN + Lead) return Timestamp;
  int64_t to = Timestamp - Lead;
  // Not before the file's start: some demuxers refuse a time before their first packet.
  if (Ic->start_time != AV_NOPTS_VALUE) to = std::max(to, std::min(Ic->start_time, Timestamp));
  return to;
}

namespace {

// Whether the first packet of stream Sound read from a landing is timed after Latest
// (microseconds, the file's start time included). Reading that ends first, or a packet without a
// time, is taken as a landing in time; Missing tells whether reading ended before any sound
// although the stream says it holds sound after Latest: a file cut short whose only page of sound
// lies before the pictures' first page, which a seek by any stream lands past.
bool SoundLandsAfter(AVFormatContext* Ic, int Sound, int64_t Latest, std::atomic<int64_t>& ReadStartTime,
                     TCustomFFmpegOpt::TLandingMarks& First, bool& Missing) {
  constexpr int MostPackets = 5000;
  First.clear();
  Missing = false;
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return false;
  bool late = false;
  for (int read = 0; read < MostPackets; ++read) {
    ReadStartTime = ff::av_gettime();
    const int ret = ff::av_read_frame(Ic, packet);
    ReadStartTime = INT64_MAX;
    if (ret < 0) {
      const AVStream* st = Ic->streams[Sound];
      if (ret == AVERROR_EOF && st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE &&
          st->duration > 0 && st->start_time <= INT64_MAX - st->duration)
        Missing = ff::av_rescale_q(st->start_time + st->duration, st->time_base, AV_TIME_BASE_Q) > Latest;
      break;
    }
    NoteLanding(First, packet);
    const bool ours = packet->stream_index == Sound;
    const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    ff::av_packet_unref(packet);
    if (!ours) continue;
    late = at != AV_NOPTS_VALUE && ff::av_rescale_q(at, Ic->streams[Sound]->time_base, AV_TIME_BASE_Q) > Latest;
    break;
  }
  ff::av_packet_free(&packet);
  return late;
}

// How far past Latest (microseconds, the file's start time included) the times the demuxer gave
// the sound packets of the page it landed on reach where those times are not their own; 0 where
// they are, or end by Latest. FFmpeg's Ogg reader, after a seek in a file with a second logical
// stream, times the Speex packets of the first page it reads from the time it was asked for:
// their own times come only at the page's end, from its granule position, so the next page's
// packets are timed as they are and the times jump back there, by up to a page (a second, as
// the tool's muxer writes them). The packets of stream Sound that share the first one's position
// make up that page; the first at another position tells where it really ended.
int64_t LandingPageRunsLate(AVFormatContext* Ic, int Sound, int64_t Latest, std::atomic<int64_t>& ReadStartTime) {
  constexpr int MostPackets = 5000;
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return 0;
  const AVRational tb = Ic->streams[Sound]->time_base;
  int64_t page = -1, end = AV_NOPTS_VALUE, late = 0;
  for (int read = 0; read < MostPackets; ++read) {
    ReadStartTime = ff::av_gettime();
    const int ret = ff::av_read_frame(Ic, packet);
    ReadStartTime = INT64_MAX;
    if (ret < 0) break;
    const bool ours = packet->stream_index == Sound;
    const int64_t at = packet->pts, duration = packet->duration, pos = packet->pos;
    ff::av_packet_unref(packet);
    if (!ours) continue;
    if (at == AV_NOPTS_VALUE || duration <= 0 || pos < 0 || at > INT64_MAX - duration) break;
    if (page < 0 || pos == page) {
      page = pos;
      end = at + duration;
      continue;
    }
    if (at < end) late = std::max<int64_t>(ff::av_rescale_q(end, tb, AV_TIME_BASE_Q) - Latest, 0);
    break;
  }
  ff::av_packet_free(&packet);
  return late;
}

}  // namespace

int TCustomFFmpegOpt::SeekInputBeforeSound(AVFormatContext* Ic, int64_t Timestamp, int64_t Asked, int64_t Lead,
                                           int& By) {
  int64_t to = LeadSeekTime(Ic, Asked, Lead);
  int ret = SeekInput(Ic, to, By);
  const int sound = ret < 0 || Lead <= 0 ? -1 : ff::av_find_best_stream(Ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (sound < 0) return ret;
  const AVStream* st = Ic->streams[sound];
  const int64_t overlap = SoundOverlap(st->codecpar);
  if (overlap <= 0) return ret;
  // The decoder must start its overlap before the stretch; a sound that begins later than that
  // is met at its first packet.
  int64_t latest = Timestamp - overlap;
  if (st->start_time != AV_NOPTS_VALUE) {
    const int64_t start = ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    // An Opus decoder drops its pre-skip from the first packet it is given, wherever that lies:
    // where the overlap reaches back to the stream's start, a landing past its first packet
    // (an Ogg page after the first, whose times the pre-skip puts before the start) would lose
    // that much of the stretch. Such a stretch is decoded from the first byte.
    if (st->codecpar->codec_id == AV_CODEC_ID_OPUS && OpusPreSkip(st->codecpar) > 0 && latest <= start) {
      By = ReadFromStart;
      return SeekInput(Ic, to, By);
    }
    latest = std::max(latest, start);
  }
  // Speex packets timed late after the seek would be cut as if they lay where their times say,
  // and the stretch start with sound from before it: the seek goes back until every packet
  // timed so lies before the decoder's overlap, whose packets are then timed as they are.
  // Every Speex stream of the file is looked at, not only the one taken for the sound: a run may
  // decode any of them (two Speex streams in one Ogg, the first mapped). Each look follows a seek
  // of its own, and each stream is looked at twice: the reader times the page it lands on as it
  // is while nothing has been read since the file was opened, and from the time asked for once
  // something has, as the reading for the run will have.
  const auto speexRunsLate = [&]() -> int64_t {
    int64_t late = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (unsigned i = 0; i < Ic->nb_streams; ++i) {
        const AVStream* other = Ic->streams[i];
        if (other->codecpar->codec_id != AV_CODEC_ID_SPEEX) continue;
        if (SeekInput(Ic, to, By) < 0) return -1;
        int64_t otherLatest = Timestamp - SoundOverlap(other->codecpar);
        if (other->start_time != AV_NOPTS_VALUE)
          otherLatest = std::max(otherLatest, ff::av_rescale_q(other->start_time, other->time_base, AV_TIME_BASE_Q));
        late = std::max(late, LandingPageRunsLate(Ic, static_cast<int>(i), otherLatest, ReadStartTime));
      }
    }
    return late;
  };
  if (st->codecpar->codec_id == AV_CODEC_ID_SPEEX) {
    constexpr int MostTries = 8;
    for (int tries = 0;; ++tries) {
      const int64_t late = speexRunsLate();
      if (late < 0) {
        ret = late;
        break;
      }
      const int64_t earlier = late > 0 ? LeadSeekTime(Ic, to, late) : to;
      if (late > 0 && (tries == MostTries || earlier >= to)) {
        By = ReadFromStart;
        return SeekInput(Ic, to, By);
      }
      to = earlier;
      ret = SeekInput(Ic, to, By);
      if (ret < 0 || late == 0) break;
    }
    if (ret < 0) {
      By = ReadFromStart;
      return SeekInput(Ic, to, By);
    }
  }
  // A demuxer that seeks by one stream (the pictures) lands on that stream's packet, and sound
  // written before it (a first page of sound ahead of the first page of pictures) is passed
  // over: the decoder would start late, and the stretch's first samples be missing or wrong.
  // The packets read to check a landing are read again from it.
  TLandingMarks first;
  bool missing = false;
  if (!SoundLandsAfter(Ic, sound, latest, ReadStartTime, first, missing) && !missing)
    return SeekInputAgain(Ic, to, By, first);
  int bySound = sound;
  TLandingMarks firstBySound;
  bool missingBySound = false;
  if (SeekInput(Ic, to, bySound) >= 0 &&
      !SoundLandsAfter(Ic, sound, latest, ReadStartTime, firstBySound, missingBySound) && !missingBySound &&
      SeekInputAgain(Ic, to, bySound, firstBySound) >= 0) {
    // Where no stream but the sound lands before all of it, the seeks for the pictures after
    // this one go by the sound too.
    if (bySound == ReadFromStart || missing) By = bySound;
    return 0;
  }
  if (SeeksByReadingTimes(Ic) && SeekInputToFirstByte(Ic)) return 0;
  // Nothing lands earlier: where the first seek went, as before.
  return SeekInputAgain(Ic, to, By, first);
}

int TCustomFFmpegOpt::SeekInputToKeyFrame(AVFormatContext* Ic, int64_t Timestamp, int& By, int64_t Lead) {
  const auto seek = [&](int64_t to) { return SeekInput(Ic, LeadSeekTime(Ic, to, Lead), By); };
  const int ret = seek(Timestamp);
  const int video = ret < 0 ? -1 : ff::av_find_best_stream(Ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return ret;
  // The landing is checked and the seek sent further back as the first picture needs; the
  // pictures before the time asked for are dropped after decoding as with any seek. A time at or
  // before the file's start is met by its first key frame whatever its time. The packets read to
  // check a landing are read again from it.
  const int64_t latest = Ic->start_time != AV_NOPTS_VALUE ? std::max(Timestamp, Ic->start_time) : Timestamp;
  TLandingMarks first, last;
  bool readOnce = false;
  const TKeyFrameLanding landing = FindKeyFrameLanding(
      Timestamp, AV_TIME_BASE, Ic->start_time, latest,
      [&] {
        const TKeyFrameRead read = ReadToKeyFrame(Ic, video, ReadStartTime, last);
        if (!readOnce) first = last;
        readOnce = true;
        return read;
      },
      seek);
  const auto seekAgain = [&](int64_t to, const TLandingMarks& mark) {
    return SeekInputAgain(Ic, LeadSeekTime(Ic, to, Lead), By, mark);
  };
  if (landing.Suits) return seekAgain(landing.To, last);
  // Decoding from such a landing would give no picture at all; from the first byte it gives them
  // all, and those before the time are dropped as after any seek.
  if (landing.BeforeStart && SeeksByReadingTimes(Ic) && SeekInputToFirstByte(Ic)) return 0;
  // No landing early enough: where the first seek went, as before.
  return seekAgain(Timestamp, first);
}

bool TCustomFFmpegOpt::SeekInputToFirstByte(AVFormatContext* Ic) {
  ReadStartTime = ff::av_gettime();
  const int ret = ff::av_seek_frame(Ic, -1, 0, AVSEEK_FLAG_BYTE);
  ReadStartTime = INT64_MAX;
  return ret >= 0;
}

int TCustomFFmpegOpt::OpenInputContext(TOptionsContext& Context, const WideString& FileName, TInputContext& Opened) {
  const AVInputFormat* fmt = nullptr;
  if (Context.Format) {
    fmt = ff::av_find_input_format(Context.Format);
    if (!fmt) return Fail(Format("Unknown input format: \"%s\"", Context.Format), AVERROR(EINVAL));
  }
  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) return Fail("avformat_alloc_context() failed", AVERROR(ENOMEM));

  AVDictionary*& formatOpts = Context.Group->FormatOpts;
  if (const TSpecifierOpt* o = LastEntry(Context.AudioSampleRate))
    ff::av_dict_set(&formatOpts, "sample_rate", IntToStr(o->U.I).c_str(), 0);
  if (const TSpecifierOpt* o = LastEntry(Context.AudioChannels); o && PrivClassHasOption(fmt, "channels"))
    ff::av_dict_set(&formatOpts, "channels", IntToStr(o->U.I).c_str(), 0);
  if (const TSpecifierOpt* o = LastEntry(Context.FrameRates); o && PrivClassHasOption(fmt, "framerate"))
    ff::av_dict_set(&formatOpts, "framerate", o->U.Str, 0);
  if (const TSpecifierOpt* o = LastEntry(Context.FrameSizes)) ff::av_dict_set(&formatOpts, "video_size", o->U.Str, 0);
  if (const TSpecifierOpt* o = LastEntry(Context.FramePixFmts))
    ff::av_dict_set(&formatOpts, "pixel_format", o->U.Str, 0);

  {
    // An unknown codec name: the context is not open yet, so freeing it is all there is to do.
    TOnUnwind freeContext([ic] { ff::avformat_free_context(ic); });
    char* v = nullptr;
    char* a = nullptr;
    char* s = nullptr;
    MatchPerTypeCodecName(Context, 'v', v);
    MatchPerTypeCodecName(Context, 'a', a);
    MatchPerTypeCodecName(Context, 's', s);
    ic->video_codec_id = v ? FindCodec(v, AVMEDIA_TYPE_VIDEO, false)->id : AV_CODEC_ID_NONE;
    ic->audio_codec_id = a ? FindCodec(a, AVMEDIA_TYPE_AUDIO, false)->id : AV_CODEC_ID_NONE;
    ic->subtitle_codec_id = s ? FindCodec(s, AVMEDIA_TYPE_SUBTITLE, false)->id : AV_CODEC_ID_NONE;
  }
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  ic->interrupt_callback = ReadInterrupt;

  const AnsiString name = WideToFFmpegFileName(FileName);
  const AnsiString shownName = UTF8Encode(FileName);
  ReadStartTime = ff::av_gettime();
  // "unicode:" names are read through the engine's own I/O; the clean-up closes with CloseInputFile.
  int ret = ::OpenInputFile(&ic, name.c_str(), fmt, &formatOpts);
  ReadStartTime = INT64_MAX;
  if (ret < 0) return Fail(ReadFailureText(shownName, ret, true), ret);

  TProbeOptions probeOpts;
  {
    TOnUnwind closeInput([&ic] { CloseInputFile(&ic); });
    CheckLeftoverOptions(formatOpts);
    for (unsigned i = 0; i < ic->nb_streams; ++i) ChooseDecoder(Context, ic, ic->streams[i]);
    probeOpts.Take(SetupFindStreamInfoOptions(ic, Context.Group->CodecOpts), ic->nb_streams);
    if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(this, ic);
  }
  ReadStartTime = ff::av_gettime();
  ret = ff::avformat_find_stream_info(ic, probeOpts.Get());
  ReadStartTime = INT64_MAX;
  if (ret < 0) {
    CloseInputFile(&ic);
    return Fail(ReadTimedOut(ret) ? ReadTimeoutText(shownName) : Format("%s: could not find codec parameters", shownName),
                ret);
  }

  for (unsigned i = 0; i < ic->nb_streams; ++i) MendSparselyTimedRate(ic, ic->streams[i]);
  ReadStartTime = ff::av_gettime();
  MendVideoStart(ic, ic->interrupt_callback);
  ReadStartTime = INT64_MAX;

  int64_t timestamp = Context.StartTime;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  // A raw stream's packets carry no times and the file names no start, so no seek in it can land
  // by time (the tool's loses every picture): it is read from its start, its pictures timed by
  // count from the input's offset, and those before the time asked for dropped as after a seek.
  const bool untimed =
      ic->start_time == AV_NOPTS_VALUE && ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
  // The demuxer's own seek, as the tool's: whether the pictures need it to go further back is
  // known once the task's outputs say whether it takes any (a decoder whose output depends on
  // what it decoded before, as MP2's rounding does, then gives the tool's samples). The sound
  // decoders that need to have heard what comes before the time (see SoundLead) are started
  // early enough to give its first sample as they give it decoding from the file's start; what
  // comes before the time is cut off after decoding. Which streams the task takes is not known
  // yet: any of them may be.
  int64_t lead = 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i) lead = std::max(lead, SoundLead(ic->streams[i]->codecpar));
  int seekStream = -1;
  const bool sought = Context.StartTime != 0 && !untimed;
  if (sought && SeekInputBeforeSound(ic, timestamp, ToolSeekTime(ic, timestamp), lead, seekStream) < 0)
    LogFmt(llWarning, "%s: could not seek to position %0.3f", shownName, timestamp / 1000000.0);

  Opened.Ctx = ic;
  Opened.Timestamp = timestamp;
  Opened.SeekStream = seekStream;
  Opened.Sought = sought;
  return 0;
}

int TCustomFFmpegOpt::OpenInputFile(TOptionsContext& Context, const AnsiString& OptionString,
                                    const WideString& FileName, const AnsiString& Presets) {
  int ret = ParseOptions(Context, OptionString, "input file", Presets);
  if (ret < 0) return ret;
  TInputContext opened;
  ret = OpenInputContext(Context, FileName, opened);
  if (ret < 0) return ret;
  AVFormatContext* ic = opened.Ctx;
  const int64_t timestamp = opened.Timestamp;
  const AnsiString name = WideToFFmpegFileName(FileName);

  // From here on the context belongs to the new input record (or to the task, for streams added
  // before a raised failure): the task's clean-up closes it.
  auto* file = new TInputFile();
  file->Ctx = ic;
  {
    TOnUnwind handOver([&] {
      InputFiles.push_back(file);
      file->IstIndex = static_cast<int>(InputStreams.size()) - static_cast<int>(ic->nb_streams);
      file->NbStreams = static_cast<int>(ic->nb_streams);
    });
    AddInputStreams(Context, ic);
  }
  ff::av_dump_format(ic, static_cast<int>(InputFiles.size()), name.c_str(), 0);
  if (ic->duration != AV_NOPTS_VALUE) {
    const int64_t duration = ic->duration - Context.StartTime;
    if (duration > MaxInputDuration) MaxInputDuration = duration;
  }
  InputFiles.push_back(file);
  file->IstIndex = static_cast<int>(InputStreams.size()) - static_cast<int>(ic->nb_streams);
  file->NbStreams = static_cast<int>(ic->nb_streams);
  file->RateEmu = Context.RateEmu;
  file->TsOffset = CopyTs ? Context.InputTsOffset : Context.InputTsOffset - timestamp;
  file->InputTsOffset = Context.InputTsOffset;
  if (opened.Sought) {
    file->SoughtTime = timestamp;
    file->SeekStream = opened.SeekStream;
  }
  file->OpenOptions = OptionString;
  file->OpenName = FileName;
  file->OpenPresets = Presets;
  if (ic->pb && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL)) file->OpenedSize = ff::avio_size(ic->pb);

  for (int i = 0; i < Context.DumpAttachment.Count; ++i) {
    const TSpecifierOpt& o = Context.DumpAttachment.Items[i];
    for (unsigned j = 0; j < ic->nb_streams; ++j) {
      if (CheckStreamSpecifier(ic, ic->streams[j], o.Specifier ? o.Specifier : "") == 1)
        DumpAttachment(ic->streams[j], o.U.Str ? o.U.Str : "");
    }
  }
  return static_cast<int>(InputFiles.size()) - 1;
}

namespace {

TInputFile::TStreamFacts FactsOf(const AVStream* St) {
  const AVCodecParameters* par = St->codecpar;
  TInputFile::TStreamFacts facts;
  facts.Type = par->codec_type;
  facts.Codec = par->codec_id;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    facts.Width = par->width;
    facts.Height = par->height;
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    facts.SampleRate = par->sample_rate;
    // A layout the file leaves unsaid is the one the task guesses for its count of channels.
    AVChannelLayout guessed{};
    const bool unsaid = par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC;
    if (unsaid) ff::av_channel_layout_default(&guessed, par->ch_layout.nb_channels);
    char layout[128] = "";
    if (par->ch_layout.nb_channels > 0 &&
        ff::av_channel_layout_describe(unsaid ? &guessed : &par->ch_layout, layout, sizeof layout) < 0)
      layout[0] = 0;
    ff::av_channel_layout_uninit(&guessed);
    facts.Channels = layout;
  }
  return facts;
}

AnsiString Described(const TInputFile::TStreamFacts& Facts) {
  const AnsiString codec = ff::avcodec_get_name(Facts.Codec);
  if (Facts.Type == AVMEDIA_TYPE_VIDEO) return Format("%s pictures of %dx%d", codec, Facts.Width, Facts.Height);
  if (Facts.Type == AVMEDIA_TYPE_AUDIO)
    return Format("%s sound at %d Hz%s", codec, Facts.SampleRate, Facts.Channels.empty() ? "" : ", " + Facts.Channels);
  const char* type = ff::av_get_media_type_string(Facts.Type);
  return codec + " " + (type ? type : "data");
}

}  // namespace

int64_t TCustomFFmpegOpt::InputReach(int64_t Start) const {
  // What each output asks for: a stretch of a length, a number of pictures from the start (at
  // least the one there), or all that follows the start.
  int64_t reach = INT64_MIN;
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    const TOutputFile* of = OutputFiles[i];
    int64_t end = INT64_MAX;
    if (of->RecordingTime != OptionNotSet) {
      end = Start + of->RecordingTime;
    } else {
      bool counted = false, uncounted = false;
      for (const TOutputStream* ost : OutputStreams) {
        if (ost->FileIndex != static_cast<int>(i)) continue;
        (ost->MaxFrames != INT64_MAX ? counted : uncounted) = true;
      }
      if (counted && !uncounted) end = Start + 1;
    }
    reach = std::max(reach, end);
  }
  return reach;
}

AnsiString TCustomFFmpegOpt::InputChange(const TInputFile* F, const AVFormatContext* Ic, int64_t Start) const {
  if (static_cast<int>(Ic->nb_streams) != F->NbStreams || Ic->nb_streams != F->AsideStreams.size())
    return Format("it holds %d streams now, %d before", static_cast<int>(Ic->nb_streams), F->NbStreams);
  for (unsigned k = 0; k < Ic->nb_streams; ++k) {
    // Before any output is made, each stream may yet be taken; afterwards those taken count.
    if (!OutputFiles.empty() && InputStreams[static_cast<size_t>(F->IstIndex) + k]->Discard) continue;
    const TInputFile::TStreamFacts now = FactsOf(Ic->streams[k]);
    if (!(now == F->AsideStreams[k]))
      return Format("stream #%d holds %s now, %s before", static_cast<int>(k), Described(now),
                    Described(F->AsideStreams[k]));
  }
  // A file that got shorter fails the tasks that read past its new end; the others read
  // nothing of what it lost.
  const int64_t was = F->AsideDuration, is = Ic->duration;
  if (was != AV_NOPTS_VALUE && is != AV_NOPTS_VALUE && is < was && !OutputFiles.empty() && InputReach(Start) > is)
    return Format("it lasts %.3f s now, %.3f s before", is / 1e6, was / 1e6);
  return AnsiString();
}

void TCustomFFmpegOpt::SetInputsAside() {
  for (TInputFile* f : InputFiles) {
    const AVFormatContext* ic = f->Ctx;
    if (!ic || f->OpenName.empty() || !ic->pb || !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL) || !ic->url) continue;
    const AnsiString local = LocalPathOf(ic->url);
    std::error_code error;
    if (local.empty() || !std::filesystem::is_regular_file(local, error)) continue;
    f->AsideStreams.clear();
    for (unsigned k = 0; k < ic->nb_streams; ++k) f->AsideStreams.push_back(FactsOf(ic->streams[k]));
    f->AsideDuration = ic->duration;
    for (int k = 0; k < f->NbStreams; ++k) InputStreams[static_cast<size_t>(f->IstIndex + k)]->St = nullptr;
    CloseInputFile(&f->Ctx);
    f->SetAside = true;
  }
}

int TCustomFFmpegOpt::ReopenInputs() {
  for (TInputFile* f : InputFiles) {
    if (!f->SetAside) continue;
    TOptionsContext context;
    InitOptionsContext(context);
    TOnScopeExit uninit([this, &context] { UninitOptionsContext(context); });
    int ret = ParseOptions(context, f->OpenOptions, "input file", f->OpenPresets);
    if (ret < 0) return ret;
    TInputContext opened;
    ret = OpenInputContext(context, f->OpenName, opened);
    if (ret < 0) return ret;
    AVFormatContext* ic = opened.Ctx;
    // The streams the task's outputs were mapped to, and its decoders, filters and encoders made
    // for, are those of the first opening: a file that probes to other streams now, or holds
    // less of what the task reads, has changed under the task.
    const AnsiString change = InputChange(f, ic, context.StartTime);
    if (!change.empty()) {
      CloseInputFile(&ic);
      return Fail(Format("%s: the file changed after its task was added: %s.", UTF8Encode(f->OpenName), change),
                  AVERROR(EINVAL));
    }
    f->Ctx = ic;
    f->SetAside = false;
    // What the first opening and the outputs changed in the streams, made again.
    for (int k = 0; k < f->NbStreams; ++k) {
      AVStream* st = ic->streams[k];
      TInputStream* ist = InputStreams[static_cast<size_t>(f->IstIndex + k)];
      ist->St = st;
      char* tag = nullptr;
      MatchPerStreamOption(ic, st, context.CodecTags, tag);
      if (tag) st->codecpar->codec_tag = CodecTagFromText(tag);
      ChooseDecoder(context, ic, st);
      if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) GuessInputChannelLayout(ist);
      st->discard = ist->Discard ? AVDISCARD_ALL : AVDISCARD_NONE;
    }
    if (opened.Sought) {
      f->SoughtTime = opened.Timestamp;
      f->SeekStream = opened.SeekStream;
    }
  }
  return 0;
}
