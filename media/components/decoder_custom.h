// The decoder component's base: opens one media file through FFmpeg's format layer, probes its
// streams and answers questions about the file without decoding anything.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "media/binding/base_component.h"
#include "media/binding/ffmpeg_types.h"
#include "media/binding/loader.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"

class TFFOptions;
struct AVDictionary;

struct TFileStreamInfo {
  Int64 StartTime = AV_NOPTS_VALUE;  // microseconds
  Int64 Duration = -1;               // microseconds
  Integer BitRate = -1;
  Integer Year = -1;
  Integer Track = -1;
  AnsiString Title, Author, Copyright, Comment, Album, Genre;
};

struct TVideoStreamInfo {
  AnsiString Language;
  AnsiString CodecName;
  Int64 StartTime = -1;  // stream time base
  Int64 StartTimeUs = -1;
  Int64 Duration = -1;  // stream time base
  Int64 DurationUs = -1;
  Integer BitRate = -1;
  Integer Height = -1;
  Integer Width = -1;
  float SampleAspectRatio = -1.0f;
  float DisplayAspectRatio = -1.0f;
  AVRational SampleAspect{0, 1};
  AVRational DisplayAspect{0, 1};
  Integer PixelFormat = -1;
  AVRational FrameRate{0, 1};
  // The rate the ffmpeg tool gives the pictures it writes from this stream, which is not a time
  // base posing as a rate (1000/1 of a Matroska or FLV file timed to the millisecond).
  AVRational GuessedFrameRate{0, 1};
  // A still picture that goes with the sound (cover art), not a moving stream.
  bool AttachedPicture = false;
};

struct TAudioStreamInfo {
  AnsiString Language;
  AnsiString CodecName;
  Int64 StartTime = -1;
  Int64 StartTimeUs = -1;
  Int64 Duration = -1;
  Int64 DurationUs = -1;
  Integer BitRate = -1;
  Integer Channels = -1;
  Integer SampleRate = -1;
  Integer SampleFormat = -1;
};

using TBeforeFindStreamInfoEvent = std::function<void(TObject* Sender, AVFormatContext* FormatContext)>;

class TCustomDecoder : public TFFBaseComponent {
 public:
  explicit TCustomDecoder(TComponent* AOwner);
  ~TCustomDecoder() override;

  virtual void UpdateStreamInfo();
  // Uses a context someone else opened; the decoder never closes it.
  virtual void AttachFormatContext(AVFormatContext* Context);
  virtual void CloseFile();

  // An empty FormatName lets FFmpeg detect the format. Raises when a library is not loaded.
  bool OpenFile(const TPathFileName& FileName, const AnsiString& FormatName = AnsiString());

  // The getters leave the record at its defaults on failure, report why and never raise.
  void GetFileStreamInfo(TFileStreamInfo& Info);
  // The file's length in microseconds. A raw stream's container says none; a seekable one is
  // then measured by reading its packets through once, on a context of its own so that this
  // decoder's reading position is left alone; where it has a video stream, that reading also
  // gives the answers below. Sound alone whose length is guessed from its bit rate is read
  // through as well: it lasts at least until its packets end. So does a transport or program
  // stream, read from a second before the end FFmpeg reckoned from its last times. -1 when
  // neither tells (a pipe, an empty stream).
  Int64 MeasuredDuration();
  // The chosen video stream measured as a raw stream is: its packets read through once (as
  // above), Pictures counting them and Length summing their durations in microseconds, with
  // the slivers that durations rounded down leave between the pictures (-1 when they state no
  // durations). For a file whose stated length or rate its pictures cannot bear out.
  bool MeasureVideoPackets(Int64& Length, Int64& Pictures);
  // When the pictures of the chosen video stream are shown, in microseconds from the stream's
  // start (as a decoded picture's PresentationUs is reckoned), in the order they are shown, and
  // where the last of them ends: its packets read through once, as above (one reading serves
  // both). Packets that all carry presentation times are shown at those; a stream that carries
  // decoding times only (an AVI) shows its pictures at those, in order; one whose packets carry
  // times now and then or not at all (a transport stream whose PES headers are left bare, a raw
  // stream) shows them a picture's duration apart, as the decoder times them. Empty when the
  // packets cannot be read.
  struct TPictureTimeList {
    std::vector<Int64> ShownUs;
    Int64 EndUs = -1;
  };
  const TPictureTimeList& PictureTimes();
  // Where the demuxer's index, read on open, holds every picture of the chosen video stream (an
  // MP4 or MOV's sample tables, an AVI's index, a Matroska index that lists every block), the
  // two answers above are taken from it and the packets are not read. False to read the packets
  // whatever the index holds (to check one against the other).
  bool TimesFromIndex = true;
  // Whether the answers above came from the index.
  bool PictureTimesIndexed() const { return VideoPacketsIndexed; }
  // Whether the answers above are had without reading the file through: the index holds them,
  // or the packets were read already.
  bool PictureTimesAtHand();
  // Whether the chosen video stream, as read through above, holds fields that do not pair (a
  // lone field, two of one parity in a row): which of them the decoder shows depends on how many
  // threads decode it, so the pictures above are those one thread gives, and a run that is to
  // give the same pictures decodes it with one thread.
  bool FieldsDoNotPair() const { return VideoTally.Unpaired; }
  // Lets another thread follow a read-through of this decoder's file (the file's packets read
  // on a context of its own, above) and stop it: Position is how far into the file it has come,
  // in bytes; once Stop is set, the read ends at its next packet and fails.
  struct TReadWatch {
    std::atomic<bool> Stop{false};
    std::atomic<Int64> Position{0};
  };
  TReadWatch* Watch = nullptr;
  // How the file's packets bear out the length its header states. Matroska states it once, in
  // its header, and a fragmented MP4 in a header written before its fragments: either may be
  // wrong both ways (a download cut short, an encoder that guessed, an edit list that shows a
  // stretch twice). Found on a context of its own from the last key frame before the stated
  // end to the end of the file (an MP4 whose sample tables list every sample, from its last two
  // dozen pictures), so a whole file is not read through; worked out once a file.
  enum class TStatedLength { Held, EndsBefore, RunsPast };
  struct TStatedLengthCheck {
    TStatedLength Verdict = TStatedLength::Held;
    // Where the last of the video and sound packets read ends, from the file's start, in
    // microseconds; -1 when nothing was read.
    Int64 PacketsEndUs = -1;
    // The same for the pictures of the chosen video stream alone.
    Int64 PicturesEndUs = -1;
    // The pictures a second of the chosen video stream over what was read; 0 when too few
    // pictures were read to tell.
    double TailPictureRate = 0;
    // The least and the most pictures a second found at places across the file, for a video
    // stream whose header does not count its pictures; 0 when none was found.
    double LeastPictureRate = 0;
    double MostPictureRate = 0;
  };
  const TStatedLengthCheck& CheckStatedLength();
  // True when the file's sound and pictures end well before the length its header states.
  bool EndsBeforeStatedLength() { return CheckStatedLength().Verdict == TStatedLength::EndsBefore; }
  // How long after the file's start the first picture of its video stream (the chosen one, below)
  // comes, in microseconds (a broadcast sends its sound ahead of its pictures): the previews time
  // the pictures from there. 0 without a video stream or where the times are unknown.
  Int64 FirstPictureDelay();
  // A negative index means the stream of that kind a run takes (ChosenVideoStreamIndex,
  // ChosenAudioStreamIndex).
  void GetVideoStreamInfo(Integer StreamIndex, TVideoStreamInfo& Info);
  void GetAudioStreamInfo(Integer StreamIndex, TAudioStreamInfo& Info);
  void GetFirstVideoStreamInfo(TVideoStreamInfo& Info) { GetVideoStreamInfo(-1, Info); }
  void GetFirstAudioStreamInfo(TAudioStreamInfo& Info) { GetAudioStreamInfo(-1, Info); }
  bool IsVideoStream(Integer StreamIndex);
  // Lines separated by CR LF; the application searches it for codec names.
  AnsiString GetMediaInfoText();

  // Keeps Text as LastErrorMessage and logs it; Level is FFmpeg's (16 error, 24 warning, ...).
  void ReportMessage(int Level, const AnsiString& Text);
  template <class... Args>
  void ReportMessageFmt(int Level, std::string_view Fmt, const Args&... args) {
    ReportMessage(Level, Format(Fmt, args...));
  }

  AnsiString ClassName() const override { return "TCustomDecoder"; }

 private:
  struct TPacketTally {
    Int64 Span = -1;    // from the earliest packet time to the end of the latest, microseconds
    Int64 Summed = -1;  // the packets' durations added up, microseconds
    Int64 Filled = -1;  // the same with the slivers rounded durations leave between them
    Int64 Count = 0;
    // The stream's fields do not all pair (CountedByDecoding): Count is what one thread decodes.
    bool Unpaired = false;
  };
  // A picture's packet's times as read, in the stream's time base.
  struct TPacketStamp {
    Int64 Pts = AV_NOPTS_VALUE;
    Int64 Dts = AV_NOPTS_VALUE;
    Int64 Duration = 0;
  };
  // Reads the packets of the chosen video stream (without one, of the chosen sound stream unless
  // VideoOnly) through, on a context of its own, keeping the times of each packet it counts in
  // Stamps when given. False for a pipe or a file that fails to open.
  bool TallyPackets(bool VideoOnly, TPacketTally& Tally, std::vector<TPacketStamp>* Stamps = nullptr);
  // The count and times of the pictures of stream Index whose packets do not tell which pictures
  // the decoder gives (fields that do not pair): its pictures are decoded with one thread and
  // counted as they come out, each with its time, the last lasting to PacketsEnd (where the
  // packets end, in the stream's time base). Tally keeps the span its packets cover. False where
  // the stream cannot be decoded or the read was stopped.
  bool TallyDecodedPictures(Integer Index, Int64 PacketsEnd, TPacketTally& Tally, std::vector<TPacketStamp>* Stamps);
  // The chosen video stream's packets read through once a file: their tally and the pictures'
  // times. False when they could not be read.
  bool ReadVideoPackets();
  // The same from the demuxer's index alone; false when it does not hold every picture.
  bool IndexedVideoPackets();
  // Sends Context, an MP4 whose sample tables list every sample, to the last Pictures pictures of
  // the chosen video stream in decoding order, and its other streams to the same time. False
  // when it cannot.
  bool SeekToLastSamples(AVFormatContext* Context, Int64 Pictures);
  TPacketTally VideoTally;
  TPictureTimeList VideoPictureTimes;
  bool VideoPacketsRead = false, VideoPacketsReadable = false, VideoPacketsIndexed = false;
  // The file opened once more, for reading apart from this decoder's position (closed with
  // CloseInputFile); nullptr for a pipe or a file that fails to open.
  AVFormatContext* OpenSecondContext();
  TStatedLengthCheck StatedLength;
  bool StatedLengthChecked = false;
  // Where the chosen video and sound streams' packets end, in microseconds from the file's
  // start, when that is past the length FFmpeg reckoned from the last times it found near the
  // end of a transport or program stream; -1 when it is not, or cannot be read. Read on a
  // context of its own from a second before the stated end; worked out once a file.
  Int64 PacketsEndPastStated();
  Int64 PacketsEnd = -1;
  bool PacketsEndChecked = false;

 public:

  AVFormatContext* FormatContext = nullptr;
  TFFOptions* Options = nullptr;
  bool OwnsFormatContext = false;
  AnsiString LastErrorMessage;
  // Why the last OpenFile failed, for callers that say it in words of their own: FFmpeg's code
  // (0 when it did not fail there), and whether the file opened but its streams could not be
  // made out.
  int LastOpenCode = 0;
  bool LastOpenProbeFailed = false;
  AnsiString ForcedFormatName;
  Int64 FileSize = -1;
  Integer StreamCount = -1;
  Integer ProgramCount = -1;
  Integer AudioStreamCount = -1;
  Integer VideoStreamCount = -1;
  Integer SubtitleStreamCount = -1;
  Integer FirstAudioStreamIndex = -1;
  Integer FirstVideoStreamIndex = -1;
  Integer FirstSubtitleStreamIndex = -1;
  // The video and the sound stream a run takes from the file when it is not told which, as the
  // ffmpeg tool chooses them (the largest picture, the most channels, ...; stream_choice.h): the
  // stream the window measures and shows is the one the runs encode. The first stream of that
  // kind when none qualifies; -1 when there is none.
  Integer ChosenVideoStreamIndex = -1;
  Integer ChosenAudioStreamIndex = -1;
  bool TriggerEventInMainThread = true;
  // When the current blocking open, probe or read began (av_gettime); read by the interrupt
  // callback in whatever thread FFmpeg does the I/O.
  std::atomic<Int64> IOStartTime{0};
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

 protected:
  void CheckLibraries();
  // Called once the streams are probed, while the open's options are still set.
  virtual void ApplyOpenOptions() {}
  void RestartIOClock();
  // Opens the file once more, as OpenFile did, and reads on from its start there: a raw MPEG
  // video stream's demuxer times the packets before its first sequence header by what it knows
  // of the stream, which a read from its first byte on the same context knows better than the
  // open did, so that its pictures would be shown at other times than when it was opened (and
  // than a run, which opens it, shows them). False, the open context kept as it stands, when
  // the file cannot be opened so again (a pipe is never opened twice) or no longer holds the
  // same streams.
  bool ReopenAtStart();

 private:
  // Finds the streams of Context, which this decoder has just opened, with CodecOpts for their
  // codecs, and sets right what the probe leaves wrong of their times and lengths; the probe's
  // error code (negative) when it fails.
  int ProbeOpenedContext(AVFormatContext* Context, AVDictionary* CodecOpts);
  // Finds the stream a getter asks about; -1 after reporting why there is none.
  Integer ResolveStream(Integer StreamIndex, AVMediaType Kind, const char* NoStream, const char* WrongKind);
};

// FFmpeg's interrupt callback for contexts a decoder opened: asks to abort once the current
// operation has run longer than the decoder's ReadTimeout.
extern "C" int DecoderInterruptCallback(void* Decoder);
