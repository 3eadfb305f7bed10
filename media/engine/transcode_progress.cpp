// What the owner sees of a running task: hooks on decoded and on encoded pictures and audio,
// previews, and the progress reports with their status line and progress script.
#include <cmath>
#include <cstring>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/engine/frame_hook.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/numerics.h"

namespace {

// Wraps the picture without copying it: the hook gets the same AVFrame pointer, so whatever it
// writes lands in the picture the task goes on with.
TTaskFrame TaskFrame(AVFrame* Picture, int FrameNumber, Int64 Pts) {
  TTaskFrame frame;
  frame.Picture = Picture;
  frame.PixFmt = Picture->format;
  frame.FrameNumber = FrameNumber;
  frame.Width = Picture->width;
  frame.Height = Picture->height;
  frame.PTS = Pts;
  return frame;
}

// The encoder's measure of a video stream's loss (PSNR per plane and over all three), for the
// status line and the progress script.
void AppendPsnr(const AVCodecContext* Enc, const int64_t (&Error)[4], int64_t Frames, int FileIndex, int Index,
                AnsiString& Line, AnsiString& Script) {
  const char types[3] = {'Y', 'U', 'V'};
  Line += "PSNR=";
  double total = 0, scaleTotal = 0;
  for (int j = 0; j < 3; ++j) {
    // The largest possible squared error, 255 squared for each luma sample, summed over all the
    // frames so far because Error is a running sum too. An error of one thousandth of this scale
    // gives 30 dB.
    double scale = static_cast<double>(Enc->width) * Enc->height * 255.0 * 255.0 * Frames;
    // Planes 1 and 2 are counted with a quarter of the luma samples, as in 4:2:0 pictures.
    if (j) scale /= 4;
    const double p = -10.0 * std::log10(Error[j] / scale);
    total += Error[j];
    scaleTotal += scale;
    Line += Format("%s:%2.2f ", AnsiString(1, types[j]), p);
    // Adding 32 turns the ASCII capital into lower case, so the script key reads for example
    // stream_0_1_psnr_y.
    Script += Format("stream_%d_%d_psnr_%s=%2.2f\n", FileIndex, Index, AnsiString(1, static_cast<char>(types[j] + 32)),
                     p);
  }
  // Taken from the pooled errors and scales, not as the mean of the three decibel values, so each
  // plane weighs in by its sample count.
  const double all = -10.0 * std::log10(total / scaleTotal);
  Line += Format("*:%2.2f ", all);
  Script += Format("stream_%d_%d_psnr_all=%2.2f\n", FileIndex, Index, all);
}

// The output's size, the time reached and the bit rate so far, for the status line and the
// progress script; the bit rate is -1 while it cannot be told.
double AppendSizeAndTime(int64_t Pts, Int64 TotalSize, AnsiString& Line, AnsiString& Script) {
  // Pts is in microseconds, so dividing by 1000 gives milliseconds, and bits per millisecond equal
  // kbits/s: 1000000 bytes at 4000000 us make 8000000 / 4000 = 2000.
  const double bitrate = (Pts > 0 && TotalSize >= 0) ? TotalSize * 8 / (Pts / 1000.0) : -1;
  // The clock fields are split from the absolute value and the sign is printed once in front;
  // -1500000 becomes -00:00:01.500 in the status line.
  const int64_t absPts = Pts < 0 ? -Pts : Pts;
  const int secs = static_cast<int>(absPts / AV_TIME_BASE);
  const int us = static_cast<int>(absPts % AV_TIME_BASE);
  const int mins = secs / 60;
  const int hours = mins / 60;
  const AnsiString sign(Pts < 0 ? "-" : "");
  Line += TotalSize < 0 ? AnsiString("size=N/A time=") : Format("size=%8.0fkB time=", TotalSize / 1024.0);
  Line += Format("%s%.2d:%.2d:%.2d.%.3d ", sign, hours, mins % 60, secs % 60, us / 1000);
  Line += bitrate < 0 ? AnsiString("bitrate=N/A") : Format("bitrate=%6.1fkbits/s", bitrate);
  Script += TotalSize < 0 ? AnsiString("total_size=N/A\n") : Format("total_size=%d\n", TotalSize);
  // Pts is written here unscaled, in microseconds and with its sign.
  Script += Format("out_time_ms=%d\n", Pts);
  Script += Format("out_time=%s%.2d:%.2d:%.2d.%.6d\n", sign, hours, mins % 60, secs % 60, us);
  return bitrate;
}

}  // namespace

TTaskAudio TaskAudio(const AVFrame* Frame, Int64 PTS) {
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(Frame->format);
  TTaskAudio audio;
  audio.Sample = Frame->extended_data[0];
  audio.PTS = PTS;
  audio.Channels = Frame->ch_layout.nb_channels;
  // A planar format keeps each channel in its own plane and Sample points at the first, so Size
  // covers one channel there and all of them when packed: 1024 stereo float samples give 4096
  // bytes planar, 8192 packed.
  audio.Size = ff::av_get_bytes_per_sample(fmt) * Frame->nb_samples;
  if (!ff::av_sample_fmt_is_planar(fmt)) audio.Size *= audio.Channels;
  audio.SampleRate = Frame->sample_rate;
  audio.SampleFormat = fmt;
  return audio;
}

// Converts the picture to a bitmap, lets the hook draw on it and writes the result back. Hook is a
// reference to the caller's member, so clearing it ends the hook for all later pictures.
// ConverterReady tells the caller whether the converter's bitmap may be reused for this picture.
void TCustomFFmpeg::RunVideoHook(TVideoHookProc& Hook, TFormatConverter* Converter, AVFrame* Picture, Int64 Pts,
                                 int FrameNumber, bool& ConverterReady) {
  bool stop = false;
  ConverterReady = Converter->PictureToBitmap(Picture, true);
  if (!ConverterReady) {
    Log(llError, Converter->LastError());
    stop = true;
  } else {
    TTaskBitmap frame;
    frame.Bitmap = Converter->Bitmap();
    frame.FrameNumber = FrameNumber;
    frame.PTS = Pts;
    bool update = true;
    try {
      Hook(this, frame);
      update = frame.Update;
      stop = frame.StopHook;
    } catch (const Exception& e) {
      Log(llError, "Error occurs VideoHook event: " + e.Message);
      // A hook that throws loses its changes to this picture, but stop stays false, so it is
      // called again for the next one.
      update = false;
    }
    if (update) {
      Converter->CopyFromBitmap();
      // When the bitmap's bits are the picture's own first plane, the drawing is already in place
      // and no conversion back is needed.
      if (Converter->BitmapInfo().Bits != Picture->data[0] &&
          !Converter->BitmapToPicture(Picture->data, Picture->linesize, static_cast<AVPixelFormat>(Picture->format),
                                      Picture->height, Picture->width)) {
        Log(llError, Converter->LastError());
        stop = true;
      }
    } else if (PreviewFlags() != 0) {
      // The hook may have drawn on the bitmap although its changes were turned down; a preview
      // must then convert the picture afresh instead of showing that drawing.
      ConverterReady = false;
    }
  }
  if (stop) Hook = nullptr;
}

void TCustomFFmpeg::PreProcessVideoFrame(TInputStream* Ist, AVFrame* Frame) {
  // Counted before the early return, so a hook set in mid-run still gets the number of the decoded
  // picture, starting from 1.
  ++Ist->HookFrameCount;
  if (!FrameInputHookProc && !VideoInputHookProc && !VHookPresent) return;
  // Hooks write into the decoded picture itself; it must not be shared with the decoder.
  if (ff::av_frame_make_writable(Frame) < 0) {
    Log(llError, "memory malloc error in pre_process_video_frame().");
    return;
  }
  const int frameNumber = static_cast<int>(Ist->HookFrameCount);
  const Int64 pts = Ist->Pts;
  if (FrameInputHookProc) FrameInputHookProc(this, TaskFrame(Frame, frameNumber, pts));
  if (VideoInputHookProc) {
    bool ready = false;
    // The ready result is dropped, since previews work with PreviewConverter and not with
    // HookConverter.
    RunVideoHook(VideoInputHookProc, HookConverter, Frame, pts, frameNumber, ready);
  } else if (VHookPresent) {
    // The modules run only while no VideoInputHookProc is set; if RunVideoHook clears that hook,
    // they take over from the next picture.
    FrameHookProcess(VHookModules, Frame, Frame->format, Frame->width, Frame->height, pts);
  }
}

void TCustomFFmpeg::ApplyOutputHooks(TOutputStream*, AVFrame* Picture, Int64 Pts, int FrameNumber,
                                     bool& ConverterReady) {
  // Reset first, so that neither the early return nor a missing video hook leaves the preview
  // trusting a bitmap of an earlier picture.
  ConverterReady = false;
  if (ff::av_frame_make_writable(Picture) < 0) {
    Log(llError, "hook buf malloc error.");
    return;
  }
  // The video hook runs first, so the frame hook sees the picture with the drawing already written
  // back.
  if (VideoOutputHookProc) RunVideoHook(VideoOutputHookProc, PreviewConverter, Picture, Pts, FrameNumber, ConverterReady);
  if (FrameOutputHookProc) FrameOutputHookProc(this, TaskFrame(Picture, FrameNumber, Pts));
}

void TCustomFFmpeg::PreviewFrame(AVFrame* Picture, int FrameNumber, Int64 Pts, bool ConverterReady) {
  TCriticalSection& lock = TranscodePreviewLock();
  lock.Acquire();
  // Releases the lock on each way out, including the early returns and an exception thrown by the
  // preview callback, which runs with the lock held.
  struct TRelease {
    TCriticalSection& L;
    ~TRelease() { L.Release(); }
  } release{lock};
  int flags = FPreviewFlags;
  int attempted = 0;
  // Only one kind of preview is served per call, and the bitmap callback goes before the window
  // when both flags are set.
  if ((flags & PreviewBitmapFlag) && PreviewBitmapProc)
    attempted = PreviewBitmapFlag;
  else if (flags & PreviewWindowFlag)
    attempted = PreviewWindowFlag;
  if (!attempted) return;
  const Int64 now = ff::av_gettime();
  // Zero means nothing has been previewed yet, so the first picture is shown at once; after that
  // the interval is measured in microseconds.
  if (LastPreviewTime != 0 && now - LastPreviewTime <= PreviewInterval) return;
  // The output hook's bitmap is reused only if the preview flags have not changed since; otherwise
  // the picture is converted again.
  bool ready = ConverterReady && !FPreviewFlagsChanged;
  if (!ready) ready = PreviewConverter->PictureToBitmap(Picture, true);
  bool failed = !ready;
  if (attempted == PreviewBitmapFlag) {
    if (ready) {
      TTaskBitmap frame;
      frame.Bitmap = PreviewConverter->Bitmap();
      frame.FrameNumber = FrameNumber;
      frame.PTS = Pts;
      PreviewBitmapProc(this, frame);
    } else
      Log(llError, PreviewConverter->LastError());
  } else {
    if (ready) {
      // The window is made on the first picture that needs it and kept for later ones.
      if (!Previewer && MakePreviewSink) Previewer = MakePreviewSink();
      // False: the user closed the window.
      failed = !Previewer || !Previewer->Update(PreviewConverter->Bitmap(), FrameNumber, Pts);
    } else {
      Log(llError, PreviewConverter->LastError());
    }
  }
  LastPreviewTime = now;
  // A failure switches off only the kind just tried. With both flags set, a failed bitmap preview
  // leaves the window to be served by later calls.
  if (failed) flags &= ~attempted;
  ApplyPreviewFlags(flags);
  FPreviewFlagsChanged = false;
}

// Gathers the state of the active output streams into a status line, a script block and a report
// record, then hands them to DeliverProgress. Returns 0 also when no report is due, or the
// negative result of CollectEncodedPicture. The last report skips the interval check.
int TCustomFFmpeg::ReportProgress(int FileIndex, bool IsLastReport, Int64 CurrentTime, Int64 StartTime) {
  if (!PrintStats && !IsLastReport && !ProgressAvio && !ProgressProc) return 0;
  if (!IsLastReport) {
    // The first call only starts the interval; the first report comes once ProgressInterval has
    // passed.
    if (LastReportTime == -1) {
      LastReportTime = CurrentTime;
      return 0;
    }
    if (CurrentTime - LastReportTime < ProgressInterval) return 0;
    LastReportTime = CurrentTime;
  }
  // The counters and the output's size are the worker's while it holds a picture.
  const int collected = CollectEncodedPicture();
  if (collected < 0) return collected;

  // INT64_MIN marks that no stream has given a time yet, which leaves room for negative times in
  // the maximum below.
  int64_t pts = INT64_MIN;
  int frameNumber = -1;
  double fps = -1.0;
  float quality = -1.0f;
  Int64 currentTime = 0;
  // An output without its own I/O context (a numbered image sequence) has no size to report.
  Int64 totalSize = -1;
  if (!OutputFiles.empty() && OutputFiles[0]->Ctx->pb) {
    AVIOContext* pb = OutputFiles[0]->Ctx->pb;
    totalSize = ff::avio_size(pb);
    // Where the I/O context cannot tell a size, as with a stream that cannot seek, the write
    // position stands in for it.
    if (totalSize <= 0) totalSize = AVIOTell(pb);
  }

  AnsiString line, script;
  bool firstVideo = true;
  const double elapsed = (CurrentTime - StartTime) / 1000000.0;
  for (int i = FirstActiveStream; i <= LastActiveStream && i < static_cast<int>(OutputStreams.size()); ++i) {
    TOutputStream* ost = OutputStreams[i];
    const TOutputState& state = OState(ost);
    AVCodecContext* enc = ost->EncCtx;
    // The encoder's quality is in lambda units; dividing by FF_QP2LAMBDA, which is 118, gives the
    // quantiser, so 2360 becomes 20. Copied streams and those with nothing encoded yet show -1.
    quality = (ost->EncodingNeeded && state.FramesEncoded > 0) ? static_cast<float>(state.Quality) / FF_QP2LAMBDA
                                                                : -1.0f;
    const bool video = ost->St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video) {
      // Copied video, and video without a frame so far, is passed over entirely and adds nothing
      // to the time reached either.
      if (!ost->EncodingNeeded || ost->FrameNumber < 1) continue;
      if (firstVideo) {
        firstVideo = false;
        frameNumber = static_cast<int>(ost->FrameNumber);
        // During the first second the rate is given as 0, as too little time has passed for a
        // steady figure.
        fps = elapsed > 1 ? frameNumber / elapsed : 0;
        // One decimal below 9.95 and none from there on keeps the field three characters wide:
        // 9.94 prints as 9.9, 25.3 as 25.
        line += Format("frame=%5d fps=%3.*f q=%3.1f ", frameNumber, fps < 9.95 ? 1 : 0, fps, quality);
        script += Format("frame=%d\n", frameNumber);
        script += Format("fps=%.1f\n", fps);
        script += Format("stream_%d_%d_q=%.1f\n", ost->FileIndex, ost->Index, quality);
        if (IsLastReport) line += "L";
        if (QpHist) {
          const int q = static_cast<int>(std::lrint(quality));
          // Each report adds one count for the current quantiser; the -1 of a stream without
          // quality falls outside the range.
          if (q >= 0 && q < 52) ++QPHistogram[q];
          // Each bin is shown as one hex digit on a log scale: a count of 7 gives log2(8) = 3.
          for (int j = 0; j < 32; ++j)
            line += Format("%X", static_cast<int>(std::lrint(std::log2(QPHistogram[j] + 1))));
        }
        // A luma error of zero is left out, as it would put zero into the logarithm.
        if ((enc->flags & AV_CODEC_FLAG_PSNR) && state.Error[0] && enc->width > 0)
          AppendPsnr(enc, state.Error, ost->FrameNumber, ost->FileIndex, ost->Index, line, script);
      } else {
        line += Format("q=%2.1f ", quality);
        script += Format("stream_%d_%d_q=%.1f\n", ost->FileIndex, ost->Index, quality);
      }
    }
    int64_t t = AV_NOPTS_VALUE;
    // Encoded streams are timed by the encoder's clock, copied ones by the last timestamp muxed,
    // both rescaled to microseconds: 50 ticks of 1/25 s become 2000000.
    if (ost->EncodingNeeded && enc->time_base.num)
      t = ff::av_rescale_q(ost->SyncOpts, enc->time_base, AV_TIME_BASE_Q);
    else if (ost->LastMuxDts != AV_NOPTS_VALUE)
      t = ff::av_rescale_q(ost->LastMuxDts, ost->St->time_base, AV_TIME_BASE_Q);
    if (t != AV_NOPTS_VALUE) {
      currentTime = t;
      // The time reached is that of the furthest stream; finished streams count only in the last
      // report. currentTime instead keeps the last stream's time that was found.
      if ((!ost->Finished || IsLastReport) && t > pts) pts = t;
    }
  }
  if (pts == INT64_MIN) pts = 0;

  const double bitrate = AppendSizeAndTime(pts, totalSize, line, script);
  if (FramesDuplicated || FramesDropped) {
    line += Format(" dup=%d drop=%d", FramesDuplicated, FramesDropped);
    // With a ProgressProc set, running status lines are not logged, so this puts one in the log
    // when DupDropNoticed is set and then clears the flag.
    if (DupDropNoticed && ProgressProc) {
      DupDropNoticed = false;
      Log(llInfo, line);
    }
  }
  script += Format("dup_frames=%d\n", FramesDuplicated);
  script += Format("drop_frames=%d\n", FramesDropped);

  TTaskProgress report;
  // A FileIndex of -1 tells the callback that this is the last report.
  report.FileIndex = IsLastReport ? -1 : FileIndex;
  report.FrameNumber = frameNumber;
  report.FPS = static_cast<int>(Round(fps));
  report.Quality = quality;
  report.BitRate = static_cast<float>(bitrate);
  // The callback gets 0 for an unknown size, where the script says N/A.
  report.TotalSize = totalSize < 0 ? 0 : totalSize;
  report.CurrentTime = currentTime;
  report.TotalDuration = TotalDuration;
  DeliverProgress(report, IsLastReport, line, script);

  if (IsLastReport) LogStreamTotals(totalSize);
  return 0;
}

void TCustomFFmpeg::DeliverProgress(const TTaskProgress& Report, bool IsLastReport, const AnsiString& Line,
                                    AnsiString& Script) {
  if (ProgressProc) ProgressProc(this, Report);
  if ((PrintStats && !ProgressProc) || IsLastReport) Log(llInfo, Line);
  if (ProgressAvio) {
    // This key goes last and closes the block, so a reader knows the values before it belong to
    // one report.
    Script += Format("progress=%s\n", AnsiString(IsLastReport ? "end" : "continue"));
    ff::avio_write(ProgressAvio, reinterpret_cast<const unsigned char*>(Script.data()),
                   static_cast<int>(std::min<size_t>(Script.size(), INT32_MAX)));
    ff::avio_flush(ProgressAvio);
    // avio_closep also nulls the pointer, so later calls write no script.
    if (IsLastReport) ff::avio_closep(&ProgressAvio);
  }
}

void TCustomFFmpeg::LogStreamTotals(Int64 TotalSize) {
  const double sum = static_cast<double>(VideoSize + AudioSize + SubtitleSize + ExtraSize);
  // Overhead is what the file holds beyond the stream data, in percent of that data: 1000 kB of
  // streams in a 1020 kB file give 2.00%. With no stream data it stays 0 to avoid dividing by
  // zero.
  const double overhead = sum > 0 ? (static_cast<double>(TotalSize) - sum) * 100.0 / sum : 0.0;
  AnsiString totals = Format("video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB muxing overhead ",
                             VideoSize / 1024.0, AudioSize / 1024.0, SubtitleSize / 1024.0, ExtraSize / 1024.0);
  totals += TotalSize < 0 ? AnsiString("unknown") : Format("%.2f%%", overhead);
  Log(llInfo, totals);
  if (sum == 0)
    Log(llWarning, "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)");
}
