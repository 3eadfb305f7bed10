/*
 * Turns a task's option text and presets into an options context, and supplies the thread counts,
 * error reports and I/O interrupt checks that go with it. A context passes through
 * InitOptionsContext, ParseOptions and UninitOptionsContext in that order, and all three work on
 * the one OptionsParser, so contexts are handled one at a time. Options given per stream stay in
 * specifier lists until the MatchPerStreamOption overloads pick the value for a given stream.
 * Failures come back as negative codes or are raised as FFmpegException, with the text kept in
 * LastErrorMessage.
 */
#include "media/engine/custom_ffmpeg_opt.h"

#include <cstring>
#include <mutex>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/input_failure_text.h"
#include "platform/rtl/sysprobe.h"

namespace {
// A task's encoder worker and its loop may fail at the same moment.
std::mutex& ErrorMessageLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

TCustomFFmpegOpt::TCustomFFmpegOpt() {
  OptionsParser = new TFFOptions();
  // FFmpeg hands the opaque pointer back on each call, so this object must stay at its address and
  // outlive every FFmpeg context that was given one of these two records.
  ReadInterrupt.callback = &TCustomFFmpegOpt::ReadInterruptCallback;
  ReadInterrupt.opaque = this;
  WriteInterrupt.callback = &TCustomFFmpegOpt::WriteInterruptCallback;
  WriteInterrupt.opaque = this;
}

TCustomFFmpegOpt::~TCustomFFmpegOpt() {
  delete OptionsParser;
}

void TCustomFFmpegOpt::ChooseTaskThreads() {
  // The cores the rest of the machine leaves free, not FFmpeg's thread per core (and one more for
  // frame threads): on a busy machine the surplus threads wait for turns on the cores, and a
  // frame-threaded codec's threads then wait on one another, which costs more than the surplus
  // brings. An idle machine still gets a thread per core.
  FTaskThreads = ThreadShare > 0 ? ThreadShare : ThreadsToStartNow();
}

AnsiString TCustomFFmpegOpt::ThreadsOption() const {
  const int threads = TaskThreads();
  return threads > 0 ? IntToStr(threads) : "auto";
}

AnsiString TCustomFFmpegOpt::EncoderThreadsOption(const AVCodec* Encoder) const {
  // The JPEG encoder of this FFmpeg generation gives the same bytes with any number of slice
  // threads (checked against the tool in the frame-run tests at every load).
  const bool sameBytesWithAnyThreads = Encoder && Encoder->id == AV_CODEC_ID_MJPEG;
  // A set share binds every encoder. Without one, only MJPEG takes the computed count; other
  // encoders, and a null Encoder, get "auto".
  if (ThreadShare > 0 || sameBytesWithAnyThreads) return ThreadsOption();
  return "auto";
}

int TCustomFFmpegOpt::Fail(const AnsiString& Msg, int Code) {
  LastErrorMessage = Msg;
  Log(llFatal, Msg);
  return Code;
}

void TCustomFFmpegOpt::NoteFatal(const AnsiString& Msg) {
  {
    // One lock serves the objects of all tasks. It is released before logging, so a slow log
    // handler does not hold up another thread's error.
    std::lock_guard<std::mutex> hold(ErrorMessageLock());
    LastErrorMessage = Msg;
  }
  Log(llFatal, Msg);
}

void TCustomFFmpegOpt::RaiseError(const AnsiString& Msg) {
  NoteFatal(Msg);
  throw FFmpegException(Msg);
}

void TCustomFFmpegOpt::AbortCodecExperimental() { RaiseError("abort codec experimental"); }

void TCustomFFmpegOpt::CheckLeftoverOptions(AVDictionary* Dictionary) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this fetches the first one left.
  // FFmpeg removes the options it consumes; what remains was not recognised, and only the first is
  // named.
  const AVDictionaryEntry* e = ff::av_dict_get(Dictionary, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!e) return;
  const AnsiString text = Format("Option %s not found.", e->key);
  if (StrictOptions) RaiseError(text);
  LastErrorMessage = text;
}

void TCustomFFmpegOpt::InitOptionsContext(TOptionsContext& Context) {
  // The zero counts and null pointers let UninitOptionsContext run over lists that were never
  // filled. The assignments below cover fields whose starting value is not zero.
  std::memset(&Context, 0, sizeof(Context));
  Context.RecordingTime = OptionNotSet;
  Context.StopTime = OptionNotSet;
  Context.LimitFilesize = OptionNotSet;
  Context.MuxMaxDelay = 0.7f;
  Context.ChaptersInputFile = ChaptersAutomatic;
  OptionsParser->InitParseContext();
  // Borrowed from the parser, which keeps ownership; UninitOptionsContext drops the pointer again.
  Context.Group = &OptionsParser->FileGroup();
}

void TCustomFFmpegOpt::UninitOptionsContext(TOptionsContext& Context) {
  for (const TOptionDef* po = FOptionTable; po && !po->Name.empty(); ++po) {
    char* base = reinterpret_cast<char*>(&Context) + po->Offset;
    if (po->Flags & OPT_SPEC) {
      auto* list = reinterpret_cast<TSpecifierList*>(base);
      for (int i = 0; i < list->Count; ++i) {
        // av_freep also nulls the pointer, and the counts are reset along with the arrays, so a
        // second pass over the lists finds nothing to free.
        ff::av_freep(&list->Items[i].Specifier);
        // Only string options own memory here; for the others the union holds a number, which must
        // not be freed.
        if (po->Flags & OPT_STRING) ff::av_freep(&list->Items[i].U.Str);
      }
      ff::av_freep(&list->Items);
      list->Count = 0;
    } else if ((po->Flags & OPT_OFFSET) && (po->Flags & OPT_STRING)) {
      ff::av_freep(reinterpret_cast<char**>(base));
    }
  }
  for (int i = 0; i < Context.NbStreamMaps; ++i) ff::av_freep(&Context.StreamMaps[i].LinkLabel);
  ff::av_freep(&Context.StreamMaps);
  Context.NbStreamMaps = 0;
  ff::av_freep(&Context.AudioChannelMaps);
  Context.NbAudioChannelMaps = 0;
  ff::av_freep(&Context.StreamIdMap);
  Context.NbStreamIdMap = 0;
  for (int i = 0; i < Context.NbAttachments; ++i) ff::av_freep(&Context.Attachments[i]);
  ff::av_freep(&Context.Attachments);
  Context.NbAttachments = 0;
  OptionsParser->UninitParseContext();
  Context.Group = nullptr;
}

// Works in stages: global options first, without a context, then presets, then the file options,
// so an explicit option is processed after a preset of the same name. A negative result skips the
// stages after it. With StrictOptions that code is returned and LastErrorMessage set; otherwise it
// is only logged and the method returns 0.
int TCustomFFmpegOpt::ParseOptions(TOptionsContext& Context, const AnsiString& OptionString, const AnsiString& WhatFor,
                                   const AnsiString& Presets) {
  InitOptionTable();
  int ret = 0;
  std::vector<AnsiString> args;
  if (!OptionString.empty()) {
    LogFmt(llInfo, "ParseOptions for %s: %s", WhatFor, OptionString);
    args = ParseCommandLineArgs(OptionString);
    ParseLogLevel(args, FOptionTable);
    LastOptionMessage.clear();
    ret = OptionsParser->SplitOptions(args, StrictOptions, FOptionTable);
    if (ret >= 0 && !OptionsParser->GlobalGroup().Opts.empty())
      ret = ParseOptionGroup(nullptr, OptionsParser->GlobalGroup(), "global");
  } else {
    LastOptionMessage.clear();
  }
  if (ret >= 0) ret = ParsePresets(Context, Presets, WhatFor);
  if (ret >= 0 && !OptionsParser->FileGroup().Opts.empty())
    ret = ParseOptionGroup(&Context, OptionsParser->FileGroup(), WhatFor);
  if (ret < 0) {
    const AnsiString text = ErrorText(ret);
    Log(llFatal, text);
    if (StrictOptions) {
      LastErrorMessage = LastOptionMessage.empty() ? text : LastOptionMessage + "\r\n" + text;
      return ret;
    }
  }
  return StrictOptions ? ret : 0;
}

namespace {

// Picks the union member by type. The general template has no body, so an unsupported type fails
// the build instead of reading the wrong member.
template <class T>
T& SpecValue(TSpecifierOpt& o);
template <>
char*& SpecValue<char*>(TSpecifierOpt& o) { return o.U.Str; }
template <>
int& SpecValue<int>(TSpecifierOpt& o) { return o.U.I; }
template <>
int64_t& SpecValue<int64_t>(TSpecifierOpt& o) { return o.U.I64; }
template <>
double& SpecValue<double>(TSpecifierOpt& o) { return o.U.Dbl; }

template <class T>
void MatchList(TCustomFFmpegOpt& model, AVFormatContext* Ctx, AVStream* St, const TSpecifierList& List, T& Value) {
  // The last match wins, and without a match Value keeps what the caller put there. With "v" =
  // 1000 followed by "v:0" = 2000, the first video stream gets 2000 and the second 1000; in the
  // opposite order both get 1000. A missing specifier counts as "", which fits every stream.
  for (int i = 0; i < List.Count; ++i) {
    TSpecifierOpt& o = List.Items[i];
    const int ret = CheckStreamSpecifier(Ctx, St, o.Specifier ? o.Specifier : "");
    if (ret > 0) Value = SpecValue<T>(o);
    else if (ret < 0) model.RaiseError(ErrorText("check_stream_specifier", ret));
  }
}

}  // namespace

// The string stays the context's property: Value must not be freed, nor used after
// UninitOptionsContext.
void TCustomFFmpegOpt::MatchPerStreamOption(AVFormatContext* Ctx, AVStream* St, const TSpecifierList& List,
                                            char*& Value) {
  MatchList(*this, Ctx, St, List, Value);
}
void TCustomFFmpegOpt::MatchPerStreamOption(AVFormatContext* Ctx, AVStream* St, const TSpecifierList& List,
                                            int& Value) {
  MatchList(*this, Ctx, St, List, Value);
}
void TCustomFFmpegOpt::MatchPerStreamOption(AVFormatContext* Ctx, AVStream* St, const TSpecifierList& List,
                                            int64_t& Value) {
  MatchList(*this, Ctx, St, List, Value);
}
void TCustomFFmpegOpt::MatchPerStreamOption(AVFormatContext* Ctx, AVStream* St, const TSpecifierList& List,
                                            double& Value) {
  MatchList(*this, Ctx, St, List, Value);
}

void TCustomFFmpegOpt::MatchPerTypeCodecName(const TOptionsContext& Context, char Letter, char*& Name) {
  const char spec[2] = {Letter, 0};
  for (int i = 0; i < Context.CodecNames.Count; ++i) {
    const TSpecifierOpt& o = Context.CodecNames.Items[i];
    // Only the bare type letter counts: for 'v' a specifier "v" matches, "v:0" does not. The last
    // match wins here too.
    if (o.Specifier && std::strcmp(o.Specifier, spec) == 0) Name = o.U.Str;
  }
}

namespace {

int InterruptCheck(TCustomFFmpegOpt* model, int64_t start, int timeout, const char* direction,
                   bool honourBreak = true) {
  if (honourBreak && model->IOBroken) {
    FFLogger()->Log(model, llInfo, "reading/writing broken");
    return 1;
  }
  // INT64_MAX as the start means that no timed call is under way; a time-out of 0 or less switches
  // the limit off, leaving only the stop check above.
  if (start == INT64_MAX || timeout <= 0) return 0;
  const int64_t elapsed = ff::av_gettime() - start;
  // av_gettime counts microseconds, the time-out milliseconds: 5000 aborts once more than
  // 5,000,000 have passed. The cast comes before the multiplication because 3,000,000 ms would
  // already overflow an int. A start of 0 makes the elapsed time the whole span since 1970, beyond
  // any int time-out.
  if (elapsed > static_cast<int64_t>(timeout) * 1000) {
    // A start time of 0 is how a stop request that predates the call shows up.
    FFLogger()->Log(model, llInfo, Format(start == 0 ? "connecting/%s canceled" : "connecting/%s timeout", direction));
    return 1;
  }
  return 0;
}

}  // namespace

int TCustomFFmpegOpt::ReadInterruptCallback(void* Opaque) {
  auto* model = static_cast<TCustomFFmpegOpt*>(Opaque);
  return InterruptCheck(model, model->ReadStartTime, model->ReadTimeout, "reading");
}

int TCustomFFmpegOpt::WriteInterruptCallback(void* Opaque) {
  auto* model = static_cast<TCustomFFmpegOpt*>(Opaque);
  // With WriteIgnoresBreak set, a stop does not cut the write short, but the write time-out still
  // does.
  return InterruptCheck(model, model->WriteStartTime, model->WriteTimeout, "writing", !model->WriteIgnoresBreak);
}

bool TCustomFFmpegOpt::ReadTimedOut(int Code) const {
  // The read interrupt answers "abort" for a stop or for the time-out; without a stop it was
  // the time-out.
  return Code == AVERROR_EXIT && !IOBroken && ReadTimeout > 0;
}

AnsiString TCustomFFmpegOpt::ReadTimeoutText(const AnsiString& File) const {
  // Whole seconds are shown as such: 5000 gives "5 s", 1500 gives "1500 ms".
  const AnsiString limit = ReadTimeout % 1000 == 0 ? Format("%d s", ReadTimeout / 1000) : Format("%d ms", ReadTimeout);
  return Format("No data arrived from \"%s\" within the read time-out of %s.", File, limit);
}

AnsiString TCustomFFmpegOpt::ReadFailureText(const AnsiString& File, int Code, bool Opening) {
  // Tested first, since a time-out reaches here as the plain exit code, whose own text would not
  // mention the limit.
  if (ReadTimedOut(Code)) return ReadTimeoutText(File);
  // The log keeps FFmpeg's own error text; the caller gets the wording for a failed opening or for
  // a failure while reading on.
  Log(llError, ErrorText(File, Code));
  return Opening ? OpenFailureText(File, Code) : ReadOnFailureText(File, Code);
}
