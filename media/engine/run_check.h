// What a run read of its stretch against what reached its outputs, stream by stream. The counts
// are kept as packets and frames pass the loop, so the comparison at the end reads nothing again;
// a run that wrote less than the stretch holds then fails instead of passing silently.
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
    int64_t Period = 0;  // the period of a picture rate the output forces; 0: the input's own
    int64_t CodecFrame = 0;  // sound: the encoder's frame
    // Sound: the stream's header ends it before the stretch starts.
    bool EndsBeforeStretch = false;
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
  void Watch(int Output, const TWatch& Watch);
  bool Empty() const { return FWatches.empty(); }
  // A packet of input stream Input read at Us lasting Duration (0: unknown); Key for one that
  // decoding can start at; Timed for one that carries a time of its own (Us is where the
  // stream's count has come to otherwise).
  void NotePacket(int Input, int64_t Us, int64_t Duration, bool Key, bool Timed);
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
    int64_t SoundRead = 0, SoundReadAll = 0;
    int64_t SoundStart = INT64_MAX, SoundEnd = INT64_MIN, LongestPacket = 0;
    // Handed on: pictures inside the stretch; sound, its first and last instant.
    int64_t PicturesHanded = 0;
    int64_t HandedStart = INT64_MAX, HandedEnd = INT64_MIN;
  };
  struct TInputTally {
    int Input = -1;
    bool KeySeen = false;
    bool TimedSeen = false;
    int64_t KeyUs = INT64_MIN;
  };
  TTally* Find(int Output);
  const TTally* Find(int Output) const;
  AnsiString PictureVerdict(const TTally& T, const TOutcome& Outcome) const;
  AnsiString SoundVerdict(const TTally& T) const;
  std::vector<TTally> FWatches;
  std::vector<TInputTally> FInputs;
};

// Microseconds as hours, minutes, seconds and milliseconds: 00:00:01.200.
AnsiString StretchPositionText(int64_t Us);
