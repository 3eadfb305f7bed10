// Preparing a task's opened inputs and outputs for the loop: codec parameters, encoders, decoders,
// headers, and the stream mapping report.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/file_names.h"
#include "media/binding/media_text.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int ExtradataPadding = AV_INPUT_BUFFER_PADDING_SIZE;  // 64 in this library generation

bool MuxerIn(const AVOutputFormat* Format, std::initializer_list<const char*> Names) {
  for (const char* n : Names)
    if (std::strcmp(Format->name, n) == 0) return true;
  return false;
}

// The one sentence for a stream the run must decode and this build of FFmpeg cannot: which
// stream of which file, and what it is coded in. FFmpeg's own words for it ("Error opening
// filters!", a decoder "not found", a format it cannot determine after the end) name neither.
// Refused: the decoder exists but turned this stream down as it opened (a profile it lacks).
AnsiString UndecodableStreamText(const AVStream* St, int FileIndex, const char* Url, bool Refused) {
  const AVCodecParameters* par = St->codecpar;
  const char* kind = par->codec_type == AVMEDIA_TYPE_AUDIO   ? "sound"
                     : par->codec_type == AVMEDIA_TYPE_VIDEO ? "pictures"
                                                             : "stream";
  const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(par->codec_id);
  const AnsiString shown = Url ? UTF8Encode(FFmpegFileNameToWide(Url)) : AnsiString();
  const AnsiString stream = Format("The %s of \"%s\" (stream %d:%d) %s coded in ", kind, shown, FileIndex, St->index,
                                   std::strcmp(kind, "pictures") == 0 ? "are" : "is");
  if (par->codec_id == AV_CODEC_ID_NONE || !desc || !desc->name) {
    // The container's own name for it, where it has one of four printable characters.
    const uint32_t tag = par->codec_tag;
    const char text[5] = {char(tag & 0xFF), char((tag >> 8) & 0xFF), char((tag >> 16) & 0xFF), char(tag >> 24), 0};
    bool printable = tag != 0;
    for (int i = 0; i < 4; ++i) printable = printable && text[i] >= 0x20 && text[i] < 0x7F;
    return stream + "a format " + (printable ? Format("(tagged \"%s\") ", AnsiString(text)) : AnsiString()) +
           "this build of FFmpeg neither knows nor can decode.";
  }
  const AnsiString coded = desc->long_name ? Format("%s (%s)", desc->long_name, desc->name) : AnsiString(desc->name);
  if (Refused) return stream + "a form of " + coded + " that this build of FFmpeg cannot decode.";
  return stream + coded + ", which this build of FFmpeg cannot decode.";
}

}  // namespace

TInputStream* TCustomFFmpeg::GetInputStream(TOutputStream* Ost) {
  if (Ost->SourceIndex < 0 || Ost->SourceIndex >= static_cast<int>(InputStreams.size())) return nullptr;
  return InputStreams[Ost->SourceIndex];
}

int TCustomFFmpeg::PrepareStreamCopy(TOutputStream* Ost, TInputStream* Ist) {
  const AVCodecParameters* in = Ist->St->codecpar;
  AVCodecParameters* out = Ost->St->codecpar;
  const AVOutputFormat* format = OutputFiles[Ost->FileIndex]->Ctx->oformat;
  if (in->extradata_size < 0 || static_cast<int64_t>(in->extradata_size) + ExtradataPadding > INT_MAX) {
    LastErrorMessage = "icodec.extradata_size is invalid (too large)";
    return AVERROR(EINVAL);
  }
  if (ff::avcodec_parameters_copy(out, in) < 0) {
    LastErrorMessage = "av_mallocz() failed";
    return AVERROR(ENOMEM);
  }
  // Keep the source's tag only where the muxer has no other idea of it.
  uint32_t tag = in->codec_tag;
  if (format->codec_tag) {
    unsigned int known = 0;
    if (ff::av_codec_get_id(format->codec_tag, tag) != in->codec_id ||
        !ff::av_codec_get_tag2(format->codec_tag, in->codec_id, &known))
      tag = 0;
  }
  out->codec_tag = tag;

  Ost->St->time_base = Ist->St->time_base;
  const bool fixedRateMuxer = !(format->flags & AVFMT_VARIABLE_FPS);
  if (in->codec_type == AVMEDIA_TYPE_VIDEO && CopyTb < 0 && fixedRateMuxer &&
      !MuxerIn(format, {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "f4v"}) && Ist->St->r_frame_rate.num) {
    Ost->St->time_base = av_inv_q(Ist->St->r_frame_rate);
  }
  Ost->St->avg_frame_rate = Ist->St->avg_frame_rate;
  Ost->St->r_frame_rate = Ist->St->r_frame_rate;
  Ost->St->disposition = Ist->St->disposition;
  if (CopyInputSideData(Ost, Ist) < 0) {
    LastErrorMessage = "av_mallocz() failed";
    return AVERROR(ENOMEM);
  }

  switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (AudioVolume != 256) {
        LastErrorMessage = "-acodec copy and -vol are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (AudioInputHookProc || AudioOutputHookProc) {
        LastErrorMessage = "-acodec copy and AudioHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if ((in->block_align == 1 || in->block_align == 1152 || in->block_align == 576) &&
          in->codec_id == AV_CODEC_ID_MP3)
        out->block_align = 0;
      if (in->codec_id == AV_CODEC_ID_AC3) out->block_align = 0;
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (VideoInputHookProc || VideoOutputHookProc) {
        LastErrorMessage = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (FrameInputHookProc || FrameOutputHookProc) {
        LastErrorMessage = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (VHookPresent) {
        LastErrorMessage = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (PreviewFlags() != 0) {
        LastErrorMessage = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      Ost->St->sample_aspect_ratio = Ist->St->sample_aspect_ratio;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
      break;
    default:
      LastErrorMessage = "invalid codec_type of output stream";
      return AVERROR(EINVAL);
  }
  return 0;
}

namespace {
// Whether the option text Value of Name sets Flag on Obj's flags option of that name.
bool OptionSetsFlag(void* Obj, const AVDictionary* Options, const char* Name, int Flag) {
  const AVDictionaryEntry* e = ff::av_dict_get(Options, Name, nullptr, 0);
  if (!e) return false;
  const AVOption* option = ff::av_opt_find(Obj, Name, nullptr, 0, 0);
  int flags = 0;
  return option && ff::av_opt_eval_flags(Obj, option, e->value, &flags) >= 0 && (flags & Flag);
}
}  // namespace

void TCustomFFmpeg::SetEncoderTag(TOutputStream* Ost) {
  // A name the caller gave the stream stays.
  if (ff::av_dict_get(Ost->St->metadata, "encoder", nullptr, 0)) return;
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  // Reproducible output leaves the library's version out.
  const bool bitexact = OptionSetsFlag(of->Ctx, of->Opts, "fflags", AVFMT_FLAG_BITEXACT) ||
                        OptionSetsFlag(Ost->EncCtx, Ost->Opts, "flags", AV_CODEC_FLAG_BITEXACT);
  const unsigned version = ff::avcodec_version();
  const AnsiString library = bitexact ? AnsiString("Lavc")
                                      : Format("Lavc%d.%d.%d", static_cast<int>(AV_VERSION_MAJOR(version)),
                                               static_cast<int>(AV_VERSION_MINOR(version)),
                                               static_cast<int>(AV_VERSION_MICRO(version)));
  ff::av_dict_set(&Ost->St->metadata, "encoder", (library + " " + Ost->Enc->name).c_str(), 0);
}

bool TCustomFFmpeg::PictureFormatKnown(const TInputStream* Ist) {
  return !Ist || Ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
         (Ist->ResamplePixFmt >= 0 && Ist->ResampleWidth > 0 && Ist->ResampleHeight > 0);
}

// A video encoder takes its rate, size, pixel format and aspect from what the filters give.
void TCustomFFmpeg::TakeFilteredPictureFormat(TOutputStream* Ost, TInputStream* Ist, AVFilterContext* Sink) {
  AVCodecContext* enc = Ost->EncCtx;
  const AVOutputFormat* format = OutputFiles[Ost->FileIndex]->Ctx->oformat;
  AVRational rate = Ost->FrameRate;
  if (!rate.num) rate = ff::av_buffersink_get_frame_rate(Sink);
  if (!rate.num && Ist) rate = Ist->St->r_frame_rate;
  if (!rate.num || !rate.den) rate = AVRational{25, 1};
  if (Ost->Enc && Ost->Enc->supported_framerates && !Ost->ForceFps) {
    const int idx = ff::av_find_nearest_q_idx(rate, Ost->Enc->supported_framerates);
    rate = Ost->Enc->supported_framerates[idx];
  }
  // The MPEG-4 family keeps its time base within 16 bits.
  if (enc->codec_id == AV_CODEC_ID_MPEG4 && (rate.num > 65535 || rate.den > 65535))
    ff::av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
  Ost->FrameRate = rate;
  enc->time_base = av_inv_q(rate);
  enc->framerate = rate;
  if (av_q2d(enc->time_base) < 0.001) {
    const int sync = EffectiveVideoSync(format);
    if (sync == vsCfr)
      ff::av_log(OutputFiles[Ost->FileIndex]->Ctx, AV_LOG_WARNING,
                 "Frame rate very high for a muxer not efficiently supporting it.\n"
                 "Please consider specifying a lower framerate, a different muxer or -vsync 2\n");
  }
  TOutputState& state = OState(Ost);
  if (!enc->width && !enc->height) state.SizeFromFilters = true;
  if (enc->pix_fmt == AV_PIX_FMT_NONE) state.FormatFromFilters = true;
  enc->width = ff::av_buffersink_get_w(Sink);
  enc->height = ff::av_buffersink_get_h(Sink);
  enc->pix_fmt = Ost->FullRange.Target != AV_PIX_FMT_NONE
                     ? Ost->FullRange.Target
                     : static_cast<AVPixelFormat>(ff::av_buffersink_get_format(Sink));
  if (Ost->FrameAspectRatio > 0 && enc->width > 0 && enc->height > 0) {
    enc->sample_aspect_ratio =
        ff::av_d2q(static_cast<double>(Ost->FrameAspectRatio) * enc->height / enc->width, 255);
  } else {
    enc->sample_aspect_ratio = ff::av_buffersink_get_sample_aspect_ratio(Sink);
  }
  Ost->St->sample_aspect_ratio = enc->sample_aspect_ratio;
  if (!FrameBitsPerRawSample && Ist && Ist->DecCtx)
    enc->bits_per_raw_sample =
        std::min(Ist->DecCtx->bits_per_raw_sample, ff::av_pix_fmt_desc_get(enc->pix_fmt)->comp[0].depth);
  Ost->St->avg_frame_rate = rate;
}

// The statistics file of a two-pass encode: given to libx264 by name, read in for the second
// pass, or made for the first.
int TCustomFFmpeg::OpenTwoPassLog(TOutputStream* Ost) {
  AVCodecContext* enc = Ost->EncCtx;
  const AnsiString name =
      Format("%s-%d.log", Ost->LogfilePrefix.empty() ? AnsiString("ffencoder2pass") : Ost->LogfilePrefix,
             OutputIndex(Ost));
  if (Ost->Enc && std::strcmp(Ost->Enc->name, "libx264") == 0) {
    ff::av_dict_set(&Ost->Opts, "stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
  } else if (enc->flags & AV_CODEC_FLAG_PASS2) {
    uint8_t* buffer = nullptr;
    int size = 0;
    const int ret = ReadFileToBuffer(name, buffer, size);
    if (ret < 0) {
      const AnsiString text = ret == AVERROR(ENOMEM)
                                  ? Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name)
                                  : Format("Error reading log file \"%s\" for pass-2 encoding", name);
      LastErrorMessage = text;
      Log(llFatal, text);
      return ret == AVERROR(ENOMEM) ? ret : -1;
    }
    enc->stats_in = reinterpret_cast<char*>(buffer);
  } else {
    Ost->Logfile = std::fopen(name.c_str(), "wb");
    if (!Ost->Logfile) {
      LastErrorMessage = Format("Cannot write log file %s for pass-1 encoding", name);
      Log(llFatal, LastErrorMessage);
      return AVERROR(EIO);
    }
  }
  return 0;
}

int TCustomFFmpeg::OpenEncoder(TOutputStream* Ost, TInputStream* Ist, AnsiString& Error) {
  AVCodecContext* enc = Ost->EncCtx;
  AVFilterContext* sink = Ost->Filter ? Ost->Filter->Filter : nullptr;

  // The encoder takes its size, format and rate from the filters, which are not built yet.
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && Ost->Filter && !sink && !IsJoinClone(Ost)) {
    OState(Ost).AwaitsFilters = true;
    return 0;
  }

  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && sink) {
    TakeFilteredPictureFormat(Ost, Ist, sink);
  } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO && sink) {
    enc->sample_fmt = static_cast<AVSampleFormat>(ff::av_buffersink_get_format(sink));
    enc->sample_rate = ff::av_buffersink_get_sample_rate(sink);
    ff::av_channel_layout_uninit(&enc->ch_layout);
    ff::av_buffersink_get_ch_layout(sink, &enc->ch_layout);
    enc->time_base = AVRational{1, enc->sample_rate};
  } else if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    enc->time_base = AVRational{1, 1000};
    if (!enc->width && Ist && Ist->DecCtx) {
      enc->width = Ist->DecCtx->width;
      enc->height = Ist->DecCtx->height;
    }
    if (Ist && Ist->DecCtx && Ist->DecCtx->subtitle_header) {
      enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(Ist->DecCtx->subtitle_header_size + 1));
      if (!enc->subtitle_header) {
        Error = "av_malloc failed";
        return AVERROR(ENOMEM);
      }
      std::memcpy(enc->subtitle_header, Ist->DecCtx->subtitle_header, Ist->DecCtx->subtitle_header_size);
      enc->subtitle_header_size = Ist->DecCtx->subtitle_header_size;
    }
  }

  if (!Ost->ForcedKeyframes.empty()) {
    if (Ost->ForcedKeyframes.rfind("expr:", 0) == 0) {
      static const char* const names[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t", "t", nullptr};
      const int ret = ff::av_expr_parse(&Ost->ForcedKeyframesPexpr, Ost->ForcedKeyframes.c_str() + 5, names, nullptr,
                                        nullptr, nullptr, nullptr, 0, nullptr);
      if (ret < 0) {
        LogFmt(llError, "Invalid force_key_frames expression \"%s\"", Ost->ForcedKeyframes.substr(5));
        return ret;
      }
    } else {
      ParseForcedKeyFrames(Ost->ForcedKeyframes, Ost, enc);
    }
  }

  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    const int ret = OpenTwoPassLog(Ost);
    if (ret < 0) return ret;
  }

  if (!ff::av_dict_get(Ost->Opts, "threads", nullptr, 0))
    ff::av_dict_set(&Ost->Opts, "threads", EncoderThreadsOption(Ost->Enc).c_str(), 0);

  // A video encoder opens with its first picture, which tells how the pictures' colours are
  // coded and their fields ordered; the file's header waits for it.
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && sink && !IsJoinClone(Ost)) {
    OState(Ost).AwaitsFirstPicture = true;
    return 0;
  }
  return StartEncoder(Ost, Ist, Error);
}

int TCustomFFmpeg::StartEncoder(TOutputStream* Ost, TInputStream* Ist, AnsiString& Error) {
  AVCodecContext* enc = Ost->EncCtx;
  AVFilterContext* sink = Ost->Filter ? Ost->Filter->Filter : nullptr;
  SetEncoderTag(Ost);
  // Said before the open, which clears the channel layout when it fails.
  const AnsiString given = EncoderInputText(enc);
  int ret = ff::avcodec_open2(enc, Ost->Enc, &Ost->Opts);
  if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental();
  if (ret < 0) {
    Error = Format(
        "Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as bit_rate, "
        "rate, width or height. Please check error log message(reported by FFLogger) to find out more detail "
        "information.",
        Ost->FileIndex, Ost->Index, MediaTypeName(enc->codec_type));
    // The task's message names the output and what the encoder was given.
    FSetupRefused = LastErrorMessage =
        Format("\"%s\" cannot be written: the %s encoder would not start for %s.",
               UTF8Encode(FFmpegFileNameToWide(OutputFiles[Ost->FileIndex]->Ctx->url)), Ost->Enc->name, given);
    return ret;
  }
  Ost->EncoderOpened = 1;
  RegisterOpenCodec(OpenEncoders, Ost);
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO && sink &&
      !(Ost->Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
    ff::av_buffersink_set_frame_size(sink, enc->frame_size);
  CheckLeftoverOptions(Ost->Opts);
  if (enc->bit_rate > 0 && enc->bit_rate < 1000 && enc->codec_id != AV_CODEC_ID_CODEC2)
    Log(llWarning, "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  ExtraSize += enc->extradata_size;

  ret = ff::avcodec_parameters_from_context(Ost->St->codecpar, enc);
  if (ret < 0) return ret;
  Ost->St->time_base = enc->time_base;
  if (Ist && Ist->St) Ost->St->disposition = Ist->St->disposition;
  for (int i = 0; i < enc->nb_coded_side_data; ++i) {
    const AVPacketSideData& sd = enc->coded_side_data[i];
    if (!AddStreamSideData(Ost->St, sd.type, sd.data, sd.size)) return AVERROR(ENOMEM);
  }
  return Ist ? CopyInputSideData(Ost, Ist) : 0;
}

bool TCustomFFmpeg::AddStreamSideData(AVStream* St, AVPacketSideDataType Type, const uint8_t* Data, size_t Size) {
  uint8_t* copy = ff::av_stream_new_side_data(St, Type, Size);
  if (!copy) return false;
  std::memcpy(copy, Data, Size);
  return true;
}

int TCustomFFmpeg::CopyInputSideData(TOutputStream* Ost, const TInputStream* Ist) {
  // A copied stream keeps everything; an encoded one makes its own buffer sizes, and its
  // pictures, turned upright by the filters, are shown as they come.
  const bool encoded = !Ost->StreamCopy;
  for (int i = 0; i < Ist->St->nb_side_data; ++i) {
    const AVPacketSideData& sd = Ist->St->side_data[i];
    if (encoded && sd.type == AV_PKT_DATA_CPB_PROPERTIES) continue;
    if (!AddStreamSideData(Ost->St, sd.type, sd.data, sd.size)) return AVERROR(ENOMEM);
    if (encoded && Ist->Autorotate && sd.type == AV_PKT_DATA_DISPLAYMATRIX && sd.size >= 9 * sizeof(int32_t)) {
      auto* matrix = reinterpret_cast<int32_t*>(ff::av_stream_get_side_data(Ost->St, sd.type, nullptr));
      if (matrix) ff::av_display_rotation_set(matrix, 0);
    }
  }
  return 0;
}

int TCustomFFmpeg::InitBitstreamFilters(TOutputStream* Ost) {
  if (Ost->BitstreamFilters.empty()) return 0;
  const AVCodecParameters* par = Ost->St->codecpar;
  AVRational tb = Ost->St->time_base;
  for (AVBSFContext* bsf : Ost->BitstreamFilters) {
    int ret = ff::avcodec_parameters_copy(bsf->par_in, par);
    if (ret < 0) return ret;
    bsf->time_base_in = tb;
    ret = ff::av_bsf_init(bsf);
    if (ret < 0) {
      LogFmt(llError, "Error initializing bitstream filter: %s", bsf->filter->name);
      return ret;
    }
    par = bsf->par_out;
    tb = bsf->time_base_out;
  }
  const int ret = ff::avcodec_parameters_copy(Ost->St->codecpar, par);
  Ost->St->time_base = tb;
  return ret;
}

int TCustomFFmpeg::InitInputStream(int Index, AnsiString& Error) {
  TInputStream* ist = InputStreams[Index];
  // Opened already when a subtitle encoder needed its header.
  if (ist->DecodingNeeded && !ff::avcodec_is_open(ist->DecCtx)) {
    const AVCodec* codec = ist->Dec;
    if (!codec) {
      Error = Format("Decoder (codec %s) not found for input stream #%d:%d",
                     ff::avcodec_get_name(ist->St->codecpar->codec_id), ist->FileIndex, ist->St->index);
      return AVERROR(EINVAL);
    }
    ist->DecCtx->pkt_timebase = ist->St->time_base;
    // Decoded pictures come from the stream's own pool, whose buffers read as zero without
    // being written first: FFmpeg's own buffers are cleared by writing, which faults their pages
    // in one by one on the thread that is about to decode into them.
    ist->DrRequested = codec->type == AVMEDIA_TYPE_VIDEO && (codec->capabilities & AV_CODEC_CAP_DR1) && !DoDeinterlace;
    if (ist->DrRequested) {
      if (!ist->BufferPool) ist->BufferPool = std::make_unique<TFrameBufferPool>();
      ist->BufferPool->Attach(ist->DecCtx);
    }
    if (!ff::av_dict_get(ist->Opts, "threads", nullptr, 0))
      ff::av_dict_set(&ist->Opts, "threads", ThreadsOption().c_str(), 0);
    const int ret = ff::avcodec_open2(ist->DecCtx, codec, &ist->Opts);
    if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental();
    if (ret < 0) {
      Error = Format("Error while opening decoder for input stream #%d:%d", ist->FileIndex, ist->St->index);
      // A decoder that has no way to decode this stream says so as it opens.
      if (ret == AVERROR(ENOSYS) || ret == AVERROR_PATCHWELCOME) {
        const AVFormatContext* ic = InputFiles[ist->FileIndex]->Ctx;
        Error = LastErrorMessage = UndecodableStreamText(ist->St, ist->FileIndex, ic ? ic->url : nullptr, true);
      }
      return ret;
    }
    RegisterOpenCodec(OpenDecoders, ist);
    CheckLeftoverOptions(ist->Opts);
  }
  ist->NextPts = AV_NOPTS_VALUE;
  ist->NextDts = AV_NOPTS_VALUE;
  IState(ist).SawFirstFrame = false;
  return 0;
}

void TCustomFFmpeg::ParseForcedKeyFrames(const AnsiString& Text, TOutputStream* Ost, AVCodecContext* Avctx) {
  std::vector<int64_t> pts;
  AVFormatContext* oc = OutputFiles[Ost->FileIndex]->Ctx;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t comma = Text.find(',', start);
    if (comma == AnsiString::npos) comma = Text.size();
    const AnsiString item = Text.substr(start, comma - start);
    if (item.rfind("chapters", 0) == 0) {
      const int64_t offset = item.size() > 8 ? ParseTime("force_key_frames", item.substr(8), true) : 0;
      if (pts.size() + oc->nb_chapters > static_cast<size_t>(INT_MAX))
        throw FFmpegException("Could not allocate forced key frames array.");
      for (unsigned i = 0; i < oc->nb_chapters; ++i) {
        const AVChapter* c = oc->chapters[i];
        pts.push_back(ff::av_rescale_q(c->start, c->time_base, Avctx->time_base) +
                      ff::av_rescale_q(offset, AV_TIME_BASE_Q, Avctx->time_base));
      }
    } else if (!item.empty()) {
      const int64_t t = ParseTime("force_key_frames", item, true);
      pts.push_back(ff::av_rescale_q(t, AV_TIME_BASE_Q, Avctx->time_base));
    }
    start = comma + 1;
  }
  std::sort(pts.begin(), pts.end());
  Ost->ForcedKfPts = std::move(pts);
  Ost->ForcedKfIndex = 0;
}

int TCustomFFmpeg::UndecodableInput(const TInputStream* Ist) {
  const AVFormatContext* ic = InputFiles[Ist->FileIndex]->Ctx;
  LastErrorMessage = UndecodableStreamText(Ist->St, Ist->FileIndex, ic ? ic->url : nullptr, false);
  Log(llError, LastErrorMessage);
  return AVERROR_DECODER_NOT_FOUND;
}

int TCustomFFmpeg::TranscodeInit() {
  AnsiString error;
  int ret = 0;
  ChooseTaskThreads();
  for (TInputState& state : FInputState) FreeInputState(state);
  FInputState.assign(InputStreams.size(), TInputState());
  for (TOutputState& state : FOutputState) ff::av_frame_free(&state.LastFrame);
  FOutputState.assign(OutputStreams.size(), TOutputState());
  WriteIgnoresBreak = true;

  for (TInputFile* f : InputFiles) {
    if (!f->RateEmu) continue;
    for (int j = 0; j < f->NbStreams; ++j) InputStreams[f->IstIndex + j]->Start = ff::av_gettime();
  }

  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    AVFormatContext* oc = OutputFiles[i]->Ctx;
    if (oc->nb_streams == 0 && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      ff::av_dump_format(oc, static_cast<int>(i), oc->url, 1);
      Log(llError, Format("Output file #%d does not contain any stream", static_cast<int>(i)));
      // A picture stream whose size the probe found no frame to read is left out: the input is
      // the cause. Otherwise the input holds nothing of the kinds the output takes.
      LastErrorMessage = UnsizedPicturesCause();
      if (LastErrorMessage.empty()) LastErrorMessage = NoStreamText(OutputFiles[i]);
      Log(llError, LastErrorMessage);
      return AVERROR(EINVAL);
    }
  }

  for (TFilterGraph* fg : FilterGraphs) {
    if (fg->Simple() || !fg->Graph) continue;
    ret = ff::avfilter_graph_config(fg->Graph, nullptr);
    if (ret < 0) return ret;
  }

  std::vector<TOutputStream*> joinClones;
  for (TOutputStream* ost : OutputStreams) {
    if (ost->St->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT) continue;
    TInputStream* ist = GetInputStream(ost);
    if (IsJoinClone(ost)) {
      // The first input's streams set up the muxer's streams and the encoders; the later
      // inputs' streams only feed them, once the encoders' formats are known.
      if (!ist) {
        LastErrorMessage = "invalid codec_type of output stream";
        return AVERROR(EINVAL);
      }
      if (!ost->StreamCopy) {
        if (!ist->Dec) return UndecodableInput(ist);
        ist->DecodingNeeded++;
        ost->EncodingNeeded = 1;
        joinClones.push_back(ost);
      }
      ost->EncoderOpened = 1;
      ost->CodecClosed = 1;  // never closes: it does not own the encoder
      continue;
    }
    if (ost->StreamCopy) {
      if (!ist) {
        LastErrorMessage = "invalid codec_type of output stream";
        return AVERROR(EINVAL);
      }
      ret = PrepareStreamCopy(ost, ist);
      if (ret < 0) return ret;
      continue;
    }
    if (!ost->Enc) ost->Enc = ff::avcodec_find_encoder(ost->St->codecpar->codec_id);
    if (!ost->Enc) {
      error = Format("Encoder (codec %s) not found for output stream #%d:%d",
                     ff::avcodec_get_name(ost->St->codecpar->codec_id), ost->FileIndex, ost->Index);
      ret = AVERROR(EINVAL);
      break;
    }
    if (ist) {
      ist->DecodingNeeded++;
      ist->Discard = 0;
      ist->St->discard = AVDISCARD_NONE;
      if (!ist->Dec) return UndecodableInput(ist);
    }
    ost->EncodingNeeded = 1;
    const AVMediaType type = ost->EncCtx->codec_type;
    if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !ost->Filter) {
      TFilterGraph* fg = InitSimpleFilterGraph(ist, ost);
      // A video stream whose first packets lie beyond what the input's probe read has no
      // picture format yet: its filters are built from its first decoded picture, as they are
      // rebuilt for a picture that changes.
      if (PictureFormatKnown(ist) && ConfigureFilterGraph(fg) < 0) RaiseError("Error opening filters!");
    }
  }

  if (ret >= 0) ret = OpenCodecs(joinClones, error);
  if (ret >= 0) SeekToFirstPictures();
  if (ret >= 0) {
    DiscardUnusedPrograms();
    ret = WriteHeaders(error);
  }

  DumpStreamMapping();
  if (ret < 0 && !error.empty()) {
    Log(llError, error);
    return ret;
  }
  return ret < 0 ? ret : 0;
}

int TCustomFFmpeg::OpenCodecs(const std::vector<TOutputStream*>& JoinClones, AnsiString& Error) {
  // A subtitle encoder starts from its decoder's header (styles, play resolution), which the
  // decoder fills only when it opens: those decoders open before the encoders.
  for (TOutputStream* ost : OutputStreams) {
    TInputStream* ist = GetInputStream(ost);
    if (!ost->EncodingNeeded || !ist || ost->EncCtx->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    const auto at = std::find(InputStreams.begin(), InputStreams.end(), ist);
    const int ret = InitInputStream(static_cast<int>(at - InputStreams.begin()), Error);
    if (ret < 0) return ret;
  }
  for (TOutputStream* ost : OutputStreams) {
    if (!ost->EncodingNeeded || IsJoinClone(ost)) continue;
    const int ret = OpenEncoder(ost, GetInputStream(ost), Error);
    if (ret < 0) return ret;
  }
  for (TOutputStream* ost : JoinClones) {
    const AVMediaType type = ost->EncCtx->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    // Built to the encoder's size and formats, so a later input that differs is converted.
    TFilterGraph* fg = InitSimpleFilterGraph(GetInputStream(ost), ost);
    if (ConfigureFilterGraph(fg) < 0) RaiseError("Error opening filters!");
    if (type == AVMEDIA_TYPE_AUDIO && !(ost->Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        ost->EncCtx->frame_size > 0)
      ff::av_buffersink_set_frame_size(ost->Filter->Filter, ost->EncCtx->frame_size);
  }
  for (TOutputStream* ost : OutputStreams) {
    if (IsJoinClone(ost) || OState(ost).AwaitsFirstPicture || OState(ost).AwaitsFilters) continue;
    if (ost->StreamCopy && ost->Opts) ff::av_opt_set_dict(ost->EncCtx, &ost->Opts);
    const int ret = InitBitstreamFilters(ost);
    if (ret < 0) return ret;
  }
  for (size_t i = 0; i < InputStreams.size(); ++i) {
    const int ret = InitInputStream(static_cast<int>(i), Error);
    if (ret >= 0) continue;
    for (TOutputStream* ost : OutputStreams) {
      if (!ost->EncoderOpened || ost->CodecClosed) continue;
      ff::av_freep(&ost->EncCtx->stats_in);
      ff::avcodec_close(ost->EncCtx);
      ost->CodecClosed = 1;
      UnregisterOpenCodec(OpenEncoders, ost);
    }
    return ret;
  }
  return 0;
}

void TCustomFFmpeg::SeekToFirstPictures() {
  for (TInputFile* f : InputFiles) {
    if (f->SoughtTime == AV_NOPTS_VALUE) continue;
    bool pictures = false;
    // The sound decoded beside the pictures needs its decoders started early enough too.
    int64_t lead = 0;
    for (int i = 0; i < f->NbStreams; ++i) {
      const TInputStream* ist = InputStreams[f->IstIndex + i];
      pictures |= !ist->Discard && ist->St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      if (!ist->Discard && ist->DecodingNeeded) lead = std::max(lead, SoundLead(ist->St->codecpar));
    }
    if (pictures && SeekInputToKeyFrame(f->Ctx, f->SoughtTime, f->SeekStream, lead) < 0)
      LogFmt(llWarning, "could not seek to position %0.3f", f->SoughtTime / 1000000.0);
  }
}

void TCustomFFmpeg::DiscardUnusedPrograms() {
  for (TInputFile* f : InputFiles) {
    AVFormatContext* ic = f->Ctx;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* program = ic->programs[p];
      AVDiscard discard = AVDISCARD_ALL;
      // The demuxer adds the streams of tables it meets later (a transport stream's program
      // tables may list any PID, another table's too) to the programs: the task read none of them.
      for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
        const unsigned index = program->stream_index[k];
        if (index < static_cast<unsigned>(f->NbStreams) && !InputStreams[f->IstIndex + static_cast<int>(index)]->Discard) {
          discard = AVDISCARD_DEFAULT;
          break;
        }
      }
      program->discard = discard;
    }
  }
}

int TCustomFFmpeg::WriteHeaders(AnsiString& Error) {
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    if (Joined && i > 0) break;  // one muxer for all the joined inputs
    TOutputFile* of = OutputFiles[i];
    of->Ctx->interrupt_callback = WriteInterrupt;
    const int ret = WriteHeaderWhenReady(static_cast<int>(i), Error);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpeg::WriteHeaderWhenReady(int FileIndex, AnsiString& Error) {
  TOutputFile* of = OutputFiles[FileIndex];
  if (of->HeaderWritten) return 0;
  for (TOutputStream* ost : OutputStreams)
    if (ost->FileIndex == FileIndex && (OState(ost).AwaitsFirstPicture || OState(ost).AwaitsFilters)) return 0;
  AVFormatContext* oc = of->Ctx;
  // Some muxers settle their streams' time bases only now: the packets held were stamped in the
  // earlier ones, and go out in the order the muxer will see.
  std::vector<AVRational> heldBases(oc->nb_streams);
  for (unsigned i = 0; i < oc->nb_streams; ++i) heldBases[i] = oc->streams[i]->time_base;
  WriteStartTime = ff::av_gettime();
  int ret = ff::avformat_write_header(oc, &of->Opts);
  WriteStartTime = INT64_MAX;
  if (ret < 0) {
    Error = Format("Could not write header for output file #%d (incorrect codec parameters ?): %s", FileIndex,
                   ErrorText(ret));
    // The library's words stay in the log; the task's message says what of the input the file
    // cannot take, where the engine can tell.
    const AnsiString cause = ret == AVERROR(EINVAL) ? RefusedHeaderCause(FileIndex) : AnsiString();
    if (!cause.empty()) FSetupRefused = LastErrorMessage = cause;
    return AVERROR(EINVAL);
  }
  of->HeaderWritten = true;
  // A session description only makes sense when everything goes out as RTP, and holds what
  // the encoders made once they are all open.
  bool wantSdp = true;
  for (size_t i = 0; i < OutputFiles.size() && !(Joined && i > 0); ++i)
    wantSdp &= OutputFiles[i]->HeaderWritten && std::strcmp(OutputFiles[i]->Ctx->oformat->name, "rtp") == 0;
  if (wantSdp) PrintSdp();
  std::vector<TOutputStream*> streams(oc->nb_streams);
  for (TOutputStream* ost : OutputStreams) {
    if (ost->FileIndex != FileIndex || ost->Index >= static_cast<int>(streams.size())) continue;
    streams[ost->Index] = ost;
    ost->LastMuxDts = AV_NOPTS_VALUE;
  }
  std::vector<AVPacket*> held;
  held.swap(of->HeldPackets);
  ret = 0;
  for (AVPacket*& pkt : held) {
    if (ret >= 0) {
      const unsigned index = static_cast<unsigned>(pkt->stream_index);
      ff::av_packet_rescale_ts(pkt, heldBases[index], oc->streams[index]->time_base);
      if (streams[index]) KeepMuxOrder(oc, pkt, streams[index]);
      WriteStartTime = ff::av_gettime();
      ret = ff::av_interleaved_write_frame(oc, pkt);
      WriteStartTime = INT64_MAX;
    }
    ff::av_packet_free(&pkt);
  }
  // As any packet the loop writes.
  if (ret >= 0 && of->WriteError < 0) ret = of->WriteError;
  if (ret < 0) return FailStep(WriteFailureText(of, ret));
  return 0;
}

int TCustomFFmpeg::NoteFirstPicture(TOutputStream* Ost, const AVFrame* Picture) {
  TOutputState& state = OState(Ost);
  if (!state.AwaitsFirstPicture) return 0;
  AVCodecContext* enc = Ost->EncCtx;
  // The filters may have been built again for the first picture's aspect since the encoder took
  // theirs.
  if (Ost->FrameAspectRatio <= 0 && Ost->Filter && Ost->Filter->Filter) {
    enc->sample_aspect_ratio = ff::av_buffersink_get_sample_aspect_ratio(Ost->Filter->Filter);
    Ost->St->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  enc->color_range = Picture->color_range;
  enc->color_primaries = Picture->color_primaries;
  enc->color_trc = Picture->color_trc;
  enc->colorspace = Picture->colorspace;
  enc->chroma_sample_location = Picture->chroma_location;
  // Pictures the engine brings to full range itself are full range when they reach the encoder.
  if (Ost->FullRange.Target != AV_PIX_FMT_NONE) enc->color_range = AVCOL_RANGE_JPEG;
  // As the pictures come, unless the output's "-top" says otherwise. Motion JPEG names its
  // field orders by the field stored first only.
  bool topFirst = Picture->top_field_first;
  if ((enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) && Ost->TopFieldFirst >= 0)
    topFirst = Ost->TopFieldFirst != 0;
  if (!Picture->interlaced_frame)
    enc->field_order = AV_FIELD_PROGRESSIVE;
  else if (enc->codec_id == AV_CODEC_ID_MJPEG)
    enc->field_order = topFirst ? AV_FIELD_TT : AV_FIELD_BB;
  else
    enc->field_order = topFirst ? AV_FIELD_TB : AV_FIELD_BT;
  if (Ost->TopFieldFirst == 0) enc->field_order = AV_FIELD_BB;
  if (Ost->TopFieldFirst == 1) enc->field_order = AV_FIELD_TT;
  return StartAwaitedEncoder(Ost);
}

int TCustomFFmpeg::StartAwaitedEncoder(TOutputStream* Ost) {
  OState(Ost).AwaitsFirstPicture = false;
  AnsiString error;
  int ret = StartEncoder(Ost, GetInputStream(Ost), error);
  if (ret >= 0) ret = InitBitstreamFilters(Ost);
  if (ret >= 0) ret = WriteHeaderWhenReady(Ost->FileIndex, error);
  // A held packet that could not be written has said so already.
  if (ret == StepFailed) return ret;
  if (ret < 0) return FailDeferredStart(error, ret);
  return 0;
}

int TCustomFFmpeg::StartEncoderAfterFilters(TOutputStream* Ost) {
  TOutputState& state = OState(Ost);
  if (!state.AwaitsFilters || !Ost->Filter || !Ost->Filter->Filter) return 0;
  state.AwaitsFilters = false;
  AnsiString error;
  // The encoder goes on to wait for the picture on its way through the filters.
  const int ret = OpenEncoder(Ost, GetInputStream(Ost), error);
  if (ret < 0) return FailDeferredStart(error, ret);
  return 0;
}

int TCustomFFmpeg::FailDeferredStart(const AnsiString& Error, int Code) {
  // The words of a set-up that failed before the loop.
  if (!Error.empty()) Log(llError, Error);
  if (!FSetupRefused.empty()) return FailStep(FSetupRefused);
  return FailStep(ErrorText("transcode_init() error", Code) + ". " + HintSentence);
}

AnsiString TCustomFFmpeg::EncoderInputText(const AVCodecContext* Enc) {
  if (Enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    const int channels = Enc->ch_layout.nb_channels;
    return Format("sound of %d Hz in %d %s", Enc->sample_rate, channels, channels == 1 ? "channel" : "channels");
  }
  if (Enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    const char* pixels = ff::av_get_pix_fmt_name(Enc->pix_fmt);
    return Format("pictures of %dx%d in %s", Enc->width, Enc->height, pixels ? pixels : "an unknown pixel format");
  }
  return MediaTypeName(Enc->codec_type);
}

AnsiString TCustomFFmpeg::NoStreamText(const TOutputFile* Of) const {
  const AVFormatContext* oc = Of->Ctx;
  const bool pictures = oc->oformat->video_codec != AV_CODEC_ID_NONE && !Of->NoPictures;
  const bool sound = oc->oformat->audio_codec != AV_CODEC_ID_NONE && !Of->NoSound;
  const char* kind = pictures && sound ? "pictures or sound" : pictures ? "pictures" : sound ? "sound" : "stream it takes";
  AnsiString inputs;
  for (const TInputFile* f : InputFiles) {
    if (!inputs.empty()) inputs += " and ";
    inputs += "\"" + UTF8Encode(f->OpenName) + "\"";
  }
  return Format("Nothing can be written to \"%s\": %s %s no %s.", UTF8Encode(FFmpegFileNameToWide(oc->url)),
                inputs.empty() ? AnsiString("its input") : inputs, InputFiles.size() > 1 ? "hold" : "holds", kind);
}

AnsiString TCustomFFmpeg::RefusedHeaderCause(int FileIndex) {
  const AVFormatContext* oc = OutputFiles[FileIndex]->Ctx;
  // The MP4 family keeps a cover as a still image of one of three formats; a cover coded as
  // video, or in any other image format, has no place in such a file.
  if (!MuxerIn(oc->oformat, {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"})) return AnsiString();
  for (TOutputStream* ost : OutputStreams) {
    if (ost->FileIndex != FileIndex || !ost->St) continue;
    const AVCodecParameters* par = ost->St->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || !(ost->St->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    if (par->codec_id == AV_CODEC_ID_MJPEG || par->codec_id == AV_CODEC_ID_PNG || par->codec_id == AV_CODEC_ID_BMP)
      continue;
    const TInputStream* ist = GetInputStream(ost);
    if (!ist) continue;
    const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(par->codec_id);
    const AnsiString coded = !desc               ? AnsiString("an unknown format")
                             : desc->long_name ? Format("%s (%s)", desc->long_name, desc->name)
                                               : AnsiString(desc->name);
    const char* kind = oc->oformat->long_name ? oc->oformat->long_name : oc->oformat->name;
    return Format("\"%s\" cannot be written: the cover picture of \"%s\" (stream %d:%d) would go into it as %s, "
                  "and a file of the %s format keeps a cover picture only as a JPEG, PNG or BMP image.",
                  UTF8Encode(FFmpegFileNameToWide(oc->url)), UTF8Encode(InputFiles[ist->FileIndex]->OpenName),
                  ist->FileIndex, ist->St->index, coded, kind);
  }
  return AnsiString();
}

AnsiString TCustomFFmpeg::UnsizedPicturesCause() {
  for (size_t i = 0; i < InputFiles.size(); ++i) {
    const TInputFile* f = InputFiles[i];
    for (int k = 0; k < f->NbStreams; ++k) {
      TInputStream* ist = InputStreams[f->IstIndex + k];
      const AVCodecParameters* par = ist->St->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO || (par->width > 0 && par->height > 0)) continue;
      // Measured as the stream the output would have taken; the task fails anyway.
      ist->Discard = 0;
      return NoFrameCause(static_cast<int>(i));
    }
  }
  return AnsiString();
}

int TCustomFFmpeg::WriteAwaitedHeaders() {
  // A stream whose input never gave a frame has no format to open its encoder with: the run
  // cannot write it. One that decoded nothing at all is cut short or holds nothing that can be
  // decoded, and that is the whole of what the user is told (once: the input's end may have
  // said it already); that no format came of it follows and adds nothing.
  for (TOutputStream* ost : OutputStreams) {
    if (!OState(ost).AwaitsFilters) continue;
    TInputStream* ist = GetInputStream(ost);
    AnsiString text = Format("Cannot determine format of input stream %d:%d after EOF", ist ? ist->FileIndex : 0,
                             ist ? ist->St->index : 0);
    if (ist && IState(ist).FramesDecoded == 0) {
      Log(llVerbose, text);
      text = FInputCutShort.empty() ? NoFrameCause(ist->FileIndex) : FInputCutShort;
    }
    Log(llError, text);
    return FailStep(text);
  }
  // A stream that never got a picture still needs its encoder's parameters in the header.
  for (TOutputStream* ost : OutputStreams) {
    if (!OState(ost).AwaitsFirstPicture) continue;
    const int ret = StartAwaitedEncoder(ost);
    if (ret < 0) return ret;
  }
  return 0;
}

void TCustomFFmpeg::PrintSdp() {
  std::vector<AVFormatContext*> contexts;
  contexts.reserve(OutputFiles.size());
  for (TOutputFile* of : OutputFiles) contexts.push_back(of->Ctx);
  std::vector<char> sdp(16384);
  const int ret = ff::av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp.data(),
                                    static_cast<int>(sdp.size()));
  if (ret < 0) {
    Log(llWarning, ErrorText("av_sdp_create()", ret));
    return;
  }
  Log(llInfo, "SDP:\r\n" + Trim(AnsiString(sdp.data())));
}

void TCustomFFmpeg::DumpStreamMapping() {
  for (size_t i = 0; i < OutputFiles.size() && !(Joined && i > 0); ++i)
    ff::av_dump_format(OutputFiles[i]->Ctx, static_cast<int>(i), OutputFiles[i]->Ctx->url, 1);
  Log(llInfo, "Stream mapping:");
  for (TInputStream* ist : InputStreams) {
    for (TInputFilter* f : ist->Filters) {
      if (!f->Graph || f->Graph->Simple()) continue;
      AnsiString line = Format("  Stream #%d:%d (%s) -> %s", ist->FileIndex, ist->St->index,
                               ist->Dec ? AnsiString(ist->Dec->name) : AnsiString("?"), f->Name);
      if (FilterGraphs.size() > 1) line += Format(" (graph %d)", f->Graph->Index);
      Log(llInfo, line);
    }
  }
  for (TOutputStream* ost : OutputStreams) {
    AnsiString line;
    if (!ost->AttachmentFilename.empty()) {
      line = Format("  File %s -> Stream #%d:%d", ost->AttachmentFilename, ost->FileIndex, ost->Index);
    } else if (ost->Filter && ost->Filter->Graph && !ost->Filter->Graph->Simple()) {
      line = Format("  %s", ost->Filter->Name);
      if (FilterGraphs.size() > 1) line += Format(" (graph %d)", ost->Filter->Graph->Index);
      line += Format(" -> Stream #%d:%d (%s)", ost->FileIndex, ost->Index,
                     ost->Enc ? AnsiString(ost->Enc->name) : AnsiString("?"));
    } else {
      TInputStream* ist = GetInputStream(ost);
      if (!ist) continue;
      line = Format("  Stream #%d:%d -> #%d:%d", ist->FileIndex, ist->St->index, Joined ? 0 : ost->FileIndex,
                    ost->Index);
      if (ost->SyncIst && ost->SyncIst != ist)
        line += Format(" [sync #%d:%d]", ost->SyncIst->FileIndex, ost->SyncIst->St->index);
      if (ost->StreamCopy)
        line += " (copy)";
      else
        line += Format(" (%s -> %s)", ist->Dec ? AnsiString(ist->Dec->name) : AnsiString("?"),
                       ost->Enc ? AnsiString(ost->Enc->name) : AnsiString("?"));
      line += Format(" (%s)", MediaTypeName(ost->St->codecpar->codec_type));
    }
    Log(llInfo, line);
  }
}
