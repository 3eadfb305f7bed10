// The transcoding engine of one task: its run state, worker thread, callbacks, the transcode loop
// and its steps (set-up, decoding, filtering, encoding, muxing, hooks, preview and progress).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <vector>

#include "media/binding/field_pictures.h"
#include "media/binding/format_converter.h"
#include "media/binding/owned_frames.h"
#include "media/binding/picture_times.h"
#include "media/engine/custom_ffmpeg_opt.h"
#include "media/engine/engine_events.h"
#include "media/engine/frame_reach.h"
#include "media/engine/run_check.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/threads.h"

class TCustomFFmpeg;
struct TFrameHookEntry;

// The sentence that sends the user to the engine's log after a failure's own words.
inline constexpr const char* HintSentence =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// One lock over every task's preview flags and preview step.
TCriticalSection& TranscodePreviewLock();
class TConvertThread;
class TEncodeWorker;

// The audio hooks' record of a frame: its first plane, its size in bytes and its own format.
TTaskAudio TaskAudio(const AVFrame* Frame, Int64 PTS);

// Preview flag bits.
constexpr int PreviewWindowFlag = 1;
constexpr int PreviewBitmapFlag = 2;

// Video sync methods of the option model ("-vsync").
enum TVideoSync { vsAuto = -1, vsPassthrough = 0, vsCfr = 1, vsVfr = 2, vsDrop = 0xFF };

class TConvertThread : public TThread {
 public:
  TConvertThread(TCustomFFmpeg* Task, TThreadPriority Priority);
  ~TConvertThread() override;
  TCustomFFmpeg* Task;

 protected:
  void Execute() override;
};

// The text of the failure being handled, called inside a catch block: the framework exception's
// message, "Out of memory" for a failed allocation, the system's text for other failures.
AnsiString CurrentFailureText();

class TCustomFFmpeg : public TCustomFFmpegOpt {
 public:
  TCustomFFmpeg();
  ~TCustomFFmpeg() override;

  // Background mode returns the worker, created suspended: the caller starts it. The task keeps
  // owning it, so the thread is joined before the task goes.
  TConvertThread* Start(bool InThread, TThreadPriority Priority = tpNormal);
  void Stop(bool Wait);
  void Cancel(bool Wait);
  void Run();
  void DoTerminate();
  void CloseAll();
  void SetPreviewFlags(int Flags);
  // Read without the preview lock by the video step, which only asks whether any preview is on.
  int PreviewFlags() const { return FPreviewFlags.load(std::memory_order_relaxed); }
  void SetHookBitsPixel(int BitsPixel);

  int OptVHook(void* Context, const AnsiString& Option, const AnsiString& Arg) override;
  int OptVideoHookBitsPixel(void* Context, const AnsiString& Option, const AnsiString& Arg) override;

  // ---- run state
  std::atomic<bool> Running{false};
  std::atomic<bool> Finished{false};
  std::atomic<bool> Ended{false};
  bool ExceptionRaised = false;
  AnsiString ExceptionMessage;
  std::atomic<TConvertThread*> WorkerThread{nullptr};
  TEvent* FinishedEvent;
  TEvent* TerminateEvent;

  // ---- callbacks
  TAudioHookProc AudioInputHookProc, AudioOutputHookProc;
  TVideoHookProc VideoInputHookProc, VideoOutputHookProc;
  TFrameHookProc FrameInputHookProc, FrameOutputHookProc;
  TPreviewBitmapProc PreviewBitmapProc;
  TProgressProc ProgressProc;
  TTerminateProc TerminateProc;

  TFormatConverter* HookConverter;
  // Makes the preview window on the first frame it shows; without it the window flag shows
  // nothing.
  TPreviewSinkFactory MakePreviewSink;
  // The preview window; guarded by the preview lock.
  TPreviewSink* Previewer = nullptr;
  TFormatConverter* PreviewConverter;
  bool VHookPresent = false;
  TFrameHookEntry* VHookModules = nullptr;

  Int64 ProgressInterval = 500000;
  Int64 PreviewInterval = 100000;

  // ---- statistics
  Int64 VideoSize = 0, AudioSize = 0, SubtitleSize = 0, ExtraSize = 0;
  Integer FramesDuplicated = 0, FramesDropped = 0;
  Int64 LastReportTime = -1;
  Integer QPHistogram[52] = {};
  bool DupDropNoticed = false;
  FILE* VStatsFile = nullptr;
  uint8_t* SubtitleBuffer = nullptr;
  int JoinSegment = 0, FirstActiveStream = 0, LastActiveStream = -1;

  // ---- the transcode (public for the owner's tests and the steps' own units)
  // The steps return FFmpeg's error codes. A step that cannot go on returns StepFailed, with
  // its text kept for the loop (FailStep also logs it as fatal, StopStep does not); the loop
  // alone turns it into the task's failure.
  static constexpr int StepFailed = FFERRTAG('S', 't', 'o', 'p');
  void Transcode();
  int TranscodeInit();
  // The parts of TranscodeInit, after every output stream knows whether it is copied or coded.
  int OpenCodecs(const std::vector<TOutputStream*>& JoinClones, AnsiString& Error);
  // An input the task takes pictures from is sent back from where its seek landed as far as the
  // key frame of its first picture needs.
  void SeekToFirstPictures();
  // Programs of an input that the task takes nothing from are not read.
  void DiscardUnusedPrograms();
  int WriteHeaders(AnsiString& Error);
  int TranscodeStep();
  int ProcessInput(int FileIndex);
  // A packet, or the end of the input, that the decoder of Ist failed on: the run goes on
  // (returns 0) unless it is to stop at the first error (StepFailed).
  int DecodingFailed(const TInputStream* Ist, int Error);
  // Before the first packet of Ist: the input starts with the earliest stream the task reads.
  void CorrectStartTime(TInputFile* F, const TInputStream* Ist);
  int TranscodeFromFilter(TFilterGraph* Graph, TInputStream*& BestIst);
  bool NeedOutput();
  TOutputStream* ChooseOutput();
  bool GotEagain();
  void ResetEagain();
  void UpdateActiveStreams();
  // Join mode: input file F has ended and the next one takes over the output.
  int SwitchJoinSegment(int F);
  // Whether Ost is one of the later inputs' streams, which borrow the first set's encoders.
  bool IsJoinClone(const TOutputStream* Ost) const;
  void FinishTranscode();
  // Why a run that read to the end of an input still failed: the input ended well before its
  // own length (or the length the outputs asked for), or an output file vanished; empty when not.
  AnsiString CheckInputComplete(int FileIndex);
  // Whether every output file closed on reaching a stream's frame limit: it took all it asked
  // for, however early the inputs ended after that.
  bool EveryOutputReachedItsFrameLimit() const;
  // What to say when Pkt of Ist, a stream the task decodes, is still encrypted; empty when it
  // is not.
  AnsiString EncryptedStreamText(const TInputStream* Ist, const AVPacket* Pkt) const;
  // Why an output that takes pictures got none though its stretch holds some (none of them could
  // be decoded); empty otherwise.
  AnsiString CheckPicturesWritten();
  AnsiString CheckPictureOutputsFilled();
  // Why an input gave a task no frame of a stream it takes: it is cut short, or holds nothing
  // that can be decoded.
  AnsiString NoFrameCause(int FileIndex);
  AnsiString UnsizedPicturesCause();
  // Why an output got no stream when no picture stream was left out for want of a size: its
  // inputs hold none of the kinds it takes.
  AnsiString NoStreamText(const TOutputFile* Of) const;
  // Why the muxer turned down the header of an output file, where the engine can tell: a cover
  // picture in a format that kind of file cannot keep a cover in. Empty otherwise.
  AnsiString RefusedHeaderCause(int FileIndex);
  // What an encoder is given, for the message of one that would not open for it.
  static AnsiString EncoderInputText(const AVCodecContext* Enc);
  static AnsiString NothingDecodableText(const AnsiString& Shown);
  void NoteUntimedPicture(TInputStream* Ist, const AVPacket* Pkt, const AVPacket* Timed);
  void NotePictureRead(TInputStream* Ist, const AVPacket* Pkt);
  // Pictures inside the stretch that their decoder refused or dropped add their length to what
  // the stream lost: a packet refused (untimed ones are known by the refusal alone), a timed
  // packet handed to the decoder, taken or refused, and the picture that came out of it, which
  // settles every timed picture before it that never came out.
  void NotePictureLost(TInputStream* Ist, const AVPacket* Pkt);
  void NotePictureSent(TInputStream* Ist, const AVPacket* Pkt);
  // Whether the packet, about to be decoded, holds a leading picture of the key picture that
  // decoding started at, which the decoder drops by design: neither lost nor owed. Counts the
  // key pictures sent on the way.
  bool LeadingPictureDropped(TInputStream* Ist, const AVPacket* Pkt);
  void NotePictureDecoded(TInputStream* Ist, int64_t Pts);
  // Whether the picture shown at Pts, out of the decoder, shows that pictures held from before
  // it were lost.
  bool SettlesLostPictures(TInputStream* Ist, int64_t Pts);
  // The tally of what the run reads of its stretch and hands to its outputs: which outputs it
  // watches, once the task is set up; a packet about to be decoded; a filtered picture, and
  // sound given to the encoder; the end of an input's packets; and at the end, why an output
  // fell short (empty when none did).
  void StartRunCheck();
  void NoteStretchPacket(TInputStream* Ist, const AVPacket* Pkt, bool Dropped);
  void NoteStretchInputEnd(TInputStream* Ist);
  void NoteDecodedPicture(TInputStream* Ist, const AVFrame* Frame);
  void NoteDeliveredSound(TInputStream* Ist, int64_t SamplePts, const AVFrame* Frame, const AVPacket* Pkt);
  void NoteLostSound(TInputStream* Ist, const AVPacket* Pkt);
  void NoteHandedPicture(TOutputStream* Ost, const AVFrame* Frame);
  void NoteHandedSound(TOutputStream* Ost, const AVFrame* Frame);
  AnsiString CheckRunComplete();
  // Reads input F through once more, on a context of its own, for how far the sound and pictures
  // of its streams reach without a hole (microseconds of the file's own time; INT64_MIN when none
  // has a time) and how many packets they hold. False where the input cannot be read again (a
  // pipe, a device, a file that is gone or fails to open).
  bool MeasureInputEnd(const TInputFile* F, int64_t& End, int64_t& Packets);
  AnsiString CheckOutputsExist();
  void NoteReadEnd(int FileIndex, TInputStream* Ist, const AVPacket* Pkt);
  // Decoded sound of input file FileIndex reached End on the task's time line.
  void NoteSoundDeliveredEnd(int FileIndex, int64_t End);
  // A decoded picture of Ist, timed on the task's time line: its input reaches as far as it lasts,
  // once the pictures shown before it have come.
  void NotePictureDeliveredEnd(TInputStream* Ist, const AVFrame* Frame);
  void Cleanup();
  void CloseOpenEncoders();
  void CloseOpenDecoders();

  int InitInputStream(int Index, AnsiString& Error);
  TInputStream* GetInputStream(TOutputStream* Ost);
  void ParseForcedKeyFrames(const AnsiString& Text, TOutputStream* Ost, AVCodecContext* Avctx);
  void DumpStreamMapping();
  // Logs the session description of outputs that all go out as RTP.
  void PrintSdp();

  int OutputPacket(TInputStream* Ist, const AVPacket* Pkt);
  int DecodeAudio(TInputStream* Ist, AVFrame* Frame, const AVPacket* Pkt);
  int DecodeVideo(TInputStream* Ist, AVFrame* Frame, const AVPacket* Pkt);
  // A decoded picture at or after the start to the filters.
  int HandVideoFrame(TInputStream* Ist, AVFrame* Frame);
  // Keeps a picture decoded before the start as the one shown at the start.
  int KeepPictureAtStart(TInputStream* Ist, const AVFrame* Frame);
  // Hands the picture shown at the start on, at the start, when the stretch holds no picture of
  // its own: NextUs is where the first picture from the start on is shown (INT64_MAX: none
  // came). Drops it either way.
  int HandPictureAtStart(TInputStream* Ist, int64_t NextUs);
  // Where the stretch ends on Ist's time line for the outputs it feeds: the earliest end among
  // them, INT64_MAX when one is open or its filters' effect on the times is not known.
  int64_t StretchEndOf(const TInputStream* Ist);
  // Where the stretch asked of the input starts, counted from the input's own start: where its
  // demuxer was sent, or, for an input read from its start (a raw stream, whose pictures no seek
  // can find by time), where its time line puts 0.
  static int64_t StretchStartIn(const TInputFile* F);
  // A decoded frame in another sample format, rate or layout than the ones before, before the
  // filters have taken any sound: noted, and the graphs it feeds are rebuilt for it.
  int FollowAudioFormat(TInputStream* Ist, AVFrame* Frame);
  // A decoded sound frame to the filters, converted first when its format is not the one they
  // were built for.
  int PushSoundToFilters(TInputStream* Ist, AVFrame* Frame);
  // What the converter still holds, to the filters (at a change back, and at the end).
  int FlushSoundConverter(TInputStream* Ist);
  // Samples (none: what it holds) through Ist's converter to the filters.
  int ConvertSound(TInputStream* Ist, const uint8_t** Data, int Samples);
  // Logs that Ist's sound changed from the format last seen to the frame's.
  void LogSoundFormatChange(TInputStream* Ist, const AVFrame* Frame);
  // Whether the frame is in the format Ist's filters were built for.
  static bool FitsSoundFilters(const TInputStream* Ist, const AVFrame* Frame);
  int TranscodeSubtitles(TInputStream* Ist, const AVPacket* Pkt, bool& GotOutput);
  // Subtitles drawn into video: the canvas of a subtitle stream that feeds a filter graph.
  // HeartbeatPts and Pts are in the subtitle stream's time base.
  void Sub2VideoUpdate(TInputStream* Ist, int64_t HeartbeatPts, const AVSubtitle* Sub);
  void Sub2VideoCopyRect(AVFrame* Canvas, const AVSubtitleRect* Rect);
  void Sub2VideoPushRef(TInputStream* Ist, int64_t Pts);
  // A packet of Ist's input at Pts (Ist's time base) was read.
  void Sub2VideoHeartbeat(TInputStream* Ist, int64_t Pts);
  void Sub2VideoFlush(TInputStream* Ist);
  int DoStreamCopy(TInputStream* Ist, TOutputStream* Ost, const AVPacket* Pkt);
  bool CheckOutputConstraints(TInputStream* Ist, TOutputStream* Ost);
  void RateEmuSleep(TInputStream* Ist);
  int ReapFilters();
  // Turns a limited-range picture of a stream the engine expands itself into the full-range one;
  // false when the picture does not fit the stream's tables and pool, or without memory.
  bool ExpandRange(const TOutputStream::TFullRange& Range, AVFrame* Frame);

  // The encoding steps return 0, or StepFailed with their words kept for the loop.
  int DoVideoOut(AVFormatContext* S, TOutputStream* Ost, AVFrame* Picture, double FloatPts);
  // The slots of a constant rate the last picture still owes once the pictures have ended.
  int FinishVideoOut(AVFormatContext* S, TOutputStream* Ost);
  // Encodes Shown as the stream's next picture, after writing the one before: 1 when done, 0
  // when the recording time is reached, negative on an error.
  int PutVideoPicture(AVFormatContext* S, TOutputStream* Ost, AVFrame* Shown);
  // The picture's length in the encoder's time base.
  double PictureDuration(const TOutputStream* Ost, const AVFrame* Picture) const;
  // How many output slots a picture at FloatPts lasting Duration fills under the sync method;
  // Previous gets how many of them first repeat the picture before, which a gap left on screen.
  // StepFailed for a sync method the engine does not know.
  int64_t CountVideoSlots(TOutputStream* Ost, int Sync, double FloatPts, double Duration, int64_t& Previous);
  // Whether the pictures read before the one at SyncIpts (encoder time base), the first that
  // reaches Ost, were all lost to the decoder.
  bool LeadingPicturesLost(TOutputStream* Ost, double SyncIpts);
  // Of the Slots a picture fills, how many lead up to it over pictures lost to the decoder since
  // the picture before it, where each picture is a file of its own: those go unwritten.
  int64_t SlotsOfLostPictures(TOutputStream* Ost, int64_t Slots);
  bool StartsAtFirstPicture(const TOutputStream* Ost, int Sync) const;
  void NoteRemovedFile(const AnsiString& Name);
  // A failed task's message ends by saying that the file which stood at Name is still there.
  void NoteKeptFile(const AnsiString& Name);
  // Closes an output written over a file that stood at its name: the new file takes the old
  // one's place, or goes; Failure gets the cause when a done task's file could not be put there.
  void CloseReplacingFile(TOutputFile* Of, int FileIndex, AnsiString& Failure);
  int DoAudioOut(AVFormatContext* S, TOutputStream* Ost, AVFrame* Frame);
  int DoSubtitleOut(AVFormatContext* S, TOutputStream* Ost, AVSubtitle* Sub, TInputStream* Ist);
  int WriteFrame(AVFormatContext* S, AVPacket* Pkt, TOutputStream* Ost);
  // Pkt through Ost's bitstream filters: Packets gets what they give (a copy of Pkt when it has
  // none).
  int RunBitstreamFilters(TOutputStream* Ost, const AVPacket* Pkt, std::vector<TOwnedPacket>& Packets);
  // Keeps the decoding timestamps of Ost's packets rising as the muxer needs them.
  void KeepMuxOrder(AVFormatContext* S, AVPacket* Pkt, TOutputStream* Ost);
  int CheckRecordingTime(TOutputStream* Ost);
  void CloseOutputStream(TOutputStream* Ost);
  int FlushEncoders();
  int DoVideoStats(TOutputStream* Ost, int FrameSize);
  // The sync method in force for an output's format.
  int EffectiveVideoSync(const AVOutputFormat* Format) const;

  void PreProcessVideoFrame(TInputStream* Ist, AVFrame* Frame);
  void ApplyOutputHooks(TOutputStream* Ost, AVFrame* Picture, Int64 Pts, int FrameNumber, bool& ConverterReady);
  void RunVideoHook(TVideoHookProc& Hook, TFormatConverter* Converter, AVFrame* Picture, Int64 Pts, int FrameNumber,
                    bool& ConverterReady);
  void PreviewFrame(AVFrame* Picture, int FrameNumber, Int64 Pts, bool ConverterReady);
  // StepFailed when the picture encoded beside the loop, which the report waits for, failed.
  int ReportProgress(int FileIndex, bool IsLastReport, Int64 CurrentTime, Int64 StartTime);
  // The report to the owner, the status line to the log and the progress script to its file.
  void DeliverProgress(const TTaskProgress& Report, bool IsLastReport, const AnsiString& Line, AnsiString& Script);
  // The closing line of a run: what each kind of stream and the container took.
  void LogStreamTotals(Int64 TotalSize);

 private:
  // What the engine keeps per stream beyond the option model's records.
  struct TInputState {
    bool Flushed = false;
    bool DecoderClosed = false;
    bool EofSentToFilters = false;
    bool SawFirstFrame = false;
    int64_t FramesDecoded = 0;
    // The presentation timestamp of the audio packet decoded last (stream time base).
    int64_t PrevPacketPts = AV_NOPTS_VALUE;
    // Of a sound stream whose decoder may hold sound back: the time of the earliest packet it
    // took without giving a frame since the last frame it gave (stream time base).
    int64_t HeldSoundPts = AV_NOPTS_VALUE;
    // Of a sound stream: the rate it was opened with (its first header's), at which a raw
    // stream's parser counts every packet's time; 0 before its first frame is decoded.
    int TimesRate = 0;
    // Of a picture stream, on the task's time line (microseconds, 0 the start asked for): the
    // earliest picture read at or after the start, and the earliest decoded one handed on.
    int64_t FirstPictureRead = INT64_MAX;
    int64_t FirstPictureShown = INT64_MAX;
    // The latest picture read before the start, where it ends (INT64_MAX when its packet does
    // not say), and the latest one decoded before the start; INT64_MIN when none.
    int64_t LastPictureReadBefore = INT64_MIN;
    int64_t LastPictureReadBeforeEnds = INT64_MIN;
    int64_t LastPictureDecodedBefore = INT64_MIN;
    // The latest picture decoded before the start while none has been handed on, and where it
    // ends (INT64_MAX when unknown): it is shown at the start, and is the stretch's picture when
    // no later one starts inside the stretch (a stretch inside a picture's time). Freed by the
    // clean-up.
    AVFrame* PictureAtStart = nullptr;
    int64_t PictureAtStartEnds = INT64_MIN;
    // Of a picture stream: when its pictures are shown where their packets carry no
    // presentation time, and how far a raw stream's count was started early for the decoder's
    // reordering.
    TPictureTimes Pictures;
    int64_t ReorderLead = 0;
    // Of a picture stream: whether a key picture's packet was taken in yet.
    bool SawKeyPacket = false;
    // Of a picture stream: which packets hold the second field of a picture coded as two fields
    // (made at its first packet), and whether the packet being taken in is one. Such a packet is
    // no picture of its own: the decoder gives the pair as one picture, at the first field's time.
    std::shared_ptr<TFieldPairs> Fields;
    bool SecondField = false;
    // Whether its fields were found not to pair (a lone field, two of one parity in a row): which
    // of them the decoder shows depends on the fields around them, so the pictures it gives are
    // what is owed, and a field it drops is no lost picture.
    bool FieldsUnpaired = false;
    // Whether the packet being taken in holds only frames that are never shown (a VP8 or VP9
    // alternate reference stored apart): the decoder takes it, and it is no picture either.
    bool Unshown = false;
    // How long the pictures inside the stretch that did not decode would have lasted (us), and
    // the timed pictures handed to the decoder that have not come out yet (time -> length).
    int64_t LostPicturesUs = 0;
    // Of a picture stream: the key pictures sent to its decoder; and, of MPEG-1 and MPEG-2, whether
    // the B-pictures sent from now on lead in the first key picture from an open group: they
    // refer to a picture the decoder never had, until a reference picture after the key one.
    int64_t KeyPicturesSent = 0;
    bool LeadInFromOpenGroup = false;
    std::map<int64_t, int64_t> PicturesInDecoder;
    // Of a sound stream: whether its filters have taken a frame. From then on a frame in another
    // format than the one they were built for is converted to it, by a converter made for the
    // format it converts from (null until one is needed; freed by the clean-up). Building the
    // filters again would drop the sound they hold and start their count of time afresh.
    bool SoundHanded = false;
    SwrContext* SoundConverter = nullptr;
    int ConverterFormat = -1, ConverterRate = 0, ConverterChannels = 0;
    uint64_t ConverterLayout = 0;
    int64_t ConverterNextPts = AV_NOPTS_VALUE;  // where its next sample goes, in the filters' samples
    // How far the frames read and decoded reach without a hole, on the task's time line (us).
    TFrameReach Reach;
  };
  struct TOutputState {
    bool Flushed = false;
    bool EncoderClosed = false;
    bool NoteFirstPts = true;
    int Quality = 0;
    int PictType = 0;
    int64_t Error[4] = {};
    int64_t FramesEncoded = 0;
    int64_t PacketsWritten = 0;
    bool FirstPacketKept = false;
    // Where the last packet written ends, in microseconds.
    int64_t EndUs = INT64_MIN;
    // The timestamp of the first audio frame the encoder was given, from which the recording
    // time counts the samples kept (encoder time base).
    int64_t AudioFirstPts = AV_NOPTS_VALUE;
    // An encoded video stream whose first picture, which gives its field order, has not come yet.
    bool AwaitsFirstPicture = false;
    // An encoded video stream whose filters wait for the first decoded picture, since the input
    // did not tell the pictures' size or format; its encoder is set up from the filters once
    // they are built. The file's header waits for it too.
    bool AwaitsFilters = false;
    // The encoder's picture size and pixel format came from the filters, not from the output's
    // options: until its first picture they follow the filters built again for that picture.
    bool SizeFromFilters = false;
    bool FormatFromFilters = false;
    // Forced key frame expression state.
    double KfN = 0, KfNForced = 0, KfPrevN = NAN, KfPrevT = NAN;
    AVFrame* LastFrame = nullptr;  // the last picture sent to the video encoder; freed by the clean-up
    // How many slots each of the last three pictures gave the picture before it, newest first.
    int64_t LastPrevious[3] = {0, 0, 0};
    // The source's lost pictures (LostPicturesUs) as they stood at the last picture put out.
    int64_t LostPicturesUsSeen = 0;
  };
  TInputState& IState(TInputStream* Ist);
  // Notes whether the packet just read holds the second field of a picture (SecondField).
  void NoteFieldPicture(TInputStream* Ist, const AVPacket* Pkt);
  // Frees what an input's state holds.
  static void FreeInputState(TInputState& State);
  TOutputState& OState(TOutputStream* Ost);
  int OutputIndex(TOutputStream* Ost) const;
  bool OutputFileGotPackets(int FileIndex);
  void RegisterOpenCodec(std::vector<void*>& List, void* Stream);
  void UnregisterOpenCodec(std::vector<void*>& List, void* Stream);
  int FailStep(const AnsiString& Msg);
  // The text of a packet (or, with Step "av_write_trailer()", the end) the muxer could not
  // write: the file and the cause when the muxer makes its own files (numbered images) or when
  // the output file refused the bytes (a full disk); the call and its error otherwise. The
  // library's own words for a refused file go to the log.
  AnsiString WriteFailureText(const TOutputFile* Of, int Ret, const char* Step = "av_interleaved_write_frame()");
  int StopStep(const AnsiString& Msg);
  AnsiString TakeStepFailure();
  // The parts of Transcode: each returns the failure that ends the run, empty when none.
  void StartTranscode();
  AnsiString RunLoop(int64_t LoopStart);
  AnsiString FlushAfterLoop();
  AnsiString WriteTrailers();
  void CloseCodecsAfterLoop();
  // The read of FileIndex ended with ReadResult (the end, or a read error).
  int EndInput(int FileIndex, int ReadResult);
  // A packet of a stream that appeared after the input was opened.
  void NoteNewStream(int FileIndex, const AVPacket* Pkt);
  // Moves a packet read onto the task's time line: wrapped timestamps, the input's offset and
  // scale, and jumps.
  void PlacePacketOnTimeLine(TInputFile* F, TInputStream* Ist, AVPacket* Pkt);
  void CheckTimestampJump(TInputFile* F, TInputStream* Ist, AVPacket* Pkt);
  // The stream's first timestamps, from its first packet (or its end, when it had none).
  void StartTimeLine(TInputStream* Ist, const AVPacket* Pkt);
  // Sends a packet (null: the end) to Ist's decoder and the frames it gives on to the filters.
  int DecodePacket(TInputStream* Ist, const AVPacket* Pkt);
  // Sends the frames of a sound packet that holds several (AMR as phones store it), of the sizes
  // given, to the decoder one at a time, each timed from the packet's time on.
  int DecodeSpeechFrames(TInputStream* Ist, const AVPacket* Pkt, const std::vector<int>& Sizes);
  // The timestamps of a stream that is copied, not decoded, move on by the packet's length.
  void AdvanceUndecodedTimeLine(TInputStream* Ist, const AVPacket* Pkt);
  // Takes what Ost's filter graph has ready to the encoder.
  int ReapStream(TOutputStream* Ost);
  // Puts a filtered frame on the encoder's time line; FloatPts gets its finer place. False for a
  // frame before the output's start.
  bool PlaceFilteredFrame(TOutputStream* Ost, AVFrame* Frame, double& FloatPts);
  void SendEofToFilters(TInputStream* Ist);
  int PushFrameToFilters(TInputStream* Ist, AVFrame* Frame);
  // Builds the filters fed by Ist again for what its decoder gives now. Before the first picture
  // went in, the encoders still waiting for theirs take the size and format the new filters give.
  int ReconfigureGraphsOf(TInputStream* Ist, bool BeforeFirstPicture = false);
  int EncodeVideoFrame(AVFormatContext* S, TOutputStream* Ost, AVFrame* Frame);
  // SlotPts: the output slot of the picture sent last, for encoders that leave packets unstamped.
  int ReceivePackets(AVFormatContext* S, TOutputStream* Ost, bool Flushing, int64_t SlotPts);
  // SlotPts: the output slot the packet's picture filled, for encoders that leave it unstamped.
  int WriteEncodedPacket(AVFormatContext* S, TOutputStream* Ost, AVPacket* Pkt, int64_t SlotPts);
  // Whether Ost's pictures are encoded on a worker while the loop prepares the next one.
  bool EncodesAside(const TOutputStream* Ost) const;
  // Waits until the picture on the worker, if any, is encoded and written; StepFailed, with the
  // worker's words, when that failed.
  int CollectEncodedPicture();
  // Ends the worker, dropping what it may still hold; before its encoder is closed.
  void StopEncodeWorker();
  // Sets the encoder's parameters and opens it, or leaves a video encoder to open with its
  // first picture.
  int OpenEncoder(TOutputStream* Ost, TInputStream* Ist, AnsiString& Error);
  void TakeFilteredPictureFormat(TOutputStream* Ost, TInputStream* Ist, AVFilterContext* Sink);
  int OpenTwoPassLog(TOutputStream* Ost);
  int StartEncoder(TOutputStream* Ost, TInputStream* Ist, AnsiString& Error);
  // Names the library and encoder that make Ost in its "encoder" tag, as muxers write it.
  void SetEncoderTag(TOutputStream* Ost);
  int PrepareStreamCopy(TOutputStream* Ost, TInputStream* Ist);
  // Says which stream of which file this build has no decoder for, in LastErrorMessage and the
  // log, and returns the library's code for it.
  int UndecodableInput(const TInputStream* Ist);
  // Writes the file's header once no encoded video stream of it awaits its first picture, then
  // the packets held meanwhile; Error receives the text of a header that cannot be written, and
  // a packet that cannot be written fails the step as in the loop.
  int WriteHeaderWhenReady(int FileIndex, AnsiString& Error);
  // The first picture of Ost's encoder: the encoder takes its colours and field order and
  // opens, and the header may go.
  int NoteFirstPicture(TOutputStream* Ost, const AVFrame* Picture);
  int StartAwaitedEncoder(TOutputStream* Ost);
  // Whether the input told a video stream's picture size and format before its first picture.
  static bool PictureFormatKnown(const TInputStream* Ist);
  // Sets up the encoder of a stream whose filters were built from its first decoded picture.
  int StartEncoderAfterFilters(TOutputStream* Ost);
  // Before the trailers: the encoders and headers still waiting for a picture that never came.
  int WriteAwaitedHeaders();
  int FailDeferredStart(const AnsiString& Error, int Code);
  // The input stream's global side data on Ost's stream, as far as it holds for Ost.
  int CopyInputSideData(TOutputStream* Ost, const TInputStream* Ist);
  static bool AddStreamSideData(AVStream* St, AVPacketSideDataType Type, const uint8_t* Data, size_t Size);
  int InitBitstreamFilters(TOutputStream* Ost);
  void ApplyPreviewFlags(int Flags);

  std::vector<TInputState> FInputState;
  // Per input file: how far the frames read and decoded reach (in microseconds, output time line).
  std::vector<int64_t> FInputReadEnd;
  // Why an input ended early, found at its end. It is said when the run is over, unless the
  // outputs took all they asked for before it mattered.
  AnsiString FInputCutShort;
  // Why an encoder would not open or a header could not be written, for a set-up that failed
  // once the loop had begun.
  AnsiString FSetupRefused;
  TRunCheck FRunCheck;
  // What a step that returned StepFailed had to say, until the loop takes it.
  AnsiString FStepFailure;
  // The same for a step on the encoder worker, until the loop collects its picture: the loop may
  // fail on its own meanwhile, and then its words are the ones reported.
  AnsiString FWorkerFailure;
  std::vector<TOutputState> FOutputState;
  std::vector<void*> OpenEncoders;
  std::vector<void*> OpenDecoders;
  TConvertThread* FThread = nullptr;  // owned; joined before the task goes
  std::atomic<int> FPreviewFlags{0};  // written under the preview lock
  bool FPreviewFlagsChanged = false;
  Int64 LastPreviewTime = 0;
  // After the loop: writes finish even when a stop was requested, so the files stay playable.
  std::atomic<bool> FFinishing{false};
  AVPacket* FPacket = nullptr;
  // Encodes and writes the single output's pictures beside the loop (see EncodesAside). While
  // it holds a picture, the loop leaves that output's encoder, muxer and counters alone.
  std::unique_ptr<TEncodeWorker> FEncodeWorker;
  // The "vhook" argument texts: modules may keep pointers into them.
  std::vector<char*> FVHookArgs;
};
