// Creating the streams of an output: encoder or stream copy, and the stream-specific options.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/engine/codec_tag.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "platform/rtl/numerics.h"

// The codec name option decides between three outcomes. With no name, the container's guess for
// this url and type sets the codec id, and Enc is null if the library has no encoder for it.
// "copy" sets StreamCopy and leaves Enc null. Another name selects that encoder, and the codec id
// follows it. The media type is read back from codecpar, so it has to be set before the call.
void TCustomFFmpegOpt::ChooseEncoder(TOptionsContext& Context, AVFormatContext* Oc, TOutputStream* Ost) {
  const AVMediaType type = Ost->St->codecpar->codec_type;
  char* name = nullptr;
  MatchPerStreamOption(Oc, Ost->St, Context.CodecNames, name);
  if (!name) {
    const AVCodecID id = ff::av_guess_codec(Oc->oformat, nullptr, Oc->url, nullptr, type);
    Ost->St->codecpar->codec_id = id;
    Ost->Enc = ff::avcodec_find_encoder(id);
  } else if (std::strcmp(name, "copy") == 0) {
    Ost->StreamCopy = 1;
  } else {
    Ost->Enc = FindCodec(name, type, true);
    Ost->St->codecpar->codec_id = Ost->Enc->id;
  }
}

// The common first step of the New...Stream methods below. The order matters: the type goes into
// codecpar, ChooseEncoder then sets Enc, and the option filtering and the encoding context both
// depend on Enc. The stream joins OutputStreams before the steps that can raise on a bad option,
// so it stays reachable from there after a failure.
TOutputStream* TCustomFFmpegOpt::NewOutputStream(TOptionsContext& Context, AVFormatContext* Oc, AVMediaType Type,
                                                 int SourceIndex) {
  AVStream* st = ff::avformat_new_stream(Oc, nullptr);
  if (!st) RaiseError("Could not alloc stream.");
  const int idx = static_cast<int>(Oc->nb_streams) - 1;
  // The map covers only the first NbStreamIdMap streams; later ones keep the id the library gave
  // them.
  if (idx < Context.NbStreamIdMap) st->id = Context.StreamIdMap[idx];

  auto* ost = new TOutputStream();
  OutputStreams.push_back(ost);
  // The number of outputs listed so far serves as the index, which is right only while the output
  // being built is not yet in OutputFiles.
  ost->FileIndex = static_cast<int>(OutputFiles.size());
  ost->Index = idx;
  ost->St = st;
  ost->JoinLastPts = AV_NOPTS_VALUE;
  ost->JoinLastDts = AV_NOPTS_VALUE;
  st->codecpar->codec_type = Type;

  ChooseEncoder(Context, Oc, ost);
  ost->Opts = FilterCodecOptions(Context.Group->CodecOpts, ost->Enc ? ost->Enc->id : AV_CODEC_ID_NONE, Oc, st, ost->Enc);
  ost->OwnsOpts = 1;

  // For a stream copy Enc is null, and the library then returns a context with generic defaults.
  // Copied streams therefore have an EncCtx too, and its type and id are filled in by hand below.
  ost->EncCtx = ff::avcodec_alloc_context3(ost->Enc);
  if (!ost->EncCtx) RaiseError("Error allocating the encoding context.");
  ost->EncCtx->codec_type = Type;
  ost->EncCtx->codec_id = st->codecpar->codec_id;
  ost->OwnsCodecData = 1;

  // MatchPerStreamOption leaves its target alone when no option fits the stream, so the value set
  // beforehand is the default.
  ost->MaxFrames = INT64_MAX;
  MatchPerStreamOption(Oc, st, Context.MaxFrames, ost->MaxFrames);
  ost->CopyPriorStart = -1;
  MatchPerStreamOption(Oc, st, Context.CopyPriorStart, ost->CopyPriorStart);

  char* bsfs = nullptr;
  MatchPerStreamOption(Oc, st, Context.BitstreamFilters, bsfs);
  if (bsfs) {
    AnsiString rest = bsfs;
    for (;;) {
      // Cuts one name off the front per pass: "a,b" gives "a" and leaves "b", and the pass that
      // finds no comma takes the remainder and ends the loop. A trailing comma leaves an empty
      // last name, which is looked up like the others.
      const size_t comma = rest.find(',');
      const AnsiString name = rest.substr(0, comma);
      const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(name.c_str());
      if (!filter) RaiseErrorFmt("Unknown bitstream filter \"%s\"", name);
      AVBSFContext* bsf = nullptr;
      if (ff::av_bsf_alloc(filter, &bsf) < 0) RaiseError("av_mallocz() failed");
      // Stored at once, so the contexts already made belong to the stream if a later name raises.
      ost->BitstreamFilters.push_back(bsf);
      if (comma == AnsiString::npos) break;
      rest.erase(0, comma + 1);
    }
  }

  char* tag = nullptr;
  MatchPerStreamOption(Oc, st, Context.CodecTags, tag);
  if (tag) ost->EncCtx->codec_tag = CodecTagFromText(tag);

  // -1 stands for "not given", since 0 is a valid scale. The library counts quality in lambda
  // units of 118 per step, so a scale of 2.5 becomes 295.
  double qscale = -1.0;
  MatchPerStreamOption(Oc, st, Context.QScale, qscale);
  if (qscale >= 0) {
    ost->EncCtx->flags |= AV_CODEC_FLAG_QSCALE;
    ost->EncCtx->global_quality = SafeTrunc<int>(FF_QP2LAMBDA * qscale);
  }
  // Such containers keep the codec headers once in the file header, so the encoder has to put them
  // in its extradata. The flag only works if set before the encoder is opened.
  if (Oc->oformat->flags & AVFMT_GLOBALHEADER) ost->EncCtx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  int64_t swsFlags = 0;
  if (Context.Group->SwsOpts && ff::av_opt_get_int(Context.Group->SwsOpts, "sws_flags", 0, &swsFlags) >= 0)
    ost->SwsFlags = swsFlags;
  ff::av_dict_copy(&ost->SwrOpts, Context.Group->SwrOpts, 0);
  // 24-bit PCM travels in 32-bit samples; the resampler is told how many of those bits count.
  if (ost->Enc && ff::av_get_exact_bits_per_sample(ost->Enc->id) == 24)
    ff::av_dict_set(&ost->SwrOpts, "output_sample_bits", "24", 0);
  ff::av_dict_copy(&ost->ResampleOpts, Context.Group->ResampleOpts, 0);

  ost->SourceIndex = SourceIndex;
  // A negative index means no input stream feeds this one directly. Otherwise the input is marked
  // as used, and its demuxer is told to stop dropping its packets.
  if (SourceIndex >= 0) {
    ost->SyncIst = InputStreams[SourceIndex];
    ost->SyncIst->Discard = 0;
    ost->SyncIst->St->discard = AVDISCARD_NONE;
  }
  return ost;
}

// Matrix must have room for 64 values. The loop stops at index 63 before looking for another
// comma, so text after the 64th value is ignored. A list of ten values raises at coefficient 9,
// the last one read. Text that is no number counts as 0.
void TCustomFFmpegOpt::ParseMatrixCoeffs(uint16_t* Matrix, const AnsiString& Text) {
  const char* p = Text.c_str();
  for (int i = 0;; ++i) {
    Matrix[i] = static_cast<uint16_t>(std::atoi(p));
    if (i == 63) break;
    p = std::strchr(p, ',');
    if (!p) RaiseErrorFmt("Syntax error in matrix \"%s\" at coeff %d", Text, i);
    ++p;
  }
}

// Matrix is a reference to the context's own pointer. The memory comes from the library's
// allocator because the library frees it along with the context.
void TCustomFFmpegOpt::SetQuantiserMatrix(uint16_t*& Matrix, const AnsiString& Text, const char* Kind) {
  // The encoder owns the matrix from the start, so a syntax error leaves nothing behind.
  Matrix = static_cast<uint16_t*>(ff::av_mallocz(sizeof(uint16_t) * 64));
  if (!Matrix) RaiseErrorFmt("Could not allocate memory for %s matrix.", AnsiString(Kind));
  ParseMatrixCoeffs(Matrix, Text);
}

// Reads "start,end,q" entries separated by '/'. A positive q is a fixed quantiser; zero or a
// negative q is a quality factor in hundredths. "0,100,5/101,200,-50" gives frames 0 to 100 a
// qscale of 5 with factor 1.0, and frames 101 to 200 a qscale of 0 with factor 0.5.
void TCustomFFmpegOpt::ParseRcOverrides(AVCodecContext* Enc, const char* Text) {
  const char* p = Text;
  int count = 0;
  for (;;) {
    int start = 0, end = 0, q = 0;
    if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) RaiseError("error parsing rc_override");
    // A failed realloc leaves the old block valid and still held by Enc, so the pointer is
    // replaced only after the check.
    auto* grown = static_cast<RcOverride*>(ff::av_realloc_array(Enc->rc_override, count + 1, sizeof(RcOverride)));
    if (!grown) RaiseError("Could not allocate memory for rc_override.");
    Enc->rc_override = grown;
    RcOverride& r = grown[count++];
    r.start_frame = start;
    r.end_frame = end;
    if (q > 0) {
      r.qscale = q;
      r.quality_factor = 1.0f;
    } else {
      r.qscale = 0;
      r.quality_factor = -q / 100.0f;
    }
    // Raised only once the entry is filled in, so the count never covers an unwritten entry if a
    // later one raises.
    Enc->rc_override_count = count;
    p = std::strchr(p, '/');
    if (!p) break;
    ++p;
  }
}

TOutputStream* TCustomFFmpegOpt::NewVideoStream(TOptionsContext& Context, AVFormatContext* Oc, int SourceIndex) {
  TOutputStream* ost = NewOutputStream(Context, Oc, AVMEDIA_TYPE_VIDEO, SourceIndex);
  AVStream* st = ost->St;
  AVCodecContext* enc = ost->EncCtx;

  char* rate = nullptr;
  MatchPerStreamOption(Oc, st, Context.FrameRates, rate);
  if (rate && ff::av_parse_video_rate(&ost->FrameRate, rate) < 0) RaiseErrorFmt("Invalid framerate value: %s", rate);
  ost->AskedFrameRate = ost->FrameRate;

  // The frame rate above applies to copied streams too; what follows only concerns encoding. A
  // copied stream leaves with Avfilter empty.
  if (ost->StreamCopy) {
    MatchPerStreamOption(Oc, st, Context.CopyInitialNonKeyframes, ost->CopyInitialNonKeyframes);
    return ost;
  }

  char* size = nullptr;
  MatchPerStreamOption(Oc, st, Context.FrameSizes, size);
  if (size && ff::av_parse_video_size(&enc->width, &enc->height, size) < 0) RaiseErrorFmt("Invalid frame size: %s.", size);

  char* aspect = nullptr;
  MatchPerStreamOption(Oc, st, Context.FrameAspectRatios, aspect);
  if (aspect) {
    AVRational q{0, 0};
    // A ratio that parses but is zero or negative is refused as well. "16:9" ends up as about
    // 1.778.
    if (ff::av_parse_ratio(&q, aspect, 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
      RaiseErrorFmt("Invalid aspect ratio: %s", aspect);
    ost->FrameAspectRatio = static_cast<float>(static_cast<double>(q.num) / q.den);
  }

  enc->bits_per_raw_sample = FrameBitsPerRawSample;

  char* pixFmt = nullptr;
  MatchPerStreamOption(Oc, st, Context.FramePixFmts, pixFmt);
  if (pixFmt) {
    // "+yuv420p" sets KeepPixFmt and picks the format; a lone "+" sets KeepPixFmt and leaves the
    // format unchosen.
    if (*pixFmt == '+') {
      ost->KeepPixFmt = 1;
      ++pixFmt;
    }
    if (*pixFmt) {
      enc->pix_fmt = ff::av_get_pix_fmt(pixFmt);
      if (enc->pix_fmt == AV_PIX_FMT_NONE) RaiseErrorFmt("Unknown pixel format requested: %s.", pixFmt);
    }
  }
  st->sample_aspect_ratio = enc->sample_aspect_ratio;
  if (IntraOnly) enc->gop_size = 0;

  char* matrix = nullptr;
  MatchPerStreamOption(Oc, st, Context.IntraMatrices, matrix);
  if (matrix) SetQuantiserMatrix(enc->intra_matrix, matrix, "intra");
  // Without this reset, a stream with only an intra matrix would have its text used for the inter
  // matrix too.
  matrix = nullptr;
  MatchPerStreamOption(Oc, st, Context.InterMatrices, matrix);
  if (matrix) SetQuantiserMatrix(enc->inter_matrix, matrix, "inter");

  char* overrides = nullptr;
  MatchPerStreamOption(Oc, st, Context.RcOverrides, overrides);
  if (overrides) ParseRcOverrides(enc, overrides);

  // The option counts bits while the field counts bits above 8: 10 is stored as 2.
  enc->intra_dc_precision = IntraDcPrecision - 8;
  if (DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;

  // A bit mask: 1 is the first pass, 2 the second, and 3 sets both flags. The pass is also
  // appended to the "flags" option, because that text is applied when the encoder opens and may
  // replace what the context holds. A text of "+cgop" becomes "+cgop+pass1".
  int pass = 0;
  MatchPerStreamOption(Oc, st, Context.Pass, pass);
  if (pass & 1) {
    enc->flags |= AV_CODEC_FLAG_PASS1;
    ff::av_dict_set(&ost->Opts, "flags", "+pass1", AV_DICT_APPEND);
  }
  if (pass & 2) {
    enc->flags |= AV_CODEC_FLAG_PASS2;
    ff::av_dict_set(&ost->Opts, "flags", "+pass2", AV_DICT_APPEND);
  }

  char* text = nullptr;
  MatchPerStreamOption(Oc, st, Context.PassLogFiles, text);
  if (text) ost->LogfilePrefix = text;
  text = nullptr;
  MatchPerStreamOption(Oc, st, Context.ForcedKeyFrames, text);
  if (text) ost->ForcedKeyframes = text;
  MatchPerStreamOption(Oc, st, Context.ForceFps, ost->ForceFps);
  ost->TopFieldFirst = -1;
  MatchPerStreamOption(Oc, st, Context.TopFieldFirst, ost->TopFieldFirst);

  char* filters = nullptr;
  MatchPerStreamOption(Oc, st, Context.Filters, filters);
  // An encoded stream gets the pass-through filter when none is asked for, since an empty text
  // means no filtering at all.
  ost->Avfilter = filters ? filters : "null";
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewAudioStream(TOptionsContext& Context, AVFormatContext* Oc, int SourceIndex) {
  TOutputStream* ost = NewOutputStream(Context, Oc, AVMEDIA_TYPE_AUDIO, SourceIndex);
  AVStream* st = ost->St;
  AVCodecContext* enc = ost->EncCtx;
  if (!ost->StreamCopy) {
    int channels = 0;
    MatchPerStreamOption(Oc, st, Context.AudioChannels, channels);
    if (channels > 0) {
      // Only a count is known here, so the order is left unspecified. The old layout is released
      // first because it may own memory.
      ff::av_channel_layout_uninit(&enc->ch_layout);
      enc->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
      enc->ch_layout.nb_channels = channels;
    }
    char* sampleFmt = nullptr;
    MatchPerStreamOption(Oc, st, Context.SampleFmts, sampleFmt);
    if (sampleFmt) {
      enc->sample_fmt = ff::av_get_sample_fmt(sampleFmt);
      if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) RaiseErrorFmt("Invalid sample format \"%s\"", sampleFmt);
    }
    MatchPerStreamOption(Oc, st, Context.AudioSampleRate, enc->sample_rate);
    char* filters = nullptr;
    MatchPerStreamOption(Oc, st, Context.Filters, filters);
    ost->Avfilter = filters ? filters : "anull";
  }
  // The channel maps are collected for copied streams as well as encoded ones.
  const TInputStream* src = ost->SourceIndex >= 0 ? InputStreams[ost->SourceIndex] : nullptr;
  for (int i = 0; i < Context.NbAudioChannelMaps; ++i) {
    const TAudioChannelMap& map = Context.AudioChannelMaps[i];
    // A channel of -1 names no input channel, so it fits whatever the source is. Other entries
    // must name the very file and stream this output reads. On the output side, -1 fits any file
    // or stream.
    const bool sourceMatches =
        map.ChannelIndex == -1 ||
        (src && map.FileIndex == src->FileIndex && map.StreamIndex == src->St->index);
    const bool outputMatches = map.OutputFileIndex == -1 || map.OutputFileIndex == ost->FileIndex;
    const bool streamMatches = map.OutputStreamIndex == -1 || map.OutputStreamIndex == ost->Index;
    if (!sourceMatches || !outputMatches || !streamMatches) continue;
    // Keeps the fixed array from overrunning: further matching entries are logged and dropped.
    if (ost->AudioChannelsMapped == MaxAudioChannelsMap) {
      LogFmt(llFatal, "Max channel mapping for output %d.%d reached", ost->FileIndex, ost->Index);
      continue;
    }
    ost->AudioChannelsMap[ost->AudioChannelsMapped++] = map.ChannelIndex;
  }
  return ost;
}

// The option on initial non-key frames is read whether or not the stream is copied; the frame size
// matters only to an encoder.
TOutputStream* TCustomFFmpegOpt::NewSubtitleStream(TOptionsContext& Context, AVFormatContext* Oc, int SourceIndex) {
  TOutputStream* ost = NewOutputStream(Context, Oc, AVMEDIA_TYPE_SUBTITLE, SourceIndex);
  MatchPerStreamOption(Oc, ost->St, Context.CopyInitialNonKeyframes, ost->CopyInitialNonKeyframes);
  if (!ost->StreamCopy) {
    char* size = nullptr;
    MatchPerStreamOption(Oc, ost->St, Context.FrameSizes, size);
    if (size && ff::av_parse_video_size(&ost->EncCtx->width, &ost->EncCtx->height, size) < 0)
      RaiseErrorFmt("Invalid frame size: %s.", size);
  }
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewDataStream(TOptionsContext& Context, AVFormatContext* Oc, int SourceIndex) {
  TOutputStream* ost = NewOutputStream(Context, Oc, AVMEDIA_TYPE_DATA, SourceIndex);
  // Only the codec option "copy" sets StreamCopy, so a data stream without it ends here.
  if (!ost->StreamCopy) RaiseError("Data stream encoding not supported yet (only streamcopy)");
  return ost;
}

TOutputStream* TCustomFFmpegOpt::NewAttachmentStream(TOptionsContext& Context, AVFormatContext* Oc, int SourceIndex) {
  TOutputStream* ost = NewOutputStream(Context, Oc, AVMEDIA_TYPE_ATTACHMENT, SourceIndex);
  // Set after ChooseEncoder has run, which may have picked an encoder; this flag is what marks the
  // stream as not encoded.
  ost->StreamCopy = 1;
  return ost;
}
