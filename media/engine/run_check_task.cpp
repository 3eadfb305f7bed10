// Where the task feeds its run check: the outputs it watches, the packets read, the frames handed
// to the outputs, and the verdict at the end.
#include <algorithm>
#include <cstdlib>

#include "media/binding/entry_points.h"
#include "media/binding/file_names.h"
#include "media/binding/picture_times.h"
#include "media/binding/untimed_start.h"
#include "media/engine/filter_graph.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/strings.h"

int64_t TCustomFFmpeg::StretchStartIn(const TInputFile* F) {
  const int64_t fileStart = F->Ctx->start_time != AV_NOPTS_VALUE ? F->Ctx->start_time : 0;
  if (F->SoughtTime != AV_NOPTS_VALUE) return F->SoughtTime - fileStart;
  return std::max<int64_t>(F->InputTsOffset - F->TsOffset - fileStart, 0);
}

void TCustomFFmpeg::StartRunCheck() {
  FRunCheck.Clear();
  // Joined inputs and kept timestamps have no single stretch to measure against.
  if (Joined || CopyTs) return;
  for (size_t i = 0; i < OutputStreams.size(); ++i) {
    const TOutputStream* ost = OutputStreams[i];
    if (!ost->EncodingNeeded || !ost->EncCtx || ost->SourceIndex < 0 ||
        ost->SourceIndex >= static_cast<int>(InputStreams.size()))
      continue;
    const TInputStream* ist = InputStreams[ost->SourceIndex];
    const AVMediaType type = ist->St->codecpar->codec_type;
    if (!ist->DecodingNeeded || (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
        ost->EncCtx->codec_type != type || (ist->St->disposition & AV_DISPOSITION_ATTACHED_PIC))
      continue;
    if (ost->Filter && ost->Filter->Graph && !ost->Filter->Graph->Simple()) continue;
    const TInputFile* f = InputFiles[ist->FileIndex];
    const TOutputFile* of = OutputFiles[ost->FileIndex];
    TRunCheck::TWatch w;
    w.Input = ost->SourceIndex;
    w.Video = type == AVMEDIA_TYPE_VIDEO;
    w.InputName = UTF8Encode(FFmpegFileNameToWide(f->Ctx->url));
    w.From = StretchStartIn(f);
    w.End = w.Asked = of->RecordingTime;
    // The output's trim measures the length on the pictures' own clock, to the nearest tick: a
    // picture that starts less than half a tick before the end falls outside it.
    if (w.Video && w.End != INT64_MAX && ist->St->time_base.num > 0 && ist->St->time_base.den > 0)
      w.End = ff::av_rescale_q(ff::av_rescale_q(w.End, AV_TIME_BASE_Q, ist->St->time_base), ist->St->time_base,
                               AV_TIME_BASE_Q);
    TRunCheck::ReadFilters(ost->Avfilter, w.Video, w);
    if (w.Video && ost->AskedFrameRate.num > 0 && ost->AskedFrameRate.den > 0)
      w.Period = ff::av_rescale_q(1, av_inv_q(ost->AskedFrameRate), AV_TIME_BASE_Q);
    if (!w.Video && ost->EncCtx->frame_size > 1 && ost->EncCtx->sample_rate > 0)
      w.CodecFrame = int64_t(ost->EncCtx->frame_size) * AV_TIME_BASE / ost->EncCtx->sample_rate;
    if (!w.Video) {
      // The header may end the sound before the stretch (a track that stops early): then none is
      // owed.
      const AVStream* st = ist->St;
      if (st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t end = ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) +
                            ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q) + f->TsOffset;
        w.EndsBeforeStretch = end <= 0;
      }
      w.FillsHoles = AudioSyncMethod > 0;
      if (st->start_time != AV_NOPTS_VALUE)
        w.StreamStart = ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) + f->TsOffset;
    }
    FRunCheck.Watch(static_cast<int>(i), w);
  }
}

namespace {
// Where a packet lies on the task's time line, and how long it lasts (0: unknown).
void PacketSpan(const TInputStream* Ist, const AVPacket* Pkt, int64_t& Us, int64_t& Duration) {
  const AVRational tb = Ist->St->time_base;
  const AVCodecParameters* par = Ist->St->codecpar;
  Us = Ist->Dts;  // a packet without times is where the stream's count has come to
  if (Pkt->pts != AV_NOPTS_VALUE)
    Us = ff::av_rescale_q(Pkt->pts, tb, AV_TIME_BASE_Q);
  else if (Pkt->dts != AV_NOPTS_VALUE)
    Us = ff::av_rescale_q(Pkt->dts, tb, AV_TIME_BASE_Q);
  Duration = Pkt->duration > 0 ? ff::av_rescale_q(Pkt->duration, tb, AV_TIME_BASE_Q) : 0;
  if (Duration == 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
    const int samples = ff::av_get_audio_frame_duration2(Ist->St->codecpar, Pkt->size);
    if (samples > 0) Duration = int64_t(samples) * AV_TIME_BASE / par->sample_rate;
  }
}
}  // namespace

void TCustomFFmpeg::NoteStretchPacket(TInputStream* Ist, const AVPacket* Pkt, bool Dropped) {
  if (FRunCheck.Empty() || Pkt->size <= 0) return;
  const TInputFile* f = InputFiles[Ist->FileIndex];
  if (Pkt->flags & AV_PKT_FLAG_DISCARD) {
    FRunCheck.NoteHidden(f->IstIndex + Ist->St->index);
    return;
  }
  int64_t us = 0, duration = 0;
  PacketSpan(Ist, Pkt, us, duration);
  // An ASF picture is shown as many pictures after its packet's decoding time as its decoder
  // holds back for reordering: that is where it lies in the stretch.
  const AVCodecParameters* par = Ist->St->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && Pkt->pts == AV_NOPTS_VALUE && Pkt->dts != AV_NOPTS_VALUE &&
      par->video_delay > 0 && par->video_delay <= 64 && GuessedTimesShown(f->Ctx)) {
    const int64_t frame =
        ff::av_rescale_q(Pkt->duration > 0 ? Pkt->duration : StreamFrameDuration(Ist->St), Ist->St->time_base,
                         AV_TIME_BASE_Q);
    if (frame > 0 && frame <= (INT64_MAX - std::max<int64_t>(us, 0)) / par->video_delay) us += par->video_delay * frame;
  }
  // A raw stream's count starts early by the decoder's reordering delay (NoteUntimedPicture):
  // its pictures are shown that much after the count has come to their packets. Where its first
  // pictures cannot be decoded, the stretch's pictures are counted from its first key picture,
  // at the time that picture is shown.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && Pkt->pts == AV_NOPTS_VALUE && Pkt->dts == AV_NOPTS_VALUE)
    us += IState(Ist).ReorderLead;
  // Pictures stored one out of the order they are shown (MPEG-2 with B-pictures) in a stream
  // whose PES headers may carry no time: the demuxer gives a B-picture without one its decoding
  // time, which is where it is shown, and a reference picture without one its decoding time
  // alone, which lies before where it is shown by the pictures stored after it up to the next
  // reference picture: it is shown where that one is decoded.
  TRunCheck::TOrder order;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->video_delay == 1 && Pkt->dts != AV_NOPTS_VALUE &&
      (Pkt->pts == AV_NOPTS_VALUE || Pkt->pts != Pkt->dts) && MayLeavePacketsUntimed(f->Ctx)) {
    order.Decoded = ff::av_rescale_q(Pkt->dts, Ist->St->time_base, AV_TIME_BASE_Q);
    order.ShownAtNext = Pkt->pts == AV_NOPTS_VALUE;
  }
  FRunCheck.NotePacket(f->IstIndex + Ist->St->index, us, duration, (Pkt->flags & AV_PKT_FLAG_KEY) != 0,
                       Pkt->pts != AV_NOPTS_VALUE || Pkt->dts != AV_NOPTS_VALUE, Dropped, Pkt->size, order);
}

void TCustomFFmpeg::NoteStretchInputEnd(TInputStream* Ist) {
  // The last reference picture whose packet gave no time is shown after the pictures decoded
  // after it: where the decoding times have come to.
  const TInputFile* f = InputFiles[Ist->FileIndex];
  if (FRunCheck.Empty() || !f->EofReached || Ist->NextDts == AV_NOPTS_VALUE) return;
  FRunCheck.NoteInputEnd(f->IstIndex + Ist->St->index, Ist->NextDts);
}

void TCustomFFmpeg::NoteDecodedPicture(TInputStream* Ist, const AVFrame* Frame) {
  if (FRunCheck.Empty() || Frame->best_effort_timestamp == AV_NOPTS_VALUE) return;
  const AVRational tb = Ist->St->time_base;
  FRunCheck.NoteDecodedPicture(InputFiles[Ist->FileIndex]->IstIndex + Ist->St->index,
                               ff::av_rescale_q(Frame->best_effort_timestamp, tb, AV_TIME_BASE_Q),
                               Frame->pkt_duration > 0 ? ff::av_rescale_q(Frame->pkt_duration, tb, AV_TIME_BASE_Q) : 0);
}

void TCustomFFmpeg::NoteDeliveredSound(TInputStream* Ist, int64_t SamplePts, const AVFrame* Frame,
                                      const AVPacket* Pkt) {
  if (Frame->sample_rate <= 0) return;
  const int64_t us = ff::av_rescale(SamplePts, AV_TIME_BASE, Frame->sample_rate),
                duration = ff::av_rescale(Frame->nb_samples, AV_TIME_BASE, Frame->sample_rate);
  // The input reaches as far as its decoded sound does, where its packets say less (one packet
  // without a duration that holds the whole file's sound).
  NoteSoundDeliveredEnd(Ist->FileIndex, us + duration);
  if (FRunCheck.Empty()) return;
  const TInputFile* f = InputFiles[Ist->FileIndex];
  // A frame that lasts longer than its packet's time says (a rate that changed while the times
  // go on at the first) holds the rest all the same. One that lasts less, at a rate above the
  // stream's first, whose packet's time is its samples counted at that first rate (a raw
  // stream's parser times every frame by the first header), leaves the rest of that time
  // without sound: the decoder never delivers it, and it is not owed. The stream's rate is read
  // before its first frame can change it (the filters are built for the frames' own).
  TInputState& state = IState(Ist);
  if (state.TimesRate == 0)
    state.TimesRate = Ist->St->codecpar->sample_rate > 0 ? Ist->St->codecpar->sample_rate : Frame->sample_rate;
  int64_t beyond = 0, shortOf = 0;
  if (Pkt && Pkt->duration > 0) {
    const int64_t packetUs = ff::av_rescale_q(Pkt->duration, Ist->St->time_base, AV_TIME_BASE_Q);
    beyond = std::max<int64_t>(duration - packetUs, 0);
    if (Frame->sample_rate > state.TimesRate && packetUs > duration &&
        std::abs(ff::av_rescale(Frame->nb_samples, AV_TIME_BASE, state.TimesRate) - packetUs) <= 1000)
      shortOf = packetUs - duration;
  }
  FRunCheck.NoteDelivered(f->IstIndex + Ist->St->index, us, duration, beyond, shortOf);
}

void TCustomFFmpeg::NoteLostSound(TInputStream* Ist, const AVPacket* Pkt) {
  if (FRunCheck.Empty() || !Pkt || Pkt->size <= 0 || Ist->St->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return;
  int64_t us = 0, duration = 0;
  PacketSpan(Ist, Pkt, us, duration);
  // One the edit list leaves out owes nothing, but it shows whether the stream decodes at all.
  if (Pkt->flags & AV_PKT_FLAG_DISCARD) duration = 0;
  const TInputFile* f = InputFiles[Ist->FileIndex];
  FRunCheck.NoteLost(f->IstIndex + Ist->St->index, us, duration);
}

void TCustomFFmpeg::NoteHandedPicture(TOutputStream* Ost, const AVFrame* Frame) {
  if (FRunCheck.Empty() || !Ost->Filter || !Ost->Filter->Filter ||
      ff::av_buffersink_get_type(Ost->Filter->Filter) != AVMEDIA_TYPE_VIDEO)
    return;
  // A picture without a time is written wherever the stream has come to: inside the stretch.
  if (Frame->pts == AV_NOPTS_VALUE) {
    FRunCheck.NotePicture(OutputIndex(Ost), 0);
    return;
  }
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  const int64_t start = of->StartTime == INT64_MAX ? 0 : of->StartTime;
  const int64_t us =
      ff::av_rescale_q(Frame->pts, ff::av_buffersink_get_time_base(Ost->Filter->Filter), AV_TIME_BASE_Q) - start;
  FRunCheck.NotePicture(OutputIndex(Ost), us);
}

void TCustomFFmpeg::NoteHandedSound(TOutputStream* Ost, const AVFrame* Frame) {
  if (FRunCheck.Empty() || Frame->pts == AV_NOPTS_VALUE || Frame->nb_samples <= 0 || Ost->EncCtx->sample_rate <= 0)
    return;
  const int64_t us = ff::av_rescale_q(Frame->pts, Ost->EncCtx->time_base, AV_TIME_BASE_Q);
  FRunCheck.NoteSound(OutputIndex(Ost), us, int64_t(Frame->nb_samples) * AV_TIME_BASE / Ost->EncCtx->sample_rate);
}

namespace {

// Whether output file FileIndex was given pictures.
bool FileHoldsPictures(const std::vector<TOutputStream*>& OutputStreams, int FileIndex) {
  for (const TOutputStream* ost : OutputStreams)
    if (ost->FileIndex == FileIndex && ost->EncCtx && ost->EncCtx->codec_type == AVMEDIA_TYPE_VIDEO &&
        ost->FrameNumber > 0)
      return true;
  return false;
}

}  // namespace

AnsiString TCustomFFmpeg::CheckRunComplete() {
  for (const int i : FRunCheck.Outputs()) {
    const TOutputStream* ost = OutputStreams[static_cast<size_t>(i)];
    TRunCheck::TOutcome outcome;
    outcome.Pictures = ost->FrameNumber;
    if (ost->FrameNumber > 0 && ost->EncCtx && ost->EncCtx->time_base.num > 0 && ost->EncCtx->time_base.den > 0)
      outcome.PicturesEnd = ff::av_rescale_q(ost->SyncOpts - ost->FirstPts, ost->EncCtx->time_base, AV_TIME_BASE_Q);
    outcome.FrameLimit = ost->MaxFrames;
    outcome.LimitReached = ost->FrameNumber >= ost->MaxFrames;
    const AnsiString text = FRunCheck.Verdict(i, outcome);
    if (!text.empty() && FRunCheck.NoSoundRead(i) && FileHoldsPictures(OutputStreams, ost->FileIndex)) {
      // A sound stream of which not one packet could be read (a codec variant this build's
      // demuxer finds no frame of) gives the clip no sound track; its pictures are the clip, as
      // the tool writes it. Said once, in the log.
      const TInputStream* ist = InputStreams[static_cast<size_t>(ost->SourceIndex)];
      LogFmt(llWarning, "The clip holds no sound: not one packet of sound stream #%d of \"%s\" could be read.",
             ist->St->index, UTF8Encode(FFmpegFileNameToWide(InputFiles[ist->FileIndex]->Ctx->url)));
      continue;
    }
    if (!text.empty()) {
      // A file of sound alone that lacks some of its stretch's sound, or holds some twice, plays
      // what is left shifted into the gaps: none of it is where it belongs.
      TOutputFile* of = OutputFiles[ost->FileIndex];
      if (ost->EncCtx && ost->EncCtx->codec_type == AVMEDIA_TYPE_AUDIO &&
          std::none_of(OutputStreams.begin(), OutputStreams.end(), [&](const TOutputStream* other) {
            return other->FileIndex == ost->FileIndex && other->EncCtx &&
                   other->EncCtx->codec_type == AVMEDIA_TYPE_VIDEO;
          }))
        of->Spoiled = true;
      Log(llError, text);
      return text;
    }
  }
  return AnsiString();
}
