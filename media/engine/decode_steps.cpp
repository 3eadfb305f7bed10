// What happens to a packet read from an input: decoding (several frames per packet, drained at
// the end), the hand-over of frames to the filter graphs, stream copy, and taking filtered
// frames out of the graphs for the encoders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "media/binding/entry_points.h"
#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/owned_frames.h"
#include "media/binding/picture_times.h"
#include "media/binding/pictureless_packets.h"
#include "media/binding/speech_frames.h"
#include "media/binding/untimed_start.h"
#include "media/engine/range_tables.h"
#include "media/engine/transcode_task.h"

namespace {
// More failures than a decoder can hold pictures and threads: a drain that keeps failing ends.
constexpr int MostDrainFailures = 64;
}  // namespace

void TCustomFFmpeg::RateEmuSleep(TInputStream* Ist) {
  if (!InputFiles[Ist->FileIndex]->RateEmu) return;
  const int64_t pts = ff::av_rescale(Ist->Dts, 1000000, AV_TIME_BASE);
  const int64_t now = ff::av_gettime() - Ist->Start;
  if (pts > now) ff::av_usleep(static_cast<unsigned>(std::min<int64_t>(pts - now, 1000000)));
}

bool TCustomFFmpeg::CheckOutputConstraints(TInputStream* Ist, TOutputStream* Ost) {
  if (Ost->SourceIndex < 0 || InputStreams[Ost->SourceIndex] != Ist) return false;
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  if (of->StartTime != INT64_MAX && of->StartTime > 0 && Ist->Pts < of->StartTime) return false;
  return true;
}

void TCustomFFmpeg::SendEofToFilters(TInputStream* Ist) {
  if (IState(Ist).EofSentToFilters) return;
  // Nothing came after the picture shown at the start.
  if (HandPictureAtStart(Ist, INT64_MAX) < 0) Log(llWarning, "Could not hand on the picture shown at the start");
  TInputState& st = IState(Ist);
  st.EofSentToFilters = true;
  // What a conversion of the sound still holds ends the sound; a failure is kept by the step.
  FlushSoundConverter(Ist);
  for (TInputFilter* f : Ist->Filters)
    if (f->Filter && ff::av_buffersrc_add_frame_flags(f->Filter, nullptr, AV_BUFFERSRC_FLAG_PUSH) < 0)
      Log(llWarning, "Could not close a filter input");
}

int TCustomFFmpeg::ReconfigureGraphsOf(TInputStream* Ist, bool BeforeFirstPicture) {
  for (TFilterGraph* fg : FilterGraphs) {
    if (!IsInputStreamInFilterGraph(fg, Ist)) continue;
    // The filters were built from what the stream states; its first picture may differ (a crop
    // the decoder leaves undone). An encoder that has not started is not held to the stated size
    // or format: the filters scale later pictures to what it started with, never the first.
    std::vector<TOutputStream*> following;
    for (TOutputFilter* f : fg->Outputs) {
      TOutputStream* ost = f->Ost;
      if (!BeforeFirstPicture || !ost || !OState(ost).AwaitsFirstPicture ||
          ost->EncCtx->codec_type != AVMEDIA_TYPE_VIDEO)
        continue;
      const TOutputState& state = OState(ost);
      if (state.SizeFromFilters) ost->EncCtx->width = ost->EncCtx->height = 0;
      if (state.FormatFromFilters) ost->EncCtx->pix_fmt = AV_PIX_FMT_NONE;
      following.push_back(ost);
    }
    // What the filters hold ready goes out before they are built again: several pictures come
    // out of the decoder at once where it is drained, each of its own size.
    for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
      TOutputStream* ost = OutputStreams[i];
      if (!ost->Filter || ost->Filter->Graph != fg || !ost->Filter->Filter ||
          (!ost->EncoderOpened && !OState(ost).AwaitsFirstPicture))
        continue;
      const int reaped = ReapStream(ost);
      if (reaped < 0) return reaped == StepFailed ? reaped : FailStep(ErrorText("Error while filtering", reaped));
    }
    if (ConfigureFilterGraph(fg) < 0) return FailStep("Error reinitializing filters!");
    for (TOutputStream* ost : following)
      if (ost->Filter && ost->Filter->Filter) TakeFilteredPictureFormat(ost, GetInputStream(ost), ost->Filter->Filter);
    for (TOutputFilter* f : fg->Outputs) {
      if (!f->Ost) continue;
      const int ret = StartEncoderAfterFilters(f->Ost);
      if (ret < 0) return ret;
    }
  }
  return 0;
}

int TCustomFFmpeg::PushFrameToFilters(TInputStream* Ist, AVFrame* Frame) {
  const size_t count = Ist->Filters.size();
  for (size_t i = 0; i < count; ++i) {
    AVFilterContext* src = Ist->Filters[i]->Filter;
    if (!src) continue;
    // The last consumer may take the frame itself; the others get references.
    const int flags = AV_BUFFERSRC_FLAG_PUSH | (i + 1 < count ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
    if (ff::av_buffersrc_add_frame_flags(src, Frame, flags) < 0)
      return FailStep("Failed to inject frame into filter network");
  }
  return 0;
}

int TCustomFFmpeg::OutputPacket(TInputStream* Ist, const AVPacket* Pkt) {
  const AVRational tb = Ist->St->time_base;
  const AVMediaType type = Ist->St->codecpar->codec_type;
  if (!Ist->SawFirstTs) StartTimeLine(Ist, Pkt);
  if (Ist->NextDts == AV_NOPTS_VALUE) Ist->NextDts = Ist->Dts;
  if (Ist->NextPts == AV_NOPTS_VALUE) Ist->NextPts = Ist->Pts;
  if (Pkt && Pkt->dts != AV_NOPTS_VALUE) {
    Ist->NextDts = Ist->Dts = ff::av_rescale_q(Pkt->dts, tb, AV_TIME_BASE_Q);
    if (type != AVMEDIA_TYPE_VIDEO || !Ist->DecodingNeeded) Ist->NextPts = Ist->Pts = Ist->Dts;
  }

  if (Ist->DecodingNeeded) {
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      // Without a packet: the end of the input, which gives up a subtitle held back.
      bool got = false;
      const int ret = TranscodeSubtitles(Ist, Pkt, got);
      if (ret < 0) return ret;
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      const int ret = DecodePacket(Ist, Pkt);
      if (ret < 0) return ret;
    }
  } else {
    AdvanceUndecodedTimeLine(Ist, Pkt);
  }

  if (!Pkt) return 0;
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    if (ost->EncodingNeeded || !CheckOutputConstraints(Ist, ost)) continue;
    const int ret = DoStreamCopy(Ist, ost, Pkt);
    if (ret < 0) return ret;
  }
  return 0;
}

void TCustomFFmpeg::StartTimeLine(TInputStream* Ist, const AVPacket* Pkt) {
  const AVRational avg = Ist->St->avg_frame_rate;
  Ist->Dts = (avg.num && Ist->DecCtx) ? -static_cast<int64_t>(Ist->DecCtx->has_b_frames) * AV_TIME_BASE / av_q2d(avg) : 0;
  IState(Ist).ReorderLead = -Ist->Dts;
  // Pictures without times (a raw stream) are counted from the input's offset, which puts the
  // time asked for at 0 as it does for packets with times.
  // Those of a stream that starts with untimed packets among timed ones (a transport stream whose
  // encoder left the first PES headers bare) are counted from where the stream starts.
  if (Ist->St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && Pkt && Pkt->dts == AV_NOPTS_VALUE &&
      Pkt->pts == AV_NOPTS_VALUE) {
    Ist->Dts += InputFiles[Ist->FileIndex]->TsOffset;
    const AVFormatContext* ic = InputFiles[Ist->FileIndex]->Ctx;
    if (Ist->St->start_time != AV_NOPTS_VALUE && MayLeavePacketsUntimed(ic))
      Ist->Dts += ff::av_rescale_q(Ist->St->start_time, Ist->St->time_base, AV_TIME_BASE_Q);
  }
  // A first picture timed by its presentation alone (the demuxer drops a decoding time that
  // equals it where pictures are reordered) starts the line that much before it. Started at 0
  // instead, the packets after it, read from before a start position, would seem to jump back
  // and move the whole input's time line onto the start.
  if (Ist->St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && Pkt && Pkt->dts == AV_NOPTS_VALUE &&
      Pkt->pts != AV_NOPTS_VALUE && Ist->DecodingNeeded)
    Ist->Dts += ff::av_rescale_q(Pkt->pts, Ist->St->time_base, AV_TIME_BASE_Q);
  Ist->Pts = 0;
  if (Pkt && Pkt->pts != AV_NOPTS_VALUE && !Ist->DecodingNeeded) {
    Ist->Dts += ff::av_rescale_q(Pkt->pts, Ist->St->time_base, AV_TIME_BASE_Q);
    Ist->Pts = Ist->Dts;
  }
  Ist->SawFirstTs = 1;
}

int TCustomFFmpeg::DecodePacket(TInputStream* Ist, const AVPacket* Pkt) {
  TInputState& state = IState(Ist);
  const AVMediaType type = Ist->St->codecpar->codec_type;
  if (!Ist->DecodedFrame) Ist->DecodedFrame = ff::av_frame_alloc();
  if (!Ist->DecodedFrame) return AVERROR(ENOMEM);
  // A packet that holds no picture (a delimiter alone at a raw stream's end) is nothing to decode,
  // to count or to time: given to the decoder it fails, and the pictures the decoder still
  // holds would be lost to that failure.
  if (type == AVMEDIA_TYPE_VIDEO && Pkt && HoldsNoPicture(Ist->St->codecpar, Pkt->data, Pkt->size)) return 0;
  if (type == AVMEDIA_TYPE_AUDIO && Pkt) {
    const std::vector<int> frames = SpeechFrameSizes(Ist->St->codecpar, Pkt->data, Pkt->size);
    if (frames.size() > 1) return DecodeSpeechFrames(Ist, Pkt, frames);
  }
  if (!Pkt && type == AVMEDIA_TYPE_VIDEO) NoteStretchInputEnd(Ist);
  Ist->Pts = Ist->NextPts;
  Ist->Dts = Ist->NextDts;
  const bool dropped = type == AVMEDIA_TYPE_VIDEO && Pkt && LeadingPictureDropped(Ist, Pkt);
  // The second field of a picture is neither owed nor awaited apart from its first, and a frame
  // never shown (decoded for the frames that refer to it) neither.
  const bool secondField = Pkt && (state.SecondField || state.Unshown);
  if (Pkt && !secondField) NoteStretchPacket(Ist, Pkt, dropped);
  // A raw stream's packets carry no times: the picture is given the time counted so far, as
  // the tool gives it, or its picture has none and no stretch limit can be measured on it.
  TOwnedPacket timed;
  if (type == AVMEDIA_TYPE_VIDEO && Pkt && Pkt->dts == AV_NOPTS_VALUE && Ist->Dts != AV_NOPTS_VALUE) {
    timed.Reset(ff::av_packet_clone(Pkt));
    if (!timed) return AVERROR(ENOMEM);
    timed->dts = ff::av_rescale_q(Ist->Dts, AV_TIME_BASE_Q, Ist->St->time_base);
  }
  int ret = ff::avcodec_send_packet(Ist->DecCtx, timed ? timed.Get() : Pkt);
  const bool taken = ret >= 0;
  if (type == AVMEDIA_TYPE_VIDEO && Pkt && !dropped && !secondField) NotePictureSent(Ist, Pkt);
  if (type == AVMEDIA_TYPE_VIDEO && Pkt && ret >= 0 && !state.Unshown) NoteUntimedPicture(Ist, Pkt, timed.Get());
  timed.Reset();
  if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
    NoteLostSound(Ist, Pkt);
    if (!Pkt) SendEofToFilters(Ist);
    return ret;
  }
  int frames = 0;
  // Pictures the decoder still held when the input ended come without a time where the stream
  // gives none (a raw stream): each takes the time the next packet would have had, as the tool
  // gives them, instead of being lost to the stretch's limit.
  int64_t drainDts = !Pkt && type == AVMEDIA_TYPE_VIDEO ? Ist->Dts : AV_NOPTS_VALUE;
  // A decoder working on several pictures at once tells of a packet it could not decode only
  // when it comes to that packet's turn, which near the end of the input is while it is drained,
  // with the pictures of the packets after it still in its hands: the drain goes on past the
  // failure, so that only the picture the decoder could not make is lost. The decoder ends a
  // drain that fails without end itself; the count here only guards against one that does not.
  int drainFailure = 0, drainFailures = 0;
  for (;;) {
    ret = ff::avcodec_receive_frame(Ist->DecCtx, Ist->DecodedFrame);
    if (ret == AVERROR(EAGAIN)) break;
    if (ret == AVERROR_EOF) {
      SendEofToFilters(Ist);
      break;
    }
    if (ret < 0 && !Pkt && ret != AVERROR(ENOMEM) && ++drainFailures <= MostDrainFailures) {
      if (drainFailure == 0) drainFailure = ret;
      continue;
    }
    if (ret < 0) {
      NoteLostSound(Ist, Pkt);
      return ret;
    }
    // The packet's time is its first frame's: each further frame of it (an IMA ADPCM WAV packs
    // several blocks of samples in one) goes on from where the one before it ended, as the
    // tool times it, so cuts fall on the same samples.
    const AVPacket* framePkt = Pkt;
    if (++frames > 1 && type == AVMEDIA_TYPE_AUDIO) {
      const TLogLevel level = Ist->ShowedMultiPacketWarning ? llVerbose : llWarning;
      LogFmt(level, "Multiple frames in a packet from stream %d", Ist->St->index);
      Ist->ShowedMultiPacketWarning = 1;
      Ist->Pts = Ist->NextPts;
      Ist->Dts = Ist->NextDts;
      framePkt = nullptr;
    }
    ++state.FramesDecoded;
    if (type == AVMEDIA_TYPE_VIDEO) {
      // Pictures lost just before this one leave their slots unwritten where this one goes out
      // (SlotsOfLostPictures): the pictures that came out before them (several at a time, as a
      // decoder gives them when drained) go out first, or the first of those would take the gap.
      if (SettlesLostPictures(Ist, Ist->DecodedFrame->pts)) {
        const int reaped = ReapFilters();
        if (reaped < 0) return reaped == StepFailed ? reaped : FailStep(ErrorText("Error while filtering", reaped));
      }
      NotePictureDecoded(Ist, Ist->DecodedFrame->pts);
    }
    // The decoder guesses a picture's time from the packet sent last, which is as many pictures
    // later as it holds back for reordering, and gives the last ones none: the pictures come out
    // in the order they are shown, and take the packets' decoding times in turn, as times
    // generated from the packets would give them.
    // A picture whose packet carried no time among timed ones follows the picture shown
    // before it.
    if (type == AVMEDIA_TYPE_VIDEO) {
      // A carried time moved onto the count of decoding times differs from the frame's own.
      const int64_t shown =
          state.Pictures.NextPicture(Ist->DecodedFrame->pts, Ist->DecodedFrame->best_effort_timestamp,
                                     Ist->DecodedFrame->pkt_pos);
      if (shown != Ist->DecodedFrame->pts && shown != AV_NOPTS_VALUE)
        Ist->DecodedFrame->best_effort_timestamp = shown;
      NoteDecodedPicture(Ist, Ist->DecodedFrame);
    }
    if (drainDts != AV_NOPTS_VALUE && Ist->DecodedFrame->best_effort_timestamp == AV_NOPTS_VALUE) {
      Ist->DecodedFrame->best_effort_timestamp = ff::av_rescale_q(drainDts, AV_TIME_BASE_Q, Ist->St->time_base);
      if (Ist->DecCtx->framerate.num && Ist->DecCtx->framerate.den)
        drainDts += ff::av_rescale_q(1, av_inv_q(Ist->DecCtx->framerate), AV_TIME_BASE_Q);
    }
    {
      // A failure further down must not keep the decoder's picture (and with it the decoder's
      // whole buffer pool) alive.
      TFrameContent picture(Ist->DecodedFrame);
      ret = type == AVMEDIA_TYPE_AUDIO ? DecodeAudio(Ist, Ist->DecodedFrame, framePkt)
                                       : DecodeVideo(Ist, Ist->DecodedFrame, framePkt);
    }
    if (ret < 0) return ret;
  }
  // A decoder that may hold sound back (it is drained at the end) took the packet and gave
  // nothing for it: the sound it gives next begins with this packet's. Not where the decoder
  // starts inside the stream (after a seek), where it may drop the first packet's sound for
  // want of what came before it.
  if (type == AVMEDIA_TYPE_AUDIO && Pkt && taken && frames == 0 && Pkt->pts != AV_NOPTS_VALUE && Ist->Dec &&
      (Ist->Dec->capabilities & AV_CODEC_CAP_DELAY) && state.HeldSoundPts == AV_NOPTS_VALUE &&
      (state.FramesDecoded > 0 || (Ist->St->start_time != AV_NOPTS_VALUE && Pkt->pts <= Ist->St->start_time)))
    state.HeldSoundPts = Pkt->pts;
  if (type == AVMEDIA_TYPE_VIDEO && Pkt) {
    const AVRational tb = Ist->St->time_base;
    // A decoder working on several pictures at once learns its rate only when the first of them
    // is done: the packets sent before then take the stream's, or they would share one time and
    // the pictures after the first would be written over one another.
    const AVRational rate = Ist->DecCtx->framerate.num ? Ist->DecCtx->framerate : StreamRate(Ist->St);
    // A raw stream that starts inside a group of pictures holds pictures before its first key
    // picture that refer to pictures it never had, and often come before the parameter sets
    // too: the demuxer, unable to read them, gives each the duration of one field. Each is a
    // picture that cannot be shown, one picture long on the count, as the window counts it.
    const bool untimed = Pkt->pts == AV_NOPTS_VALUE && Pkt->dts == AV_NOPTS_VALUE;
    if (Pkt->flags & AV_PKT_FLAG_KEY) state.SawKeyPacket = true;
    const int64_t picture = untimed && !state.SawKeyPacket ? StreamFrameDuration(Ist->St) : 0;
    if (Pkt->duration) {
      Ist->NextDts += ff::av_rescale_q(std::max(Pkt->duration, picture), tb, AV_TIME_BASE_Q);
    } else if (rate.num > 0 && rate.den > 0) {
      Ist->NextDts += ff::av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
    }
  }
  if (!Pkt) SendEofToFilters(Ist);
  return drainFailure < 0 ? DecodingFailed(Ist, drainFailure) : 0;
}

int TCustomFFmpeg::DecodeSpeechFrames(TInputStream* Ist, const AVPacket* Pkt, const std::vector<int>& Sizes) {
  TOwnedPacket frame = TOwnedPacket::Alloc();
  if (!frame) return AVERROR(ENOMEM);
  const AVRational tb = Ist->St->time_base;
  int failed = 0, at = 0;
  for (size_t i = 0; i < Sizes.size(); ++i) {
    if (ff::av_packet_ref(frame.Get(), Pkt) < 0) return AVERROR(ENOMEM);
    frame->data += at;
    frame->size = Sizes[i];
    at += Sizes[i];
    // Each frame lasts 20 ms from the packet's time on.
    const int64_t from = ff::av_rescale_q(static_cast<int64_t>(i) * SpeechFrameUs, AV_TIME_BASE_Q, tb);
    const int64_t to = ff::av_rescale_q(static_cast<int64_t>(i + 1) * SpeechFrameUs, AV_TIME_BASE_Q, tb);
    if (Pkt->pts != AV_NOPTS_VALUE) frame->pts = Pkt->pts + from;
    if (Pkt->dts != AV_NOPTS_VALUE) frame->dts = Pkt->dts + from;
    frame->duration = to - from;
    const int ret = DecodePacket(Ist, frame.Get());
    ff::av_packet_unref(frame.Get());
    if (ret == StepFailed) return ret;
    // A frame that does not decode loses its 20 ms; the frames after it still hold theirs.
    if (ret < 0 && failed == 0) failed = ret;
  }
  return failed;
}

void TCustomFFmpeg::NoteUntimedPicture(TInputStream* Ist, const AVPacket* Pkt, const AVPacket* Timed) {
  TInputState& state = IState(Ist);
  int64_t dts = Timed ? Timed->dts : Pkt->dts;
  // A raw stream's count starts early by the reordering delay, so that the decoder's guess
  // from the packet sent last gives its first picture the time asked for: taken in turn, the
  // first picture takes the first packet's time, which is that much later.
  if (Timed && dts != AV_NOPTS_VALUE) dts += ff::av_rescale_q(state.ReorderLead, AV_TIME_BASE_Q, Ist->St->time_base);
  state.Pictures.SetFrameDuration(StreamFrameDuration(Ist->St));
  state.Pictures.SetGuessedTimesShown(GuessedTimesShown(InputFiles[Ist->FileIndex]->Ctx));
  state.Pictures.NotePacket(Pkt->pts, dts, Pkt->pos, (Pkt->flags & AV_PKT_FLAG_KEY) != 0);
}

void TCustomFFmpeg::AdvanceUndecodedTimeLine(TInputStream* Ist, const AVPacket* Pkt) {
  const AVRational tb = Ist->St->time_base;
  const AVMediaType type = Ist->St->codecpar->codec_type;
  RateEmuSleep(Ist);
  Ist->Dts = Ist->NextDts;
  const AVCodecParameters* par = Ist->St->codecpar;
  if (type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
    int samples = Pkt ? ff::av_get_audio_frame_duration2(Ist->St->codecpar, Pkt->size) : 0;
    if (samples <= 0) samples = par->frame_size;
    if (Pkt && Pkt->duration)
      Ist->NextDts += ff::av_rescale_q(Pkt->duration, tb, AV_TIME_BASE_Q);
    else
      Ist->NextDts += static_cast<int64_t>(AV_TIME_BASE) * samples / par->sample_rate;
  } else if (type == AVMEDIA_TYPE_VIDEO && Pkt) {
    if (Pkt->duration)
      Ist->NextDts += ff::av_rescale_q(Pkt->duration, tb, AV_TIME_BASE_Q);
    else if (Ist->St->avg_frame_rate.num)
      Ist->NextDts += ff::av_rescale_q(1, av_inv_q(Ist->St->avg_frame_rate), AV_TIME_BASE_Q);
  }
  Ist->Pts = Ist->Dts;
  Ist->NextPts = Ist->NextDts;
}

namespace {
// Keeps the samples of Frame from Skip on, in a buffer of their own: the filters' vector code
// expects every plane to start on the alignment FFmpeg's buffers have, which a plane pointer
// moved forward by a few samples does not.
int DropLeadingSamples(AVFrame* Frame, int Skip) {
  TOwnedFrame kept = TOwnedFrame::Alloc();
  if (!kept) return AVERROR(ENOMEM);
  kept->format = Frame->format;
  kept->sample_rate = Frame->sample_rate;
  kept->nb_samples = Frame->nb_samples - Skip;
  int ret = ff::av_channel_layout_copy(&kept->ch_layout, &Frame->ch_layout);
  if (ret >= 0) ret = ff::av_frame_get_buffer(kept.Get(), 0);
  if (ret >= 0) ret = ff::av_frame_copy_props(kept.Get(), Frame);
  if (ret < 0) return ret;
  const AVSampleFormat format = static_cast<AVSampleFormat>(Frame->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int channels = Frame->ch_layout.nb_channels;
  const size_t sampleBytes = static_cast<size_t>(ff::av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
  const int planes = planar ? channels : 1;
  for (int p = 0; p < planes; ++p)
    std::memcpy(kept->extended_data[p], Frame->extended_data[p] + static_cast<size_t>(Skip) * sampleBytes,
                static_cast<size_t>(kept->nb_samples) * sampleBytes);
  ff::av_frame_unref(Frame);
  ff::av_frame_move_ref(Frame, kept.Get());
  return 0;
}
}  // namespace

int TCustomFFmpeg::DecodeAudio(TInputStream* Ist, AVFrame* Frame, const AVPacket* Pkt) {
  AVCodecContext* dec = Ist->DecCtx;
  if (Frame->sample_rate <= 0) {
    ff::av_log(dec, AV_LOG_ERROR, "Sample rate %d invalid\n", Frame->sample_rate);
    return AVERROR_INVALIDDATA;
  }
  if (Frame->nb_samples <= 0)
    return FailStep(Format("the decoder \"%s\" return bad result.", Ist->Dec ? Ist->Dec->name : "?"));

  // A frame that states no time of its own, from a decoder that held back the sound of packets
  // it took earlier (WMA Lossless gives a packet's sound only once it has the next), is the
  // sound of the earliest of those packets: timed by the packet just sent, all of it would lie
  // that much late, and a stretch's end cut off what the file holds.
  TInputState& state = IState(Ist);
  const int64_t held = std::exchange(state.HeldSoundPts, AV_NOPTS_VALUE);
  AVRational frameTb;
  int64_t pts;
  if (Frame->pts != AV_NOPTS_VALUE) {
    pts = Frame->pts;
    frameTb = Ist->St->time_base;
  } else if (held != AV_NOPTS_VALUE) {
    pts = held;
    frameTb = Ist->St->time_base;
  } else if (Pkt && Pkt->pts != AV_NOPTS_VALUE) {
    pts = Pkt->pts;
    frameTb = Ist->St->time_base;
  } else {
    pts = Ist->Dts;
    frameTb = AV_TIME_BASE_Q;
  }
  const int64_t startUs = ff::av_rescale_q(pts, frameTb, AV_TIME_BASE_Q);
  const int64_t lengthUs = static_cast<int64_t>(Frame->nb_samples) * AV_TIME_BASE / Frame->sample_rate;
  Ist->NextPts = startUs + lengthUs;
  Ist->NextDts = Ist->NextPts;
  Ist->Pts = startUs;

  // The frame's place in samples. A packet that comes later than the one before it lasts starts
  // the samples' time line afresh from its own timestamp, instead of carrying on from the
  // samples already given.
  if (Pkt && Pkt->duration && state.PrevPacketPts != AV_NOPTS_VALUE && Pkt->pts != AV_NOPTS_VALUE &&
      Pkt->pts - state.PrevPacketPts > Pkt->duration)
    Ist->FilterInRescaleDeltaLast = AV_NOPTS_VALUE;
  if (Pkt) state.PrevPacketPts = Pkt->pts;
  const AVRational sampleTb{1, Frame->sample_rate};
  int64_t samplePts =
      ff::av_rescale_delta(frameTb, pts, sampleTb, Frame->nb_samples, &Ist->FilterInRescaleDeltaLast, sampleTb);

  NoteDeliveredSound(Ist, samplePts, Frame, Pkt);

  // Decoding restarts at the key point before the requested start: what lies before the start
  // (time 0 of the output) is cut off, to the sample.
  if (!CopyTs && samplePts < 0) {
    if (samplePts + Frame->nb_samples <= 0) return 0;
    const int ret = DropLeadingSamples(Frame, static_cast<int>(-samplePts));
    if (ret < 0) return ret;
    samplePts = 0;
  }

  if (AudioInputHookProc) {
    if (ff::av_frame_make_writable(Frame) < 0) return AVERROR(ENOMEM);
    AudioInputHookProc(this, TaskAudio(Frame, Ist->Pts));
  }
  RateEmuSleep(Ist);

  // The input filter was built with the stream's layout; frames that do not name one carry it.
  if (Frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
      dec->ch_layout.nb_channels == Frame->ch_layout.nb_channels)
    ff::av_channel_layout_copy(&Frame->ch_layout, &dec->ch_layout);

  const int ret = FollowAudioFormat(Ist, Frame);
  if (ret < 0) return ret;

  Frame->pts = samplePts;
  return PushSoundToFilters(Ist, Frame);
}

int TCustomFFmpeg::FollowAudioFormat(TInputStream* Ist, AVFrame* Frame) {
  // Before the filters have taken any sound they are built again for the format the decoder
  // really gives (the header's may differ: AAC with its rate doubled by SBR); after, the sound
  // is converted to theirs.
  if (FitsSoundFilters(Ist, Frame) || IState(Ist).SoundHanded) return 0;
  const uint64_t layout = Frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? Frame->ch_layout.u.mask : 0;
  if (!layout && !GuessInputChannelLayout(Ist))
    return FailStep(
        Format("Unable to find default channel layout for Input Stream #%d.%d", Ist->FileIndex, Ist->St->index));
  LogSoundFormatChange(Ist, Frame);
  Ist->ResampleSampleFmt = Frame->format;
  Ist->ResampleSampleRate = Frame->sample_rate;
  Ist->ResampleChannels = Frame->ch_layout.nb_channels;
  Ist->ResampleChannelLayout = layout;
  // The input filter takes its parameters from the stream's.
  AVCodecParameters* par = Ist->St->codecpar;
  par->format = Frame->format;
  par->sample_rate = Frame->sample_rate;
  ff::av_channel_layout_copy(&par->ch_layout, &Frame->ch_layout);
  return ReconfigureGraphsOf(Ist);
}

int TCustomFFmpeg::DecodeVideo(TInputStream* Ist, AVFrame* Frame, const AVPacket*) {
  const int64_t best = Frame->best_effort_timestamp;
  if (best != AV_NOPTS_VALUE) {
    Frame->pts = best;
    Ist->NextPts = Ist->Pts = ff::av_rescale_q(best, Ist->St->time_base, AV_TIME_BASE_Q);
  }
  // A raw stream's packets carry no times: how far its input reaches is told by the pictures.
  NotePictureDeliveredEnd(Ist, Frame);
  // Frames before the requested start only served to reach it, but for the one shown at the
  // start.
  if (!CopyTs && best != AV_NOPTS_VALUE && Ist->Pts < 0) {
    int64_t& lastBefore = IState(Ist).LastPictureDecodedBefore;
    lastBefore = std::max(lastBefore, Ist->Pts);
    return KeepPictureAtStart(Ist, Frame);
  }
  const int ret = HandPictureAtStart(Ist, best != AV_NOPTS_VALUE ? Ist->Pts : 0);
  if (ret < 0) return ret;
  return HandVideoFrame(Ist, Frame);
}

int TCustomFFmpeg::KeepPictureAtStart(TInputStream* Ist, const AVFrame* Frame) {
  TInputState& state = IState(Ist);
  // Once a picture went on, the stretch has its own.
  if (state.FirstPictureShown != INT64_MAX) return 0;
  if (!state.PictureAtStart) state.PictureAtStart = ff::av_frame_alloc();
  if (!state.PictureAtStart) return AVERROR(ENOMEM);
  ff::av_frame_unref(state.PictureAtStart);
  const int ret = ff::av_frame_ref(state.PictureAtStart, Frame);
  if (ret < 0) return ret;
  const int64_t duration = Frame->pkt_duration > 0 ? Frame->pkt_duration : StreamFrameDuration(Ist->St);
  state.PictureAtStartEnds =
      duration > 0 ? Ist->Pts + ff::av_rescale_q(duration, Ist->St->time_base, AV_TIME_BASE_Q) : INT64_MAX;
  return 0;
}

int TCustomFFmpeg::HandPictureAtStart(TInputStream* Ist, int64_t NextUs) {
  TInputState& state = IState(Ist);
  if (!state.PictureAtStart) return 0;
  TOwnedFrame picture(state.PictureAtStart);
  state.PictureAtStart = nullptr;
  if (state.FirstPictureShown != INT64_MAX) return 0;
  // A later picture inside the stretch starts it, as the tool has it; only a stretch that lies
  // wholly inside the picture's time (shorter than the picture, or in a one-picture file) takes
  // the picture shown there, as the window's preview of the start shows it. At the input's end
  // it must last into the stretch; its length unknown, it does not.
  const bool none = NextUs == INT64_MAX ? state.PictureAtStartEnds > 0 && state.PictureAtStartEnds != INT64_MAX
                                        : NextUs >= StretchEndOf(Ist);
  if (!none) return 0;
  picture->pts = picture->best_effort_timestamp = 0;
  const int64_t pts = Ist->Pts, nextPts = Ist->NextPts;
  Ist->Pts = Ist->NextPts = 0;
  const int ret = HandVideoFrame(Ist, picture.Get());
  Ist->Pts = pts;
  Ist->NextPts = nextPts;
  return ret;
}

int64_t TCustomFFmpeg::StretchEndOf(const TInputStream* Ist) {
  int64_t end = INT64_MAX;
  bool fed = false;
  for (const TOutputStream* ost : OutputStreams) {
    if (ost->SourceIndex < 0 || InputStreams[ost->SourceIndex] != Ist || !ost->EncodingNeeded) continue;
    const TOutputFile* of = OutputFiles[ost->FileIndex];
    if (of->RecordingTime == INT64_MAX || (of->StartTime != INT64_MAX && of->StartTime > 0)) return INT64_MAX;
    TRunCheck::TWatch watch;
    watch.Video = true;
    TRunCheck::ReadFilters(ost->Avfilter, true, watch);
    if (!watch.Known || !(watch.Scale > 0)) return INT64_MAX;
    const double inputEnd = static_cast<double>(of->RecordingTime) / watch.Scale;
    end = std::min(end, inputEnd >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llround(inputEnd)));
    fed = true;
  }
  return fed ? end : INT64_MAX;
}

int TCustomFFmpeg::HandVideoFrame(TInputStream* Ist, AVFrame* Frame) {
  const int64_t best = Frame->best_effort_timestamp;
  int64_t& firstShown = IState(Ist).FirstPictureShown;
  const bool first = firstShown == INT64_MAX;
  firstShown = std::min(firstShown, best != AV_NOPTS_VALUE ? Ist->Pts : int64_t(0));

  PreProcessVideoFrame(Ist, Frame);
  RateEmuSleep(Ist);
  // The container's aspect ratio, where it gives one, is the one the pictures are shown at.
  if (Ist->St->sample_aspect_ratio.num) Frame->sample_aspect_ratio = Ist->St->sample_aspect_ratio;
  // Where it gives none, the decoder's is (AV1 in MP4 says nothing of it, the coding does).
  const AVRational sar = Frame->sample_aspect_ratio.den ? Frame->sample_aspect_ratio : AVRational{0, 1};

  if (Ist->ResampleWidth != Frame->width || Ist->ResampleHeight != Frame->height ||
      Ist->ResamplePixFmt != Frame->format) {
    const char* oldFmt = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Ist->ResamplePixFmt));
    const char* newFmt = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Frame->format));
    LogFmt(llInfo, "Input stream #%d:%d frame changed from size:%dx%d fmt:%s to size:%dx%d fmt:%s", Ist->FileIndex,
           Ist->St->index, Ist->ResampleWidth, Ist->ResampleHeight, oldFmt ? oldFmt : "?", Frame->width,
           Frame->height, newFmt ? newFmt : "?");
    Ist->ResampleWidth = Frame->width;
    Ist->ResampleHeight = Frame->height;
    Ist->ResamplePixFmt = Frame->format;
    Ist->ResampleSar = sar;
    bool reinit = Ist->ReinitFilters != 0;
    for (TInputFilter* f : Ist->Filters)
      if (f->Graph && f->Graph->Graph == nullptr) reinit = true;
    if (reinit) {
      const int ret = ReconfigureGraphsOf(Ist, first);
      if (ret < 0) return ret;
    }
  } else if (first && av_cmp_q(sar, Ist->ResampleSar) != 0) {
    // The filters were built from the stream, before any picture; the first one tells the
    // aspect the pictures really have. Later ones that differ pass with their own.
    Ist->ResampleSar = sar;
    const int ret = ReconfigureGraphsOf(Ist, true);
    if (ret < 0) return ret;
  }
  return PushFrameToFilters(Ist, Frame);
}

int TCustomFFmpeg::DoStreamCopy(TInputStream* Ist, TOutputStream* Ost, const AVPacket* Pkt) {
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  const int64_t startTime = (of->StartTime == INT64_MAX) ? 0 : of->StartTime;
  const int64_t ostTbStart = ff::av_rescale_q(startTime, AV_TIME_BASE_Q, Ost->St->time_base);
  TOutputState& state = OState(Ost);

  if (!state.FirstPacketKept && !(Pkt->flags & AV_PKT_FLAG_KEY) && !Ost->CopyInitialNonKeyframes) return 0;
  // Before the start by the time the packet is shown: with reordered pictures the first key
  // frame is decoded before time 0 but shown at it.
  if (!state.FirstPacketKept && Ost->CopyPriorStart != 1 &&
      (Pkt->pts == AV_NOPTS_VALUE ? Ist->Pts < startTime
                                  : Pkt->pts < ff::av_rescale_q(startTime, AV_TIME_BASE_Q, Ist->St->time_base)))
    return 0;
  if (of->RecordingTime != INT64_MAX && Ist->Pts >= of->RecordingTime + startTime) {
    CloseOutputStream(Ost);
    return 0;
  }
  state.FirstPacketKept = true;

  TOwnedPacket copy(ff::av_packet_clone(Pkt));
  if (!copy) return FailStep("av_packet_clone failed");
  AVPacket* opkt = copy.Get();
  if (Pkt->pts != AV_NOPTS_VALUE)
    opkt->pts = ff::av_rescale_q(Pkt->pts, Ist->St->time_base, Ost->St->time_base) - ostTbStart;
  if (Pkt->dts == AV_NOPTS_VALUE)
    opkt->dts = ff::av_rescale_q(Ist->Dts, AV_TIME_BASE_Q, Ost->St->time_base);
  else
    opkt->dts = ff::av_rescale_q(Pkt->dts, Ist->St->time_base, Ost->St->time_base);
  opkt->dts -= ostTbStart;
  if (Ist->St->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && Pkt->dts != AV_NOPTS_VALUE) {
    int duration = ff::av_get_audio_frame_duration2(Ist->St->codecpar, Pkt->size);
    if (!duration) duration = Ist->St->codecpar->frame_size;
    if (Ist->St->codecpar->sample_rate > 0) {
      int64_t last = Ist->FilterInRescaleDeltaLast;
      opkt->dts = ff::av_rescale_delta(Ist->St->time_base, Pkt->dts, AVRational{1, Ist->St->codecpar->sample_rate},
                                       duration, &last, Ost->St->time_base) -
                  ostTbStart;
      Ist->FilterInRescaleDeltaLast = last;
      opkt->pts = opkt->dts;
    }
  }
  opkt->duration = ff::av_rescale_q(Pkt->duration, Ist->St->time_base, Ost->St->time_base);

  switch (Ist->St->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      AudioSize += Pkt->size;
      break;
    case AVMEDIA_TYPE_VIDEO:
      VideoSize += Pkt->size;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleSize += Pkt->size;
      break;
    default:
      break;
  }
  return WriteFrame(OutputFiles[Ost->FileIndex]->Ctx, opkt, Ost);
}

bool TCustomFFmpeg::ExpandRange(const TOutputStream::TFullRange& Range, AVFrame* Frame) {
  // The graph is rebuilt for a picture of another size or format, and then converts it itself:
  // a picture that does not match the stream's tables and pool is an engine fault.
  const int stated = Frame->color_range;
  if (stated < 0 || stated > 2 || !Range.Tables[stated] || !Range.Pictures ||
      !Range.Pictures->Fits(FullRangeTwin(static_cast<AVPixelFormat>(Frame->format)), Frame->width, Frame->height))
    return false;
  const TRangeTables& tables = *Range.Tables[stated];
  TOwnedFrame expanded = TOwnedFrame::Alloc();
  if (!expanded || !Range.Pictures->Get(expanded.Get()) || ff::av_frame_copy_props(expanded.Get(), Frame) < 0)
    return false;
  ApplyRangeTables(tables, Frame, expanded.Get());
  expanded->color_range = tables.Range;
  ff::av_frame_unref(Frame);
  ff::av_frame_move_ref(Frame, expanded.Get());
  return true;
}

int TCustomFFmpeg::ReapFilters() {
  for (int i = FirstActiveStream; i <= LastActiveStream; ++i) {
    TOutputStream* ost = OutputStreams[i];
    if (!ost->Filter || !ost->Filter->Filter || (!ost->EncoderOpened && !OState(ost).AwaitsFirstPicture)) continue;
    const int ret = ReapStream(ost);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpeg::ReapStream(TOutputStream* Ost) {
  if (!Ost->FilteredFrame) Ost->FilteredFrame = ff::av_frame_alloc();
  if (!Ost->FilteredFrame) return AVERROR(ENOMEM);
  TOutputFile* of = OutputFiles[Ost->FileIndex];
  AVFilterContext* sink = Ost->Filter->Filter;
  AVFrame* frame = Ost->FilteredFrame;
  for (;;) {
    int ret = ff::av_buffersink_get_frame_flags(sink, frame, AV_BUFFERSINK_FLAG_NO_REQUEST);
    if (ret < 0) {
      if (ret == AVERROR_EOF && !Ost->Finished) {
        if (ff::av_buffersink_get_type(sink) == AVMEDIA_TYPE_VIDEO) {
          const int finished = FinishVideoOut(of->Ctx, Ost);
          if (finished < 0) return finished;
        }
        CloseOutputStream(Ost);
      } else if (ret == AVERROR_EOF) {
        CloseOutputStream(Ost);
      } else if (ret != AVERROR(EAGAIN)) {
        Log(llWarning, ErrorText("Error in av_buffersink_get_frame_flags()", ret));
      }
      return 0;
    }
    // The filters' picture goes back to their pool however its turn ends.
    TFrameContent picture(frame);
    NoteHandedPicture(Ost, frame);
    if (Ost->Finished) continue;
    double floatPts = AV_NOPTS_VALUE;
    if (!PlaceFilteredFrame(Ost, frame, floatPts)) continue;
    switch (ff::av_buffersink_get_type(sink)) {
      case AVMEDIA_TYPE_VIDEO:
        // Expanded here when hooks or the preview are to see the picture; else beside the loop,
        // by the thread that encodes it.
        if (Ost->FullRange.Target != AV_PIX_FMT_NONE && frame->format != Ost->FullRange.Target &&
            (!EncodesAside(Ost) || VideoOutputHookProc || FrameOutputHookProc || PreviewFlags() != 0) &&
            !ExpandRange(Ost->FullRange, frame))
          return FailStep("Video encoding failed");
        if (Ost->FrameAspectRatio <= 0 && frame->sample_aspect_ratio.num)
          Ost->St->sample_aspect_ratio = frame->sample_aspect_ratio;
        ret = DoVideoOut(of->Ctx, Ost, frame, floatPts);
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (!(Ost->Enc->capabilities & AV_CODEC_CAP_PARAM_CHANGE) &&
            Ost->EncCtx->ch_layout.nb_channels != frame->ch_layout.nb_channels) {
          // The stream takes nothing more from its graph this turn.
          Log(llError, "Audio filter graph output is not normalized and encoder does not support parameter changes");
          return 0;
        }
        ret = DoAudioOut(of->Ctx, Ost, frame);
        break;
      default:
        return FailStep("Never occur");
    }
    if (ret < 0) return ret;
  }
}

bool TCustomFFmpeg::PlaceFilteredFrame(TOutputStream* Ost, AVFrame* Frame, double& FloatPts) {
  if (Frame->pts == AV_NOPTS_VALUE) return true;
  const TOutputFile* of = OutputFiles[Ost->FileIndex];
  const AVRational encTb = Ost->EncCtx->time_base;
  const int64_t start = (of->StartTime == INT64_MAX) ? 0 : of->StartTime;
  const AVRational filterTb = ff::av_buffersink_get_time_base(Ost->Filter->Filter);
  // Extra fractional precision for the frame-rate decisions of the video step.
  AVRational fine = encTb;
  int extra = 29 - static_cast<int>(std::log2(std::max(fine.den, 1)));
  extra = std::clamp(extra, 0, 16);
  fine.den <<= extra;
  FloatPts = static_cast<double>(ff::av_rescale_q(Frame->pts, filterTb, fine) -
                                 ff::av_rescale_q(start, AV_TIME_BASE_Q, fine));
  FloatPts /= static_cast<double>(1 << extra);
  // Off the exact middle between two slots, so rounding cannot go either way (a picture exactly
  // at the start counts as just before it).
  FloatPts += (FloatPts > 0 ? 1.0 : -1.0) / (1 << 17);
  Frame->pts = ff::av_rescale_q(Frame->pts, filterTb, encTb) - ff::av_rescale_q(start, AV_TIME_BASE_Q, encTb);
  return !(Frame->pts < 0 && start > 0);
}
