// Opening a task's output: muxer context, stream selection and maps, attachments, metadata,
// chapters and the output file itself.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/file_names.h"
#include "media/binding/on_unwind.h"
#include "media/binding/replacing_output_io.h"
#include "media/binding/stream_choice.h"
#include "media/binding/unicode_protocol.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/numerics.h"

namespace {

// Option handlers receive their context as an untyped pointer. The per-file handlers below go
// through this cast first, so a missing context stops at the assertion rather than at a later
// field access.
TOptionsContext* Ctx(void* Context) {
  EngineAssert(Context != nullptr, "A per-file option needs an options context");
  return static_cast<TOptionsContext*>(Context);
}

// GrowArray takes the count as well as the array and leaves it at the new size, which is why the
// new element sits at NbStreamMaps - 1. The array may move when it grows, so the returned
// reference must not be kept across another call.
TStreamMap& AddMap(TOptionsContext* o) {
  o->StreamMaps = static_cast<TStreamMap*>(GrowArray(o->StreamMaps, sizeof(TStreamMap), o->NbStreamMaps, o->NbStreamMaps + 1));
  return o->StreamMaps[o->NbStreamMaps - 1];
}

// The integer at the start of Text (automatic base) and where it ends.
int LeadingInt(const char* Text, const char** End) {
  // Base 0 lets strtol read "0x10" as 16 and "010" as 8. Text with no digits at its start gives 0
  // and leaves End at Text itself, so callers see file 0 for such input.
  char* end = nullptr;
  const long v = std::strtol(Text, &end, 0);
  if (End) *End = end;
  // long can be wider than int, so the value is clamped, not cut. A huge index stays huge and
  // fails the callers' range checks instead of wrapping to a small number that looks valid.
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The four letters are packed with the first one in the lowest byte, giving 0x43495041.
// AutoSelectedStreams compares avformat_query_codec's answer with it.
constexpr uint32_t ApicTag = 'A' | ('P' << 8) | ('I' << 16) | (static_cast<uint32_t>('C') << 24);

}  // namespace

// ---- "map", "map_channel", "attach"

int TCustomFFmpegOpt::OptMap(void* Context, const AnsiString&, const AnsiString& Arg) {
  // The argument is taken apart from the outside in: a leading minus, then the sync part after the
  // comma, then either a bracketed label or a file index with a stream specifier. "0:v,1:a"
  // becomes map "0:v" with sync file 1 and specifier "a".
  TOptionsContext* o = Ctx(Context);
  AnsiString map = Arg;
  const bool negative = !map.empty() && map[0] == '-';
  // The sign has to go before the number is read: "-1:a" would otherwise parse as file -1 and be
  // refused by the range check.
  if (negative) map.erase(0, 1);

  int syncFile = -1, syncStream = -1;
  const size_t comma = map.find(',');
  if (comma != AnsiString::npos) {
    const AnsiString sync = map.substr(comma + 1);
    map.resize(comma);
    const char* p = nullptr;
    syncFile = LeadingInt(sync.c_str(), &p);
    if (syncFile < 0 || syncFile >= static_cast<int>(InputFiles.size()))
      RaiseErrorFmt("Invalid sync file index: %d.", syncFile);
    if (*p == ':') ++p;
    const TInputFile* f = InputFiles[syncFile];
    for (int i = 0; i < f->NbStreams; ++i) {
      // The first stream that matches the specifier becomes the sync stream; further matches are
      // not looked at.
      if (CheckStreamSpecifier(f->Ctx, f->Ctx->streams[i], p) > 0) {
        syncStream = i;
        break;
      }
    }
    if (syncStream < 0) RaiseErrorFmt("Sync stream specification in map %s does not match any streams.", Arg);
  }

  // A label such as "[out]" is stored as "out" and not checked here. OpenMappedStreams looks for
  // the filter output of that name when the output is opened.
  if (!map.empty() && map[0] == '[') {
    const size_t close = map.find(']');
    if (close == AnsiString::npos) RaiseErrorFmt("Invalid output link label: %s.", map);
    TStreamMap& m = AddMap(o);
    m.LinkLabel = ff::av_strdup(map.substr(1, close - 1).c_str());
    return 0;
  }

  const char* p = nullptr;
  const int fileIndex = LeadingInt(map.c_str(), &p);
  if (fileIndex < 0 || fileIndex >= static_cast<int>(InputFiles.size()))
    RaiseErrorFmt("Invalid input file index: %d.", fileIndex);
  // One colon after the index is skipped and the rest is the stream specifier: "0:a:1" leaves p at
  // "a:1".
  if (*p == ':') ++p;
  const TInputFile* f = InputFiles[fileIndex];
  bool touched = false;
  if (negative) {
    // A negative map marks entries that earlier options added and removes none, so it has effect
    // only on maps given before it. Label entries name no input stream and are passed over, and
    // the stored index is checked before it is used on the file's streams.
    for (int i = 0; i < o->NbStreamMaps; ++i) {
      TStreamMap& m = o->StreamMaps[i];
      if (m.LinkLabel || m.FileIndex != fileIndex || m.StreamIndex < 0 || m.StreamIndex >= f->NbStreams) continue;
      if (CheckStreamSpecifier(f->Ctx, f->Ctx->streams[m.StreamIndex], p) > 0) {
        m.Disabled = 1;
        touched = true;
      }
    }
  } else {
    for (int i = 0; i < f->NbStreams; ++i) {
      if (CheckStreamSpecifier(f->Ctx, f->Ctx->streams[i], p) <= 0) continue;
      // One entry is added per matching stream, so "0:a" on a file with two audio streams adds
      // two. StreamIndex counts within the file; OpenMappedStreams and JoinInputFile add the
      // file's IstIndex to reach InputStreams.
      TStreamMap& m = AddMap(o);
      m.FileIndex = fileIndex;
      m.StreamIndex = i;
      // Without a sync part a stream is recorded as its own sync source. OpenMappedStreams
      // recognises that by comparing the two pairs and then leaves SyncIst alone.
      m.SyncFileIndex = syncFile >= 0 ? syncFile : fileIndex;
      m.SyncStreamIndex = syncFile >= 0 ? syncStream : i;
      touched = true;
    }
  }
  // The message shows Arg and not map, because map has by now lost its sign and its sync part.
  if (!touched) RaiseErrorFmt("Stream map \"%s\" matches no streams.", Arg);
  return 0;
}

// Two forms are tried in turn. "-1" or "-1:0.1" names no source channel, and the first scan takes
// it. For "0.1.2:0.1" the first scan stops at the dot with n = 1 and ChannelIndex 0, so the second
// scan reads it as file 0, stream 1, channel 2, output 0.1.
int TCustomFFmpegOpt::OptMapChannel(void* Context, const AnsiString&, const AnsiString& Arg) {
  TOptionsContext* o = Ctx(Context);
  TAudioChannelMap m{-1, -1, -1, -1, -1};
  int n = std::sscanf(Arg.c_str(), "%d:%d.%d", &m.ChannelIndex, &m.OutputFileIndex, &m.OutputStreamIndex);
  if ((n == 1 || n == 3) && m.ChannelIndex == -1) {
    m.FileIndex = m.StreamIndex = -1;
    if (n == 1) m.OutputFileIndex = m.OutputStreamIndex = -1;
  } else {
    // The first scan may have written a partial result into m, so it starts again from all -1.
    m = TAudioChannelMap{-1, -1, -1, -1, -1};
    n = std::sscanf(Arg.c_str(), "%d.%d.%d:%d.%d", &m.FileIndex, &m.StreamIndex, &m.ChannelIndex, &m.OutputFileIndex,
                    &m.OutputStreamIndex);
    // Three numbers are a source alone and five add a destination. Four would be half a
    // destination pair and are refused.
    if (n != 3 && n != 5)
      RaiseError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
    if (n == 3) m.OutputFileIndex = m.OutputStreamIndex = -1;
    // The checks run from file to stream to type to channel because each one makes the next lookup
    // valid: the file index must be good before InputFiles is subscripted, and the stream index
    // before streams is.
    if (m.FileIndex < 0 || m.FileIndex >= static_cast<int>(InputFiles.size()))
      RaiseErrorFmt("mapchan: invalid input file index: %d", m.FileIndex);
    const TInputFile* f = InputFiles[m.FileIndex];
    if (m.StreamIndex < 0 || m.StreamIndex >= f->NbStreams)
      RaiseErrorFmt("mapchan: invalid input file stream index #%d.%d", m.FileIndex, m.StreamIndex);
    const AVStream* st = f->Ctx->streams[m.StreamIndex];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
      RaiseErrorFmt("mapchan: stream #%d.%d is not an audio stream.", m.FileIndex, m.StreamIndex);
    if (m.ChannelIndex < 0 || m.ChannelIndex >= st->codecpar->ch_layout.nb_channels)
      RaiseErrorFmt("mapchan: invalid audio channel #%d.%d.%d", m.FileIndex, m.StreamIndex, m.ChannelIndex);
  }
  o->AudioChannelMaps = static_cast<TAudioChannelMap*>(
      GrowArray(o->AudioChannelMaps, sizeof(TAudioChannelMap), o->NbAudioChannelMaps, o->NbAudioChannelMaps + 1));
  o->AudioChannelMaps[o->NbAudioChannelMaps - 1] = m;
  return 0;
}

// Only a copy of the path is kept here. AddAttachments opens and reads the file when the output is
// opened, so a missing file is reported there.
int TCustomFFmpegOpt::OptAttach(void* Context, const AnsiString&, const AnsiString& Arg) {
  TOptionsContext* o = Ctx(Context);
  o->Attachments = static_cast<char**>(GrowArray(o->Attachments, sizeof(char*), o->NbAttachments, o->NbAttachments + 1));
  o->Attachments[o->NbAttachments - 1] = ff::av_strdup(Arg.c_str());
  return 0;
}

// ---- metadata and chapters

int TCustomFFmpegOpt::ParseMetaType(const AnsiString& Spec, char& Type, AnsiString& StreamSpec, int& Index) {
  // The defaults are written before anything is checked, so an empty specifier means global.
  // "s:a:0" gives type 's' with StreamSpec "a:0", and "c:3" gives type 'c' with Index 3.
  Type = 'g';
  StreamSpec.clear();
  Index = 0;
  if (Spec.empty()) return 0;
  Type = Spec[0];
  switch (Type) {
    case 's':
      if (Spec.size() > 1 && Spec[1] != ':') return Fail(Format("Invalid metadata specifier %s.", Spec), -1);
      StreamSpec = Spec.size() > 2 ? Spec.substr(2) : AnsiString();
      return 0;
    case 'c':
    case 'p':
      // A bare "c" or "p" keeps Index at 0 and so means the first chapter or program.
      if (Spec.size() > 2 && Spec[1] == ':') Index = LeadingInt(Spec.c_str() + 2, nullptr);
      return 0;
    case 'g':
      return 0;
    default:
      return Fail(Format("Invalid metadata type %s.", Spec), -1);
  }
}

// Copies one metadata dictionary of the input to one or more places in the output, as named by the
// two specifiers. It also records in Context which kinds the user has taken charge of, which
// ApplyMetadataOptions reads afterwards to skip its automatic copies. Returns 0, or a negative
// value once Fail has been called.
int TCustomFFmpegOpt::CopyMetadata(const AnsiString& OutSpec, const AnsiString& InSpec, AVFormatContext* OutCtx,
                                   AVFormatContext* InCtx, TOptionsContext& Context) {
  char inType, outType;
  AnsiString inStream, outStream;
  int inIndex, outIndex;
  if (ParseMetaType(InSpec, inType, inStream, inIndex) < 0) return -1;
  if (ParseMetaType(OutSpec, outType, outStream, outIndex) < 0) return -1;

  // A null input comes from a map with a negative file index. Nothing is copied then, but the
  // automatic copying of the named kind is switched off; an empty output specifier switches off
  // all three kinds.
  if (!InCtx) {
    if (outType == 'g' || OutSpec.empty()) Context.MetadataGlobalManual = 1;
    if (outType == 's' || OutSpec.empty()) Context.MetadataStreamsManual = 1;
    if (outType == 'c' || OutSpec.empty()) Context.MetadataChaptersManual = 1;
    return 0;
  }
  // Both ends count as handled by hand. A map from global to "s:0" stops the automatic copy of the
  // global metadata as well as that of the streams.
  for (char t : {inType, outType}) {
    if (t == 'g') Context.MetadataGlobalManual = 1;
    if (t == 's') Context.MetadataStreamsManual = 1;
    if (t == 'c') Context.MetadataChaptersManual = 1;
  }

  AVDictionary** source = nullptr;
  switch (inType) {
    case 'g':
      source = &InCtx->metadata;
      break;
    case 'c':
      if (inIndex < 0 || inIndex >= static_cast<int>(InCtx->nb_chapters))
        return Fail(Format("Invalid %s index %d while processing metadata maps.", "chapter", inIndex), -1);
      source = &InCtx->chapters[inIndex]->metadata;
      break;
    case 'p':
      if (inIndex < 0 || inIndex >= static_cast<int>(InCtx->nb_programs))
        return Fail(Format("Invalid %s index %d while processing metadata maps.", "program", inIndex), -1);
      source = &InCtx->programs[inIndex]->metadata;
      break;
    case 's':
      // As a source, the first matching input stream is enough. As a destination, further down,
      // each matching output stream gets the copy.
      for (unsigned i = 0; i < InCtx->nb_streams; ++i) {
        const int ret = CheckStreamSpecifier(InCtx, InCtx->streams[i], inStream.c_str());
        if (ret < 0) return Fail(ErrorText("check_stream_specifier", ret), ret);
        if (ret > 0) {
          source = &InCtx->streams[i]->metadata;
          break;
        }
      }
      if (!source) return Fail(Format("Stream specifier %s does not match  any streams.", inStream), -1);
      break;
  }

  switch (outType) {
    case 'g':
      // AV_DICT_DONT_OVERWRITE keeps keys the output already has, here and in the other cases.
      // When two maps bring the same key to one place, the earlier map wins.
      ff::av_dict_copy(&OutCtx->metadata, *source, AV_DICT_DONT_OVERWRITE);
      break;
    case 'c':
      if (outIndex < 0 || outIndex >= static_cast<int>(OutCtx->nb_chapters))
        return Fail(Format("Invalid %s index %d while processing metadata maps.", "chapter", outIndex), -1);
      ff::av_dict_copy(&OutCtx->chapters[outIndex]->metadata, *source, AV_DICT_DONT_OVERWRITE);
      break;
    case 'p':
      if (outIndex < 0 || outIndex >= static_cast<int>(OutCtx->nb_programs))
        return Fail(Format("Invalid %s index %d while processing metadata maps.", "program", outIndex), -1);
      ff::av_dict_copy(&OutCtx->programs[outIndex]->metadata, *source, AV_DICT_DONT_OVERWRITE);
      break;
    case 's':
      for (unsigned i = 0; i < OutCtx->nb_streams; ++i) {
        const int ret = CheckStreamSpecifier(OutCtx, OutCtx->streams[i], outStream.c_str());
        if (ret < 0) return Fail(ErrorText("check_stream_specifier", ret), ret);
        if (ret > 0) ff::av_dict_copy(&OutCtx->streams[i]->metadata, *source, AV_DICT_DONT_OVERWRITE);
      }
      break;
  }
  return 0;
}

// Adds the input's chapters that fall in the output's time window, shifted so that the window
// starts at 0. With a start of 10 s, a recording time of 20 s, no TsOffset and a time base of
// 1/1000, ts_off is 10000 and rt is 20000: a chapter 5000 to 12000 becomes 0 to 2000, and one
// starting at 31000 ends the loop.
int TCustomFFmpegOpt::CopyChapters(TInputFile* Ifile, TOutputFile* Ofile, bool CopyMetadataToo) {
  AVFormatContext* is = Ifile->Ctx;
  AVFormatContext* os = Ofile->Ctx;
  if (is->nb_chapters == 0) return 0;
  const unsigned total = os->nb_chapters + is->nb_chapters;
  // The array is sized as if no chapter were dropped, while nb_chapters rises only as chapters are
  // stored, so unused slots at the end are not counted. If the call fails, the old array is still
  // valid and still belongs to os.
  auto** grown = static_cast<AVChapter**>(ff::av_realloc_array(os->chapters, total, sizeof(AVChapter*)));
  if (!grown) return AVERROR(ENOMEM);
  os->chapters = grown;
  for (unsigned i = 0; i < is->nb_chapters; ++i) {
    const AVChapter* in = is->chapters[i];
    // Chapters can differ in time base, so the window is converted again for each one.
    const int64_t ts_off = ff::av_rescale_q(Ofile->StartTime - Ifile->TsOffset, AV_TIME_BASE_Q, in->time_base);
    const int64_t rt = Ofile->RecordingTime == INT64_MAX
                           ? INT64_MAX
                           : ff::av_rescale_q(Ofile->RecordingTime, AV_TIME_BASE_Q, in->time_base);
    if (in->end < ts_off) continue;
    // Leaving the loop here relies on the chapters being in order of their start. The test for
    // INT64_MAX comes first because adding a positive ts_off to an unlimited rt would overflow.
    if (rt != INT64_MAX && in->start > rt + ts_off) break;
    auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
    if (!out) return AVERROR(ENOMEM);
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = std::max<int64_t>(0, in->start - ts_off);
    out->end = std::min(rt, in->end - ts_off);
    if (CopyMetadataToo) ff::av_dict_copy(&out->metadata, in->metadata, 0);
    // The chapter is counted only when it is filled in. From then on it belongs to the muxer
    // context and is freed with it.
    os->chapters[os->nb_chapters++] = out;
  }
  return 0;
}

// ---- stream selection

std::vector<int> TCustomFFmpegOpt::AutoSelectedStreams(TOptionsContext& Context, AVFormatContext* Oc, int FileIndex,
                                                       bool NamedSubtitleCodec) {
  // Returns indices into InputStreams, at most one each of video, audio and subtitle, in that
  // order. A negative FileIndex searches all inputs. NamedSubtitleCodec says whether a subtitle
  // codec named in the options takes part in the choice.
  std::vector<int> chosen;
  int first = 0, count = static_cast<int>(InputStreams.size());
  if (FileIndex >= 0) {
    first = InputFiles[FileIndex]->IstIndex;
    // count is the end of the range, not a length: a file whose streams start at 3 and number 2 is
    // searched from 3 up to but not including 5.
    count = first + InputFiles[FileIndex]->NbStreams;
  }
  if (!Context.VideoDisable && Oc->oformat->video_codec != AV_CODEC_ID_NONE) {
    const int query = ff::avformat_query_codec(Oc->oformat, Oc->oformat->video_codec, 0);
    int64_t best = 0;
    int idx = -1;
    for (int i = first; i < count; ++i) {
      const AVStream* st = InputStreams[i]->St;
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      const bool attached = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
      // A muxer that answers with this tag takes pictures as cover art, so ordinary video streams
      // are passed over and an attached picture is looked for instead.
      const bool coverArt = static_cast<uint32_t>(query) == ApicTag;
      if (coverArt && !attached) continue;
      const int64_t score = VideoChoiceScore(st, coverArt);
      // best starts at 0 and the comparison is strict, so a stream scoring 0 or less is not chosen
      // and a tie goes to the earlier stream.
      if (score > best) {
        best = score;
        idx = i;
      }
    }
    if (idx >= 0) chosen.push_back(idx);
  }
  if (!Context.AudioDisable && Oc->oformat->audio_codec != AV_CODEC_ID_NONE) {
    // Sound copied as it is needs no decoder: the stream is then chosen as the tool chooses it.
    bool copied = false;
    for (int i = 0; i < Context.CodecNames.Count; ++i) {
      // Each matching entry overwrites the last result, so the final one decides: "copy" for all
      // streams followed by another codec for "a" leaves copied false.
      const TSpecifierOpt& o = Context.CodecNames.Items[i];
      if (!o.Specifier || !*o.Specifier || std::strcmp(o.Specifier, "a") == 0)
        copied = o.U.Str && std::strcmp(o.U.Str, "copy") == 0;
    }
    int64_t best = 0;
    int idx = -1;
    for (int i = first; i < count; ++i) {
      const AVStream* st = InputStreams[i]->St;
      if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      const int64_t score = AudioChoiceScore(st, copied);
      if (score > best) {
        best = score;
        idx = i;
      }
    }
    if (idx >= 0) chosen.push_back(idx);
  }
  char* subtitleCodec = nullptr;
  if (NamedSubtitleCodec) MatchPerTypeCodecName(Context, 's', subtitleCodec);
  // A named subtitle codec is enough to look for subtitles even when the muxer has no default
  // subtitle codec of its own.
  if (!Context.SubtitleDisable && (Oc->oformat->subtitle_codec != AV_CODEC_ID_NONE || subtitleCodec)) {
    // Subtitles are re-encoded as text from text and as pictures from pictures only: a picture
    // subtitle (a disc's) given to a text encoder would fail the whole task. A stream copy, or a
    // codec of either kind or none, takes any whose codec is known. A subtitle stream whose codec
    // this FFmpeg cannot name (WebVTT as Matroska writers store it, say) can be neither decoded
    // nor written, so it is left out as the tool leaves it out, instead of failing the task.
    AVCodecID outputId = Oc->oformat->subtitle_codec;
    const bool copy = subtitleCodec && std::strcmp(subtitleCodec, "copy") == 0;
    // "copy" is not an encoder, so it is kept out of the lookup. An unknown name gives
    // AV_CODEC_ID_NONE, which has no descriptor; outputKind is then 0 and the test below lets
    // through the first subtitle stream whose codec is known.
    if (subtitleCodec && !copy) {
      const AVCodec* named = ff::avcodec_find_encoder_by_name(subtitleCodec);
      outputId = named ? named->id : AV_CODEC_ID_NONE;
    }
    constexpr int Kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    const AVCodecDescriptor* output = ff::avcodec_descriptor_get(outputId);
    const int outputKind = output ? output->props & Kinds : 0;
    for (int i = first; i < count; ++i) {
      const AVCodecParameters* par = InputStreams[i]->St->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
      const AVCodecDescriptor* input = ff::avcodec_descriptor_get(par->codec_id);
      if (!input) continue;
      const int inputKind = input->props & Kinds;
      if (copy || !outputKind || !inputKind || (inputKind & outputKind)) {
        chosen.push_back(i);
        break;
      }
    }
  }
  return chosen;
}

void TCustomFFmpegOpt::SelectStreamsAutomatically(TOptionsContext& Context, AVFormatContext* Oc) {
  // Joining: the first input alone decides; the others are bound to what it gave.
  for (int i : AutoSelectedStreams(Context, Oc, FJoinOpening ? 0 : -1, true)) {
    switch (InputStreams[i]->St->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        NewVideoStream(Context, Oc, i);
        break;
      case AVMEDIA_TYPE_AUDIO:
        NewAudioStream(Context, Oc, i);
        break;
      // AutoSelectedStreams returns no other kinds than video, audio and subtitle, so what is left
      // here is a subtitle.
      default:
        NewSubtitleStream(Context, Oc, i);
        break;
    }
  }
}

// Reads each attachment whole into memory and gives it an output stream of its own, with the bytes
// as extradata. On failure it closes the file and frees the buffer it holds, then returns -1;
// streams already made for earlier attachments are left to the caller's rollback.
int TCustomFFmpegOpt::AddAttachments(TOptionsContext& Context, AVFormatContext* Oc) {
  for (int i = 0; i < Context.NbAttachments; ++i) {
    const char* name = Context.Attachments[i];
    AVIOContext* pb = nullptr;
    // ReadStartTime holds a real time only while a blocking call of this method runs. It is put
    // back to INT64_MAX before the result is looked at, so no error path leaves it set.
    ReadStartTime = ff::av_gettime();
    const int ret = ff::avio_open2(&pb, name, AVIO_FLAG_READ, &ReadInterrupt, nullptr);
    ReadStartTime = INT64_MAX;
    if (ret < 0) return Fail(Format("Could not open attachment file %s.", name), -1);
    const int64_t size = ff::avio_size(pb);
    if (size <= 0) {
      ff::avio_closep(&pb);
      return Fail(Format("Could not get size of the attachment %s.", name), -1);
    }
    // avio_read and extradata_size both take an int, and the padding has to fit as well, so larger
    // files are refused before allocating. av_mallocz leaves the padding zeroed, as FFmpeg expects
    // after extradata.
    uint8_t* data = size < INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE
                        ? static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE))
                        : nullptr;
    if (!data) {
      ff::avio_closep(&pb);
      return Fail(Format("Attachment %s too large to fit into memory.", name), -1);
    }
    ReadStartTime = ff::av_gettime();
    const int got = ff::avio_read(pb, data, static_cast<int>(size));
    ReadStartTime = INT64_MAX;
    ff::avio_closep(&pb);
    // A short read counts as failure. No stream owns the buffer yet, so it has to be freed here.
    if (got != size) {
      ff::av_free(data);
      return Fail(Format("Could not open attachment file %s.", name), -1);
    }
    TOutputStream* ost = NewAttachmentStream(Context, Oc, -1);
    ost->StreamCopy = 0;
    ost->AttachmentFilename = name;
    ost->Finished = 1;
    // The buffer now belongs to the encoder context, and avcodec_free_context releases it. It must
    // not be freed here after this point.
    ost->EncCtx->extradata = data;
    ost->EncCtx->extradata_size = static_cast<int>(size);
    AnsiString tagName = name;
    // The tag holds the bare file name. Backslashes are tried only when there is no slash:
    // "C:\fonts\a.ttf" is cut after position 8 and gives "a.ttf".
    size_t cut = tagName.rfind('/');
    if (cut == AnsiString::npos) cut = tagName.rfind('\\');
    if (cut != AnsiString::npos) tagName.erase(0, cut + 1);
    ff::av_dict_set(&ost->St->metadata, "filename", tagName.c_str(), AV_DICT_DONT_OVERWRITE);
  }
  return 0;
}

// The order of the steps matters. Metadata maps come first because they set the Manual flags that
// the automatic copies consult, chapters come before the strings that may address them by index,
// and the user's own strings come last so that they replace copied values. The output's record
// must already be the last one in OutputFiles.
int TCustomFFmpegOpt::ApplyMetadataOptions(TOptionsContext& Context, AVFormatContext* Oc, TOutputFile* Of) {
  const int outIndex = static_cast<int>(OutputFiles.size()) - 1;
  for (int i = 0; i < Context.MetadataMap.Count; ++i) {
    const TSpecifierOpt& m = Context.MetadataMap.Items[i];
    const char* p = nullptr;
    // "0,s:1" gives input file 0 and the input specifier "s:1". A negative number passes the check
    // below on purpose and reaches CopyMetadata as a null input.
    const int inFile = LeadingInt(m.U.Str, &p);
    if (inFile >= static_cast<int>(InputFiles.size()))
      return Fail(Format("Invalid input file index %d while processing metadata maps", inFile), -1);
    const AnsiString inSpec = *p == ',' ? AnsiString(p + 1) : AnsiString();
    if (CopyMetadata(m.Specifier ? m.Specifier : "", inSpec, Oc, inFile >= 0 ? InputFiles[inFile]->Ctx : nullptr,
                     Context) < 0)
      return -1;
  }

  // ChaptersAutomatic is looked for only inside the out-of-range branch, so its value must not be
  // smaller than the number of inputs. It picks the first input that has chapters, or -1 for none;
  // a negative index skips the copying.
  if (Context.ChaptersInputFile >= static_cast<int>(InputFiles.size())) {
    if (Context.ChaptersInputFile == ChaptersAutomatic) {
      Context.ChaptersInputFile = -1;
      for (size_t i = 0; i < InputFiles.size(); ++i) {
        if (InputFiles[i]->Ctx->nb_chapters) {
          Context.ChaptersInputFile = static_cast<int>(i);
          break;
        }
      }
    } else {
      return Fail(Format("Invalid input file index %d in chapter mapping.", Context.ChaptersInputFile), -1);
    }
  }
  if (Context.ChaptersInputFile >= 0) {
    const int ret = CopyChapters(InputFiles[Context.ChaptersInputFile], Of, !Context.MetadataChaptersManual);
    if (ret < 0) return Fail(ErrorText(ret), ret);
  }

  // Global metadata comes from the first input alone. Setting a key to null removes it: the
  // creation time is dropped, and the duration too when the recording time is limited, since it
  // described the whole input.
  if (!Context.MetadataGlobalManual && !InputFiles.empty()) {
    ff::av_dict_copy(&Oc->metadata, InputFiles[0]->Ctx->metadata, AV_DICT_DONT_OVERWRITE);
    if (Of->RecordingTime != INT64_MAX) ff::av_dict_set(&Oc->metadata, "duration", nullptr, 0);
    ff::av_dict_set(&Oc->metadata, "creation_time", nullptr, 0);
  }
  if (!Context.MetadataStreamsManual) {
    for (size_t i = Of->OstIndex; i < OutputStreams.size(); ++i) {
      TOutputStream* ost = OutputStreams[i];
      // Streams without a source, such as attachments read from a file, have no input metadata to
      // take.
      if (ost->FileIndex != outIndex || ost->SourceIndex < 0) continue;
      ff::av_dict_copy(&ost->St->metadata, InputStreams[ost->SourceIndex]->St->metadata, AV_DICT_DONT_OVERWRITE);
      // The input's encoder made none of a re-encoded stream: its encoder names itself when it opens.
      if (!ost->StreamCopy) ff::av_dict_set(&ost->St->metadata, "encoder", nullptr, 0);
    }
  }

  for (int i = 0; i < Context.Metadata.Count; ++i) {
    const TSpecifierOpt& m = Context.Metadata.Items[i];
    const AnsiString text = m.U.Str ? m.U.Str : "";
    // Only the first equals sign splits the text: "comment=a=b" sets "comment" to "a=b". With
    // nothing after the sign, as in "title=", v is null and av_dict_set removes the key.
    const size_t eq = text.find('=');
    if (eq == AnsiString::npos) return Fail(Format("No \"=\" character in metadata string %s.", text), -1);
    const AnsiString key = text.substr(0, eq);
    const AnsiString value = text.substr(eq + 1);
    const char* v = value.empty() ? nullptr : value.c_str();
    char type;
    AnsiString streamSpec;
    int index;
    const AnsiString spec = m.Specifier ? m.Specifier : "";
    if (ParseMetaType(spec, type, streamSpec, index) < 0) return -1;
    if (type == 's') {
      for (size_t j = Of->OstIndex; j < OutputStreams.size(); ++j) {
        TOutputStream* ost = OutputStreams[j];
        if (ost->FileIndex != outIndex) continue;
        const int ret = CheckStreamSpecifier(Oc, ost->St, streamSpec.c_str());
        if (ret < 0) return Fail(ErrorText("check_stream_specifier", ret), ret);
        if (ret > 0) ff::av_dict_set(&ost->St->metadata, key.c_str(), v, 0);
      }
    } else if (type == 'c') {
      if (index < 0 || index >= static_cast<int>(Oc->nb_chapters))
        return Fail(Format("Invalid chapter index %d in metadata specifier.", index), -1);
      ff::av_dict_set(&Oc->chapters[index]->metadata, key.c_str(), v, 0);
    } else if (type == 'g') {
      ff::av_dict_set(&Oc->metadata, key.c_str(), v, 0);
    } else {
      // Programs end up here: ParseMetaType accepts 'p', but a string cannot be set on one through
      // this option.
      return Fail(Format("Invalid metadata specifier %s.", spec), -1);
    }
  }
  return 0;
}

// ---- opening

void TCustomFFmpegOpt::FreeOutputStreams() {
  // Borrowed pointers are cleared before the frees, which do nothing on null. A context shared by
  // several joined streams is thus released once, by the record that owns it.
  for (TOutputStream* ost : OutputStreams) {
    // A joined input's streams borrow the first input's encoder contexts.
    if (!ost->OwnsCodecData) ost->EncCtx = nullptr;
    if (!ost->OwnsOpts) ost->Opts = nullptr;
    for (AVBSFContext*& bsf : ost->BitstreamFilters) ff::av_bsf_free(&bsf);
    ff::av_frame_free(&ost->FilteredFrame);
    ff::av_expr_free(ost->ForcedKeyframesPexpr);
    ff::avcodec_free_context(&ost->EncCtx);
    ff::av_dict_free(&ost->Opts);
    ff::av_dict_free(&ost->SwrOpts);
    ff::av_dict_free(&ost->ResampleOpts);
    // The filter graph can outlive this stream, so its back pointer must not be left pointing at a
    // deleted record.
    if (ost->Filter) ost->Filter->Ost = nullptr;
    delete ost;
  }
  OutputStreams.clear();
}

// Undoes a partly opened output and returns Code, so that callers can fail and clean up in one
// statement. FileRecord tells whether the output's record is already the last one in OutputFiles.
// The record is popped first, after which the size of OutputFiles is the file index that this
// output's streams carry.
int TCustomFFmpegOpt::RollBackOutput(AVFormatContext* Oc, const AnsiString& FileName, bool FileRecord, int Code) {
  if (FileRecord) {
    TOutputFile* of = OutputFiles.back();
    OutputFiles.pop_back();
    ff::av_dict_free(&of->Opts);
    delete of;
  }
  const bool writesFile = !(Oc->oformat->flags & AVFMT_NOFILE);
  if (writesFile && Oc->pb) {
    // A file that stood there was not touched; one made here is gone again.
    const bool replacing = IsReplacingOutput(Oc->pb);
    CloseOutputIO(Oc);
    if (!replacing && FileExists(FileName) && FileSize(FileName) == 0) DeleteFile(FileName);
  }
  // The streams of this output point into its muxer context, which goes now: keeping their
  // records would leave the task's clean-up with dangling stream pointers.
  const int outIndex = static_cast<int>(OutputFiles.size());
  // An output's streams stand together at the end of OutputStreams, so walking backwards may stop
  // at the first one of another file. It also keeps the remaining indices valid while erasing.
  for (size_t i = OutputStreams.size(); i-- > 0;) {
    TOutputStream* ost = OutputStreams[i];
    if (ost->FileIndex != outIndex) break;
    for (AVBSFContext*& bsf : ost->BitstreamFilters) ff::av_bsf_free(&bsf);
    ff::avcodec_free_context(&ost->EncCtx);
    ff::av_dict_free(&ost->Opts);
    ff::av_dict_free(&ost->SwrOpts);
    ff::av_dict_free(&ost->ResampleOpts);
    if (ost->Filter) ost->Filter->Ost = nullptr;
    if (ost->SourceIndex >= 0) {
      TInputStream* source = InputStreams[ost->SourceIndex];
      // The input stream goes back to being discarded only if nothing else needs it: no decoding
      // is asked of it and no remaining output stream reads from it. Checking positions below i is
      // enough, since those above have been erased already.
      bool stillUsed = source->DecodingNeeded > 0;
      for (size_t j = 0; j < i; ++j) stillUsed |= OutputStreams[j]->SourceIndex == ost->SourceIndex;
      if (!stillUsed) {
        source->Discard = 1;
        source->St->discard = AVDISCARD_ALL;
      }
    }
    delete ost;
    OutputStreams.erase(OutputStreams.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // This comes last: the loop above still works on stream records that point into the context, and
  // oformat and pb were read through it.
  ff::avformat_free_context(Oc);
  return Code;
}

// Builds one output: options, muxer context, streams, file record, file I/O, metadata, and the
// join if asked for. Returns the output's index in OutputFiles or a negative value. Once the muxer
// context exists, failures go through RollBackOutput, directly or by the unwind handler; SetupJoin
// cleans up after itself.
int TCustomFFmpegOpt::OpenOutputFile(TOptionsContext& Context, const AnsiString& OptionString, bool Join,
                                     const WideString& FileName, const AnsiString& Presets) {
  int ret = ParseOptions(Context, OptionString, "output file", Presets);
  if (ret < 0) return ret;

  // A join has to be the sole output. With a single input there is nothing to join, and the
  // request is treated as an ordinary opening.
  if (Joined || (Join && InputFiles.size() > 1 && !OutputFiles.empty()))
    return Fail("Cannot join more than one output file.", -1);
  const bool joining = Join && InputFiles.size() > 1;
  FJoinOpening = joining;
  // SelectStreamsAutomatically and OpenMappedStreams read the flag while the streams are made. The
  // destructor clears it on each way out, a raised error included.
  struct TJoinOpening {
    bool& Flag;
    ~TJoinOpening() { Flag = false; }
  } joinOpening{FJoinOpening};

  if (ConfigureComplexFilters() < 0) return Fail("Error configuring filters.", -1);

  const AnsiString name = WideToFFmpegFileName(FileName);
  const AnsiString shownName = UTF8Encode(FileName);
  AVFormatContext* oc = nullptr;
  ret = ff::avformat_alloc_output_context2(&oc, nullptr, Context.Format, name.c_str());
  if (!oc) return Fail(ErrorText(shownName, ret < 0 ? ret : AVERROR(EINVAL)), -1);
  oc->interrupt_callback = WriteInterrupt;
  // Muxers that open their own files (numbered images) must reach "unicode:" names too.
  InstallUnicodeIOHooks(oc);

  bool folderOutput = false;
  const AnsiString location = OutputLocation(oc, folderOutput);
  {
    // Said now, rather than as a failed write once the run has begun (a muxer that makes its
    // own files would not try before its first picture).
    const AnsiString folder = folderOutput ? location : FolderOfPath(location);
    if (!location.empty() && FolderMissing(folder))
      return RollBackOutput(oc, shownName, false,
                            Fail(Format("Output folder \"%s\" of \"%s\" does not exist.",
                                        UTF8Encode(FFmpegFileNameToWide(folder)), shownName),
                                 AVERROR(ENOENT)));
  }

  bool fileRecord = false;
  {
    // A failure raised further down leaves no half-made output behind.
    TOnUnwind rollBack([&] { RollBackOutput(oc, shownName, fileRecord, -1); });
    ret = OpenOutputStreams(Context, oc);
    if (ret < 0) return RollBackOutput(oc, shownName, false, ret);

    // "-t" wins over "-to"; "-to" alone becomes a recording time counted from "-ss".
    if (Context.StopTime != OptionNotSet && Context.RecordingTime != OptionNotSet) {
      Context.StopTime = OptionNotSet;
      Log(llWarning, "-t and -to cannot be used together; using -t.");
    } else if (Context.StopTime != OptionNotSet) {
      // With "-ss 10 -to 25" the recording time is 15 s. With "-ss 10 -to 5" there is nothing to
      // record, so the end is ignored with a warning.
      if (Context.StopTime > Context.StartTime) {
        Context.RecordingTime = Context.StopTime - Context.StartTime;
      } else {
        Log(llWarning, "-to value smaller than -ss; ignoring -to.");
        Context.StopTime = OptionNotSet;
      }
    }

    auto* of = new TOutputFile();
    OutputFiles.push_back(of);
    // From here on a rollback must also remove the record. The unwind handler holds this variable
    // by reference and so sees the change.
    fileRecord = true;
    of->Ctx = oc;
    // The new streams are the last ones in OutputStreams: with 5 records in total and 2 streams in
    // oc, this output starts at 3.
    of->OstIndex = static_cast<int>(OutputStreams.size()) - static_cast<int>(oc->nb_streams);
    of->RecordingTime = Context.RecordingTime;
    if (Context.RecordingTime != OptionNotSet) oc->duration = Context.RecordingTime;
    of->StartTime = Context.StartTime;
    of->LimitFilesize = Context.LimitFilesize;
    of->Shortest = Context.Shortest;
    of->NoPictures = Context.VideoDisable != 0;
    of->NoSound = Context.AudioDisable != 0;
    TrackMuxerFiles(of);
    ff::av_dict_copy(&of->Opts, Context.Group->FormatOpts, 0);

    // Some muxers write a series of files and need a number pattern such as "%d" in the name.
    // Without one the opening fails before a file is touched.
    if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(oc->url))
      return RollBackOutput(oc, shownName, true, Fail(ErrorText(shownName, AVERROR(EINVAL)), AVERROR(EINVAL)));

    AnsiString watched = location;
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
      WriteStartTime = ff::av_gettime();
      ret = -1;
      // A file that stands at the name is replaced only once the task keeps its new one: a task
      // that fails leaves it as it was.
      if (FileStandsAt(location)) {
        AnsiString failure;
        ret = OpenReplacingOutput(&oc->pb, location, failure);
        // A folder that takes no new file would still let the old one be written over, but a run
        // that then failed would leave it emptied or cut: it is not touched at all.
        if (ret < 0) {
          if (!failure.empty()) Log(llError, failure);
          WriteStartTime = INT64_MAX;
          return RollBackOutput(oc, shownName, true, Fail(ReplacementRefusedText(shownName, location, failure), ret));
        }
      }
      if (oc->pb && IsReplacingOutput(oc->pb)) {
        // The new bytes have no name yet: what must stay is the folder the file goes to.
        char* real = ::realpath(location.c_str(), nullptr);
        watched = FolderOfPath(real ? AnsiString(real) : location);
        std::free(real);
      } else {
        // Reached when no file stands at the name, and also when OpenReplacingOutput succeeded
        // without leaving a replacing I/O in oc->pb.
        ret = OpenOutputIO(oc, name.c_str(), &of->Opts);
      }
      WriteStartTime = INT64_MAX;
      if (ret < 0) return RollBackOutput(oc, shownName, true, Fail(ErrorText(shownName, ret), ret));
    }
    // Watching is optional: if it cannot be set up, the output goes on without a watch.
    if (!watched.empty()) {
      auto watch = std::make_shared<TOutputWatch>();
      if (watch->Watch(watched)) of->Watch = std::move(watch);
    }
    // The option is in seconds and the muxer wants microseconds: 0.5 becomes "500000". max_delay
    // below is converted the same way.
    if (Context.MuxPreload != 0)
      ff::av_dict_set(&of->Opts, "preload", IntToStr(SafeTrunc<int64_t>(double(Context.MuxPreload) * AV_TIME_BASE)).c_str(), 0);
    oc->max_delay = SafeTrunc<int>(double(Context.MuxMaxDelay) * AV_TIME_BASE);

    ret = ApplyMetadataOptions(Context, oc, of);
    if (ret < 0) return RollBackOutput(oc, shownName, true, ret);
  }
  // The progress reports measure against the longest limited output.
  if (Context.RecordingTime != OptionNotSet && Context.RecordingTime > TotalDuration)
    TotalDuration = Context.RecordingTime;
  // This follows the update of TotalDuration because SetupJoin replaces that value with the joined
  // inputs' total.
  if (joining) {
    if (SetupJoin(Context) < 0) return -1;
    Joined = true;
  }
  // A join adds one file record for each further input. With 3 inputs there are 3 records, and 3 -
  // 1 - 2 gives 0, the index of the real output.
  return static_cast<int>(OutputFiles.size()) - 1 - (joining ? static_cast<int>(InputFiles.size()) - 1 : 0);
}

// Extends the output just opened from the first input to the remaining ones. The stream count is
// taken before any clone is added, since JoinInputFile copies exactly that many from the front of
// OutputStreams. If one input does not fit, the whole output is undone.
int TCustomFFmpegOpt::SetupJoin(TOptionsContext& Context) {
  JoinStreamCount = static_cast<int>(OutputStreams.size());
  for (int k = 1; k < static_cast<int>(InputFiles.size()); ++k) {
    if (JoinInputFile(Context, k) >= 0) continue;
    // Nothing of the joined output survives a failed join.
    const AnsiString message = LastErrorMessage;
    // The clones have to go before RollBackOutput runs. They share the first set's encoder
    // contexts, so they are deleted without freeing those, and RollBackOutput would stop at once
    // on a stream whose file index is not 0.
    while (!OutputStreams.empty() && OutputStreams.back()->FileIndex > 0) {
      TOutputStream* clone = OutputStreams.back();
      OutputStreams.pop_back();
      if (clone->SourceIndex >= 0) {
        InputStreams[clone->SourceIndex]->Discard = 1;
        InputStreams[clone->SourceIndex]->St->discard = AVDISCARD_ALL;
      }
      delete clone;
    }
    // The further records are copies that share the first one's muxer context, so only the records
    // are deleted. Afterwards the first is the last, as RollBackOutput expects.
    for (size_t i = 1; i < OutputFiles.size(); ++i) delete OutputFiles[i];
    OutputFiles.resize(1);
    for (TOutputStream* ost : OutputStreams) {
      if (ost->Logfile) std::fclose(ost->Logfile);
      ost->Logfile = nullptr;
    }
    AVFormatContext* oc = OutputFiles[0]->Ctx;
    RollBackOutput(oc, UTF8Encode(FFmpegFileNameToWide(oc->url)), true, -1);
    Joined = false;
    JoinStreamCount = 0;
    LastErrorMessage = message;
    return -1;
  }
  int64_t total = 0;
  for (TInputFile* f : InputFiles)
    if (f->Ctx->duration != AV_NOPTS_VALUE && f->Ctx->duration > 0) total += f->Ctx->duration;
  TotalDuration = total > 0 ? total : -1;
  return 0;
}

// Adds one further input to the joined output: clones the first set of output streams, gives each
// clone an input stream of its own kind, and appends a file record. Returns the new file index or
// -1. On failure the clones stay in OutputStreams for SetupJoin to remove.
int TCustomFFmpegOpt::JoinInputFile(TOptionsContext& Context, int InputIndex) {
  const int fileIndex = static_cast<int>(OutputFiles.size());
  AVFormatContext* oc = OutputFiles[0]->Ctx;
  const int firstClone = static_cast<int>(OutputStreams.size());
  for (int i = 0; i < JoinStreamCount; ++i) {
    // The clone writes into the same stream with the same encoder; the first set owns both.
    auto* clone = new TOutputStream(*OutputStreams[i]);
    OutputStreams.push_back(clone);
    clone->FileIndex = fileIndex;
    clone->SourceIndex = -1;
    clone->SyncIst = nullptr;
    clone->Filter = nullptr;
    clone->FilteredFrame = nullptr;
    clone->BitstreamFilters.clear();
    clone->ForcedKeyframesPexpr = nullptr;
    clone->Logfile = nullptr;
    clone->Opts = nullptr;
    clone->SwrOpts = nullptr;
    clone->ResampleOpts = nullptr;
    clone->OwnsOpts = 0;
    clone->OwnsCodecData = 0;
  }
  auto bind = [&](int IstIndex) -> bool {
    TInputStream* ist = InputStreams[IstIndex];
    const AVMediaType type = ist->St->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE &&
        type != AVMEDIA_TYPE_DATA) {
      Fail(Format("Cannot map stream #%d:%d - unsupported type.", ist->FileIndex, ist->St->index), -1);
      return false;
    }
    // Streams are paired by kind in order of arrival. If the output has one video and two audio
    // streams, this input's first audio stream goes to the first audio clone and its second to the
    // other.
    for (int i = firstClone; i < static_cast<int>(OutputStreams.size()); ++i) {
      TOutputStream* clone = OutputStreams[i];
      if (clone->SourceIndex >= 0 || clone->St->codecpar->codec_type != type) continue;
      clone->SourceIndex = IstIndex;
      clone->SyncIst = ist;
      // The input stream is switched back on, both in its own record and for the demuxer, because
      // it now feeds the output.
      ist->Discard = 0;
      ist->St->discard = AVDISCARD_NONE;
      return true;
    }
    // A stream with no free clone of its kind is left out without an error. The opposite case, a
    // clone left without a stream, fails further down.
    return true;
  };
  if (!Context.NbStreamMaps) {
    for (int i : AutoSelectedStreams(Context, oc, InputIndex, false))
      if (!bind(i)) return -1;
  } else {
    for (int m = 0; m < Context.NbStreamMaps; ++m) {
      const TStreamMap& map = Context.StreamMaps[m];
      // Only maps naming this input count here. OpenMappedStreams passed them over during the join
      // opening, since the first input alone sets up the output streams.
      if (map.Disabled || map.LinkLabel || map.FileIndex != InputIndex) continue;
      if (!bind(InputFiles[map.FileIndex]->IstIndex + map.StreamIndex)) return -1;
    }
  }
  for (int i = firstClone; i < static_cast<int>(OutputStreams.size()); ++i)
    if (OutputStreams[i]->SourceIndex < 0) return Fail("Cannot join files with diffrent steams state", -1);
  // The copied record keeps the shared muxer context but not the options, so that the dictionary
  // has a single owner.
  auto* of = new TOutputFile(*OutputFiles[0]);
  of->Opts = nullptr;
  of->OstIndex = firstClone;
  OutputFiles.push_back(of);
  return fileIndex;
}

// The streams the user's -map options name, each from its input stream or a labelled filter output.
int TCustomFFmpegOpt::OpenMappedStreams(TOptionsContext& Context, AVFormatContext* Oc) {
  for (int i = 0; i < Context.NbStreamMaps; ++i) {
    const TStreamMap& map = Context.StreamMaps[i];
    if (map.Disabled) continue;
    if (map.LinkLabel) {
      TOutputFilter* found = nullptr;
      for (TFilterGraph* fg : FilterGraphs) {
        for (TOutputFilter* ofilter : fg->Outputs) {
          // An output that already has a stream is skipped, so a label can be used once. The
          // search ends at the first match over all the graphs.
          if (!ofilter->Ost && ofilter->OutTmp && ofilter->OutTmp->name &&
              std::strcmp(ofilter->OutTmp->name, map.LinkLabel) == 0) {
            found = ofilter;
            break;
          }
        }
        if (found) break;
      }
      if (!found)
        return Fail(Format("Output with label \"%s\" does not exist in any defined filter graph, or was already used "
                           "elsewhere.",
                           map.LinkLabel),
                    -1);
      InitOutputFilter(found, Context, Oc);
      continue;
    }
    if (FJoinOpening && map.FileIndex != 0) continue;
    // The index within the file becomes one into InputStreams: a file starting at 3 with stream 1
    // gives 4.
    const int index = InputFiles[map.FileIndex]->IstIndex + map.StreamIndex;
    TInputStream* ist = InputStreams[index];
    const AVMediaType type = ist->St->codecpar->codec_type;
    // A disabled kind is skipped even when it was mapped by name. OpenOutputStreams also sets
    // these flags itself when an unlabelled filter output already supplies that kind.
    if ((Context.SubtitleDisable && type == AVMEDIA_TYPE_SUBTITLE) ||
        (Context.AudioDisable && type == AVMEDIA_TYPE_AUDIO) ||
        (Context.VideoDisable && type == AVMEDIA_TYPE_VIDEO) || (Context.DataDisable && type == AVMEDIA_TYPE_DATA))
      continue;
    TOutputStream* ost = nullptr;
    switch (type) {
      case AVMEDIA_TYPE_VIDEO:
        ost = NewVideoStream(Context, Oc, index);
        break;
      case AVMEDIA_TYPE_AUDIO:
        ost = NewAudioStream(Context, Oc, index);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ost = NewSubtitleStream(Context, Oc, index);
        break;
      case AVMEDIA_TYPE_DATA:
        ost = NewDataStream(Context, Oc, index);
        break;
      case AVMEDIA_TYPE_ATTACHMENT:
        ost = NewAttachmentStream(Context, Oc, index);
        break;
      default:
        return Fail(Format("Cannot map stream #%d:%d - unsupported type.", map.FileIndex, map.StreamIndex), -1);
    }
    if (map.SyncFileIndex != map.FileIndex || map.SyncStreamIndex != map.StreamIndex)
      ost->SyncIst = InputStreams[InputFiles[map.SyncFileIndex]->IstIndex + map.SyncStreamIndex];
  }
  return 0;
}

// Creates the output's streams in a fixed order: unlabelled filter outputs, then mapped or
// automatically chosen input streams, then attachments. The filter outputs must come first because
// each one disables its kind for the input streams that follow. It runs before the output has its
// record in OutputFiles.
int TCustomFFmpegOpt::OpenOutputStreams(TOptionsContext& Context, AVFormatContext* Oc) {
  for (TFilterGraph* fg : FilterGraphs) {
    for (TOutputFilter* ofilter : fg->Outputs) {
      // Outputs that already have a stream are passed over, and labelled ones wait for a map that
      // names them.
      if (ofilter->Ost || !ofilter->OutTmp || ofilter->OutTmp->name) continue;
      const AVFilterInOut* out = ofilter->OutTmp;
      switch (ff::avfilter_pad_get_type(out->filter_ctx->output_pads, out->pad_idx)) {
        case AVMEDIA_TYPE_VIDEO:
          Context.VideoDisable = 1;
          break;
        case AVMEDIA_TYPE_AUDIO:
          Context.AudioDisable = 1;
          break;
        case AVMEDIA_TYPE_SUBTITLE:
          Context.SubtitleDisable = 1;
          break;
        default:
          break;
      }
      InitOutputFilter(ofilter, Context, Oc);
    }
  }

  if (!Context.NbStreamMaps) {
    SelectStreamsAutomatically(Context, Oc);
  } else {
    const int mapped = OpenMappedStreams(Context, Oc);
    if (mapped < 0) return mapped;
  }

  int ret = AddAttachments(Context, Oc);
  if (ret < 0) return ret;

  const AVDictionaryEntry* flags = nullptr;
  for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(Context.Group->CodecOpts, "", e, AV_DICT_IGNORE_SUFFIX));) {
    if (std::strncmp(e->key, "flags", 5) == 0) {
      flags = e;
      break;
    }
  }
  if (flags) {
    // The output's record is not pushed yet, so its index is the current size;
    // ApplyMetadataOptions, which runs after the push, uses the size less one.
    const int outIndex = static_cast<int>(OutputFiles.size());
    for (TOutputStream* ost : OutputStreams) {
      // Only copied streams and attachments of this output are handled here; streams to be encoded
      // are passed over.
      if (ost->FileIndex != outIndex || (!ost->StreamCopy && ost->AttachmentFilename.empty())) continue;
      bool applies = std::strcmp(flags->key, "flags") == 0;
      // In a key such as "flags:v" the specifier starts after the colon, at position 6, and limits
      // the option to matching streams. A plain "flags" applies without that test.
      if (!applies && flags->key[5] == ':') applies = CheckStreamSpecifier(Oc, ost->St, flags->key + 6) > 0;
      if (applies && ff::av_opt_set(ost->EncCtx, "flags", flags->value, 0) < 0) return Fail("failed to set flags", -1);
    }
  }
  return 0;
}
