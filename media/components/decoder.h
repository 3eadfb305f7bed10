// The decoder component of the previews: seeks the open file, decodes the next picture of a
// video stream and hands it over as a 32-bit TBitmap (decoder_bitmap.cpp) or a BMP file.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "media/binding/ffmpeg_types.h"
#include "media/binding/field_pictures.h"
#include "media/binding/frame_buffer_pool.h"
#include "media/binding/key_frame_seek.h"
#include "media/binding/picture_times.h"
#include "media/binding/seek_flags.h"
#include "media/components/decoder_custom.h"

class TBitmap;
class TFormatConverter;
class TInputWatch;
class TPictureTurner;

struct TDecodedPicture {
  Integer PixFmt = -1;
  Integer Width = -1;
  Integer Height = -1;
  bool KeyFrame = false;
  Integer PictType = 0;
  Int64 PTS = AV_NOPTS_VALUE;        // microseconds from the stream's start
  // The picture's own presentation time, microseconds from the stream's start (PTS above comes
  // from the packet that released the picture, which lags behind it where pictures are reordered).
  Int64 PresentationUs = AV_NOPTS_VALUE;
  Int64 PacketDTS = AV_NOPTS_VALUE;  // stream time base
  Int64 PacketPTS = AV_NOPTS_VALUE;
  Integer PacketStreamIndex = -1;
  Int64 PacketPos = -1;
  bool Ready = false;
  TAVPicture Picture;  // planes of the decoded picture itself, held by the decoder until the next
};

// The decoder keeps an audio output format and state for symmetry with its video side; nothing
// in this system decodes audio through it.
struct TAudioOutputFormat {
  Integer Channels = 2;
  Integer SampleRate = 44100;
  Integer SampleFormat = AV_SAMPLE_FMT_S16;
};

struct TAudioDecodeState {
  TAudioOutputFormat Format;
  Int64 PTS = AV_NOPTS_VALUE;
  Int64 NextPTS = AV_NOPTS_VALUE;
};

class TFFDecoder : public TCustomDecoder {
 public:
  explicit TFFDecoder(TComponent* AOwner);
  ~TFFDecoder() override;

  void UpdateStreamInfo() override;
  void CloseFile() override;
  virtual void FreeAudioResampler();
  // Position in microseconds (bytes with sfByte); 0 aims half a frame before the first picture
  // once a video stream is selected.
  virtual bool Seek(Int64 Position, TSeekFlags Flags);

  // The next picture of the stream (-1: the selected video stream, else the chosen one).
  bool Decode(Integer StreamIndex = -1);
  // After a backward seek: decodes on to the first picture shown at or after Position
  // (microseconds from the stream's start), as a run starting there takes it; at the end of the
  // stream the last picture stands. Without a seek it goes on from the last picture, where
  // DecodesOnTo says it may. Stop, when given, is asked between pictures and between the packets
  // read on the way to one: true ends the call there (False), the codec left where it stands.
  // Before, when given, is where the next picture is shown: a picture at or after it is not the
  // one at Position, which could not be decoded, and nor is any once the packets read are
  // decoded well after it (by more than the codec holds back); the call then gives up (False,
  // GaveUp true) instead of reading on to whatever picture decodes next, and the next call seeks.
  // False when no picture could be decoded.
  bool DecodeTo(Int64 Position, Integer StreamIndex = -1, const std::function<bool()>& Stop = nullptr,
                Int64 Before = AV_NOPTS_VALUE);
  // The last DecodeTo gave up: the picture it was after could not be decoded.
  bool GaveUp() const { return FGaveUp; }
  // Whether the picture at Position comes by decoding on from the last one, without a seek: it
  // is the last picture itself, or it is shown after it, no picture it could be was passed over
  // on the way, and no key frame shown at or before it is still to be given to the codec (a
  // seek would start there, past everything decoding on has to go through). Reads the packets
  // up to Position ahead to look for that key frame, unless an MP4's sample tables list one still
  // to come; decoding takes what was read from there. Short of the last picture itself, false
  // after a DecodeTo that emptied the codec early (without KeepsPlace) and at the end of the
  // stream.
  bool DecodesOnTo(Int64 Position);
  // Bitmap becomes a pf32bit copy of the last picture; black and False when it cannot.
  bool CopyToBitmap(TBitmap* Bitmap);
  // Whether the open file no longer holds the bytes it held when it was opened: another program
  // cut it short, emptied it or wrote other bytes over it (a download started again, a file
  // written over by a longer or an equally long one), so what the file said of its pictures no
  // longer holds. Once seen, every Seek, Decode and DecodeTo fails until a file is opened again;
  // LastErrorMessage names the file and the cause. A file removed while open is still read
  // whole, and one that is only appended to is read as it was.
  bool InputChanged();
  // The size the chosen video stream's pictures are shown at: its width and height, swapped for a
  // stream filmed sideways, whose pictures the previews and the runs turn by a quarter. False
  // without a video stream of known size.
  bool ShownVideoSize(Integer& Width, Integer& Height);
  // Writes the last picture as a 24-bit BMP file, converted as CopyToBitmap converts it, without
  // a framework bitmap on the way. False (with LastErrorMessage) when there is no picture or it
  // cannot be converted; a file that cannot be written raises, as a bitmap's SaveToFile does.
  bool CopyToBmpFile(const AnsiString& FileName);
  bool CanSeek();
  // Raises for a context the decoder did not open itself.
  bool CheckSeekable();
  Integer SelectVideoStream(Integer StreamIndex);
  AVCodecContext* OpenVideoCodec(Integer StreamIndex);
  void ResetVideoState();
  void ResetAudioState();

  AnsiString ClassName() const override { return "TFFDecoder"; }

  // For a caller that follows a moving time (a dragged slider): DecodeTo leaves the codec fed
  // and on all its threads, so that a later time is reached by decoding on from its picture.
  // Otherwise the codec is emptied as soon as the picture asked for is on its way, which hands
  // a single picture out sooner but leaves nothing to go on from.
  bool KeepsPlace = false;
  // Packets given to the codec since the decoder was made: each is a picture decoded, or passed
  // over where nothing refers to it.
  Int64 PacketsDecoded = 0;

  AVCodecContext* VideoCodecContext = nullptr;
  // The video codec's pictures; kept across codecs, and a stored picture keeps its buffer.
  std::unique_ptr<TFrameBufferPool> FPictures;
  TFormatConverter* Converter = nullptr;
  Integer SeekStreamIndex = -1;
  Integer VideoStreamIndex = -1;
  AVRational FrameRate{0, 0};
  bool EndOfStream = false;
  bool Draining = false;
  TDecodedPicture LastPicture;
  uint8_t* PictureBuffer = nullptr;
  Integer PictureBufferSize = 0;
  Int64 PreviousPTS = AV_NOPTS_VALUE;
  TAudioOutputFormat AudioOutputFormat;
  TAudioDecodeState AudioState;

 protected:
  void ApplyOpenOptions() override;

 private:
  struct TPacketFacts {
    Int64 DTS = AV_NOPTS_VALUE;
    Int64 PTS = AV_NOPTS_VALUE;
    Integer StreamIndex = -1;
    Int64 Pos = -1;
  };

  bool IsImage2Input() const;
  void CloseVideoCodec();
  // "frame size of codec is invalid." when the stream does not give its picture size.
  bool VideoFrameSizeKnown(Integer StreamIndex);
  // Opens the codec for a DecodeTo right after a seek, First being the stream's first packet
  // read since: one thread when that packet's picture is already at or past the time asked
  // for, else as many as OpenVideoCodec chooses (opening again one opened with one thread).
  bool FitCodecThreads(Integer StreamIndex, const AVPacket* First);
  // Gives the codec the end of its input so that it hands out what DecodeTo is after now.
  void StartEarlyDrain(Integer StreamIndex);
  // The reading and decoding loop of Decode, for a stream already selected.
  bool DecodeNext(Integer StreamIndex);
  // A stream time in microseconds from the stream's start, as PresentationUs is reckoned.
  Int64 StreamTimeToUs(Integer StreamIndex, Int64 Time) const;
  // Whether DecodeTo may stop feeding the codec before the packet read: every packet from here
  // on is shown after the best picture already given to it.
  bool TargetAlreadySent(Int64 PacketDtsUs) const;
  // After the codec was emptied early, it holds no reference pictures: seek back and decode on
  // again to LastPicture (or, when none came out, to the time DecodeTo was heading for), so that
  // decoding can go on from there.
  bool ResumeAfterEarlyDrain(Integer StreamIndex);
  // Takes the next picture the decoder holds; 1 with a picture stored, 0 when it needs more
  // input or has nothing left, negative on a decoding error.
  int ReceivePicture();
  // Gives the codec a packet (null: the end of the input); the codec takes input again after
  // having been drained.
  void SendPacket(const AVPacket* Packet);
  bool StorePicture(const AVFrame* Frame);
  // The last picture as it is shown: turned upright as the stream's display matrix asks, as the
  // ffmpeg tool turns it (a turn by an angle other than quarters is left to the player). Its
  // planes are the decoder's until the next call. False, reported, when it cannot be turned.
  struct TShownPicture {
    const uint8_t* const* Data = nullptr;
    const int* Linesize = nullptr;
    AVPixelFormat Format = AV_PIX_FMT_NONE;
    int Width = 0;
    int Height = 0;
  };
  bool ShownPicture(TShownPicture& Shown);
  // Seeks the demuxer to Target (in the seek stream's time base, or microseconds without one);
  // FFmpeg's result code.
  int SeekDemuxer(Int64 Target, int Flags);
  // A raw stream: a seek can only take it back to its start, from which its pictures are timed
  // by their count.
  bool ReadsFromItsStartOnly() const;
  // After a seek by time: decoding starts at a key frame shown at or before Target. Demuxers
  // without an index (MPEG transport streams) land on whatever packet comes before Target in
  // decoding order, often past the key frame it needs; they are sent further back until the
  // first key frame read is early enough. Packets read on the way are kept for DecodeNext.
  void StartAtKeyFrame(Int64 Target, int Flags);
  // Times the key picture a seek landed on when its packet carries no time, from the first
  // picture after it, in the order they are shown, that carries one. False, in a stream whose
  // headers may be bare, when none does within reach or that one is shown after Target (the
  // time sought, in the stream's time base).
  bool TimeUntimedKeyFrame(Int64 Target);
  // The time of a key picture Shown, or later where the pictures read after it tell so.
  Int64 LaterThanLeadingPictures(Integer Stream, Int64 Shown);
  // Reads to the first key frame packet of Stream, keeping the video packets read in
  // FReadAhead (from that key frame on, when one comes within bounds).
  TKeyFrameRead ReadToKeyFrame(Integer Stream);
  // The demuxer's next packet of Stream (those of other streams are let go); null when none
  // could be had, with Result FFmpeg's code of a read that failed, else 0.
  AVPacket* ReadStreamPacket(Integer Stream, int& Result);
  // Notes a packet shown before its stated decoding time.
  void NoteDecodeTimes(const AVPacket* Packet);
  // The next packet: the first one read ahead, else the demuxer's.
  int ReadPacket(AVPacket* Packet);
  void DropReadAhead();
  // Whether the packet's picture is shown before the time DecodeTo is heading for.
  bool PacketShownBeforeTarget(const AVPacket* Packet) const;
  // The stream's length in microseconds, or AV_NOPTS_VALUE when the file does not tell.
  Int64 StreamEndUs(Integer StreamIndex) const;
  // Whether the last picture is the one shown at Position: none between the two was made or
  // passed over.
  bool LastPictureAnswers(Int64 Position) const;
  // Whether a key frame shown at or before Position (microseconds) comes among the packets not
  // yet given to the codec before one decoded after Position, reading them ahead into
  // FReadAhead; true too when reading that far would hold too much to tell.
  bool KeyFrameComesBy(Integer StreamIndex, Int64 Position);
  // Whether the file's index lists such a key frame past the packets read so far: found
  // without reading (false where the index does not tell).
  bool KeyFrameListedAhead(Integer StreamIndex, Int64 Position) const;

  Integer FVideoCodecStream = -1;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  AVFrame* FShownFrame = nullptr;  // a reference to the last picture, whose planes LastPicture shows
  TPacketFacts FLastPacket;
  std::deque<AVPacket*> FReadAhead;
  Integer FLastPacketFlags = 0;
  SwrContext* FAudioResampler = nullptr;
  // Set while DecodeTo runs: pictures shown before it need not be decoded unless referred to.
  Int64 FSkipBeforeUs = AV_NOPTS_VALUE;
  // While DecodeTo runs: the earliest time at or after FSkipBeforeUs among the packets given to
  // the codec; once no later packet can be shown before it, the codec is emptied rather than fed
  // the pictures after it (which a codec with frame threads would otherwise decode first).
  Int64 FBestSentUs = AV_NOPTS_VALUE;
  bool FEarlyDrainAllowed = false;
  bool FDrainedEarly = false;
  // The fields of the packets read since the last seek, where pictures are coded as two: the
  // codec holds a picture once both of its fields are sent.
  std::unique_ptr<TFieldPairs> FFields;
  Integer FFieldsStream = -1;
  // Whether the packet, read next from the video stream StreamIndex, completes a field pair.
  bool CompletesFieldPair(Integer StreamIndex, const AVPacket* Packet);
  // Whether the packet read last was a first field whose second has not been read yet.
  bool AwaitsSecondField() const;
  // While DecodeTo runs: asked between the packets read (its Stop), and the decoding time past
  // which the picture it is after is taken as lost (from its Before).
  const std::function<bool()>* FStop = nullptr;
  Int64 FGiveUpAfterUs = AV_NOPTS_VALUE;
  bool FStopped = false;
  bool FGaveUp = false;
  // A packet of the file was shown before its stated decoding time (an encoder that times
  // decoding late): its decoding times bound nothing, and the codec is not emptied early.
  bool FDecodeTimesLate = false;
  // Packets without a time came among packets with one: no picture is passed over, since the
  // untimed ones are timed by the pictures shown before them.
  bool FTimedNowAndThen = false;
  Int64 FDrainTargetUs = AV_NOPTS_VALUE;
  // No packet has gone to the codec since it was opened or flushed by a seek.
  bool FCodecEmpty = true;
  // The codec was (or is to be) opened with one thread, for a key frame alone.
  bool FOneThread = false;
  // Turns the pictures of a stream filmed sideways, made on the first such picture; pictures of
  // a format whose pixels cannot be moved are turned as 32-bit pictures, kept in FUnturned.
  std::unique_ptr<TPictureTurner> FTurner;
  std::vector<uint8_t> FUnturned;
  // Since the last seek: the latest time among the packets passed over on the way to a time
  // (their pictures were never made), and the earliest time whose picture is the last one.
  Int64 FPassedOverUs = AV_NOPTS_VALUE;
  Int64 FLastAnswersFromUs = AV_NOPTS_VALUE;
  // The file was found changed since it was opened (InputChanged).
  bool FInputChanged = false;
  // The open file, watched for bytes written over it.
  std::unique_ptr<TInputWatch> FWatch;
  // Pictures handed out since the file was opened, which time the pictures of a stream that
  // states no times of its own (a raw stream) by their count; -1 once a seek has lost the count.
  Int64 FPicturesSinceOpen = 0;
  // When the pictures sent to the codec are shown where their packets carry no time: as a run
  // times them.
  TPictureTimes FPictureTimes;
};
