// Filtered frames and subtitles into packets, packets into the output files: frame-rate
// decisions, the encoders (zero or more packets per frame, flushed with no frame), the packet
// writer with its timestamp rules, and the video statistics file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/file_names.h"
#include "media/binding/owned_frames.h"
#include "media/engine/encode_worker.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"

namespace {

int64_t LlRound(double v) { return static_cast<int64_t>(std::llrint(v)); }
}  // namespace

int TCustomFFmpeg::EffectiveVideoSync(const AVOutputFormat* Format) const {
  if (VideoSyncMethod != vsAuto) return VideoSyncMethod;
  // AVI marks a repeated picture with an empty chunk of its own, so the gaps of a variable rate
  // cost nothing there; at a constant rate every repeat would be encoded and stored again.
  if (std::strcmp(Format->name, "avi") == 0) return vsVfr;
  // A format that cannot take a variable rate gets a constant one, timestamps or not: image
  // sequences written "every N seconds" must get one picture per period.
  if (Format->flags & AVFMT_VARIABLE_FPS) return (Format->flags & AVFMT_NOTIMESTAMPS) ? vsPassthrough : vsVfr;
  return vsCfr;
}

int TCustomFFmpeg::CheckRecordingTime(TOutputStream* Ost) {
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  if (of->RecordingTime != INT64_MAX &&
      ff::av_compare_ts(Ost->SyncOpts - Ost->FirstPts, Ost->EncCtx->time_base, of->RecordingTime, AV_TIME_BASE_Q) >=
          0) {
    CloseOutputStream(Ost);
    return 0;
  }
  return 1;
}

void TCustomFFmpeg::CloseOutputStream(TOutputStream* Ost) {
  Ost->Finished = 1;
  TOutputFile* of = OutputFiles[Ost->FileIndex];
  if (of->Shortest && Ost->EncCtx && Ost->EncCtx->time_base.num) {
    const int64_t end = ff::av_rescale_q(Ost->SyncOpts - Ost->FirstPts, Ost->EncCtx->time_base, AV_TIME_BASE_Q);
    if (end < of->RecordingTime) of->RecordingTime = end;
  }
}

void TCustomFFmpeg::KeepMuxOrder(AVFormatContext* S, AVPacket* Pkt, TOutputStream* Ost) {
  const AVMediaType type = Ost->St->codecpar->codec_type;
  if ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) && Pkt->dts != AV_NOPTS_VALUE &&
      !(S->oformat->flags & AVFMT_NOTIMESTAMPS)) {
    if (Pkt->pts != AV_NOPTS_VALUE && Pkt->pts < Pkt->dts) Pkt->pts = Pkt->dts;
    if (Ost->LastMuxDts != AV_NOPTS_VALUE) {
      const int64_t least = Ost->LastMuxDts + !(S->oformat->flags & AVFMT_TS_NONSTRICT);
      if (Pkt->dts < least) {
        const int level = (least - Pkt->dts > 2 || type == AVMEDIA_TYPE_VIDEO) ? AV_LOG_WARNING : AV_LOG_DEBUG;
        ff::av_log(S, level, "st:%d PTS: %lld DTS: %lld < %lld invalid, clipping\n", Ost->St->index,
                   static_cast<long long>(Pkt->pts), static_cast<long long>(Pkt->dts), static_cast<long long>(least));
        if (Pkt->pts >= Pkt->dts) Pkt->pts = std::max(Pkt->pts, least);
        Pkt->dts = least;
      }
    }
  }
  if (Pkt->dts != AV_NOPTS_VALUE) Ost->LastMuxDts = Pkt->dts;
}

int TCustomFFmpeg::WriteFrame(AVFormatContext* S, AVPacket* Pkt, TOutputStream* Ost) {
  const AVMediaType type = Ost->St->codecpar->codec_type;
  if ((type == AVMEDIA_TYPE_VIDEO && EffectiveVideoSync(S->oformat) == vsDrop) ||
      (type == AVMEDIA_TYPE_AUDIO && AudioSyncMethod < 0))
    Pkt->pts = Pkt->dts = AV_NOPTS_VALUE;

  if (Joined) {
    // Across the joins each stream's timestamps keep rising.
    if (Pkt->pts != AV_NOPTS_VALUE && Ost->JoinLastPts != AV_NOPTS_VALUE && Pkt->pts <= Ost->JoinLastPts)
      Pkt->pts = Ost->JoinLastPts + 1;
    if (Pkt->dts != AV_NOPTS_VALUE && Ost->JoinLastDts != AV_NOPTS_VALUE && Pkt->dts <= Ost->JoinLastDts)
      Pkt->dts = Ost->JoinLastDts + 1;
    if (Pkt->pts != AV_NOPTS_VALUE) Ost->JoinLastPts = Pkt->pts;
    if (Pkt->dts != AV_NOPTS_VALUE) Ost->JoinLastDts = Pkt->dts;
  }
  KeepMuxOrder(S, Pkt, Ost);
  if (Pkt->pts != AV_NOPTS_VALUE) {
    int64_t& end = OState(Ost).EndUs;
    end = std::max(end, ff::av_rescale_q(Pkt->pts + Pkt->duration, Ost->St->time_base, AV_TIME_BASE_Q));
  }

  if (!(type == AVMEDIA_TYPE_VIDEO && Ost->EncodingNeeded)) {
    if (Ost->FrameNumber >= Ost->MaxFrames) {
      ff::av_packet_unref(Pkt);
      return 0;
    }
    ++Ost->FrameNumber;
  }

  std::vector<TOwnedPacket> packets;
  const int filtered = RunBitstreamFilters(Ost, Pkt, packets);
  ff::av_packet_unref(Pkt);
  if (filtered < 0) return filtered;

  TOutputFile* of = OutputFiles[Ost->FileIndex];
  TOutputFile* muxer = IsJoinClone(Ost) ? OutputFiles.front() : of;
  for (TOwnedPacket& packet : packets) {
    if (!packet) continue;
    AVPacket* p = packet.Get();
    p->stream_index = Ost->Index;
    ++OState(Ost).PacketsWritten;
    if (!muxer->HeaderWritten) {
      muxer->HeldPackets.push_back(p);
      packet.Release();
      continue;
    }
    WriteStartTime = ff::av_gettime();
    int ret = ff::av_interleaved_write_frame(S, p);
    // Muxers that write a file per packet let a failed write pass; the hooks saw it.
    if (ret >= 0 && of->WriteError < 0) ret = of->WriteError;
    WriteStartTime = INT64_MAX;
    packet.Reset();
    if (ret < 0) return FailStep(WriteFailureText(of, ret));
  }
  return 0;
}

AnsiString TCustomFFmpeg::WriteFailureText(const TOutputFile* Of, int Ret, const char* Step) {
  if (Of && Of->WriteError < 0 && !Of->FailedText.empty()) return Of->FailedText;
  if (Of && Of->WriteError < 0 && !Of->FailedName.empty())
    return ErrorText(UTF8Encode(FFmpegFileNameToWide(Of->FailedName)), Of->WriteError);
  const AnsiString library = ErrorText(Step, Ret) + ". " + HintSentence;
  // The file refused the bytes (a full disk, a size limit): the user is told which file and
  // why, as for a file that cannot be read; a muxer's own refusal keeps the library's words.
  const AVFormatContext* oc = Of ? Of->Ctx : nullptr;
  const int refused = oc && oc->pb && oc->pb->error < 0 ? oc->pb->error : 0;
  if (refused == 0 || !oc->url) return library;
  Log(llError, library);
  return Format("Cannot write \"%s\": %s.", UTF8Encode(FFmpegFileNameToWide(oc->url)),
                SysErrorMessage(AVUNERROR(refused)));
}

int TCustomFFmpeg::RunBitstreamFilters(TOutputStream* Ost, const AVPacket* Pkt, std::vector<TOwnedPacket>& Packets) {
  // A joined input's streams go through the first set's filters.
  const std::vector<AVBSFContext*>& bitstreamFilters =
      IsJoinClone(Ost) ? OutputStreams[OutputIndex(Ost) % JoinStreamCount]->BitstreamFilters : Ost->BitstreamFilters;
  std::vector<TOwnedPacket> in;
  in.emplace_back(ff::av_packet_clone(Pkt));
  for (AVBSFContext* bsf : bitstreamFilters) {
    std::vector<TOwnedPacket> out;
    for (TOwnedPacket& p : in) {
      int ret = ff::av_bsf_send_packet(bsf, p.Get());
      p.Reset();
      while (ret >= 0) {
        TOwnedPacket o = TOwnedPacket::Alloc();
        ret = ff::av_bsf_receive_packet(bsf, o.Get());
        if (ret < 0) break;
        out.push_back(std::move(o));
      }
      if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        const AnsiString text =
            ErrorText(Format("Failed to open bitstream filter %s for stream %d with codec %s", bsf->filter->name,
                             Ost->St->index, Ost->Enc ? AnsiString(Ost->Enc->name) : AnsiString("copy")),
                      ret);
        if (ExitOnError) return FailStep(text);
        Log(llError, text);
      }
    }
    in = std::move(out);
  }
  Packets = std::move(in);
  return 0;
}

int TCustomFFmpeg::ReceivePackets(AVFormatContext* S, TOutputStream* Ost, bool Flushing, int64_t SlotPts) {
  AVCodecContext* enc = Ost->EncCtx;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  const TOwnedPacket packet = TOwnedPacket::Alloc();
  if (!packet) return FailStep("av_packet_alloc failed");
  AVPacket* pkt = packet.Get();
  for (;;) {
    int ret = ff::avcodec_receive_packet(enc, pkt);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) {
      if (Flushing) return FailStep(Format("%s encoding failed", video ? "Video" : "Audio"));
      return FailStep(video ? "Video encoding failed" : "Audio encoding failed (avcodec_encode_audio2)");
    }
    ret = WriteEncodedPacket(S, Ost, pkt, SlotPts);
    if (ret < 0) return ret;
  }
}

int TCustomFFmpeg::WriteEncodedPacket(AVFormatContext* S, TOutputStream* Ost, AVPacket* Pkt, int64_t SlotPts) {
  AVCodecContext* enc = Ost->EncCtx;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  TOutputState& state = OState(Ost);
  size_t sdSize = 0;
  const uint8_t* sd = ff::av_packet_get_side_data(Pkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
  if (sd && sdSize >= 6) {
    state.Quality = static_cast<int>(sd[0] | (sd[1] << 8) | (sd[2] << 16) | (static_cast<uint32_t>(sd[3]) << 24));
    state.PictType = sd[4];
    const int errors = std::min<int>(sd[5], 4);
    for (int i = 0; i < errors && 8 + 8 * static_cast<size_t>(i) + 8 <= sdSize; ++i) {
      uint64_t v = 0;
      for (int b = 7; b >= 0; --b) v = (v << 8) | sd[8 + 8 * i + b];
      state.Error[i] = static_cast<int64_t>(v);
    }
  }
  if (Ost->Logfile && enc->stats_out) std::fprintf(Ost->Logfile, "%s", enc->stats_out);
  if (video && Pkt->pts == AV_NOPTS_VALUE && !(Ost->Enc->capabilities & AV_CODEC_CAP_DELAY))
    Pkt->pts = Pkt->dts = SlotPts;
  ff::av_packet_rescale_ts(Pkt, enc->time_base, Ost->St->time_base);
  const int size = Pkt->size;
  if (video)
    VideoSize += size;
  else
    AudioSize += size;
  ++state.FramesEncoded;
  const int ret = WriteFrame(S, Pkt, Ost);
  if (ret < 0) return ret;
  if (video && !VstatsFilename.empty()) return DoVideoStats(Ost, size);
  return 0;
}

int TCustomFFmpeg::DoAudioOut(AVFormatContext* S, TOutputStream* Ost, AVFrame* Frame) {
  AVCodecContext* enc = Ost->EncCtx;
  if (!CheckRecordingTime(Ost)) return 0;
  if (Frame->pts == AV_NOPTS_VALUE || AudioSyncMethod < 0) Frame->pts = Ost->SyncOpts;
  // The output's trim filter has already cut the samples to the length asked, by the times of
  // the decoded frames. A joined output has no such filter (its length covers all its inputs), so
  // here the recording time keeps that many samples counted from the first frame's timestamp: the
  // frame that reaches the last of them is cut there and ends the stream, so the output lasts
  // what was asked to the sample rather than up to a whole frame more. Cutting again after the
  // trim would go by the times of the encoder's frames, which carry a container's rounding from
  // the decoded frame they begin in, and could drop a few samples the trim kept.
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  bool reachesEnd = false;
  if (of->RecordingTime != INT64_MAX && Joined) {
    int64_t& first = OState(Ost).AudioFirstPts;
    if (first == AV_NOPTS_VALUE) first = Frame->pts;
    const int64_t left = first + ff::av_rescale_q(of->RecordingTime, AV_TIME_BASE_Q, enc->time_base) - Frame->pts;
    if (left <= 0) {
      CloseOutputStream(Ost);
      return 0;
    }
    if (left <= Frame->nb_samples) {
      Frame->nb_samples = static_cast<int>(left);
      reachesEnd = true;
    }
  }
  Ost->SyncOpts = Frame->pts + Frame->nb_samples;

  if (AudioOutputHookProc) {
    if (ff::av_frame_make_writable(Frame) < 0) return FailStep("Audio encoding failed (avcodec_encode_audio2)");
    TTaskAudio audio = TaskAudio(Frame, ff::av_rescale_q(Frame->pts, enc->time_base, AV_TIME_BASE_Q));
    audio.SampleRate = enc->sample_rate;
    audio.Channels = enc->ch_layout.nb_channels;
    audio.SampleFormat = enc->sample_fmt;
    AudioOutputHookProc(this, audio);
  }
  NoteHandedSound(Ost, Frame);
  if (ff::avcodec_send_frame(enc, Frame) < 0) return FailStep("Audio encoding failed (avcodec_encode_audio2)");
  const int ret = ReceivePackets(S, Ost, false, Ost->SyncOpts);
  if (ret < 0) return ret;
  if (reachesEnd) CloseOutputStream(Ost);
  return 0;
}

int TCustomFFmpeg::EncodeVideoFrame(AVFormatContext* S, TOutputStream* Ost, AVFrame* Frame) {
  AVCodecContext* enc = Ost->EncCtx;
  TOutputState& state = OState(Ost);
  Frame->pict_type = AV_PICTURE_TYPE_NONE;
  if (enc->flags & AV_CODEC_FLAG_QSCALE) Frame->quality = enc->global_quality;
  // Fields coded apart: the field the output's "-top" names goes first.
  if ((enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) && Ost->TopFieldFirst >= 0)
    Frame->top_field_first = Ost->TopFieldFirst != 0;
  if (Ost->ForcedKfIndex < static_cast<int>(Ost->ForcedKfPts.size()) &&
      Frame->pts >= Ost->ForcedKfPts[Ost->ForcedKfIndex]) {
    ++Ost->ForcedKfIndex;
    Frame->pict_type = AV_PICTURE_TYPE_I;
  } else if (Ost->ForcedKeyframesPexpr) {
    const double t = Frame->pts * av_q2d(enc->time_base);
    const double values[5] = {state.KfN, state.KfNForced, state.KfPrevN, state.KfPrevT, t};
    const double res = ff::av_expr_eval(Ost->ForcedKeyframesPexpr, values, nullptr);
    LogFmt(llDebug, "force_key_frame: n:%f n_forced:%f prev_forced_n:%f t:%f prev_forced_t:%f -> res:%f", state.KfN,
           state.KfNForced, state.KfPrevN, t, state.KfPrevT, res);
    if (res) {
      Frame->pict_type = AV_PICTURE_TYPE_I;
      state.KfPrevN = state.KfN;
      state.KfPrevT = t;
      state.KfNForced += 1;
    }
    state.KfN += 1;
  }
  if (Frame->pict_type == AV_PICTURE_TYPE_I)
    LogFmt(llDebug, "Forced keyframe at time %f", Frame->pts * av_q2d(enc->time_base));
  if (EncodesAside(Ost)) {
    const int collected = CollectEncodedPicture();
    if (collected < 0) return collected;
    // The worker holds a reference of its own: the loop may repeat, keep or release the picture.
    // The job owns it from here: whether the job runs, fails or is never started, it is freed.
    TOwnedFrame clone(ff::av_frame_clone(Frame));
    if (!clone) return FailStep("Video encoding failed");
    auto picture = std::make_shared<TOwnedFrame>(std::move(clone));
    const int64_t slot = Ost->SyncOpts;
    if (!FEncodeWorker) {
      try {
        FEncodeWorker = std::make_unique<TEncodeWorker>();
      } catch (const std::system_error& e) {
        return FailStep(Format("Cannot start the thread that encodes the pictures: %s", e.what()));
      }
    }
    // Its failure is collected with the picture, by the loop.
    FEncodeWorker->Submit([this, S, Ost, picture, slot, range = Ost->FullRange] {
      AVFrame* frame = picture->Get();
      if (range.Target != AV_PIX_FMT_NONE && frame->format != range.Target && !ExpandRange(range, frame))
        return FailStep("Video encoding failed");
      const int sent = ff::avcodec_send_frame(Ost->EncCtx, frame);
      picture->Reset();
      if (sent < 0) return FailStep("Video encoding failed");
      return ReceivePackets(S, Ost, false, slot);
    });
    return 0;
  }
  if (ff::avcodec_send_frame(enc, Frame) < 0) return FailStep("Video encoding failed");
  return ReceivePackets(S, Ost, false, Ost->SyncOpts);
}

bool TCustomFFmpeg::EncodesAside(const TOutputStream* Ost) const {
  // Only the single output of a task: nothing else then shares the muxer with the worker, and
  // its packets reach the file in the order they would in line. Two-pass logs, statistics files
  // and size limits look at the encoder or the file after each picture, so they keep it in line.
  return OutputStreams.size() == 1 && !Joined && Ost->EncCtx->codec_type == AVMEDIA_TYPE_VIDEO && !Ost->Logfile &&
         VstatsFilename.empty() && OutputFiles[Ost->FileIndex]->LimitFilesize == INT64_MAX;
}

int TCustomFFmpeg::CollectEncodedPicture() {
  if (!FEncodeWorker || FEncodeWorker->Wait() != StepFailed) return 0;
  FStepFailure.swap(FWorkerFailure);
  FWorkerFailure.clear();
  return StepFailed;
}

void TCustomFFmpeg::StopEncodeWorker() { FEncodeWorker.reset(); }

bool TCustomFFmpeg::StartsAtFirstPicture(const TOutputStream* Ost, int Sync) const {
  // A constant rate fed from a lone stream begins with that stream's first picture instead of
  // repeating it back to the start: the picture after a seek is seldom exactly at the seek point.
  if (VideoSyncMethod != vsAuto || Sync != vsCfr) return false;
  if (CopyTs) return true;
  if (Ost->SourceIndex < 0) return false;
  const TInputFile* f = InputFiles[InputStreams[Ost->SourceIndex]->FileIndex];
  return f->Ctx && f->Ctx->nb_streams == 1 && f->InputTsOffset == 0;
}

bool TCustomFFmpeg::LeadingPicturesLost(TOutputStream* Ost, double SyncIpts) {
  // The stretch's first pictures were read but none of them decoded: repeating the first one
  // that did back to the start would write it under their times, as pictures it is not.
  if (Ost->SourceIndex < 0 || !Ost->EncCtx) return false;
  TInputStream* ist = InputStreams[Ost->SourceIndex];
  if (ist->St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return false;
  // Of fields that do not pair, the decoder leaves out some as the fields after them have it:
  // the first fields read are then not shown, and were never pictures to lose.
  if (IState(ist).FieldsUnpaired) return false;
  const int64_t firstRead = IState(ist).FirstPictureRead;
  if (firstRead == INT64_MAX) return false;
  const double slotUs = av_q2d(Ost->EncCtx->time_base) * 1e6;
  const double pictureUs = SyncIpts * slotUs;
  return static_cast<double>(firstRead) < pictureUs - slotUs / 2;
}

int64_t TCustomFFmpeg::SlotsOfLostPictures(TOutputStream* Ost, int64_t Slots) {
  if (Ost->SourceIndex < 0 || !Ost->EncCtx) return 0;
  TOutputState& state = OState(Ost);
  const int64_t lost = IState(InputStreams[Ost->SourceIndex]).LostPicturesUs;
  const int64_t since = lost - state.LostPicturesUsSeen;
  state.LostPicturesUsSeen = lost;
  // A clip holds the picture before over the gap, as any player would; numbered image files
  // would show it under the lost pictures' numbers, as pictures it is not.
  const AVFormatContext* muxer = OutputFiles[Ost->FileIndex]->Ctx;
  if (Slots <= 1 || since <= 0 || !muxer || !muxer->oformat || strcmp(muxer->oformat->name, "image2") != 0) return 0;
  const double slotUs = av_q2d(Ost->EncCtx->time_base) * 1e6;
  if (slotUs <= 0) return 0;
  return std::min<int64_t>(Slots - 1, std::llround(static_cast<double>(since) / slotUs));
}

double TCustomFFmpeg::PictureDuration(const TOutputStream* Ost, const AVFrame* Picture) const {
  const AVCodecContext* enc = Ost->EncCtx;
  const TInputStream* ist = Ost->SourceIndex >= 0 ? InputStreams[Ost->SourceIndex] : nullptr;
  // From the rate the filters deliver, no longer than a period of a forced output rate, and from
  // the packet itself when no filter stands between the decoder and the encoder.
  double duration = 1.0;
  const AVRational filterRate = Ost->Filter && Ost->Filter->Filter
                                    ? ff::av_buffersink_get_frame_rate(Ost->Filter->Filter)
                                    : AVRational{0, 1};
  if (filterRate.num > 0 && filterRate.den > 0) duration = 1.0 / (av_q2d(filterRate) * av_q2d(enc->time_base));
  if (ist && ist->St->start_time != AV_NOPTS_VALUE && Ost->FrameRate.num > 0 && Ost->FrameRate.den > 0)
    duration = std::min(duration, 1.0 / (av_q2d(Ost->FrameRate) * av_q2d(enc->time_base)));
  if (ist && Ost->Avfilter == "null" && Picture->pkt_duration > 0) {
    const long packetSlots =
        std::lrint(static_cast<float>(Picture->pkt_duration * av_q2d(ist->St->time_base) / av_q2d(enc->time_base)));
    if (packetSlots > 0) duration = static_cast<double>(packetSlots);
  }
  return duration;
}

int64_t TCustomFFmpeg::CountVideoSlots(TOutputStream* Ost, int Sync, double FloatPts, double Duration,
                                       int64_t& Previous) {
  double duration = Duration;
  double syncIpts = FloatPts == static_cast<double>(AV_NOPTS_VALUE) ? static_cast<double>(Ost->SyncOpts) : FloatPts;
  double delta0 = syncIpts - static_cast<double>(Ost->SyncOpts);  // how far the picture lies past the next slot
  double delta = delta0 + duration;                                  // how far its end lies past it

  // A picture that starts before the next slot but reaches into it is shortened to the slot.
  if (delta0 < 0 && delta > 0 && Sync != vsPassthrough && Sync != vsDrop) {
    if (delta0 < -0.6)
      LogFmt(llVerbose, "Past duration %f too large", -delta0);
    else
      LogFmt(llDebug, "Clipping frame in rate conversion by %f", -delta0);
    syncIpts = static_cast<double>(Ost->SyncOpts);
    duration += delta0;
    delta0 = 0;
  }

  int64_t nbFrames = 1;
  Previous = 0;
  switch (Sync) {
    case vsCfr:
      if (Ost->FrameNumber == 0 && delta0 >= 0.5 &&
          (StartsAtFirstPicture(Ost, Sync) || LeadingPicturesLost(Ost, syncIpts))) {
        LogFmt(llDebug, "Not duplicating %d initial frames", static_cast<int>(std::lrint(static_cast<float>(delta0))));
        delta = duration;
        delta0 = 0;
        Ost->SyncOpts = LlRound(syncIpts);
      }
      if (delta < -1.1) {
        nbFrames = 0;
      } else if (delta > 1.1) {
        nbFrames = std::lrint(static_cast<float>(delta));
        if (delta0 > 1.1) Previous = std::llrint(static_cast<float>(delta0 - 0.6));
      }
      break;
    case vsVfr:
      if (delta <= -0.6)
        nbFrames = 0;
      else if (delta > 0.6)
        Ost->SyncOpts = LlRound(syncIpts);
      break;
    case vsDrop:
    case vsPassthrough:
      Ost->SyncOpts = LlRound(syncIpts);
      break;
    default:
      return FailStep("Never occur");
  }
  return nbFrames;
}

int TCustomFFmpeg::DoVideoOut(AVFormatContext* S, TOutputStream* Ost, AVFrame* Picture, double FloatPts) {
  TOutputState& state = OState(Ost);
  // A picture that begins after the stretch has ended is none of it. Coming first, with no
  // picture before it to repeat, the rate would otherwise stretch it back over the start.
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  if (of->RecordingTime != INT64_MAX && FloatPts != static_cast<double>(AV_NOPTS_VALUE) &&
      FloatPts - static_cast<double>(Ost->FirstPts) >=
          static_cast<double>(ff::av_rescale_q(of->RecordingTime, AV_TIME_BASE_Q, Ost->EncCtx->time_base)) + 0.5) {
    CloseOutputStream(Ost);
    return 0;
  }
  const int started = NoteFirstPicture(Ost, Picture);
  if (started < 0) return started;
  const int sync = EffectiveVideoSync(S->oformat);
  int64_t nbPrevious = 0;
  int64_t nbFrames = CountVideoSlots(Ost, sync, FloatPts, PictureDuration(Ost, Picture), nbPrevious);
  if (nbFrames < 0) return static_cast<int>(nbFrames);
  // A frame limit holds for repeated pictures too.
  if (Ost->MaxFrames != INT64_MAX) nbFrames = std::min(nbFrames, std::max<int64_t>(Ost->MaxFrames - Ost->FrameNumber, 0));
  nbPrevious = std::min(nbPrevious, nbFrames);
  state.LastPrevious[2] = state.LastPrevious[1];
  state.LastPrevious[1] = state.LastPrevious[0];
  state.LastPrevious[0] = nbPrevious;
  if (!state.LastFrame || !state.LastFrame->buf[0]) nbPrevious = 0;

  if (nbFrames == 0) {
    ++FramesDropped;
    DupDropNoticed = true;
    Log(llVerbose, "*** drop!");
    return 0;
  }
  if (nbFrames > 1) {
    if (nbFrames > SafeTrunc<int64_t>(30.0 * DtsErrorThreshold)) {
      LogFmt(llError, "%d frame duplication too large, skipping", nbFrames - 1);
      ++FramesDropped;
      return 0;
    }
    FramesDuplicated += static_cast<int>(nbFrames - 1);
    DupDropNoticed = true;
    LogFmt(llVerbose, "*** %d dup!", nbFrames - 1);
  }

  const int64_t unwritten = SlotsOfLostPictures(Ost, nbFrames);
  for (int64_t i = 0; i < nbFrames && !IOBroken; ++i) {
    if (i < unwritten) {
      ++Ost->SyncOpts;
      continue;
    }
    const int put = PutVideoPicture(S, Ost, i < nbPrevious ? state.LastFrame : Picture);
    if (put <= 0) return put;
  }
  // Kept for the slots a later gap leaves to this picture.
  if (!state.LastFrame) state.LastFrame = ff::av_frame_alloc();
  if (state.LastFrame) {
    ff::av_frame_unref(state.LastFrame);
    if (ff::av_frame_ref(state.LastFrame, Picture) < 0) ff::av_frame_unref(state.LastFrame);
  }
  return 0;
}

int TCustomFFmpeg::PutVideoPicture(AVFormatContext* S, TOutputStream* Ost, AVFrame* Shown) {
  // The picture before is written first: a failure to write it stops the run before hooks and
  // preview see this one.
  const int collected = CollectEncodedPicture();
  if (collected < 0) return collected;
  Shown->pts = Ost->SyncOpts;
  if (!CheckRecordingTime(Ost)) return 0;
  const int frameNumber = static_cast<int>(Ost->FrameNumber + 1);
  const int64_t ptsUs = ff::av_rescale_q(Shown->pts, Ost->EncCtx->time_base, AV_TIME_BASE_Q);
  bool converterReady = false;
  if (VideoOutputHookProc || FrameOutputHookProc) ApplyOutputHooks(Ost, Shown, ptsUs, frameNumber, converterReady);
  if (PreviewFlags() != 0) PreviewFrame(Shown, frameNumber, ptsUs, converterReady);
  const int encoded = EncodeVideoFrame(S, Ost, Shown);
  if (encoded < 0) return encoded;
  ++Ost->SyncOpts;
  ++Ost->FrameNumber;
  return 1;
}

int TCustomFFmpeg::FinishVideoOut(AVFormatContext* S, TOutputStream* Ost) {
  TOutputState& state = OState(Ost);
  if (!Ost->EncoderOpened || !state.LastFrame || !state.LastFrame->buf[0]) return 0;
  // As the tool does: the last picture is repeated as often as the pictures before it repeated
  // theirs (the middle of the last three counts), so that it keeps its share of the stretch.
  const int64_t* p = state.LastPrevious;
  const int64_t repeats = std::max(std::min(p[0], p[1]), std::min(std::max(p[0], p[1]), p[2]));
  for (int64_t i = 0; i < repeats && !IOBroken; ++i) {
    const int put = PutVideoPicture(S, Ost, state.LastFrame);
    if (put <= 0) return put;
  }
  return 0;
}

int TCustomFFmpeg::DoSubtitleOut(AVFormatContext* S, TOutputStream* Ost, AVSubtitle* Sub, TInputStream*) {
  AVCodecContext* enc = Ost->EncCtx;
  if (Sub->pts == AV_NOPTS_VALUE) {
    Log(llError, "Subtitle packets must have a pts");
    if (ExitOnError) return FailStep("Subtitle packets must have a pts");
    return 0;
  }
  constexpr int SubtitleBufferSize = 1024 * 1024;
  if (!SubtitleBuffer) SubtitleBuffer = static_cast<uint8_t*>(ff::av_malloc(SubtitleBufferSize));
  if (!SubtitleBuffer) return FailStep("Subtitle encoding failed");
  const int passes = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  const int64_t start = OutputFiles[Ost->FileIndex]->StartTime == INT64_MAX ? 0 : OutputFiles[Ost->FileIndex]->StartTime;
  int64_t pts = Sub->pts - start;
  for (int i = 0; i < passes; ++i) {
    Ost->SyncOpts = ff::av_rescale_q(pts, AV_TIME_BASE_Q, enc->time_base);
    if (!CheckRecordingTime(Ost)) return 0;
    Sub->pts = pts;
    Sub->pts += ff::av_rescale_q(Sub->start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    Sub->end_display_time -= Sub->start_display_time;
    Sub->start_display_time = 0;
    const unsigned savedRects = Sub->num_rects;
    if (i == 1) Sub->num_rects = 0;
    const int size = ff::avcodec_encode_subtitle(enc, SubtitleBuffer, SubtitleBufferSize, Sub);
    if (i == 1) Sub->num_rects = savedRects;
    if (size < 0) return FailStep("Subtitle encoding failed");
    const TOwnedPacket packet = TOwnedPacket::Alloc();
    if (!packet || ff::av_new_packet(packet.Get(), size) < 0) return FailStep("Subtitle encoding failed");
    AVPacket* pkt = packet.Get();
    std::memcpy(pkt->data, SubtitleBuffer, static_cast<size_t>(size));
    pkt->pts = ff::av_rescale_q(Sub->pts, AV_TIME_BASE_Q, Ost->St->time_base);
    pkt->duration = ff::av_rescale_q(Sub->end_display_time, AVRational{1, 1000}, Ost->St->time_base);
    if (enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE)
      pkt->pts += static_cast<int64_t>(90) * (i == 0 ? Sub->start_display_time : Sub->end_display_time);
    pkt->dts = pkt->pts;
    SubtitleSize += size;
    const int ret = WriteFrame(S, pkt, Ost);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpeg::FlushEncoders() {
  const int collected = CollectEncodedPicture();
  if (collected < 0) return collected;
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    TOutputState& state = OState(ost);
    if (state.Flushed) continue;
    state.Flushed = true;
    // A joined input's stream borrows its encoder: it flushes it, though it never closes it.
    if (!ost->EncodingNeeded || !ost->EncoderOpened || (ost->CodecClosed && !IsJoinClone(ost))) continue;
    AVCodecContext* enc = ost->EncCtx;
    if (enc->codec_type != AVMEDIA_TYPE_AUDIO && enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    int ret = ff::avcodec_send_frame(enc, nullptr);
    if (ret < 0 && ret != AVERROR_EOF)
      return FailStep(Format("%s encoding failed", enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video" : "Audio"));
    ret = ReceivePackets(OutputFiles[ost->FileIndex]->Ctx, ost, true, ost->SyncOpts);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpeg::DoVideoStats(TOutputStream* Ost, int FrameSize) {
  if (Ost->EncCtx->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  if (!VStatsFile) {
    VStatsFile = std::fopen(VstatsFilename.c_str(), "w");
    if (!VStatsFile) return FailStep("fopen fail: " + VstatsFilename);
  }
  const TOutputState& state = OState(Ost);
  AVCodecContext* enc = Ost->EncCtx;
  const int frameNumber = static_cast<int>(state.FramesEncoded);
  std::fprintf(VStatsFile, "frame= %5d q= %2.1f ", frameNumber, state.Quality / static_cast<double>(FF_QP2LAMBDA));
  if (state.Error[0] && (enc->flags & AV_CODEC_FLAG_PSNR))
    std::fprintf(VStatsFile, "PSNR= %6.2f ",
                 -10.0 * std::log10(state.Error[0] / (enc->width * enc->height * 255.0 * 255.0)));
  std::fprintf(VStatsFile, "f_size= %6d ", FrameSize);
  double ti = Ost->SyncOpts * av_q2d(enc->time_base);
  if (ti < 0.01) ti = 0.01;
  const double bitrate = (FrameSize * 8) / av_q2d(enc->time_base) / 1000.0;
  const double avgBitrate = static_cast<double>(VideoSize) * 8 / ti / 1000.0;
  std::fprintf(VStatsFile, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               static_cast<double>(VideoSize) / 1024, ti, bitrate, avgBitrate);
  std::fprintf(VStatsFile, "type= %c\n", ff::av_get_picture_type_char(static_cast<AVPictureType>(state.PictType)));
  return 0;
}
