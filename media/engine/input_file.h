// An opened input of a task and its streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/binding/ffmpeg_headers.h"
#include "media/binding/frame_buffer_pool.h"
#include "platform/rtl/types.h"

struct TInputFilter;

struct TInputFile {
  AVFormatContext* Ctx = nullptr;  // owned by the task until its clean-up
  int EofReached = 0;
  int Unavailable = 0;
  int IstIndex = 0;  // the input's first stream in InputStreams
  int64_t TsOffset = 0;
  int64_t InputTsOffset = 0;  // the offset the task asked for, before the start time is taken off
  // The time the task's start sent the demuxer to (AV_NOPTS_VALUE: none) and the stream it went
  // by (-1: the demuxer's choice).
  int64_t SoughtTime = AV_NOPTS_VALUE;
  int SeekStream = -1;
  int NbStreams = 0;
  int NbStreamsWarn = 0;
  int RateEmu = 0;
  // What the input was opened with, to open it again after it was set aside (Ctx is then null).
  AnsiString OpenOptions;
  WideString OpenName;
  AnsiString OpenPresets;
  // How many bytes the file held when the task first opened it (-1: not a file that can be
  // measured). One that holds fewer when the run ends lost its end after its task was made.
  int64_t OpenedSize = -1;
  bool SetAside = false;
  // What the task relies on in each stream, as the input stood when it was set aside: its
  // decoders were chosen, and its outputs and filters made, for those; and the input's length.
  struct TStreamFacts {
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID Codec = AV_CODEC_ID_NONE;
    int Width = 0, Height = 0;  // of the pictures
    int SampleRate = 0;         // of the sound
    std::string Channels;       // the sound's channel layout, in FFmpeg's words ("stereo")
    bool operator==(const TStreamFacts&) const = default;
  };
  std::vector<TStreamFacts> AsideStreams;
  int64_t AsideDuration = AV_NOPTS_VALUE;
};

struct TInputStream {
  int FileIndex = 0;
  AVStream* St = nullptr;
  int Discard = 1;  // nothing wants the stream until an output or a graph takes it
  int DecodingNeeded = 0;
  const AVCodec* Dec = nullptr;
  // The decoder's own context: the container's streams carry only parameters. Made from the
  // stream's parameters when the input opens; the transcoding engine opens it.
  AVCodecContext* DecCtx = nullptr;

  // Decoding state of the transcode loop.
  AVFrame* DecodedFrame = nullptr;
  AVFrame* FilterFrame = nullptr;
  int64_t Start = 0;
  int64_t NextDts = 0;
  int64_t Dts = 0;
  int64_t NextPts = 0;
  int64_t Pts = 0;
  int WrapCorrectionDone = 0;

  int64_t FilterInRescaleDeltaLast = AV_NOPTS_VALUE;
  double TsScale = 1.0;
  int SawFirstTs = 0;
  int ShowedMultiPacketWarning = 0;

  AVDictionary* Opts = nullptr;
  AVRational Framerate{0, 0};  // a forced constant rate, 0/0 when none
  int TopFieldFirst = -1;
  // Whether the pictures are turned upright as the stream's display matrix asks ("-noautorotate").
  int Autorotate = 1;
  int GuessLayoutMax = INT32_MAX;

  int ResampleHeight = 0;
  int ResampleWidth = 0;
  int ResamplePixFmt = 0;
  // The pixel aspect the filters take the pictures at: the stream's until a picture comes, then
  // the first picture's and that of each picture that changes their size or format.
  AVRational ResampleSar{0, 1};
  int ResampleSampleFmt = 0;
  int ResampleSampleRate = 0;
  int ResampleChannels = 0;
  uint64_t ResampleChannelLayout = 0;

  int FixSubDuration = 0;
  struct {
    int GotOutput = 0;
    int Ret = 0;
    AVSubtitle Subtitle{};
  } PrevSub;
  struct {
    int64_t LastPts = 0;
    int64_t EndPts = 0;
    AVFrame* Frame = nullptr;  // the canvas a subtitle is drawn on
    int W = 0;
    int H = 0;
  } Sub2Video;

  int DrRequested = 0;
  // Where a directly rendering video decoder takes its pictures; outlives the decoder context.
  std::unique_ptr<TFrameBufferPool> BufferPool;
  std::vector<TInputFilter*> Filters;
  int ReinitFilters = -1;
  int64_t HookFrameCount = 0;
};
