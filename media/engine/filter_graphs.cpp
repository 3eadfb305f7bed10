// Building a task's filter graphs: binding their pads to streams and inserting the buffer sources,
// sinks and the format steps the encoders need.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/upright_turn.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/range_tables.h"

namespace {

// C formatting for filter arguments, whose numbers the filters read with C rules.
AnsiString CFormat(const char* fmt, ...) {
  // The text is cut to 1023 characters when it would be longer: vsnprintf returns the length it
  // wanted, say 1500, and the min brings that back to what the buffer holds. Longer argument
  // strings are therefore put together from several calls. A formatting error gives an empty
  // string.
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return n < 0 ? AnsiString() : AnsiString(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1));
}

// Names a pad for the records: the filter's type name, with the pad's own name added only when
// that side of the filter has several pads. The first input of an overlay gives "overlay:main", a
// filter with a single input just its type name.
AnsiString DescribeFilterLink(const AVFilterInOut* InOut, bool Input) {
  const AVFilterContext* ctx = InOut->filter_ctx;
  const AVFilterPad* pads = Input ? ctx->input_pads : ctx->output_pads;
  const unsigned count = Input ? ctx->nb_inputs : ctx->nb_outputs;
  AnsiString text = ctx->filter->name;
  if (count > 1) text += AnsiString(":") + ff::avfilter_pad_get_name(pads, InOut->pad_idx);
  return text;
}

// Input picks the side of the filter on which pad_idx counts. The same index on the other side may
// be another pad, so callers pass true for entries of the parsed input list and false for the
// output list.
AVMediaType PadType(const AVFilterInOut* InOut, bool Input) {
  return ff::avfilter_pad_get_type(Input ? InOut->filter_ctx->input_pads : InOut->filter_ctx->output_pads,
                                   InOut->pad_idx);
}

// Joins the entries as key=value pairs with a colon between them, such as "a=1:b=2". Each lookup
// is given the entry found before, which moves the walk on, and the colon after the last pair is
// dropped. No entries give an empty string, on which ConfigureFilterGraph sets no option.
AnsiString DictAsFilterOptions(const AVDictionary* Dict) {
  AnsiString text;
  for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(Dict, "", e, AV_DICT_IGNORE_SUFFIX));)
    text += AnsiString(e->key) + "=" + e->value + ":";
  if (!text.empty()) text.pop_back();
  return text;
}

// Inserts one filter between Last (output pad LastPad) and the rest of the chain.
int InsertFilter(AVFilterGraph* Graph, const char* FilterName, const AnsiString& Name, const AnsiString& Args,
                 AVFilterContext*& Last, int& LastPad) {
  // The new filter is owned by Graph from its creation, so a failed link needs no cleanup here.
  // Last and LastPad move on only once the link is made; successive calls with the same two
  // variables thus build a chain in call order, each filter taking its input on pad 0.
  AVFilterContext* filter = nullptr;
  int ret = ff::avfilter_graph_create_filter(&filter, ff::avfilter_get_by_name(FilterName), Name.c_str(),
                                             Args.empty() ? nullptr : Args.c_str(), nullptr, Graph);
  if (ret < 0) return ret;
  ret = ff::avfilter_link(Last, LastPad, filter, 0);
  if (ret < 0) return ret;
  Last = filter;
  LastPad = 0;
  return 0;
}

// Turns the pictures of a stream upright with the filters that make Turn, after Last.
int InsertUprightTurn(AVFilterGraph* Graph, const TUprightTurn& Turn, const AnsiString& Stream, AVFilterContext*& Last,
                      int& LastPad) {
  const AnsiString name = "upright turn for input from stream " + Stream;
  // A turn given in degrees is made by rotate alone, and Swap and the flips are then not looked
  // at. 45 degrees becomes the expression "45.000000*PI/180", since rotate takes radians.
  if (Turn.Degrees != 0) return InsertFilter(Graph, "rotate", name, CFormat("%f*PI/180", Turn.Degrees), Last, LastPad);
  if (Turn.Swap) {
    // The flips count as made before width and height are swapped. A vertical flip followed by a
    // swap is a quarter turn clockwise, hence "clock" for FlipY alone; a horizontal one gives
    // "cclock", and no flip is the bare swap, "cclock_flip".
    const char* dir = Turn.FlipX ? (Turn.FlipY ? "clock_flip" : "cclock") : (Turn.FlipY ? "clock" : "cclock_flip");
    return InsertFilter(Graph, "transpose", name, CFormat("dir=%s", dir), Last, LastPad);
  }
  // Without a swap, both flips together make a half turn from two filters, and the "(mirror)"
  // suffix keeps their instance names apart. With neither flip nothing is inserted, Last stays as
  // it was and 0 is returned.
  if (Turn.FlipX) {
    const int ret = InsertFilter(Graph, "hflip", name + " (mirror)", "", Last, LastPad);
    if (ret < 0) return ret;
  }
  return Turn.FlipY ? InsertFilter(Graph, "vflip", name, "", Last, LastPad) : 0;
}

// The MJPEG encoder of this library generation takes only full-range formats at normal compliance.
const AVPixelFormat MjpegFullRange[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
// These lists end with AV_PIX_FMT_NONE, which is the only thing that stops the loops in
// ChoosePixelFmt and ChoosePixFmts.
const AVPixelFormat MjpegUnofficial[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                         AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
const AVPixelFormat LjpegUnofficial[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                         AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};

// Gives the formats an encoder may be fed, for both ChoosePixelFmt and ChoosePixFmts, so a format
// the user asked for and one left open are held to the same list. Null means no list is known and
// callers then set no limit. A missing context counts as normal compliance.
const AVPixelFormat* EncoderPixelFormats(const AVCodecContext* EncCtx, const AVCodec* Codec) {
  if (!Codec) return nullptr;
  const bool unofficial = EncCtx && EncCtx->strict_std_compliance < FF_COMPLIANCE_NORMAL;
  if (Codec->id == AV_CODEC_ID_MJPEG) return unofficial ? MjpegUnofficial : MjpegFullRange;
  if (Codec->id == AV_CODEC_ID_LJPEG && unofficial) return LjpegUnofficial;
  return Codec->pix_fmts;
}

}  // namespace

// Only records the description. Having a GraphDesc is what makes the graph count as complex, and
// its Graph stays null until ConfigureComplexFilters builds it. The index is the graph's place in
// FilterGraphs, which owns it until FreeFilterGraphs.
int TCustomFFmpegOpt::OptFilterComplex(void*, const AnsiString&, const AnsiString& Arg) {
  auto* fg = new TFilterGraph();
  fg->Index = static_cast<int>(FilterGraphs.size());
  fg->GraphDesc = Arg;
  FilterGraphs.push_back(fg);
  return 0;
}

// Makes the records of a graph with one input and one output, but builds nothing:
// ConfigureFilterGraph does that from the output stream's own filter text. Both streams get a
// pointer back to their record, which FreeFilterGraphs takes away again. Ist may be null;
// ConfigureInputFilter then answers AVERROR(EINVAL).
TFilterGraph* TCustomFFmpegOpt::InitSimpleFilterGraph(TInputStream* Ist, TOutputStream* Ost) {
  auto* fg = new TFilterGraph();
  fg->Index = static_cast<int>(FilterGraphs.size());
  auto* ofilter = new TOutputFilter();
  ofilter->Ost = Ost;
  ofilter->Graph = fg;
  Ost->Filter = ofilter;
  fg->Outputs.push_back(ofilter);
  auto* ifilter = new TInputFilter();
  ifilter->Ist = Ist;
  ifilter->Graph = fg;
  fg->Inputs.push_back(ifilter);
  if (Ist) Ist->Filters.push_back(ifilter);
  FilterGraphs.push_back(fg);
  return fg;
}

// Compares the stream pointers themselves, so a stream counts as present only if one of the
// graph's input records is bound to it.
bool TCustomFFmpegOpt::IsInputStreamInFilterGraph(TFilterGraph* Fg, TInputStream* Ist) {
  for (TInputFilter* f : Fg->Inputs)
    if (f->Ist == Ist) return true;
  return false;
}

// Unhooks each record from its stream before deleting it, so no stream keeps a pointer to a freed
// record. This writes into the streams, so it has to run while they still exist.
void TCustomFFmpegOpt::FreeFilterGraphs() {
  for (TFilterGraph* fg : FilterGraphs) {
    ff::avfilter_graph_free(&fg->Graph);
    for (TInputFilter* f : fg->Inputs) {
      if (f->Ist) std::erase(f->Ist->Filters, f);
      delete f;
    }
    for (TOutputFilter* f : fg->Outputs) {
      if (f->Ost) f->Ost->Filter = nullptr;
      // Holds an entry only for a complex graph's pad that never got its output stream; otherwise
      // it is null and the call does nothing.
      ff::avfilter_inout_free(&f->OutTmp);
      delete f;
    }
    delete fg;
  }
  FilterGraphs.clear();
}

// Builds the graphs that have no Graph yet and passes over the rest, so it can be called again
// after more were added. The first failure ends the loop, and graphs built before it stay built.
int TCustomFFmpegOpt::ConfigureComplexFilters() {
  for (TFilterGraph* fg : FilterGraphs) {
    if (fg->Graph) continue;
    const int ret = ConfigureFilterGraph(fg);
    if (ret < 0) return ret;
  }
  return 0;
}

// Finds the input stream for one open input pad of a complex graph, marks it as used and to be
// decoded, and appends its record. Records are appended in the order of the parsed pad list, and
// ConfigureFilterGraph pairs them with the pads by that order on later builds too.
void TCustomFFmpegOpt::InitInputFilter(TFilterGraph* Fg, AVFilterInOut* In) {
  const AVMediaType type = PadType(In, true);
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
    RaiseError("Only video and audio filters supported currently.");
  TInputStream* ist = nullptr;
  const AnsiString desc = Fg->GraphDesc.value_or("");
  if (In->name) {
    char* p = nullptr;
    // For a label "0:v" the number read is 0, p stops at ":v" and the specifier becomes "v". A
    // label that starts with no number leaves p at its start and reads as 0, so the whole label is
    // then a specifier within the first file.
    const long fileIndex = std::strtol(In->name, &p, 0);
    if (fileIndex < 0 || fileIndex >= static_cast<long>(InputFiles.size()))
      RaiseErrorFmt("Invalid file index %d in filtergraph description %s.", static_cast<int>(fileIndex), desc);
    const TInputFile* f = InputFiles[fileIndex];
    const char* spec = *p == ':' ? p + 1 : p;
    for (int i = 0; i < f->NbStreams; ++i) {
      AVStream* st = f->Ctx->streams[i];
      const AVMediaType stType = st->codecpar->codec_type;
      // A video pad also takes a subtitle stream, whose pictures are drawn on the canvas that
      // Sub2VideoPrepare makes. The first stream in file order that fits the specifier wins.
      if (stType != type && !(type == AVMEDIA_TYPE_VIDEO && stType == AVMEDIA_TYPE_SUBTITLE)) continue;
      if (CheckStreamSpecifier(f->Ctx, st, spec) == 1) {
        ist = InputStreams[f->IstIndex + i];
        break;
      }
    }
    if (!ist) RaiseErrorFmt("Stream specifier \"%s\" in filtergraph description %s matches no streams.", p, desc);
  } else {
    for (TInputStream* candidate : InputStreams) {
      // Only streams still marked for discarding are candidates. As Discard is cleared below, two
      // unlabeled video pads get two different streams, while labelled pads may share one.
      if (candidate->St->codecpar->codec_type == type && candidate->Discard) {
        ist = candidate;
        break;
      }
    }
    if (!ist)
      RaiseErrorFmt("Cannot find a matching stream for unlabeled input pad %d on filter %s", In->pad_idx,
                    In->filter_ctx->name);
  }
  ist->Discard = 0;
  // A count rather than a flag, since one stream may feed several pads.
  ist->DecodingNeeded++;
  ist->St->discard = AVDISCARD_NONE;
  auto* ifilter = new TInputFilter();
  ifilter->Ist = ist;
  ifilter->Graph = Fg;
  Fg->Inputs.push_back(ifilter);
  ist->Filters.push_back(ifilter);
}

// Gives a subtitle stream a picture size, a BGRA format and a blank canvas, so that it can enter a
// video graph. It runs on each build of the graph, before the source's arguments are written,
// because these are taken from the Resample fields set here.
int TCustomFFmpegOpt::Sub2VideoPrepare(TInputStream* Ist) {
  AVCodecContext* dec = Ist->DecCtx;
  int w = dec ? dec->width : 0;
  int h = dec ? dec->height : 0;
  if (!w || !h) {
    w = h = 0;
    // Width and height are taken as separate maxima over the video streams of the same file:
    // 1920x800 and 1280x1080 give a canvas of 1920x1080. If either is still zero, 720x576 serves
    // as the least size.
    for (TInputStream* other : InputStreams) {
      if (other->FileIndex != Ist->FileIndex || other->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      w = std::max(w, other->St->codecpar->width);
      h = std::max(h, other->St->codecpar->height);
    }
    if (!w || !h) {
      w = std::max(w, 720);
      h = std::max(h, 576);
    }
    ff::av_log(InputFiles[Ist->FileIndex]->Ctx, AV_LOG_INFO, "sub2video: using %dx%d canvas\n", w, h);
  }
  if (dec) {
    dec->width = w;
    dec->height = h;
    dec->pix_fmt = AV_PIX_FMT_BGRA;
  }
  Ist->ResampleWidth = w;
  Ist->ResampleHeight = h;
  Ist->ResamplePixFmt = AV_PIX_FMT_BGRA;
  // Lets go of the canvas of an earlier build before a new one is made; with no canvas yet there
  // is nothing to free.
  ff::av_frame_free(&Ist->Sub2Video.Frame);
  AVFrame* frame = ff::av_frame_alloc();
  if (!frame) return AVERROR(ENOMEM);
  frame->width = w;
  frame->height = h;
  frame->format = AV_PIX_FMT_BGRA;
  if (ff::av_frame_get_buffer(frame, 32) < 0) {
    ff::av_frame_free(&frame);
    return AVERROR(ENOMEM);
  }
  // Cleared row by row, because the aligned buffer may have rows longer than the w * 4 bytes of
  // the picture. Zero in all four BGRA bytes is fully transparent, so the canvas covers nothing
  // until a subtitle is drawn.
  for (int y = 0; y < h; ++y) std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 0, w * 4);
  Ist->Sub2Video.Frame = frame;
  // Nothing shown yet: the first packet read pushes a blank canvas.
  Ist->Sub2Video.LastPts = INT64_MIN;
  Ist->Sub2Video.EndPts = INT64_MIN;
  Ist->Sub2Video.W = w;
  Ist->Sub2Video.H = h;
  return 0;
}

// Builds the chain from the buffer source to the graph's input pad: source, forced rate, upright
// turn, deinterlacer, each step only where it is wanted. The source is described by the Resample
// fields, so these must match the pictures that will be sent in.
int TCustomFFmpegOpt::ConfigureInputVideoFilter(TFilterGraph* Fg, TInputFilter* Ifilter, AVFilterInOut* In) {
  TInputStream* ist = Ifilter->Ist;
  const AVStream* st = ist->St;
  const bool forced = ist->Framerate.num != 0 && ist->Framerate.den != 0;
  // A forced rate makes one frame one tick: 25/1 gives a time base of 1/25. The setpts step below
  // then stamps each picture with its number N, so picture 50 falls at two seconds whatever its
  // own timestamp was.
  const AVRational tb = forced ? AVRational{ist->Framerate.den, ist->Framerate.num} : st->time_base;
  // The container's base rate is the finest step its timestamps take, which for a variable rate
  // (a phone's, stamped in milliseconds) is a thousand a second: the library's guess weighs it
  // against the average and the codec's own rate.
  const AVRational fr =
      forced ? ist->Framerate : ff::av_guess_frame_rate(InputFiles[ist->FileIndex]->Ctx, ist->St, nullptr);
  const AVCodecContext* dec = ist->DecCtx;
  if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    // Must come before args is put together, as it sets the size and format that the source is
    // created with.
    const int ret = Sub2VideoPrepare(ist);
    if (ret < 0) return ret;
  }
  // Pictures come at the aspect their decoding step keeps; a subtitle's canvas at the stream's.
  AVRational sar = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? ist->ResampleSar
                   : st->sample_aspect_ratio.num                  ? st->sample_aspect_ratio
                                                                  : st->codecpar->sample_aspect_ratio;
  // A zero denominator would make the source's arguments invalid; 0/1 is the libraries' way to say
  // the aspect is unknown.
  if (!sar.den) sar = AVRational{0, 1};

  AnsiString args = CFormat("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", ist->ResampleWidth,
                            ist->ResampleHeight, ist->ResamplePixFmt, tb.num, tb.den, sar.num, sar.den);
  // An unknown rate is left out, rather than passed on as a fraction with a zero in it.
  if (fr.num && fr.den) args += CFormat(":frame_rate=%d/%d", fr.num, fr.den);
  // The source's scaler flags now travel with the graph; a simple graph has its output's already,
  // and a complex one keeps the filters' own default (as the tool's does, pixel for pixel).
  if (Fg->Simple() && !Fg->Graph->scale_sws_opts) {
    const int flags = SWS_BILINEAR | (dec && (dec->flags & AV_CODEC_FLAG_BITEXACT) ? SWS_BITEXACT : 0);
    Fg->Graph->scale_sws_opts = ff::av_strdup(CFormat("flags=0x%X", flags).c_str());
  }
  const AnsiString name = CFormat("graph %d input from stream %d:%d", Fg->Index, ist->FileIndex, st->index);
  int ret = ff::avfilter_graph_create_filter(&Ifilter->Filter, ff::avfilter_get_by_name("buffer"), name.c_str(),
                                             args.c_str(), nullptr, Fg->Graph);
  if (ret < 0) return ret;
  // From here last and pad mark the open end of the chain. InsertFilter moves them on, and the
  // final link joins whatever they point at to the graph, even if no step was inserted.
  AVFilterContext* last = Ifilter->Filter;
  int pad = 0;
  if (forced) {
    ret = InsertFilter(Fg->Graph, "setpts", CFormat("force CFR for input from stream %d:%d", ist->FileIndex, st->index),
                       "N", last, pad);
    if (ret < 0) return ret;
  }
  if (ist->Autorotate && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    ret = InsertUprightTurn(Fg->Graph, StreamUprightTurn(st), CFormat("%d:%d", ist->FileIndex, st->index), last, pad);
    if (ret < 0) return ret;
  }
  // "-deinterlace": the libraries have no picture deinterlacer any more; their filter does it.
  if (DoDeinterlace && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    ret = InsertFilter(Fg->Graph, "yadif", CFormat("deinterlace input from stream %d:%d", ist->FileIndex, st->index), "",
                       last, pad);
    if (ret < 0) return ret;
  }
  return ff::avfilter_link(last, pad, In->filter_ctx, In->pad_idx);
}

// Audio counterpart of ConfigureInputVideoFilter: an abuffer source, then aresample for -async and
// volume for -vol when these are set, then the graph's pad. The time base is 1/sample_rate, so
// timestamps at the source count samples.
int TCustomFFmpegOpt::ConfigureInputAudioFilter(TFilterGraph* Fg, TInputFilter* Ifilter, AVFilterInOut* In) {
  TInputStream* ist = Ifilter->Ist;
  const AVCodecParameters* par = ist->St->codecpar;
  const char* fmtName = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format));
  AnsiString args = CFormat("time_base=%d/%d:sample_rate=%d:sample_fmt=%s", 1, par->sample_rate, par->sample_rate,
                            fmtName ? fmtName : "none");
  // A native layout is given by its mask, which says which speakers are meant. For any other
  // order, or an empty mask, only the number of channels can be stated.
  if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask)
    args += CFormat(":channel_layout=0x%llx", static_cast<unsigned long long>(par->ch_layout.u.mask));
  else
    args += CFormat(":channels=%d", par->ch_layout.nb_channels);
  const AnsiString name = CFormat("graph %d input from stream %d:%d", Fg->Index, ist->FileIndex, ist->St->index);
  int ret = ff::avfilter_graph_create_filter(&Ifilter->Filter, ff::avfilter_get_by_name("abuffer"), name.c_str(),
                                             args.c_str(), nullptr, Fg->Graph);
  if (ret < 0) return ret;
  AVFilterContext* last = Ifilter->Filter;
  int pad = 0;
  if (AudioSyncMethod > 0) {
    AnsiString a = CFormat("async=%d", AudioSyncMethod);
    if (AudioDriftThreshold != 0.1f) a += CFormat(":min_hard_comp=%f", AudioDriftThreshold);
    // Only the first build pins the sound to start at zero. A graph built again begins in the
    // middle of the stream, where the same option would fill everything from zero up to that point
    // with silence.
    if (!Fg->Reconfiguration) a += ":first_pts=0";
    LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-async", "aresample", a);
    ret = InsertFilter(Fg->Graph, "aresample",
                       CFormat("graph %d %s for input stream %d:%d", Fg->Index, "aresample", ist->FileIndex, ist->St->index),
                       a, last, pad);
    if (ret < 0) return ret;
  }
  // 256 stands for unchanged volume, so no filter is added for it; 128 becomes a factor of
  // 0.500000 and 512 one of 2.000000.
  if (AudioVolume != 256) {
    ff::av_log(nullptr, AV_LOG_WARNING, "-vol has been deprecated. Use the volume audio filter instead.\n");
    const AnsiString a = CFormat("%f", AudioVolume / 256.0);
    LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-vol", "volume", a);
    ret = InsertFilter(Fg->Graph, "volume",
                       CFormat("graph %d %s for input stream %d:%d", Fg->Index, "volume", ist->FileIndex, ist->St->index),
                       a, last, pad);
    if (ret < 0) return ret;
  }
  return ff::avfilter_link(last, pad, In->filter_ctx, In->pad_idx);
}

// Picks the builder by the pad's type, not the stream's, so a subtitle stream on a video pad goes
// the video way. A record without a stream is refused here, before either builder reads it.
int TCustomFFmpegOpt::ConfigureInputFilter(TFilterGraph* Fg, TInputFilter* Ifilter, AVFilterInOut* In) {
  Ifilter->Name = DescribeFilterLink(In, true);
  if (!Ifilter->Ist) return AVERROR(EINVAL);
  switch (PadType(In, true)) {
    case AVMEDIA_TYPE_VIDEO:
      return ConfigureInputVideoFilter(Fg, Ifilter, In);
    case AVMEDIA_TYPE_AUDIO:
      return ConfigureInputAudioFilter(Fg, Ifilter, In);
    default:
      RaiseError("Never occur");
  }
}

// Returns Target if the encoder takes it or has no list. Otherwise it goes through the whole list,
// keeping the better of the best so far and the next entry, judged by what is lost in converting
// from Target, and logs the change.
AVPixelFormat TCustomFFmpegOpt::ChoosePixelFmt(AVStream*, AVCodecContext* EncCtx, const AVCodec* Codec,
                                               AVPixelFormat Target) {
  const AVPixelFormat* list = EncoderPixelFormats(EncCtx, Codec);
  if (!list) return Target;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(Target);
  // An even number of components means an alpha plane: 2 for grey with alpha, 4 for colour with
  // alpha, against 1 or 3 without. It tells the comparison to count a lost alpha as a loss.
  const int hasAlpha = desc ? (desc->nb_components % 2 == 0) : 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == Target) return Target;
    best = ff::av_find_best_pix_fmt_of_2(best, *p, Target, hasAlpha, nullptr);
  }
  if (Target != AV_PIX_FMT_NONE)
    ff::av_log(nullptr, AV_LOG_WARNING, "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"\n",
               ff::av_get_pix_fmt_name(Target), Codec->name, ff::av_get_pix_fmt_name(best));
  return best;
}

// Changes EncCtx itself: a format the codec doesn't list is replaced by the first one it does. A
// format not yet set has no name, so it is replaced without a warning. Codecs without a list leave
// the context alone.
void TCustomFFmpegOpt::ChooseSampleFmt(AVCodecContext* EncCtx, const AVCodec* Codec) {
  if (!Codec || !Codec->sample_fmts) return;
  for (const AVSampleFormat* p = Codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == EncCtx->sample_fmt) return;
  const char* name = ff::av_get_sample_fmt_name(EncCtx->sample_fmt);
  if (name)
    ff::av_log(nullptr, AV_LOG_WARNING, "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format \"%s\"\n",
               name, Codec->name, ff::av_get_sample_fmt_name(Codec->sample_fmts[0]));
  EncCtx->sample_fmt = Codec->sample_fmts[0];
}

// Gives the argument of the format step, as one name or as names joined by "|". An empty result
// means the encoder sets no limit, and ConfigureOutputVideoFilter then adds no format step.
AnsiString TCustomFFmpegOpt::ChoosePixFmts(TOutputStream* Ost) {
  AVCodecContext* enc = Ost->EncCtx;
  if (Ost->KeepPixFmt) {
    // With automatic conversion off, a format mismatch makes the graph fail to configure, where
    // otherwise a scaler would be slipped in and change the pictures unseen. This has to happen
    // before avfilter_graph_config, which is what adds such converters.
    if (Ost->Filter && Ost->Filter->Graph && Ost->Filter->Graph->Graph)
      ff::avfilter_graph_set_auto_convert(Ost->Filter->Graph->Graph, AVFILTER_AUTO_CONVERT_NONE);
    if (enc->pix_fmt == AV_PIX_FMT_NONE) return AnsiString();
    return ff::av_get_pix_fmt_name(enc->pix_fmt);
  }
  if (enc->pix_fmt != AV_PIX_FMT_NONE) {
    const char* name = ff::av_get_pix_fmt_name(ChoosePixelFmt(Ost->St, enc, Ost->Enc, enc->pix_fmt));
    return name ? name : "";
  }
  // With no format asked for, the filters may choose from the whole list. For MJPEG at normal
  // compliance that is "yuvj420p|yuvj422p|yuvj444p".
  const AVPixelFormat* list = EncoderPixelFormats(enc, Ost->Enc);
  if (!list) return AnsiString();
  AnsiString text;
  for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p) text += AnsiString(ff::av_get_pix_fmt_name(*p)) + "|";
  if (!text.empty()) text.pop_back();
  return text;
}

// Decides whether the engine, in place of the graph, turns the decoder's pictures into full range.
// On success Ost->FullRange holds the target format, the tables and a picture pool. On a false
// result nothing is written to Ost, so the caller can go on with the usual format step.
bool TCustomFFmpegOpt::ExpandsRangeItself(TFilterGraph* Fg, TOutputStream* Ost, const AnsiString& Formats) {
  // Only where the pictures reach the format step as the decoder gave them: no filters, no
  // scaling or format of the user's, and only in the first build (an encoder already open takes
  // what it was opened with from the filters).
  const AVCodecContext* enc = Ost->EncCtx;
  // The scaler options are needed as well as tested: the tables below are made from that string,
  // along with the graph's thread count.
  if (!Fg->Simple() || Ost->Avfilter != "null" || Formats.empty() || Ost->KeepPixFmt || Ost->EncoderOpened ||
      DoDeinterlace || enc->width || enc->height || enc->pix_fmt != AV_PIX_FMT_NONE || !Fg->Graph->scale_sws_opts)
    return false;
  const TInputStream* ist = Fg->Inputs[0]->Ist;
  if (!ist || ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (ist->Framerate.num && ist->Framerate.den) ||
      (ist->Autorotate && !StreamUprightTurn(ist->St).None()))
    return false;
  const AVPixelFormat source = static_cast<AVPixelFormat>(ist->ResamplePixFmt);
  const AVPixelFormat target = FullRangeTwin(source);
  if (target == AV_PIX_FMT_NONE) return false;
  // Filled as a local and copied to the stream only when every table was found, so the stream
  // never holds a partly filled set.
  TOutputStream::TFullRange range;
  range.Target = target;
  // Every range a picture may state, so no picture of the stream can come without its tables.
  for (AVColorRange stated : {AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
    range.Tables[stated] = RangeTablesFor(source, ist->ResampleWidth, ist->ResampleHeight, stated, Formats,
                                          Fg->Graph->scale_sws_opts, Fg->Graph->nb_threads);
    if (!range.Tables[stated]) return false;
  }
  range.Pictures = std::make_shared<TPicturePool>(target, ist->ResampleWidth, ist->ResampleHeight);
  Ost->FullRange = range;
  return true;
}

// Builds the chain from the graph's output pad to a buffersink: scale, format, trim, each only
// where needed. Each step must be inserted before the last link, since last and pad say what the
// sink is joined to.
int TCustomFFmpegOpt::ConfigureOutputVideoFilter(TFilterGraph* Fg, TOutputFilter* Ofilter, AVFilterInOut* Out) {
  TOutputStream* ost = Ofilter->Ost;
  AVCodecContext* enc = ost->EncCtx;
  const AnsiString name = CFormat("output stream %d:%d", ost->FileIndex, ost->Index);
  int ret = ff::avfilter_graph_create_filter(&Ofilter->Filter, ff::avfilter_get_by_name("buffersink"), name.c_str(),
                                             nullptr, nullptr, Fg->Graph);
  if (ret < 0) return ret;
  AVFilterContext* last = Out->filter_ctx;
  int pad = Out->pad_idx;
  // One dimension is enough to ask for scaling. The other is passed on as 0, which the scale
  // filter reads as the input's own size.
  if (enc->width || enc->height) {
    ret = InsertFilter(Fg->Graph, "scale", CFormat("scaler for output stream %d:%d", ost->FileIndex, ost->Index),
                       CFormat("%d:%d:flags=0x%X", enc->width, enc->height, static_cast<unsigned>(ost->SwsFlags)), last,
                       pad);
    if (ret < 0) return ret;
  }
  AnsiString formats = ChoosePixFmts(ost);
  // Cleared on each build, so that a graph built again for changed pictures doesn't go on with
  // tables made for the earlier size or format. ExpandsRangeItself fills it anew if its conditions
  // still hold.
  ost->FullRange = TOutputStream::TFullRange();
  if (ExpandsRangeItself(Fg, ost, formats)) {
    // The pictures leave the graph as the decoder gave them; the engine expands their range.
    formats = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Fg->Inputs[0]->Ist->ResamplePixFmt));
  }
  if (!formats.empty()) {
    ret = InsertFilter(Fg->Graph, "format", CFormat("pixel format for output stream %d:%d", ost->FileIndex, ost->Index),
                       formats, last, pad);
    if (ret < 0) return ret;
  }
  // The output's length ends the pictures as the tool's filters end them: the last one kept
  // starts before the length counted in the filters' own time steps.
  const AnsiString trim = OutputTrimArgs(ost);
  if (!trim.empty()) {
    ret = InsertFilter(Fg->Graph, "trim", CFormat("trim for output stream %d:%d", ost->FileIndex, ost->Index), trim,
                       last, pad);
    if (ret < 0) return ret;
  }
  return ff::avfilter_link(last, pad, Ofilter->Filter, 0);
}

// Builds the chain from the graph's output pad to an abuffersink: pan for mapped channels, aformat
// for what the encoder takes, then atrim. The encoder context may get a default layout on the way,
// so it must not be read for its layout before that step.
int TCustomFFmpegOpt::ConfigureOutputAudioFilter(TFilterGraph* Fg, TOutputFilter* Ofilter, AVFilterInOut* Out) {
  TOutputStream* ost = Ofilter->Ost;
  AVCodecContext* enc = ost->EncCtx;
  const AnsiString name = CFormat("output stream %d:%d", ost->FileIndex, ost->Index);
  // The sink's list options must be in place before it initialises.
  Ofilter->Filter = ff::avfilter_graph_alloc_filter(Fg->Graph, ff::avfilter_get_by_name("abuffersink"), name.c_str());
  if (!Ofilter->Filter) return AVERROR(ENOMEM);
  int ret = ff::av_opt_set_int(Ofilter->Filter, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  ret = ff::avfilter_init_str(Ofilter->Filter, nullptr);
  if (ret < 0) return ret;

  AVFilterContext* last = Out->filter_ctx;
  int pad = Out->pad_idx;
  if (ost->AudioChannelsMapped > 0) {
    AVChannelLayout layout{};
    ff::av_channel_layout_default(&layout, ost->AudioChannelsMapped);
    // The mask is copied out before the layout is released. Two mapped channels give 0x3, front
    // left and right.
    const unsigned long long mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    ff::av_channel_layout_uninit(&layout);
    // This library generation separates pan's channel terms with "|".
    AnsiString args = CFormat("0x%llx", mask);
    // Each output channel i takes the mapped input channel, and -1 leaves its term out. A map of
    // {1, 0} gives "0x3|c0=c1|c1=c0", which swaps left and right.
    for (int i = 0; i < ost->AudioChannelsMapped; ++i)
      if (ost->AudioChannelsMap[i] != -1) args += CFormat("|c%d=c%d", i, ost->AudioChannelsMap[i]);
    LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-map_channel", "pan", args);
    ret = InsertFilter(Fg->Graph, "pan", "pan", args, last, pad);
    if (ret < 0) return ret;
  }
  // A bare channel count has no mask, and the code below could not ask for it by layout. The
  // default layout for that count supplies one: 2 channels become stereo, 0x3. The count is saved
  // first because uninit clears it.
  if (enc->ch_layout.nb_channels > 0 && enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int channels = enc->ch_layout.nb_channels;
    ff::av_channel_layout_uninit(&enc->ch_layout);
    ff::av_channel_layout_default(&enc->ch_layout, channels);
  }

  // Each of the three is settled alone: the encoder context's own value if set, else the codec's
  // list, else empty, which leaves that property free.
  AnsiString sampleFmts, sampleRates, layouts;
  const AVCodec* codec = ost->Enc;
  if (enc->sample_fmt != AV_SAMPLE_FMT_NONE) {
    sampleFmts = ff::av_get_sample_fmt_name(enc->sample_fmt);
  } else if (codec && codec->sample_fmts) {
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
      sampleFmts += AnsiString(ff::av_get_sample_fmt_name(*p)) + "|";
    sampleFmts.pop_back();
  }
  if (enc->sample_rate) {
    sampleRates = CFormat("%d", enc->sample_rate);
  } else if (codec && codec->supported_samplerates) {
    for (const int* p = codec->supported_samplerates; *p; ++p) sampleRates += CFormat("%d|", *p);
    sampleRates.pop_back();
  }
  if (enc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && enc->ch_layout.u.mask) {
    layouts = CFormat("0x%llx", static_cast<unsigned long long>(enc->ch_layout.u.mask));
  } else if (codec && codec->ch_layouts) {
    for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p)
      if (p->order == AV_CHANNEL_ORDER_NATIVE) layouts += CFormat("0x%llx|", static_cast<unsigned long long>(p->u.mask));
    if (!layouts.empty()) layouts.pop_back();
  }
  if (!sampleFmts.empty() || !sampleRates.empty() || !layouts.empty()) {
    // Only the parts that are set are written, each with a closing colon, and the last colon is
    // dropped: "sample_fmts=fltp:sample_rates=48000:channel_layouts=0x3". The test above makes
    // sure there is at least one part, so there is a colon to drop.
    AnsiString args;
    if (!sampleFmts.empty()) args += "sample_fmts=" + sampleFmts + ":";
    if (!sampleRates.empty()) args += "sample_rates=" + sampleRates + ":";
    if (!layouts.empty()) args += "channel_layouts=" + layouts + ":";
    args.pop_back();
    ret = InsertFilter(Fg->Graph, "aformat", CFormat("audio format for output stream %d:%d", ost->FileIndex, ost->Index),
                       args, last, pad);
    if (ret < 0) return ret;
  }
  // The output's start and length cut the samples before the sink groups them into the
  // encoder's frames, so the last frame holds exactly the samples asked for.
  const AnsiString trim = OutputTrimArgs(ost);
  if (!trim.empty()) {
    ret = InsertFilter(Fg->Graph, "atrim", CFormat("trim for output stream %d:%d", ost->FileIndex, ost->Index), trim,
                       last, pad);
    if (ret < 0) return ret;
  }
  return ff::avfilter_link(last, pad, Ofilter->Filter, 0);
}

// Gives the arguments for trim or atrim, in microseconds, or an empty string when there is nothing
// to cut. INT64_MAX means a time was not set. A start of 2 s and a length of 5 s give
// "start=2000000us:duration=5000000us".
AnsiString TCustomFFmpegOpt::OutputTrimArgs(const TOutputStream* Ost) const {
  // A joined output's length covers all its inputs: the encode step counts it there.
  const TOutputFile* of = Ost->FileIndex < static_cast<int>(OutputFiles.size()) ? OutputFiles[Ost->FileIndex] : nullptr;
  if (!of || Joined) return AnsiString();
  const int64_t start = of->StartTime != INT64_MAX && of->StartTime > 0 ? of->StartTime : 0;
  AnsiString args;
  // The length is counted from the output's start, where the input's start lands, as for a
  // start given to the output. The sound may begin a little after it (a track whose edit list
  // begins inside its first frame): counted from its own first sample, it would run that much
  // past the stretch.
  const bool sound = Ost->St && Ost->St->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  // Writes the start even when it is zero. With a length of 5 s and no start, sound gets
  // "start=0us:duration=5000000us" while video gets only "duration=5000000us".
  const bool lengthFromStart = sound && !CopyTs && of->RecordingTime != INT64_MAX;
  if (start > 0 || lengthFromStart) args = CFormat("start=%lldus", static_cast<long long>(start));
  if (of->RecordingTime != INT64_MAX)
    args += CFormat("%sduration=%lldus", args.empty() ? "" : ":", static_cast<long long>(of->RecordingTime));
  return args;
}

// Reached from ConfigureFilterGraph for outputs already bound to a stream, and from
// InitOutputFilter once a complex graph's pad has got one. The record's Ost must be set
// beforehand, as both builders read it.
int TCustomFFmpegOpt::ConfigureOutputFilter(TFilterGraph* Fg, TOutputFilter* Ofilter, AVFilterInOut* Out) {
  Ofilter->Name = DescribeFilterLink(Out, false);
  switch (PadType(Out, false)) {
    case AVMEDIA_TYPE_VIDEO:
      return ConfigureOutputVideoFilter(Fg, Ofilter, Out);
    case AVMEDIA_TYPE_AUDIO:
      return ConfigureOutputAudioFilter(Fg, Ofilter, Out);
    default:
      RaiseError("Never occur");
  }
}

// Builds a graph from its text, or builds it again from nothing when its input changed. The stream
// records outlive the rebuild, while every filter context is made anew. A simple graph is finished
// here; a complex one on its first build stops short of its sinks, because its output streams
// don't exist yet.
int TCustomFFmpegOpt::ConfigureFilterGraph(TFilterGraph* Fg) {
  const bool simple = Fg->Simple();
  // Has to be read before the graph is freed below, which sets the pointer to null and would make
  // each build look like the first.
  const bool firstBuild = Fg->Graph == nullptr;
  const AnsiString desc = simple ? Fg->Outputs[0]->Ost->Avfilter : *Fg->GraphDesc;

  ff::avfilter_graph_free(&Fg->Graph);
  Fg->Graph = ff::avfilter_graph_alloc();
  if (!Fg->Graph) return AVERROR(ENOMEM);
  // Set before any filter is added, as the library requires for the thread count to take effect.
  if (TaskThreads() > 0) Fg->Graph->nb_threads = TaskThreads();

  if (simple) {
    TOutputStream* ost = Fg->Outputs[0]->Ost;
    // Copied with av_strdup because the graph frees this string with the library's own allocator.
    // These options reach the scalers that the library inserts by itself, so they must be in place
    // before the graph is configured.
    Fg->Graph->scale_sws_opts = ff::av_strdup(CFormat("flags=0x%X", static_cast<unsigned>(ost->SwsFlags)).c_str());
    const AnsiString swr = DictAsFilterOptions(ost->SwrOpts);
    if (!swr.empty()) ff::av_opt_set(Fg->Graph, "aresample_swr_opts", swr.c_str(), 0);
  }

  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  int ret = ff::avfilter_graph_parse2(Fg->Graph, desc.c_str(), &inputs, &outputs);
  if (ret < 0) return ret;
  // Frees whatever is left of both lists on each way out from here on. It holds references, so it
  // sees the lists as they are at the end: output entries handed over to records below are no
  // longer in them.
  struct InOutGuard {
    AVFilterInOut*& a;
    AVFilterInOut*& b;
    ~InOutGuard() {
      ff::avfilter_inout_free(&a);
      ff::avfilter_inout_free(&b);
    }
  } guard{inputs, outputs};

  if (simple && (!inputs || inputs->next || !outputs || outputs->next)) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Simple filtergraph \"%s\" does not have exactly one input and output.\n",
               desc.c_str());
    return AVERROR(EINVAL);
  }
  // Only the first build looks for streams. A later one keeps the records it has; running this
  // again would append them twice and raise DecodingNeeded once more.
  if (!simple && firstBuild)
    for (AVFilterInOut* cur = inputs; cur; cur = cur->next) InitInputFilter(Fg, cur);

  size_t i = 0;
  for (AVFilterInOut* cur = inputs; cur; cur = cur->next, ++i) {
    // Pads and records are paired by position alone, so a pad without a record ends the build.
    if (i >= Fg->Inputs.size()) return AVERROR(EINVAL);
    ret = ConfigureInputFilter(Fg, Fg->Inputs[i], cur);
    if (ret < 0) return ret;
  }

  // Here the outputs have their streams, so the sinks can be made and the whole graph configured.
  // Configuring has to follow the linking, since it checks that no pad is left open and settles
  // the formats along each link.
  if (simple || !firstBuild) {
    i = 0;
    for (AVFilterInOut* cur = outputs; cur; cur = cur->next, ++i) {
      if (i < Fg->Outputs.size() && Fg->Outputs[i]->Ost) ConfigureOutputFilter(Fg, Fg->Outputs[i], cur);
    }
    ret = ff::avfilter_graph_config(Fg->Graph, nullptr);
    if (ret < 0) return ret;
    // A graph built again for a changed input still hands an open encoder of a fixed frame size
    // exactly the frames it takes.
    for (TOutputFilter* f : Fg->Outputs) {
      const TOutputStream* ost = f->Ost;
      if (ost && f->Filter && ost->EncoderOpened && ost->Enc && ost->EncCtx->codec_type == AVMEDIA_TYPE_AUDIO &&
          !(ost->Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && ost->EncCtx->frame_size > 0)
        ff::av_buffersink_set_frame_size(f->Filter, ost->EncCtx->frame_size);
    }
  } else {
    // First build of a complex graph: each open output pad becomes a record that keeps its entry
    // in OutTmp until InitOutputFilter binds a stream to it.
    while (outputs) {
      AVFilterInOut* cur = outputs;
      outputs = cur->next;
      // Cut loose from the list, since avfilter_inout_free frees everything that follows an entry.
      // Each record thus owns exactly one, and outputs is null when the loop ends.
      cur->next = nullptr;
      auto* ofilter = new TOutputFilter();
      ofilter->Graph = Fg;
      ofilter->OutTmp = cur;
      Fg->Outputs.push_back(ofilter);
    }
  }
  // From now on a build counts as a repeat; ConfigureInputAudioFilter reads this to leave out
  // first_pts.
  Fg->Reconfiguration = 1;
  return 0;
}

// Makes an output stream for a complex graph's waiting pad, binds the two to each other and adds
// the sink. OutTmp must still hold the pad's entry, so this works once per record.
void TCustomFFmpegOpt::InitOutputFilter(TOutputFilter* Ofilter, TOptionsContext& Context, AVFormatContext* Oc) {
  TOutputStream* ost = nullptr;
  switch (PadType(Ofilter->OutTmp, false)) {
    case AVMEDIA_TYPE_VIDEO:
      ost = NewVideoStream(Context, Oc, -1);
      break;
    case AVMEDIA_TYPE_AUDIO:
      ost = NewAudioStream(Context, Oc, -1);
      break;
    default:
      RaiseError("Only video and audio filters are supported currently.");
  }
  // The stream is fed by the graph, not by a single input stream, so no source index applies.
  ost->SourceIndex = -1;
  ost->Filter = Ofilter;
  Ofilter->Ost = ost;
  // Can be tested only now, as the stream's settings exist once it has been created. Copied
  // packets are never decoded, so there would be nothing to filter.
  if (ost->StreamCopy)
    RaiseErrorFmt("Streamcopy requested for output stream %d:%d, which is fed from a complex filtergraph. Filtering "
                  "and streamcopy cannot be used together.",
                  ost->FileIndex, ost->Index);
  if (ConfigureOutputFilter(Ofilter->Graph, Ofilter, Ofilter->OutTmp) < 0) RaiseError("Error configuring filter.");
  // Also sets OutTmp to null, which marks the pad as bound and keeps FreeFilterGraphs from freeing
  // the entry a second time.
  ff::avfilter_inout_free(&Ofilter->OutTmp);
}
