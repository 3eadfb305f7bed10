// The body of a task: set-up, the read/decode/filter/encode/write loop, flushing, trailers, and
// the release of everything the task opened.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <map>

#include <sys/stat.h>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/file_names.h"
#include "media/binding/leading_pictures.h"
#include "media/binding/on_unwind.h"
#include "media/binding/owned_frames.h"
#include "media/binding/pictureless_packets.h"
#include "media/binding/replacing_output_io.h"
#include "media/binding/unicode_protocol.h"
#include "media/binding/wide_files.h"
#include "media/engine/encode_worker.h"
#include "media/engine/stated_file_size.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"

namespace {
// How often the loop looks whether its outputs can still be reached: often enough that a
// removed folder ends the task within moments, rarely enough to cost nothing next to a packet.
constexpr int64_t OutputCheckIntervalUs = 250000;

// How long a picture packet lasts (microseconds): as it says, or one picture at the stream's rate.
int64_t PictureLengthUs(const AVStream* St, const AVPacket* Pkt) {
  return ff::av_rescale_q(Pkt->duration > 0 ? Pkt->duration : StreamFrameDuration(St), St->time_base, AV_TIME_BASE_Q);
}
}  // namespace

void TCustomFFmpeg::UpdateActiveStreams() {
  if (Joined && JoinStreamCount > 0) {
    FirstActiveStream = JoinSegment * JoinStreamCount;
    LastActiveStream = FirstActiveStream + JoinStreamCount - 1;
    return;
  }
  FirstActiveStream = 0;
  LastActiveStream = static_cast<int>(OutputStreams.size()) - 1;
}

bool TCustomFFmpeg::IsJoinClone(const TOutputStream* Ost) const {
  return Joined && JoinStreamCount > 0 && Ost->FileIndex > 0;
}

int TCustomFFmpeg::SwitchJoinSegment(int F) {
  TInputFile* f = InputFiles[F];
  // What the ending input's decoders and filters still hold goes to the encoders.
  for (int i = 0; i < f->NbStreams; ++i) {
    TInputStream* ist = InputStreams[f->IstIndex + i];
    TInputState& st = FInputState[f->IstIndex + i];
    if (!ist->DecodingNeeded || st.Flushed) continue;
    st.Flushed = true;
    if (OutputPacket(ist, nullptr) == StepFailed) return StepFailed;
  }
  if (ReapFilters() == StepFailed) return StepFailed;
  for (int i = 0; i < f->NbStreams; ++i) {
    TInputStream* ist = InputStreams[f->IstIndex + i];
    TInputState& st = FInputState[f->IstIndex + i];
    if (!ist->DecodingNeeded || st.DecoderClosed) continue;
    st.DecoderClosed = true;
    ff::avcodec_close(ist->DecCtx);
    UnregisterOpenCodec(OpenDecoders, ist);
    ff::av_frame_free(&ist->DecodedFrame);
  }
  // The encoders run on across the join: this library generation cannot reopen a closed codec
  // context, and one uninterrupted encoder is what a single long input would have had.
  int64_t endUs = 0;
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    int64_t end = OState(ost).EndUs;
    if (ost->EncodingNeeded && ost->EncCtx && ost->EncCtx->time_base.num &&
        ost->EncCtx->codec_type != AVMEDIA_TYPE_SUBTITLE)
      end = std::max(end, ff::av_rescale_q(ost->SyncOpts, ost->EncCtx->time_base, AV_TIME_BASE_Q));
    endUs = std::max(endUs, end);
  }
  ++JoinSegment;
  UpdateActiveStreams();
  // Numbering and timestamps go on from where the previous input left them.
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    const TOutputStream* before = OutputStreams[i - JoinStreamCount];
    ost->FrameNumber = before->FrameNumber;
    ost->SyncOpts = before->SyncOpts;
    ost->FirstPts = before->FirstPts;
    ost->LastMuxDts = before->LastMuxDts;
    ost->JoinLastPts = before->JoinLastPts;
    ost->JoinLastDts = before->JoinLastDts;
    // The picture kept for repeats moves on with the stream rather than being shared by the two
    // records, which would free it twice.
    TOutputState& previous = OState(OutputStreams[i - JoinStreamCount]);
    TOutputState state = previous;
    previous.LastFrame = nullptr;
    state.Flushed = false;
    TOutputState& next = OState(ost);
    ff::av_frame_free(&next.LastFrame);
    next = state;
  }
  InputFiles[F + 1]->TsOffset += endUs;
  return 0;
}

void TCustomFFmpeg::Transcode() {
  LastErrorMessage.clear();
  FStepFailure.clear();
  FWorkerFailure.clear();
  FFinishing = false;
  FInputCutShort.clear();
  if (!FPacket) FPacket = ff::av_packet_alloc();
  if (!FPacket) throw FFmpegException("av_packet_alloc failed");
  // A task that waited in a list with its inputs set aside opens them now.
  if (ReopenInputs() < 0) RaiseError(LastErrorMessage);
  StartTranscode();
  StartRunCheck();
  if (TotalDuration < 0) TotalDuration = MaxInputDuration;
  FInputReadEnd.assign(InputFiles.size(), INT64_MIN);

  const int64_t loopStart = ff::av_gettime();
  JoinSegment = 0;
  UpdateActiveStreams();
  // Failures of the loop stop it like a stop request does: what was written so far is flushed
  // and closed properly, and the failure is reported afterwards.
  AnsiString loopFailure = RunLoop(loopStart);
  FFinishing = true;
  const AnsiString flushFailure = FlushAfterLoop();
  if (loopFailure.empty()) loopFailure = flushFailure;
  const AnsiString trailerFailure = WriteTrailers();
  if (loopFailure.empty()) loopFailure = trailerFailure;
  ReportProgress(-1, true, ff::av_gettime(), loopStart);
  // What was written stays; but a run whose input broke off, or whose file is gone, failed. An
  // input cut short is the cause of what failed after it (a picture stream of which no frame
  // came cannot be set up): it leads the message, and is logged here unless the step that failed
  // for it has already said it. A task that took every picture it asked for is done however
  // early its input ended.
  if (!IOBroken && !FInputCutShort.empty() && EveryOutputReachedItsFrameLimit()) FInputCutShort.clear();
  if (!IOBroken && !FInputCutShort.empty() && loopFailure.compare(0, FInputCutShort.size(), FInputCutShort) != 0) {
    Log(llError, FInputCutShort);
    loopFailure = loopFailure.empty() ? FInputCutShort : FInputCutShort + " " + loopFailure;
  }
  if (loopFailure.empty() && !IOBroken) loopFailure = CheckPicturesWritten();
  if (loopFailure.empty() && !IOBroken) loopFailure = CheckPictureOutputsFilled();
  if (loopFailure.empty() && !IOBroken) loopFailure = CheckRunComplete();
  if (!IOBroken) {
    // A vanished output is the cause of any write failure it brought; it leads the message.
    const AnsiString missing = CheckOutputsExist();
    if (!missing.empty() && loopFailure.compare(0, missing.size(), missing) != 0)
      loopFailure = loopFailure.empty() ? missing : missing + " " + loopFailure;
  }
  CloseCodecsAfterLoop();
  Finished = !IOBroken && loopFailure.empty();
  FinishTranscode();
  if (!loopFailure.empty()) {
    LastErrorMessage = loopFailure;
    throw FFmpegException(loopFailure);
  }
}

void TCustomFFmpeg::StartTranscode() {
  // A set-up that fails leaves no codec open and no worker running.
  TOnUnwind finish([this] { FinishTranscode(); });
  const int ret = TranscodeInit();
  if (ret < 0) {
    if (LastErrorMessage.empty()) LastErrorMessage = ErrorText("transcode_init() error", ret) + ". " + HintSentence;
    throw FFmpegException(LastErrorMessage);
  }
}

int TCustomFFmpeg::FailStep(const AnsiString& Msg) {
  NoteFatal(Msg);
  return StopStep(Msg);
}

int TCustomFFmpeg::StopStep(const AnsiString& Msg) {
  // The worker's words wait apart until the loop collects its picture.
  (TEncodeWorker::OnWorkerThread() ? FWorkerFailure : FStepFailure) = Msg;
  return StepFailed;
}

AnsiString TCustomFFmpeg::TakeStepFailure() {
  AnsiString text;
  text.swap(FStepFailure);
  return text;
}

AnsiString TCustomFFmpeg::RunLoop(int64_t LoopStart) {
  int64_t nextOutputCheck = LoopStart + OutputCheckIntervalUs;
  try {
    while (!IOBroken) {
      const int64_t now = ff::av_gettime();
      if (now >= nextOutputCheck) {
        nextOutputCheck = now + OutputCheckIntervalUs;
        // A removed folder leaves the open file writable: nothing else would fail before the
        // input ends.
        const AnsiString gone = CheckOutputsExist();
        if (!gone.empty()) {
          Log(llError, gone);
          return gone;
        }
      }
      if (!NeedOutput()) {
        Log(llVerbose, "No more output streams to write to, finishing.");
        return AnsiString();
      }
      int ret = TranscodeStep();
      if (ret >= 0) ret = ReportProgress(JoinSegment, false, now, LoopStart);
      if (ret >= 0 || ret == AVERROR(EAGAIN)) continue;
      if (ret == AVERROR_EOF) return AnsiString();
      if (ret == StepFailed) return TakeStepFailure();
      const AnsiString text = ErrorText("Error while filtering", ret);
      Log(llError, text);
      return text;
    }
  } catch (...) {
    return CurrentFailureText();
  }
  return AnsiString();
}

AnsiString TCustomFFmpeg::FlushAfterLoop() {
  try {
    // The picture the worker holds was handed over before the loop ended: it is written first.
    if (CollectEncodedPicture() == StepFailed) return TakeStepFailure();
    for (size_t i = 0; i < InputStreams.size(); ++i) {
      TInputStream* ist = InputStreams[i];
      TInputState& st = FInputState[i];
      if (!InputFiles[ist->FileIndex]->EofReached && ist->DecodingNeeded && !st.Flushed) {
        st.Flushed = true;
        if (OutputPacket(ist, nullptr) == StepFailed) return TakeStepFailure();
      }
    }
    if (ReapFilters() == StepFailed) return TakeStepFailure();
    if (FlushEncoders() == StepFailed) return TakeStepFailure();
  } catch (...) {
    return CurrentFailureText();
  }
  return AnsiString();
}

AnsiString TCustomFFmpeg::WriteTrailers() {
  AnsiString failure;
  StopEncodeWorker();
  try {
    if (WriteAwaitedHeaders() == StepFailed) failure = TakeStepFailure();
  } catch (...) {
    failure = CurrentFailureText();
  }
  for (TOutputFile* of : OutputFiles) {
    // The joined inputs share the first output's muxer.
    if (Joined && of != OutputFiles.front()) break;
    if (!of->HeaderWritten) continue;
    WriteStartTime = ff::av_gettime();
    const int ret = ff::av_write_trailer(of->Ctx);
    WriteStartTime = INT64_MAX;
    if (ret < 0 && failure.empty()) {
      // A file that refused the end's bytes is said as a refused packet is.
      const bool refused = of->WriteError < 0 || (of->Ctx->pb && of->Ctx->pb->error < 0);
      failure = refused ? WriteFailureText(of, ret, "av_write_trailer()") : ErrorText("av_write_trailer()", ret);
    }
    of->TrailerWritten = ret >= 0;
  }
  return failure;
}

void TCustomFFmpeg::CloseCodecsAfterLoop() {
  for (TOutputStream* ost : OutputStreams) {
    if (!ost->EncodingNeeded || !ost->EncoderOpened || ost->CodecClosed) continue;
    ff::av_freep(&ost->EncCtx->stats_in);
    ff::avcodec_close(ost->EncCtx);
    ost->CodecClosed = 1;
    UnregisterOpenCodec(OpenEncoders, ost);
  }
  for (size_t i = 0; i < InputStreams.size(); ++i) {
    TInputStream* ist = InputStreams[i];
    if (!ist->DecodingNeeded || FInputState[i].DecoderClosed) continue;
    FInputState[i].DecoderClosed = true;
    ff::avcodec_close(ist->DecCtx);
    UnregisterOpenCodec(OpenDecoders, ist);
  }
}

TOutputStream* TCustomFFmpeg::ChooseOutput() {
  const auto muxDts = [](const TOutputStream* Ost) {
    return Ost->LastMuxDts == AV_NOPTS_VALUE ? INT64_MIN
                                             : ff::av_rescale_q(Ost->LastMuxDts, Ost->St->time_base, AV_TIME_BASE_Q);
  };
  // A lone candidate is taken without reading its muxing position, which the encoder worker may
  // be moving on meanwhile.
  int64_t best = INT64_MAX;
  bool bestKnown = false;
  TOutputStream* chosen = nullptr;
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    if (ost->Unavailable || ost->Finished) continue;
    if (!chosen) {
      chosen = ost;
      continue;
    }
    if (!bestKnown) {
      best = muxDts(chosen);
      bestKnown = true;
    }
    const int64_t dts = muxDts(ost);
    if (dts < best) {
      best = dts;
      chosen = ost;
    }
  }
  return chosen;
}

bool TCustomFFmpeg::GotEagain() {
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i)
    if (OutputStreams[i]->Unavailable) return true;
  return false;
}

void TCustomFFmpeg::ResetEagain() {
  for (TInputFile* f : InputFiles) f->Unavailable = 0;
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) OutputStreams[i]->Unavailable = 0;
}

bool TCustomFFmpeg::NeedOutput() {
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    TOutputFile* of = OutputFiles[ost->FileIndex];
    if (ost->Finished) continue;
    if (of->Ctx->pb && of->LimitFilesize != INT64_MAX && AVIOTell(of->Ctx->pb) >= of->LimitFilesize) continue;
    if (ost->FrameNumber >= ost->MaxFrames) {
      for (TOutputStream* other : OutputStreams)
        if (other->FileIndex == ost->FileIndex) CloseOutputStream(other);
      continue;
    }
    return true;
  }
  return false;
}

int TCustomFFmpeg::TranscodeStep() {
  TOutputStream* ost = ChooseOutput();
  if (!ost) {
    if (GotEagain()) {
      ResetEagain();
      ff::av_usleep(10000);
      return 0;
    }
    Log(llVerbose, "No more inputs to read from, finishing.");
    return AVERROR_EOF;
  }
  TInputStream* ist = nullptr;
  // Every graph is pulled from its sink, simple ones too: a filter that ends before its input
  // does (a trim) announces its end only when asked for more, and only then do the filters after
  // it give up what they hold back. Pushing frames in and taking out what is ready never asks.
  if (ost->Filter && ost->Filter->Graph && ost->Filter->Graph->Graph) {
    const int ret = TranscodeFromFilter(ost->Filter->Graph, ist);
    if (ret < 0) return ret;
    if (!ist) return 0;
  } else {
    EngineAssert(ost->SourceIndex >= 0 && ost->SourceIndex < static_cast<int>(InputStreams.size()),
                 "Output stream without a source");
    ist = InputStreams[ost->SourceIndex];
  }
  if (InputFiles[ist->FileIndex]->EofReached) {
    // Its input has nothing more: what the filters still hold is taken, and the stream ends.
    const int ret = ReapFilters();
    if (ret == StepFailed) return ret;
    CloseOutputStream(ost);
    return ret;
  }
  const int ret = ProcessInput(ist->FileIndex);
  if (ret == AVERROR(EAGAIN)) {
    if (InputFiles[ist->FileIndex]->Unavailable) ost->Unavailable = 1;
    return 0;
  }
  if (ret == AVERROR_EOF) return 0;
  if (ret < 0) return ret;
  return ReapFilters();
}

int TCustomFFmpeg::TranscodeFromFilter(TFilterGraph* Graph, TInputStream*& BestIst) {
  BestIst = nullptr;
  int ret = ff::avfilter_graph_request_oldest(Graph->Graph);
  if (ret >= 0) return ReapFilters();
  if (ret == AVERROR_EOF) {
    ret = ReapFilters();
    if (ret == StepFailed) return ret;
    for (TOutputFilter* of : Graph->Outputs)
      if (of->Ost) CloseOutputStream(of->Ost);
    return ret;
  }
  if (ret != AVERROR(EAGAIN)) return ret;
  unsigned most = 0;
  bool inputLeft = false;
  for (TInputFilter* in : Graph->Inputs) {
    TInputStream* ist = in->Ist;
    if (!ist) continue;
    TInputFile* f = InputFiles[ist->FileIndex];
    if (f->EofReached) continue;
    inputLeft = true;
    if (f->Unavailable) continue;
    const unsigned failed = ff::av_buffersrc_get_nb_failed_requests(in->Filter);
    if (failed > most) {
      most = failed;
      BestIst = ist;
    }
  }
  if (!BestIst && !inputLeft) {
    // Every input has ended and the graph still waits: nothing will ever come, so what it gave
    // is all there is, rather than a wait without end.
    ret = ReapFilters();
    if (ret == StepFailed) return ret;
    for (TOutputFilter* of : Graph->Outputs)
      if (of->Ost) CloseOutputStream(of->Ost);
    return ret;
  }
  if (!BestIst)
    for (TOutputFilter* of : Graph->Outputs)
      if (of->Ost) of->Ost->Unavailable = 1;
  return 0;
}

int TCustomFFmpeg::ProcessInput(int FileIndex) {
  TInputFile* f = InputFiles[FileIndex];
  AVPacket* pkt = FPacket;
  ReadStartTime = ff::av_gettime();
  int ret = ff::av_read_frame(f->Ctx, pkt);
  ReadStartTime = INT64_MAX;
  if (ret == AVERROR(EAGAIN)) {
    f->Unavailable = 1;
    return ret;
  }
  if (ret < 0) return EndInput(FileIndex, ret);

  TPacketContent packet(pkt);
  ResetEagain();
  if (DoPktDump) ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, DoHexDump, f->Ctx->streams[pkt->stream_index]);
  if (pkt->stream_index >= f->NbStreams) {
    NoteNewStream(FileIndex, pkt);
    return 0;
  }
  TInputStream* ist = InputStreams[f->IstIndex + pkt->stream_index];
  if (ist->Discard) return 0;
  const AnsiString encrypted = EncryptedStreamText(ist, pkt);
  if (!encrypted.empty()) return FailStep(encrypted);
  NoteReadEnd(FileIndex, ist, pkt);
  PlacePacketOnTimeLine(f, ist, pkt);
  NoteFieldPicture(ist, pkt);
  NotePictureRead(ist, pkt);
  Sub2VideoHeartbeat(ist, pkt->pts);
  ret = OutputPacket(ist, pkt);
  IState(ist).SecondField = false;
  IState(ist).Unshown = false;
  if (ret == StepFailed) return ret;
  if (ret < 0) {
    NotePictureLost(ist, pkt);
    return DecodingFailed(ist, ret);
  }
  return 0;
}

int TCustomFFmpeg::DecodingFailed(const TInputStream* Ist, int Error) {
  const AnsiString text =
      Format("Error while decoding stream #%d:%d: %s", Ist->FileIndex, Ist->St->index, ErrorText(Error));
  if (ExitOnError) return FailStep(text);
  Log(llError, text);
  return 0;
}

int TCustomFFmpeg::EndInput(int FileIndex, int ReadResult) {
  TInputFile* f = InputFiles[FileIndex];
  bool cutShort = false;
  if (ReadResult != AVERROR_EOF) {
    const AnsiString text = ReadFailureText(UTF8Encode(FFmpegFileNameToWide(f->Ctx->url)), ReadResult, false);
    if (ExitOnError) return FailStep(text);
    Log(llError, text);
    // A broken input ends the run as a failure once what was read is written out.
    if (!IOBroken) return StopStep(text);
  } else if (!IOBroken && FInputCutShort.empty()) {
    // A task of a few pictures near the end reads to the end before its decoder gives them: the
    // verdict waits for what the outputs took.
    FInputCutShort = CheckInputComplete(FileIndex);
    cutShort = !FInputCutShort.empty();
  }
  f->EofReached = 1;
  if (Joined && FileIndex + 1 < static_cast<int>(InputFiles.size())) return SwitchJoinSegment(FileIndex);
  for (int i = 0; i < f->NbStreams; ++i) {
    TInputStream* ist = InputStreams[f->IstIndex + i];
    if (ist->DecodingNeeded) {
      FInputState[f->IstIndex + i].Flushed = true;
      if (OutputPacket(ist, nullptr) == StepFailed) return StepFailed;
    }
  }
  // Sound a decoder held back until it was drained (WMA Lossless gives a packet's sound only
  // with the next one) counts for how far the input reaches too.
  if (cutShort) FInputCutShort = CheckInputComplete(FileIndex);
  for (TOutputStream* ost : OutputStreams) {
    TInputStream* src = GetInputStream(ost);
    if (src && src->FileIndex == FileIndex && (ost->StreamCopy || ost->EncCtx->codec_type == AVMEDIA_TYPE_SUBTITLE))
      CloseOutputStream(ost);
  }
  if (ReapFilters() == StepFailed) return StepFailed;
  return AVERROR(EAGAIN);
}

void TCustomFFmpeg::NoteNewStream(int FileIndex, const AVPacket* Pkt) {
  TInputFile* f = InputFiles[FileIndex];
  if (Pkt->stream_index < f->NbStreamsWarn) return;
  const AVStream* st = f->Ctx->streams[Pkt->stream_index];
  const char* type = ff::av_get_media_type_string(st->codecpar->codec_type);
  char dts[64];
  std::snprintf(dts, sizeof(dts), "%g", Pkt->dts == AV_NOPTS_VALUE ? NAN : Pkt->dts * av_q2d(st->time_base));
  ff::av_log(f->Ctx, AV_LOG_WARNING, "New %s stream %d:%d at pos:%lld and DTS:%ss\n", type ? type : "unknown",
             FileIndex, Pkt->stream_index, static_cast<long long>(Pkt->pos), dts);
  f->NbStreamsWarn = Pkt->stream_index + 1;
}

void TCustomFFmpeg::PlacePacketOnTimeLine(TInputFile* F, TInputStream* Ist, AVPacket* Pkt) {
  const AVRational tb = Ist->St->time_base;
  // A packet is decoded before it is shown, or when it is shown: one whose decoding time lies
  // further past its presentation than any jump in the input's times is allowed to go states a
  // decoding time that cannot be true, and would move the whole input's time line by as much.
  // Its presentation time stands; the decoding time is counted on as for a packet without one.
  if (Pkt->pts != AV_NOPTS_VALUE && Pkt->dts != AV_NOPTS_VALUE && Pkt->dts > Pkt->pts &&
      ff::av_compare_ts(Pkt->dts - Pkt->pts, tb, SafeTrunc<int64_t>(double(DtsDeltaThreshold) * AV_TIME_BASE),
                        AV_TIME_BASE_Q) > 0)
    Pkt->dts = AV_NOPTS_VALUE;
  if (!Ist->WrapCorrectionDone && F->Ctx->start_time != AV_NOPTS_VALUE && Ist->St->pts_wrap_bits < 64) {
    CorrectStartTime(F, Ist);
    const int64_t stime = ff::av_rescale_q(F->Ctx->start_time, AV_TIME_BASE_Q, tb);
    const int64_t stime2 = stime + (1ULL << Ist->St->pts_wrap_bits);
    Ist->WrapCorrectionDone = 1;
    if (stime2 > stime && Pkt->dts != AV_NOPTS_VALUE && Pkt->dts > stime + (1LL << (Ist->St->pts_wrap_bits - 1))) {
      Pkt->dts -= 1ULL << Ist->St->pts_wrap_bits;
      Ist->WrapCorrectionDone = 0;
    }
    if (stime2 > stime && Pkt->pts != AV_NOPTS_VALUE && Pkt->pts > stime + (1LL << (Ist->St->pts_wrap_bits - 1))) {
      Pkt->pts -= 1ULL << Ist->St->pts_wrap_bits;
      Ist->WrapCorrectionDone = 0;
    }
  }
  const int64_t offset = ff::av_rescale_q(F->TsOffset, AV_TIME_BASE_Q, tb);
  if (Pkt->dts != AV_NOPTS_VALUE) Pkt->dts += offset;
  if (Pkt->pts != AV_NOPTS_VALUE) Pkt->pts += offset;
  if (Pkt->pts != AV_NOPTS_VALUE) Pkt->pts = SafeTrunc<int64_t>(Pkt->pts * Ist->TsScale);
  if (Pkt->dts != AV_NOPTS_VALUE) Pkt->dts = SafeTrunc<int64_t>(Pkt->dts * Ist->TsScale);
  if (Pkt->dts != AV_NOPTS_VALUE && Ist->NextDts != AV_NOPTS_VALUE && !CopyTs) CheckTimestampJump(F, Ist, Pkt);
}

void TCustomFFmpeg::CheckTimestampJump(TInputFile* F, TInputStream* Ist, AVPacket* Pkt) {
  const AVRational tb = Ist->St->time_base;
  const int64_t pktDts = ff::av_rescale_q(Pkt->dts, tb, AV_TIME_BASE_Q);
  const int64_t delta = pktDts - Ist->NextDts;
  if (F->Ctx->iformat->flags & AVFMT_TS_DISCONT) {
    if (std::llabs(delta) > SafeTrunc<int64_t>(double(DtsDeltaThreshold) * AV_TIME_BASE) ||
        pktDts + AV_TIME_BASE / 10 < Ist->Dts) {
      F->TsOffset -= delta;
      LogFmt(llDebug, "timestamp discontinuity %d, new offset= %d", delta, F->TsOffset);
      Pkt->dts -= ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      if (Pkt->pts != AV_NOPTS_VALUE) Pkt->pts -= ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
    }
    return;
  }
  const int64_t limit = std::max<int64_t>(SafeTrunc<int64_t>(double(DtsErrorThreshold) * AV_TIME_BASE), -INT64_MAX);
  if (delta > limit || delta < -limit) {
    LogFmt(llWarning, "DTS %d, next:%d st:%d invalid dropping", Pkt->dts, Ist->NextDts, Pkt->stream_index);
    Pkt->dts = AV_NOPTS_VALUE;
  }
  if (Pkt->pts != AV_NOPTS_VALUE) {
    const int64_t pktPts = ff::av_rescale_q(Pkt->pts, tb, AV_TIME_BASE_Q);
    const int64_t pdelta = pktPts - Ist->NextDts;
    if (pdelta > limit || pdelta < -limit) {
      LogFmt(llWarning, "PTS %d, next:%d invalid dropping st:%d", Pkt->pts, Ist->NextDts, Pkt->stream_index);
      Pkt->pts = AV_NOPTS_VALUE;
    }
  }
}

void TCustomFFmpeg::CorrectStartTime(TInputFile* F, const TInputStream* Ist) {
  // The container's start time is the earliest of all its streams, those the task reads or not.
  // A capture whose streams do not start together (a broadcast's audio a second ahead of its
  // picture) would, read without the early one, begin with a gap: once, before the first packet,
  // the input is made to start where the first stream the task takes starts. Only where nothing
  // else moved the input's time line (a start position, an offset) and the format's timestamps
  // may jump anyway.
  const AVFormatContext* ic = F->Ctx;
  if (Ist->NextDts != AV_NOPTS_VALUE || F->TsOffset != -ic->start_time || !(ic->iformat->flags & AVFMT_TS_DISCONT))
    return;
  int64_t start = INT64_MAX;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    if (st->discard == AVDISCARD_ALL || st->start_time == AV_NOPTS_VALUE) continue;
    start = std::min(start, ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q));
  }
  if (start == INT64_MAX || start <= ic->start_time) return;
  ff::av_log(F->Ctx, AV_LOG_VERBOSE, "Correcting start time by %lld\n", static_cast<long long>(start - ic->start_time));
  F->TsOffset = -start;
}

namespace {

AnsiString PositionText(int64_t Us) {
  const int64_t ms = std::max<int64_t>(Us, 0) / 1000;
  return Format("%.2d:%.2d:%.2d.%.3d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// Audio and video make the length of an input; cover pictures and subtitles do not.
bool CountsForLength(const TInputStream* Ist) {
  const AVStream* st = Ist->St;
  const AVMediaType type = st->codecpar->codec_type;
  return !Ist->Discard && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
         !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Whether the file ends before the first frame its index places in it, as a download stopped
// after its header does (an MP4 whose index comes first): its frames are missing, not unreadable.
bool EndsBeforeIndexedFrames(const TInputFile* F, const std::vector<TInputStream*>& Streams) {
  const AVFormatContext* ic = F->Ctx;
  const int64_t size = ic->pb ? ff::avio_size(ic->pb) : -1;
  if (size <= 0) return false;
  for (int i = 0; i < F->NbStreams; ++i) {
    const TInputStream* ist = Streams[F->IstIndex + i];
    if (!CountsForLength(ist) || ff::avformat_index_get_entries_count(ist->St) <= 0) continue;
    const AVIndexEntry* first = ff::avformat_index_get_entry(ist->St, 0);
    // The index's place and size come from the file: compared without a sum that could overflow.
    if (first && first->pos >= 0 && first->size >= 0 && first->pos > size - first->size) return true;
  }
  return false;
}

// The earliest time on the input's clock (its offset included) of a frame that the file's index
// places past the file's end, among the streams the task reads: an MP4 with its index in front,
// copied or downloaded only in part, holds the whole index and a part of the frames. A frame that
// starts inside the file and runs past its end is not among them: the demuxer gives what the file
// holds of it, as it did when the file was measured (an AVI cut inside a chunk lists that chunk
// with the size its header gives). INT64_MAX when every frame indexed starts inside the file, or
// the file's size is not known.
int64_t FirstIndexedFrameMissing(const TInputFile* F, const std::vector<TInputStream*>& Streams) {
  const AVFormatContext* ic = F->Ctx;
  const int64_t size = ic->pb ? ff::avio_size(ic->pb) : -1;
  int64_t first = INT64_MAX;
  if (size <= 0) return first;
  for (int i = 0; i < F->NbStreams; ++i) {
    const TInputStream* ist = Streams[F->IstIndex + i];
    if (!CountsForLength(ist)) continue;
    const int count = ff::avformat_index_get_entries_count(ist->St);
    for (int k = 0; k < count; ++k) {
      const AVIndexEntry* e = ff::avformat_index_get_entry(ist->St, k);
      // Frames an edit list leaves out are not shown; the place and size come from the file and
      // are compared without a sum that could overflow.
      if (!e || (e->flags & AVINDEX_DISCARD_FRAME) || e->timestamp == AV_NOPTS_VALUE || e->pos < 0 || e->pos < size)
        continue;
      first = std::min(first, ff::av_rescale_q(e->timestamp, ist->St->time_base, AV_TIME_BASE_Q) + F->TsOffset);
    }
  }
  return first;
}

// Notes on Reach how far a packet of St reaches, Offset (us) moving it onto the task's time line.
// It is decoded no later than it is shown: every frame shown before its decoding time (and
// length) was read with it or before. A frame shown later than that (a picture sent ahead of the
// pictures shown before it) carries the reach on only once the frames before it have come. A
// picture packet that does not say how long it lasts lasts one picture at the stream's rate.
void NotePacketReach(TFrameReach& Reach, const AVStream* St, const AVPacket* Pkt, int64_t Offset) {
  const bool video = St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  const int64_t lasts = video ? PictureLengthUs(St, Pkt)
                              : ff::av_rescale_q(std::max<int64_t>(Pkt->duration, 0), St->time_base, AV_TIME_BASE_Q);
  // Times come from the file: a sum that would overflow tells nothing.
  const auto onTimeLine = [&](int64_t Ts, int64_t& Us) {
    if (Ts == AV_NOPTS_VALUE || lasts < 0) return false;
    Us = ff::av_rescale_q(Ts, St->time_base, AV_TIME_BASE_Q);
    if (Us == AV_NOPTS_VALUE || (Offset > 0 && Us > INT64_MAX - Offset) || (Offset < 0 && Us < INT64_MIN - Offset))
      return false;
    Us += Offset;
    return Us <= INT64_MAX - lasts;
  };
  const int64_t decoded = Pkt->dts == AV_NOPTS_VALUE   ? Pkt->pts
                          : Pkt->pts == AV_NOPTS_VALUE ? Pkt->dts
                                                       : std::min(Pkt->pts, Pkt->dts);
  int64_t us = 0;
  if (onTimeLine(decoded, us)) Reach.NoteDecodingEnd(us + lasts);
  if (onTimeLine(Pkt->pts, us)) Reach.NoteFrame(us, us + lasts);
}

}  // namespace

void TCustomFFmpeg::NoteReadEnd(int FileIndex, TInputStream* Ist, const AVPacket* Pkt) {
  if (static_cast<size_t>(FileIndex) >= FInputReadEnd.size() || !CountsForLength(Ist)) return;
  NotePacketReach(IState(Ist).Reach, Ist->St, Pkt, InputFiles[FileIndex]->TsOffset);
  FInputReadEnd[FileIndex] = std::max(FInputReadEnd[FileIndex], IState(Ist).Reach.Reach());
}

void TCustomFFmpeg::NoteSoundDeliveredEnd(int FileIndex, int64_t End) {
  if (static_cast<size_t>(FileIndex) < FInputReadEnd.size())
    FInputReadEnd[FileIndex] = std::max(FInputReadEnd[FileIndex], End);
}

void TCustomFFmpeg::NotePictureDeliveredEnd(TInputStream* Ist, const AVFrame* Frame) {
  if (!CountsForLength(Ist) || Frame->best_effort_timestamp == AV_NOPTS_VALUE) return;
  const int64_t duration = Frame->pkt_duration > 0 ? Frame->pkt_duration : StreamFrameDuration(Ist->St);
  const int64_t at = ff::av_rescale_q(Frame->best_effort_timestamp, Ist->St->time_base, AV_TIME_BASE_Q);
  const int64_t lasts = ff::av_rescale_q(std::max<int64_t>(duration, 0), Ist->St->time_base, AV_TIME_BASE_Q);
  // Times come from the file (or are counted on from it): a sum that would overflow tells nothing.
  if (at == AV_NOPTS_VALUE || lasts < 0 || at > INT64_MAX - lasts) return;
  // A picture decoded past a hole (the late picture of a reordered run whose earlier pictures
  // the file lost) does not carry the reach past the hole.
  TFrameReach& reach = IState(Ist).Reach;
  reach.NoteFrame(at, at + lasts);
  NoteSoundDeliveredEnd(Ist->FileIndex, reach.Reach());
}

AnsiString TCustomFFmpeg::CheckInputComplete(int FileIndex) {
  const TInputFile* f = InputFiles[FileIndex];
  const AVFormatContext* ic = f->Ctx;
  // The outputs may want less than the whole input (-t): the input only has to reach that. An
  // output whose filters change the speed or the tempo lasts the input's stretch at that speed:
  // the input owes the stretch, not the output's length.
  int64_t wanted = INT64_MIN;
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    const TOutputFile* of = OutputFiles[i];
    if (of->RecordingTime == INT64_MAX) {
      wanted = INT64_MAX;
      break;
    }
    int64_t length = INT64_MIN;
    for (const TOutputStream* ost : OutputStreams) {
      if (ost->FileIndex != static_cast<int>(i)) continue;
      const AVMediaType type = ost->St ? ost->St->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
      const bool filtered = !ost->StreamCopy && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
      length = std::max(length, filtered ? TRunCheck::InputLength(ost->Avfilter, type == AVMEDIA_TYPE_VIDEO,
                                                                  of->RecordingTime)
                                         : of->RecordingTime);
    }
    if (length == INT64_MIN) length = of->RecordingTime;
    const int64_t start = of->StartTime == INT64_MAX ? 0 : of->StartTime;
    wanted = std::max(wanted, start > 0 && length > INT64_MAX - start ? INT64_MAX : start + length);
  }
  const bool given = wanted != INT64_MIN && wanted != INT64_MAX;
  // Only a length the container states is trusted; one guessed from the bit rate is not, save to
  // tell that the file shrank (below).
  const bool lengthStated = ic->duration != AV_NOPTS_VALUE && ic->duration > 0;
  // A raw picture stream states no length and its packets carry no times: only the length the
  // task was given, measured on the file when it was loaded, tells how far it reached then, and
  // only the pictures decoded tell how far it reaches now. Without a length given, or with a
  // stream that is not decoded (its packets only copied), nothing can be held against it. Sound
  // read from a file that states no length (an initialisation segment, a header whose time scale
  // is broken) is judged by what the decoder delivers, as before.
  if (!lengthStated) {
    if (!given || Joined) return AnsiString();
    for (int i = 0; i < f->NbStreams; ++i) {
      const TInputStream* ist = InputStreams[f->IstIndex + i];
      if (CountsForLength(ist) && (!ist->DecodingNeeded || ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO))
        return AnsiString();
    }
  }
  const bool guessedFromBitRate = lengthStated && ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  const int64_t fileStart = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
  // A header's length may count from the time line's 0 rather than from where the times start:
  // an MP4 whose tracks open with an empty edit may state the whole presentation as a track's
  // length, a Matroska file whose times start late states where it ends. A length longer than
  // the time before the start is read both ways, and the input need only reach the earlier end.
  // (A length measured from the times the file holds counts from its start.)
  const bool lengthMayBeEnd = ic->duration_estimation_method != AVFMT_DURATION_FROM_PTS;
  const auto endFromZero = [lengthMayBeEnd](int64_t Start, int64_t Length) {
    return lengthMayBeEnd && Length > Start ? Length : Start + Length;
  };
  int64_t streamsEnd = INT64_MIN, streamsEndFromZero = INT64_MIN;
  int64_t droppedAtStart = 0;
  bool allKnown = true, anyUsed = false;
  for (int i = 0; i < f->NbStreams; ++i) {
    const TInputStream* ist = InputStreams[f->IstIndex + i];
    if (!CountsForLength(ist)) continue;
    anyUsed = true;
    const AVStream* st = ist->St;
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) {
      allKnown = false;
      continue;
    }
    const int64_t start =
        st->start_time == AV_NOPTS_VALUE ? fileStart : ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    int64_t length = ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    // Samples the decoder is told to drop at the stream's start (Opus's pre-skip, up to 1.4 s)
    // may be counted in the length although no decoder delivers them: not owed.
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->initial_padding > 0 && par->sample_rate > 0) {
      const int64_t dropped = std::min(length, ff::av_rescale(par->initial_padding, AV_TIME_BASE, par->sample_rate));
      length -= dropped;
      droppedAtStart = std::max(droppedAtStart, dropped);
    }
    streamsEnd = std::max(streamsEnd, start + length);
    streamsEndFromZero = std::max(streamsEndFromZero, endFromZero(start, length));
  }
  if (!anyUsed) return AnsiString();
  const int64_t inputEnd = !lengthStated ? wanted
                           : (allKnown ? std::min(streamsEnd, streamsEndFromZero)
                                       : std::min(fileStart + ic->duration, endFromZero(fileStart, ic->duration))) +
                                 f->TsOffset;
  // A length the task was given (the one measured when the file was loaded) is owed too where
  // the file's own length is only read from what it holds: a stream format, whose length comes
  // from the times found near its end, or an AVI that ends before its header says, whose length
  // comes from the frames found; or where the file states none at all. Each states a shrunk
  // copy's length as its own, or none, and only the length measured before tells what it lost.
  // (A header's length holds on a copy; a length given past it may be the caller's bound, not
  // the input's.)
  const int64_t origin = fileStart + f->TsOffset;  // where the input's own time 0 lies
  // A raw sound stream (ADTS, MP3 without a length in its first frame) has its length guessed
  // from its size and first frames' bit rate, on loading as now: the guess shrinks with the file.
  // Where it now falls short of the length the task was given by more than a third of that (a
  // second at most), the file lost its end since, and the length given is owed; otherwise the
  // guess binds nothing, as before.
  const auto shortfallAllowed = [](int64_t Length) {
    Length = std::max<int64_t>(Length, 0);
    return std::min<int64_t>(AV_TIME_BASE + Length / 100, std::max<int64_t>(AV_TIME_BASE / 10, Length / 3));
  };
  const bool shrankBelowGuess =
      guessedFromBitRate && given && fileStart + ic->duration + f->TsOffset < wanted - shortfallAllowed(wanted - origin);
  if (guessedFromBitRate && !shrankBelowGuess) return AnsiString();
  const char* format = ic->iformat ? ic->iformat->name : nullptr;
  const bool lacksStatedBytes = EndsBeforeItsStatedSize(format, ic->url ? LocalPathOf(ic->url) : AnsiString());
  const auto formatIs = [format](const char* Name) { return format && std::strcmp(format, Name) == 0; };
  // An Ogg file's length is the time of the last page it holds, as a stream format's is.
  const bool readFromContent = !lengthStated || ic->duration_estimation_method == AVFMT_DURATION_FROM_PTS ||
                               formatIs("ogg") || (formatIs("avi") && lacksStatedBytes) || shrankBelowGuess;
  const int64_t expected = given && readFromContent ? wanted : std::min(inputEnd, wanted);
  const int64_t readEnd = FInputReadEnd[FileIndex] == INT64_MIN ? origin : FInputReadEnd[FileIndex];
  // Streams rarely end on the very microsecond their header gives: a second and a hundredth of
  // the length are allowed.
  int64_t slack = AV_TIME_BASE + std::max<int64_t>(expected - origin, 0) / 100;
  // A second would pass a short camera clip that lost half its length. A length owed because it
  // was measured on the file is allowed a third of itself (a tenth of a second at least) where
  // that is less.
  if (given && readFromContent) slack = shortfallAllowed(expected - origin);
  // An Ogg file's length, and so the one measured on it, counts the samples its decoder drops.
  if (given && formatIs("ogg")) slack += droppedAtStart;
  // A header's length survives on a copy that lost its end, and a third would still pass a clip
  // of a second that lost as much. Where the file holds fewer bytes than its header says it has
  // (a Matroska segment's size, an FLV's file size, a RIFF size), it is known to lack its end: a
  // tenth of the length is allowed (a tenth of a second at least). A whole file that ends a little
  // before the length its header states (sound that stops before the pictures, a length rounded
  // up) keeps the allowance above. A WAV's and an MP3's stated bytes are their sound, and their
  // length is counted from them: a copy that lacks some lacks sound, and a tenth of a second is
  // all that is allowed.
  // A stream file that ends inside one of its packets (a transport stream's, a program stream's
  // pack) was cut there too. The tenth is of the stretch asked, from where the run sought to: a
  // stretch in the middle of a copy that lost most of its last second is cut short however far
  // into the file it lies.
  // A copy cut on a packet's end shows nothing of it; but one that holds fewer bytes now than
  // when its task opened it (a file rewritten or cut while the task waited or ran) has lost its
  // end since, and is held to the same tenth.
  const int64_t sizeNow = ic->pb ? ff::avio_size(ic->pb) : -1;
  const bool shrankSinceOpened = f->OpenedSize > 0 && sizeNow >= 0 && sizeNow < f->OpenedSize;
  const bool endsInsideAPacket = !lacksStatedBytes && !shrankSinceOpened &&
                                 EndsInsideAPacket(format, ic->url ? LocalPathOf(ic->url) : AnsiString());
  if (lacksStatedBytes && (formatIs("wav") || formatIs("mp3")))
    slack = std::min<int64_t>(slack, AV_TIME_BASE / 10);
  else if (lacksStatedBytes || endsInsideAPacket || shrankSinceOpened)
    slack = std::min(slack, std::max<int64_t>(AV_TIME_BASE / 10, (expected - std::max<int64_t>(origin, 0)) / 10));
  // A file whose index places frames of the stretch past its end lacks them, however little of
  // the length that is: a phone's clip of a second, cut to its first 60 %, may still end within
  // the second allowed above.
  const bool indexedFramesMissing = FirstIndexedFrameMissing(f, InputStreams) < expected;
  if (readEnd >= expected - slack && !indexedFramesMissing) return AnsiString();
  const AnsiString shown = UTF8Encode(FFmpegFileNameToWide(ic->url));
  // The streams the task reads ended early, which a whole file may well do: an AVI's sound track
  // may stop after a few frames while its pictures go on. The input is cut short only when all
  // of its streams end early; and one in which FFmpeg finds no frame at all is not cut but
  // unreadable, unless the file ends before the place of its first frame.
  int64_t fileEnd = INT64_MIN, packets = 0;
  if (MeasureInputEnd(f, fileEnd, packets)) {
    if (packets == 0 && !EndsBeforeIndexedFrames(f, InputStreams)) return NothingDecodableText(shown);
    if (fileEnd != INT64_MIN && fileEnd + f->TsOffset >= expected - slack && !indexedFramesMissing) return AnsiString();
  }
  return Format("Input file \"%s\" ended at %s of the expected %s: it is cut short or still being written.", shown,
                PositionText(readEnd - origin), PositionText(expected - origin));
}

bool TCustomFFmpeg::EveryOutputReachedItsFrameLimit() const {
  for (size_t i = 0; i < OutputFiles.size(); ++i)
    if (std::none_of(OutputStreams.begin(), OutputStreams.end(), [i](const TOutputStream* Ost) {
          return Ost->FileIndex == static_cast<int>(i) && Ost->MaxFrames != INT64_MAX &&
                 Ost->FrameNumber >= Ost->MaxFrames;
        }))
      return false;
  return !OutputFiles.empty();
}

AnsiString TCustomFFmpeg::NothingDecodableText(const AnsiString& Shown) {
  return Format("Input file \"%s\" holds nothing that can be decoded: FFmpeg finds none of the frames its header "
                "announces in it (a coding it cannot read, or damaged data).",
                Shown);
}

AnsiString TCustomFFmpeg::NoFrameCause(int FileIndex) {
  // The run may not have read the input at all yet (a set-up that fails): it counts as read to
  // its start.
  if (FInputReadEnd.size() < InputFiles.size()) FInputReadEnd.resize(InputFiles.size(), INT64_MIN);
  const AnsiString cut = CheckInputComplete(FileIndex);
  if (!cut.empty()) return cut;
  const TInputFile* f = InputFiles[FileIndex];
  const AnsiString shown = UTF8Encode(FFmpegFileNameToWide(f->Ctx->url));
  // A header with no length to check the input against (an initialisation segment, a
  // fragmented file): it is cut short when it ends before the first frame its index places, and
  // holds nothing that can be decoded otherwise.
  if (EndsBeforeIndexedFrames(f, InputStreams))
    return Format("Input file \"%s\" ended at %s: it is cut short or still being written.", shown, PositionText(0));
  return NothingDecodableText(shown);
}

bool TCustomFFmpeg::MeasureInputEnd(const TInputFile* F, int64_t& End, int64_t& Packets) {
  End = INT64_MIN;
  Packets = 0;
  const AVFormatContext* ic = F->Ctx;
  // Only a file on disk can be read twice: a pipe or a device would lose what is read here.
  if (!ic || !ic->pb || !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL) || !ic->url) return false;
  const AnsiString local = LocalPathOf(ic->url);
  std::error_code error;
  if (local.empty() || !std::filesystem::is_regular_file(local, error)) return false;
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) return false;
  context->interrupt_callback = ReadInterrupt;
  ReadStartTime = ff::av_gettime();
  int ret = ::OpenInputFile(&context, ic->url, ic->iformat, nullptr);
  ReadStartTime = INT64_MAX;
  if (ret < 0) return false;
  TOnScopeExit closeInput([&context] { CloseInputFile(&context); });
  AVPacket* packet = ff::av_packet_alloc();
  if (!packet) return false;
  TOnScopeExit freePacket([&packet] { ff::av_packet_free(&packet); });
  std::map<int, TFrameReach> reaches;  // by stream
  for (;;) {
    ReadStartTime = ff::av_gettime();
    ret = ff::av_read_frame(context, packet);
    ReadStartTime = INT64_MAX;
    if (ret < 0) break;
    TPacketContent content(packet);
    if (packet->stream_index < 0 || static_cast<unsigned>(packet->stream_index) >= context->nb_streams) continue;
    const AVStream* st = context->streams[packet->stream_index];
    const AVMediaType type = st->codecpar->codec_type;
    if ((type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;
    ++Packets;
    TFrameReach& reach = reaches[packet->stream_index];
    NotePacketReach(reach, st, packet, 0);
    End = std::max(End, reach.Reach());
  }
  // A stop or a time-out cut the reading short: it tells nothing. Any other failure ends the
  // file where it came.
  return !ReadTimedOut(ret) && ret != AVERROR_EXIT;
}

AnsiString TCustomFFmpeg::CheckOutputsExist() {
  for (const TOutputFile* of : OutputFiles) {
    const AVFormatContext* oc = of->Ctx;
    bool folderOutput = false;
    const AnsiString location = OutputLocation(oc, folderOutput);
    if (location.empty()) continue;
    bool gone;
    if (of->Watch) {
      gone = of->Watch->Gone();
    } else {
      // Not a file or folder when it was opened (a FIFO, say): at least its name must remain.
      struct stat st {};
      gone = ::stat(location.c_str(), &st) != 0 || (folderOutput && !S_ISDIR(st.st_mode));
    }
    if (!gone) continue;
    const AnsiString shown = UTF8Encode(FFmpegFileNameToWide(oc->url));
    // Numbered pictures: each is a file of its own, made in the output's folder.
    if (folderOutput)
      return Format("Output folder \"%s\" of \"%s\" no longer exists: it was removed while the files were written.",
                    UTF8Encode(FFmpegFileNameToWide(location)), shown);
    return Format("Output file \"%s\" no longer exists: it or its folder was removed while it was written.", shown);
  }
  return AnsiString();
}

void TCustomFFmpeg::FinishTranscode() {
  StopEncodeWorker();
  CloseOpenDecoders();
  CloseOpenEncoders();
  for (TOutputStream* ost : OutputStreams) {
    if (ost->Logfile) {
      std::fclose(ost->Logfile);
      ost->Logfile = nullptr;
    }
    if (ost->EncCtx) ff::av_freep(&ost->EncCtx->subtitle_header);
    ost->ForcedKfPts.clear();
  }
}

bool TCustomFFmpeg::OutputFileGotPackets(int FileIndex) {
  for (TOutputStream* ost : OutputStreams)
    if (ost->FileIndex == FileIndex && OState(ost).PacketsWritten > 0) return true;
  return false;
}

void TCustomFFmpeg::NoteRemovedFile(const AnsiString& Name) {
  ExceptionMessage += "\nThe unfinished file \"" + Name + "\" was removed.";
  Log(llInfo, "Removed the unfinished file " + Name);
}

void TCustomFFmpeg::NoteKeptFile(const AnsiString& Name) {
  ExceptionMessage += "\n\"" + Name + "\" is left as it was before the run.";
  Log(llInfo, "Left the earlier file " + Name + " as it was");
}

void TCustomFFmpeg::CloseReplacingFile(TOutputFile* Of, int FileIndex, AnsiString& Failure) {
  AVFormatContext* oc = Of->Ctx;
  const AnsiString name = UTF8Encode(FFmpegFileNameToWide(oc->url));
  const bool writeFailed = oc->pb->error < 0;
  const bool empty = ReplacingOutputSize(oc->pb) == 0 ||
                     ((IOBroken || ExceptionRaised) && !OutputFileGotPackets(FileIndex));
  const bool unfinished = !Of->TrailerWritten || writeFailed || Of->Spoiled;
  // The new file takes the old one's place when the task is done, or stopped by the user with
  // a playable part written; a failed task leaves the old file as the user had it.
  const bool keep = !ExceptionRaised && !empty && !unfinished;
  AnsiString why;
  const int ret = CloseReplacingOutput(oc->pb, keep, why);
  oc->pb = nullptr;
  if (ret < 0 && keep && !why.empty()) {
    Log(llError, why);
    if (Failure.empty()) Failure = why + ". \"" + name + "\" is left as it was before the run.";
  } else if (ExceptionRaised) {
    if (!why.empty()) Log(llError, why);
    // Unless it went with its folder.
    if (FileStandsAt(LocalPathOf(oc->url))) NoteKeptFile(name);
  }
}

void TCustomFFmpeg::Cleanup() {
  StopEncodeWorker();
  AnsiString replaceFailure;
  FreeFilterGraphs();
  ff::av_freep(&SubtitleBuffer);
  for (TOutputStream* ost : OutputStreams) {
    if (!ost->EncoderOpened && ost->Enc && ost->Enc->priv_class && ost->EncCtx && ost->EncCtx->priv_data)
      ff::av_opt_free(ost->EncCtx->priv_data);
    if (!ost->CodecClosed && ost->EncCtx) {
      ff::avcodec_close(ost->EncCtx);
      ost->CodecClosed = 1;
    }
  }
  for (size_t fileIndex = 0; fileIndex < OutputFiles.size(); ++fileIndex) {
    TOutputFile* of = OutputFiles[fileIndex];
    AVFormatContext* oc = of->Ctx;
    if (oc) {
      const bool hasFile = !(oc->oformat->flags & AVFMT_NOFILE);
      if (hasFile && oc->pb && IsReplacingOutput(oc->pb)) {
        CloseReplacingFile(of, int(fileIndex), replaceFailure);
      } else if (hasFile && oc->pb) {
        ff::avio_flush(oc->pb);
        const bool writeFailed = oc->pb->error < 0;
        const bool closeFailed = ff::avio_closep(&oc->pb) < 0;
        // Only a regular file goes (an output may be a device or a pipe): one that stayed empty,
        // or one of a stopped or failed task that holds nothing but its headers, which no player
        // can use.
        const WideString name = FFmpegFileNameToWide(oc->url);
        std::error_code error;
        const bool useless = WideGetFileSize(name) == 0 ||
                             ((IOBroken || ExceptionRaised) && !OutputFileGotPackets(int(fileIndex)));
        // A failed task's file without its trailer, or cut short by the disk, cannot be played.
        const bool unfinished = ExceptionRaised && (!of->TrailerWritten || writeFailed || closeFailed || of->Spoiled);
        if ((useless || unfinished) && std::filesystem::is_regular_file(UTF8Encode(name), error)) {
          DeleteFile(UTF8Encode(name));
          if (unfinished && !useless) NoteRemovedFile(UTF8Encode(name));
        }
      } else if (!hasFile && ExceptionRaised && !of->WritingName.empty()) {
        const AnsiString name = UTF8Encode(FFmpegFileNameToWide(of->WritingName));
        std::error_code error;
        if (std::filesystem::is_regular_file(name, error) && DeleteFile(name)) NoteRemovedFile(name);
      }
      if (!hasFile && ExceptionRaised && FileStandsAt(LocalPathOf(of->KeptName.c_str())))
        NoteKeptFile(UTF8Encode(FFmpegFileNameToWide(of->KeptName)));
      ff::avformat_free_context(oc);
    }
    for (AVPacket*& pkt : of->HeldPackets) ff::av_packet_free(&pkt);
    ff::av_dict_free(&of->Opts);
    delete of;
    if (Joined && fileIndex == 0) {
      // The further records of a joined output share its muxer, which is gone now.
      for (size_t k = 1; k < OutputFiles.size(); ++k) delete OutputFiles[k];
      break;
    }
  }
  OutputFiles.clear();
  FreeOutputStreams();
  for (TInputFile* f : InputFiles) {
    CloseInputFile(&f->Ctx);
    delete f;
  }
  InputFiles.clear();
  for (TInputStream* ist : InputStreams) {
    ff::av_frame_free(&ist->DecodedFrame);
    ff::av_frame_free(&ist->FilterFrame);
    ff::av_dict_free(&ist->Opts);
    ff::avsubtitle_free(&ist->PrevSub.Subtitle);
    ff::av_frame_free(&ist->Sub2Video.Frame);
    ff::avcodec_free_context(&ist->DecCtx);
    delete ist;
  }
  InputStreams.clear();
  if (VStatsFile) {
    std::fclose(VStatsFile);
    VStatsFile = nullptr;
  }
  if (ProgressAvio) ff::avio_closep(&ProgressAvio);
  for (TInputState& state : FInputState) FreeInputState(state);
  FInputState.clear();
  for (TOutputState& state : FOutputState) ff::av_frame_free(&state.LastFrame);
  FOutputState.clear();
  // A done task whose file could not take the old one's place has failed after all.
  if (!replaceFailure.empty()) {
    Finished = false;
    LastErrorMessage = replaceFailure;
    throw FFmpegException(replaceFailure);
  }
}

void TCustomFFmpeg::NoteFieldPicture(TInputStream* Ist, const AVPacket* Pkt) {
  TInputState& state = IState(Ist);
  state.SecondField = false;
  state.Unshown = false;
  // A packet that holds no picture at all does not part a field from its pair.
  if (!Ist->DecodingNeeded || Ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || Pkt->size <= 0 ||
      HoldsNoPicture(Ist->St->codecpar, Pkt->data, Pkt->size))
    return;
  state.Unshown = ShowsNoPicture(Ist->St->codecpar, Pkt->data, Pkt->size);
  if (state.Unshown) return;
  if (!state.Fields) state.Fields = std::make_shared<TFieldPairs>(Ist->St->codecpar);
  state.SecondField = state.Fields->CompletesPicture(Pkt->data, Pkt->size);
  if (state.Fields->Unpaired() && !state.FieldsUnpaired) {
    state.FieldsUnpaired = true;
    // The lone field before this one may be dropped as this one is decoded: the pictures held
    // are not awaited any more.
    state.PicturesInDecoder.clear();
    FRunCheck.CountDecodedPictures(InputFiles[Ist->FileIndex]->IstIndex + Ist->St->index);
  }
}

void TCustomFFmpeg::NotePictureRead(TInputStream* Ist, const AVPacket* Pkt) {
  // A picture the edit list leaves out is not one of the stretch's, a second field is part of
  // the picture before it, and a frame never shown is none.
  if (CopyTs || !Ist->DecodingNeeded || Ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || IState(Ist).SecondField ||
      IState(Ist).Unshown ||
      Pkt->pts == AV_NOPTS_VALUE || (Pkt->flags & AV_PKT_FLAG_DISCARD) ||
      HoldsNoPicture(Ist->St->codecpar, Pkt->data, Pkt->size))
    return;
  const int64_t shown = ff::av_rescale_q(Pkt->pts, Ist->St->time_base, AV_TIME_BASE_Q);
  TInputState& state = IState(Ist);
  if (shown >= 0) {
    state.FirstPictureRead = std::min(state.FirstPictureRead, shown);
  } else if (shown > state.LastPictureReadBefore) {
    state.LastPictureReadBefore = shown;
    state.LastPictureReadBeforeEnds =
        Pkt->duration > 0 ? shown + ff::av_rescale_q(Pkt->duration, Ist->St->time_base, AV_TIME_BASE_Q) : INT64_MAX;
  }
}

void TCustomFFmpeg::NotePictureLost(TInputStream* Ist, const AVPacket* Pkt) {
  // A timed packet is settled by the pictures that come out after it (NotePictureDecoded).
  if (!Ist->DecodingNeeded || Ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || Pkt->pts != AV_NOPTS_VALUE ||
      IState(Ist).SecondField || IState(Ist).Unshown || IState(Ist).FieldsUnpaired)
    return;
  // The stream's count has come to it.
  if (Ist->Dts == AV_NOPTS_VALUE || Ist->Dts < 0) return;
  IState(Ist).LostPicturesUs += PictureLengthUs(Ist->St, Pkt);
}

void TCustomFFmpeg::NotePictureSent(TInputStream* Ist, const AVPacket* Pkt) {
  if (IState(Ist).FieldsUnpaired || Pkt->pts == AV_NOPTS_VALUE || (Pkt->flags & AV_PKT_FLAG_DISCARD) ||
      ff::av_rescale_q(Pkt->pts, Ist->St->time_base, AV_TIME_BASE_Q) < 0)
    return;
  TInputState& state = IState(Ist);
  // A packet the decoder refuses is held as one it took: the first picture shown after it that
  // comes out settles it. Counted as lost at once, it would be taken for a gap before the
  // pictures still held from before it, which are shown earlier. Nor does a refusal always
  // concern the packet just sent: a decoder working on several pictures at once reports the
  // failure of one sent before.
  // A stream whose pictures come out untimed settles nothing: it is not let grow without end.
  constexpr size_t MostHeld = 512;
  if (state.PicturesInDecoder.size() >= MostHeld) state.PicturesInDecoder.erase(state.PicturesInDecoder.begin());
  state.PicturesInDecoder[Pkt->pts] = PictureLengthUs(Ist->St, Pkt);
}

bool TCustomFFmpeg::LeadingPictureDropped(TInputStream* Ist, const AVPacket* Pkt) {
  TInputState& state = IState(Ist);
  const AVCodecParameters* par = Ist->St->codecpar;
  if (Pkt->flags & AV_PKT_FLAG_KEY) {
    ++state.KeyPicturesSent;
    state.LeadInFromOpenGroup = state.KeyPicturesSent == 1 && OpensAnOpenGroup(par, Pkt->data, Pkt->size);
    return false;
  }
  // The leading pictures of a later key picture decode: the pictures they refer to were decoded.
  if (state.KeyPicturesSent != 1) return false;
  if (state.LeadInFromOpenGroup) {
    if (ShownBeforeItsReference(par, Pkt->data, Pkt->size)) return true;
    state.LeadInFromOpenGroup = false;
  }
  return SkippedAfterItsKeyPicture(par, Pkt->data, Pkt->size);
}

bool TCustomFFmpeg::SettlesLostPictures(TInputStream* Ist, int64_t Pts) {
  if (Pts == AV_NOPTS_VALUE) return false;
  const auto& held = IState(Ist).PicturesInDecoder;
  return !held.empty() && held.begin()->first < Pts;
}

void TCustomFFmpeg::NotePictureDecoded(TInputStream* Ist, int64_t Pts) {
  if (Pts == AV_NOPTS_VALUE) return;
  // Pictures come out in the order they are shown: one held from before this one never will.
  TInputState& state = IState(Ist);
  auto& held = state.PicturesInDecoder;
  const auto end = held.upper_bound(Pts);
  for (auto it = held.begin(); it != end; ++it)
    if (it->first != Pts) state.LostPicturesUs += it->second;
  held.erase(held.begin(), end);
}

AnsiString TCustomFFmpeg::EncryptedStreamText(const TInputStream* Ist, const AVPacket* Pkt) const {
  // Packets still encrypted (the demuxer had no key for them) decode to noise or to nothing at
  // all: a run would write flat grey pictures or sound that is not the file's, and fail with
  // the decoder's complaint about the data. Nothing of such a stream is decoded.
  if (!Ist->DecodingNeeded || !ff::av_packet_get_side_data(Pkt, AV_PKT_DATA_ENCRYPTION_INFO, nullptr))
    return AnsiString();
  const AVMediaType type = Ist->St->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return AnsiString();
  const TInputFile* f = InputFiles[Ist->FileIndex];
  return Format("%s of \"%s\" (stream #%d:%d) %s encrypted: %s cannot be decoded without the key",
             type == AVMEDIA_TYPE_VIDEO ? "The pictures" : "The sound", UTF8Encode(FFmpegFileNameToWide(f->Ctx->url)),
             Ist->FileIndex, Ist->St->index, type == AVMEDIA_TYPE_VIDEO ? "are" : "is",
             type == AVMEDIA_TYPE_VIDEO ? "they" : "it");
}

AnsiString TCustomFFmpeg::CheckPicturesWritten() {
  for (TOutputStream* ost : OutputStreams) {
    if (!ost->EncodingNeeded || !ost->EncCtx || ost->EncCtx->codec_type != AVMEDIA_TYPE_VIDEO ||
        OState(ost).PacketsWritten > 0)
      continue;
    TInputStream* ist = GetInputStream(ost);
    if (!ist || ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const TOutputFile* of = OutputFiles[ost->FileIndex];
    const int64_t end = of->RecordingTime;
    const TInputState& state = IState(ist);
    // A stretch that starts inside a picture (one shorter than a picture, or one whose start
    // falls between two pictures, or in a gap between them) holds the picture shown then, the
    // latest read before the start while a later one follows or it lasts; that picture was lost
    // when the decoder gave nothing for it.
    const bool startShowsEarlierPicture =
        state.FirstPictureRead > 0 && state.LastPictureReadBefore != INT64_MIN &&
        (state.FirstPictureRead != INT64_MAX || state.LastPictureReadBeforeEnds > 0);
    const bool startPictureLost =
        startShowsEarlierPicture && state.LastPictureDecodedBefore < state.LastPictureReadBefore;
    const int64_t firstLost = startPictureLost ? 0 : state.FirstPictureRead;
    // Pictures of the stretch were read, and none of them came out of the decoder: what the
    // filters would have dropped (a selection, a frame limit) never reached them.
    if (firstLost >= end || state.FirstPictureShown < end) continue;
    const TInputFile* f = InputFiles[ist->FileIndex];
    const int64_t from = StretchStartIn(f);
    const AnsiString text =
        Format("Nothing was written: no picture of \"%s\" from %0.3f s on could be decoded",
               UTF8Encode(FFmpegFileNameToWide(f->Ctx->url)), (from + firstLost) / 1000000.0);
    Log(llError, text);
    return text;
  }
  return AnsiString();
}

AnsiString TCustomFFmpeg::CheckPictureOutputsFilled() {
  // An output that encodes pictures and got no packet at all, of any of its streams, holds
  // nothing: the input gave none of the stretch's pictures to the task (its program tables
  // point the picture stream at packets that never come, or its times put every picture out of
  // the stretch), which is a failure, never a run that is done.
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    if (Joined && i > 0) break;
    if (OutputFileGotPackets(static_cast<int>(i))) continue;
    for (TOutputStream* ost : OutputStreams) {
      if (ost->FileIndex != static_cast<int>(i) || !ost->EncodingNeeded) continue;
      TInputStream* ist = GetInputStream(ost);
      // Pictures that reached the filters and were all dropped there (a selection that finds
      // none, a range of no length) are the run's own choice, told apart.
      if (!ist || ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
          (ist->St->disposition & AV_DISPOSITION_ATTACHED_PIC) || IState(ist).FirstPictureShown != INT64_MAX)
        continue;
      const TInputFile* f = InputFiles[ist->FileIndex];
      const int64_t from = StretchStartIn(f);
      // A stretch that starts past the input's end has nothing to give: the tool's warning of an
      // empty output says so.
      if (f->Ctx->duration != AV_NOPTS_VALUE && f->Ctx->duration > 0 && from >= f->Ctx->duration) continue;
      // Nor has one whose pictures, timed, decoded on the way to the start and stopped there:
      // the stretch lies inside the last picture (a one-picture file) or after it.
      const TInputState& state = IState(ist);
      if (state.LastPictureReadBefore != INT64_MIN && state.LastPictureDecodedBefore != INT64_MIN &&
          state.FirstPictureRead == INT64_MAX)
        continue;
      const AnsiString text = Format("Nothing was written: no picture of \"%s\" from %0.3f s on could be decoded",
                                     UTF8Encode(FFmpegFileNameToWide(f->Ctx->url)), from / 1000000.0);
      Log(llError, text);
      return text;
    }
  }
  return AnsiString();
}
