// When each decoded picture is shown, for the engine's runs and the decoder's previews alike, so
// that the picture a preview shows at a time is the picture a run writes for that time.
#pragma once

#include <deque>

#include "media/binding/ffmpeg_headers.h"

// Packets that carry no presentation time come in two kinds. A stream none of whose packets
// carries one (an AVI, a raw stream given counted decoding times) has its pictures come out of
// the decoder in the order they are shown, so the k-th picture out is shown at the k-th
// decoding time sent: the decoder's own guess, from the packet sent last, is as many pictures
// late as the decoder holds back for reordering. A stream whose packets carry times only now
// and then (a transport stream whose encoder leaves some PES headers bare) has each untimed
// picture follow the one shown before it by one picture's duration. All times are in the
// stream's time base.
// A raw MPEG-2 stream is of both kinds: the demuxer counts decoding times from 0 and gives the
// B-pictures alone a presentation time, equal to their decoding time, which puts every shown
// time a reordering delay after the count; its first pictures come out before any time is
// carried, and take the count's. Where carried times first meet pictures timed by the count,
// the carried ones are moved onto the count, so that no picture is shown twice at the seam and
// the last one is not pushed past the stream's end.
// An ASF file's decoding times are those its packets are decoded at, not places in the order the
// pictures are shown: each picture is shown as many decoding times after its own packet's as the
// decoder holds pictures back for reordering, which is the decoder's guess from the packet sent
// last. Its first picture comes that much after the first packet (after the streams' start, where
// its sound starts later than its first packet); the pictures the decoder still holds at the end,
// which it gives no guess, follow the one shown before them.
class TPictureTimes {
 public:
  // The decoder's guess is each untimed picture's time (an ASF file's pictures).
  void SetGuessedTimesShown(bool Shown) { FGuessShown = Shown; }
  bool GuessedTimesShown() const { return FGuessShown; }
  // FrameDuration: one picture's duration in the stream's time base (0 when unknown).
  void SetFrameDuration(int64_t FrameDuration) { FFrameDuration = FrameDuration; }
  int64_t FrameDuration() const { return FFrameDuration; }
  // The codec was emptied (a seek, a flush): what was sent to it will not come out.
  void Reset();
  // A packet goes to the decoder with these times, read from byte Pos of the file (-1 when
  // unknown); Key when it holds a key picture.
  void NotePacket(int64_t Pts, int64_t Dts, int64_t Pos = -1, bool Key = false);
  // The next picture out has no time of its own and none before it to follow (a key picture
  // sought to whose packet carries none): it is shown at Shown, found from the packets after it.
  void PlaceNextPicture(int64_t Shown) { FNextShown = Shown; }
  int64_t PlacedNextPicture() const { return FNextShown; }
  // The time the next picture out of the decoder is shown at: FramePts, the presentation time
  // the decoder carried over from its packet, stands when there is one; Guess, the decoder's
  // own (on the line of the carried times), when nothing else tells; AV_NOPTS_VALUE without
  // either. FramePos: where the picture's own packet was read (-1 when unknown).
  int64_t NextPicture(int64_t FramePts, int64_t Guess = AV_NOPTS_VALUE, int64_t FramePos = -1);
  bool PacketsCarryPts() const { return FCarryPts; }
  // How many of the packets sent since the codec started or was emptied came before the key
  // picture that its first picture was decoded from: a stream that starts inside a group of
  // pictures (a recording started or cut there) gives no picture for those, which refer to
  // pictures it never had. The pictures after them keep their places on the stream's time
  // line, counted from its first packet. 0 until the first picture is out, or when unknown.
  int64_t PacketsWithoutPicture() const { return FWithoutPicture; }

 private:
  std::deque<int64_t> FUntimedDts;
  // Until the first picture is out: the latest packets sent, where each was read and whether it
  // holds a key picture; how many were sent, and how many of them joined FUntimedDts.
  struct TSentPacket {
    int64_t Pos;
    bool Key;
  };
  void FirstPictureOut(int64_t FramePos);
  std::deque<TSentPacket> FSent;
  int64_t FSentCount = 0, FUntimedCount = 0;
  bool FFirstPicture = true;
  int64_t FWithoutPicture = 0;
  bool FCarryPts = false;
  bool FGuessShown = false;
  // The last picture was timed by the count of decoding times; and how far carried times are
  // moved to follow on from such pictures (a property of the stream: kept over a seek).
  bool FLastCounted = false;
  int64_t FCarriedShift = 0;
  int64_t FLastShown = AV_NOPTS_VALUE;
  int64_t FNextShown = AV_NOPTS_VALUE;
  int64_t FFrameDuration = 0;
};

// The stream's rate in frames a second where it is known: the average rate where the rate the
// timestamps are written at (r_frame_rate) cannot be the pictures' own.
// A stream whose packets carry times only now and then has its timestamp rate measured from
// the timed ones: two or ten pictures apart, half or a tenth of the pictures' own rate. No
// stream can show pictures more often, on average, than its timestamps can tell them apart; the
// rate of the timestamps is then set to the average one, so that runs write and the window
// counts every picture, not the timed ones' share of them.
// The window's count takes it wherever the rates disagree so: it then counts the packets.
void MendSparselyTimedRate(AVStream* Stream);
// A run takes it only where the packets may lack times: MPEG program and transport streams.
// Elsewhere every packet is timed, so the timestamps' rate is the pictures' own, and an average
// above it comes from a duration the header states (Matroska's default duration, FLV's frame
// rate), which muxers set to 1 ms: a run would write one picture a millisecond.
void MendSparselyTimedRate(const AVFormatContext* Input, AVStream* Stream);

// Whether the pictures of Input that carry no presentation time are shown at the decoder's guess
// (an ASF file's), not at the decoding times in turn.
bool GuessedTimesShown(const AVFormatContext* Input);

// The stream's picture rate: the average rate where the demuxer knows one, else the rate its
// timestamps are written at; 0/1 when neither is known.
AVRational StreamRate(const AVStream* Stream);

// One picture's duration in the stream's time base, from its rates; 0 when none is known.
int64_t StreamFrameDuration(const AVStream* Stream);

// Whether the stream's rate is only the one FFmpeg gives a stream that states none: the rate of
// its time base (an icon's 90 kHz), with no average. One tick is then no picture's duration.
bool RateIsTimeBaseOnly(const AVStream* Stream);
