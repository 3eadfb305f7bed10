// The texts the audio run builds: the save dialog's file types, and the option strings of its one
// encoder task. The clip run shares the stretch arithmetic and the extension-list helpers.
#pragma once

#include <vector>

#include "platform/rtl/types.h"

// The audio types the save dialog offers, in the dialog's order, each as "*.EXT" and a ";".
extern const char* const AudioExtensionList;

// True when the name's upper-cased extension (dot included) is one of the list's "*.EXT;" items.
// A name without an extension is in no list.
bool ExtensionInList(const AnsiString& FileName, const AnsiString& List);

// Appends each item of List as a save dialog type ("*.EXT|*.ext|"), in the list's order, but for
// the one that equals SkipExt (compared without regard to case), which the dialog shows first.
void AppendSaveTypes(AnsiString& Filter, const AnsiString& List, const AnsiString& SkipExt);

// True when the two names reach the same file, however they are spelt (relative paths, links,
// "." and ".." steps): writing one would destroy the other.
bool NamesSameFile(const AnsiString& A, const AnsiString& B);

// The marked stretch of the loaded video, in microseconds.
struct TStretch {
  Int64 Start = 0;
  Int64 Length = 0;
  // False when the video's length is unknown: the run then takes the whole file.
  bool Known = true;
  // How long after the file's start its first picture comes (a broadcast sends its sound ahead):
  // the sliders and previews count from the first picture, the engine's start and length from
  // the file's start.
  Int64 FirstPictureUs = 0;
  // Where the file ends, from its start (-1 when unknown): a stretch from the very start, read
  // from the file's start, reaches no further.
  Int64 FileEndUs = -1;
  // The video is decoded with one thread: its fields do not all pair, and which of them the
  // decoder shows depends on how many threads decode them.
  bool OneThread = false;
};

// The time of slider position Position of Max, in microseconds from the first picture. With the
// pictures' own times (Pictures, Max of them in the order they are shown), position k is where
// the k-th picture is shown, a position between two pictures lies between their times, and Max
// is the end of the video, Duration; without them each position has an equal share of Duration.
// A slider without a range (no frames) stands at 0.
Int64 PositionTime(double Position, Integer Max, Int64 Duration, const std::vector<Int64>* Pictures);
// The time from position From of FromMax to position To of ToMax, in microseconds (negative when
// To comes first); without the pictures' times, the share between them of Duration.
Int64 PositionSpan(double From, Integer FromMax, double To, Integer ToMax, Int64 Duration,
                   const std::vector<Int64>* Pictures);

// The stretch from the two sliders: Begin of BeginMax and End of EndMax, over a video of
// Duration microseconds whose pictures are shown at Pictures (see PositionTime).
TStretch StretchOfRange(Integer Begin, Integer BeginMax, Integer End, Integer EndMax, Int64 Duration,
                        const std::vector<Int64>* Pictures = nullptr);

// "*.WAV|*.wav|*.MP3|*.mp3|...|": the fifteen audio types, WAV first.
AnsiString AudioSaveFilter();
inline const char* const AudioDefaultExt = "wav";

// What the audio page and the chosen target ask of the run.
struct TAudioRunChoices {
  AnsiString Source;  // the loaded video
  TStretch Stretch;
  bool ChangeVolume = false;
  Integer Volume = 100;
  bool ChangeTempo = false;
  Integer Tempo = 100;
  AnsiString Target;
};

// " -ss <start>" of the input, in the file's time: a stretch from the first picture on is read
// from the file's start, with the sound sent ahead of it.
AnsiString StretchInputOptions(const TStretch& Stretch);
// " -t <length>" so that the output holds the whole stretch played at Speed (and, from the
// start, the sound sent ahead of the first picture); "" for an unknown length.
AnsiString StretchLengthOption(const TStretch& Stretch, double Speed);

// " -y", the length, " -vn" for an audio target, " -q:a 0", then " -af " with the volume and
// tempo filters when either is changed.
AnsiString AudioOutputOptions(const TAudioRunChoices& Choices);
