// What a run's stretch holds against what reached its outputs, stream by stream. The counts are
// kept as packets and frames pass the loop, so the comparison at the end reads nothing again.
//
// The rule: what the stretch holds is measured from what the decoders delivered inside the
// stretch's times, together with what they failed to decode there (lost, not absent): each
// picture read inside the stretch is one or the other, and the stretch's sound runs from the
// first sample delivered or lost inside it to the last. A run is done only when its output holds
// all of that: every picture (of those its selection keeps), and sound that starts and ends
// within one codec frame of where the stretch's sound does and holds as much as lies between.
// Sound beyond the end, or sound moved up into a hole, is as wrong as sound missing. Samples a
// decoder drops on purpose (priming samples it is told to skip) were never delivered: not owed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

class TRunCheck {
 public:
  // What one output stream is to hold, known once the task is set up. Times are microseconds on
  // the task's time line, 0 being the start of the stretch.
  struct TWatch {
    int Input = -1;  // the input stream it is made from (index in the task's list)
    bool Video = false;
    AnsiString InputName;
    int64_t From = 0;         // where the stretch starts in the input's own time, for the message
    int64_t End = INT64_MAX;  // the output's length; INT64_MAX: as long as the input lasts
    int64_t Asked = INT64_MAX;  // the length as asked, before End was put on the pictures' clock
    // From the output's filters: output time per input time (a changed speed or tempo), which
    // pictures the selection keeps, whether they are laid out in sheets, and whether every
    // filter is one whose effect on the count and the times is known at all.
    double Scale = 1.0;
    int64_t KeepEvery = 1;
    bool Tiled = false;
    bool Known = true;
    int64_t CutIn = INT64_MAX;  // a cut in the filters, on the input's time line
    int64_t Period = 0;  // the period of a picture rate the output forces; 0: the input's own
    int64_t CodecFrame = 0;  // sound: the encoder's frame
    // Sound: the stream's header ends it before the stretch starts.
    bool EndsBeforeStretch = false;
    // Sound: where the stream's first packet lies on the task's time line; INT64_MIN: unknown.
    int64_t StreamStart = INT64_MIN;
    // Sound: the filters fill holes in the sound's times with silence, so the output may hold
    // more than was delivered.
    bool FillsHoles = false;
  };
  // How the output stream ended.
  struct TOutcome {
    int64_t Pictures = 0;         // pictures written
    int64_t PicturesEnd = INT64_MIN;  // where the last of them ends
    bool LimitReached = false;    // its frame limit was reached
    int64_t FrameLimit = INT64_MAX;
  };

  void Clear();
  // Reads the output's filter chain text into Watch (the selection, speed, tempo and sheets).
  static void ReadFilters(const AnsiString& Chain, bool Video, TWatch& Watch);
  // How much of the input an output of Length (on its own time line) is made from, through the
  // filter chain Chain: a changed speed or tempo undone, and no more than a cut in the filters
  // keeps. Length itself where the effect of a filter on the times is not known.
  static int64_t InputLength(const AnsiString& Chain, bool Video, int64_t Length);
  void Watch(int Output, const TWatch& Watch);
  bool Empty() const { return FWatches.empty(); }
  // A packet of input stream Input read at Us lasting Duration (0: unknown); Key for one that
  // decoding can start at; Timed for one that carries a time of its own (Us is where the
  // stream's count has come to otherwise); Dropped for a picture that its decoder drops by
  // design (a leading picture of the key picture decoding started at), which is not owed.
  // Size is the packet's bytes.
  // Order: where the stream's pictures are shown one picture out of the order they are stored
  // in (MPEG-2 with B-pictures: a reference picture is shown when the next reference picture is
  // decoded, the pictures between them as they are decoded), the reference pictures are told by
  // their decoding time; one whose packet gives its decoding time alone is shown at the next
  // one's, or where the stream's decoding times end (NoteInputEnd), and Us is not where.
  struct TOrder {
    int64_t Decoded = INT64_MIN;  // a reference picture's decoding time; INT64_MIN: none
    bool ShownAtNext = false;
  };
  void NotePacket(int Input, int64_t Us, int64_t Duration, bool Key, bool Timed, bool Dropped, int64_t Size,
                  const TOrder& Order);
  void NotePacket(int Input, int64_t Us, int64_t Duration, bool Key, bool Timed, bool Dropped, int64_t Size = 0) {
    NotePacket(Input, Us, Duration, Key, Timed, Dropped, Size, TOrder());
  }
  // Input stream Input was read to its end, its decoding times having come to Us.
  void NoteInputEnd(int Input, int64_t Us);
  // Sound of input stream Input from Us on lasting Duration that its decoder delivered, on the
  // task's time line; Beyond of it lies past the end of its packet's time, or Short of its
  // packet's time lies past the end of it with no sound there.
  void NoteDelivered(int Input, int64_t Us, int64_t Duration, int64_t Beyond = 0, int64_t Short = 0);
  // A sound packet of input stream Input from Us on lasting Duration that did not decode.
  void NoteLost(int Input, int64_t Us, int64_t Duration);
  // A picture of input stream Input at Us lasting Duration (0: unknown) that its decoder gave.
  void NoteDecodedPicture(int Input, int64_t Us, int64_t Duration);
  // From now on, the pictures owed of input stream Input are those its decoder gives inside the
  // stretch, not its packets: fields that do not pair, of which the decoder shows some and drops
  // others as the fields around them have it. Counts the pictures it gave before too.
  void CountDecodedPictures(int Input);
  // A sound packet of input stream Input that the demuxer marks as not shown (an edit list
  // leaves it out): read, but not owed.
  void NoteHidden(int Input);
  // A filtered picture at Us of the output's time line handed to the output step.
  void NotePicture(int Output, int64_t Us);
  // Sound from Us on lasting Duration handed to the encoder.
  void NoteSound(int Output, int64_t Us, int64_t Duration);
  // Why the output fell short of its stretch; empty when it did not, or when it is not watched.
  AnsiString Verdict(int Output, const TOutcome& Outcome) const;
  // Whether the sound output stream's input gave not one packet, in the stretch or before it.
  bool NoSoundRead(int Output) const;
  // The output streams watched.
  std::vector<int> Outputs() const;

 private:
  struct TTally {
    TWatch W;
    int Output = -1;
    // Read inside the stretch: pictures and where the last ends; sound packets, where the first
    // starts and the last ends, and the longest of them; every sound packet read at all.
    int64_t PicturesRead = 0;
    int64_t PicturesReadEnd = INT64_MIN;
    // Pictures the decoder gave inside the stretch, and where the last ends; owed in place of
    // those read where CountsDecoded.
    int64_t PicturesDecoded = 0;
    int64_t PicturesDecodedEnd = INT64_MIN;
    bool CountsDecoded = false;
    int64_t SoundRead = 0, SoundReadAll = 0;
    int64_t SoundStart = INT64_MAX, SoundEnd = INT64_MIN, LongestPacket = 0;
    // The time the sound packets read inside the stretch cover. A packet that did not decode, or
    // that holds more bytes than its frames take at the stream's rate so far (a stretch of
    // damaged sound glued to the frame before it), covers the time up to the next one too, as
    // far as its bytes reach: they held that sound.
    int64_t SoundReadCovers = 0;
    int64_t PreviousSoundEnd = INT64_MIN, PreviousReach = INT64_MIN;  // of the sound packet read last
    bool PreviousLost = false;  // whether it failed to decode
    double RateBytes = 0, RateTime = 0;  // the bytes and the time of the sound packets read
    int64_t FirstRead = INT64_MIN;  // the first sound packet read at all
    // Sound delivered by the decoder or lost in it inside the stretch: how much, from where to
    // where.
    int64_t Due = 0, DueStart = INT64_MAX, DueEnd = INT64_MIN;
    // Of the sound delivered inside the stretch, how much lasted past its packet's time, and how
    // much of its packets' time it left without sound.
    int64_t Beyond = 0, Short = 0;
    // Of the sound delivered inside the stretch, how much its times lay under sound delivered
    // before it, counting each frame that lay there by more than half its length, and where the
    // packet of the sound delivered so far ends.
    int64_t Overlap = 0, DeliveredPacketEnd = INT64_MIN;
    // Sound frames delivered and packets lost anywhere, inside the stretch or not.
    int64_t Delivered = 0, Lost = 0;
    // Handed on: pictures inside the stretch; sound, its first and last instant and how much.
    int64_t PicturesHanded = 0;
    int64_t HandedStart = INT64_MAX, HandedEnd = INT64_MIN, Handed = 0;
    // Sound: where the first sound inside the stretch lies, which a tempo filter keeps as the
    // time of its output's start, changing the pace only of what follows (sound that starts
    // later than the stretch leaves a gap of the input's length before it). Taken from the
    // first packet read there until the decoder delivers the first frame.
    int64_t Origin = 0;
    bool OriginRead = false, OriginDelivered = false;
  };
  struct TInputTally {
    int Input = -1;
    bool KeySeen = false;
    bool TimedSeen = false;
    int64_t KeyUs = INT64_MIN;
    // A reference picture read whose time is known once the next one is read (TOrder), and
    // whether it is owed at all.
    bool Held = false, HeldPicture = false;
    int64_t HeldDuration = 0;
  };
  TTally* Find(int Output);
  const TTally* Find(int Output) const;
  // A picture of input stream Input read at Us lasting Duration, owed where the stretch holds it.
  void CountPictureRead(int Input, int64_t Us, int64_t Duration);
  // The reference picture Input holds back, if any, is shown at Us.
  void PlaceHeldPicture(TInputTally& Input, int64_t Us);
  AnsiString PictureVerdict(const TTally& T, const TOutcome& Outcome) const;
  AnsiString SoundVerdict(const TTally& T) const;
  // Where a time of the input lies on the output's time line, and the other way round.
  static int64_t OutputTime(const TTally& T, int64_t Us);
  static int64_t InputTime(const TTally& T, int64_t Us);
  void NoteDue(int Input, int64_t Us, int64_t Duration);
  std::vector<TTally> FWatches;
  std::vector<TInputTally> FInputs;
};

// Microseconds as hours, minutes, seconds and milliseconds: 00:00:01.200.
AnsiString StretchPositionText(int64_t Us);
