// The clip run of the video page: one task of the clip encoder cuts the marked stretch into the
// chosen file, with the codec options and frame size the target's format accepts and the page's
// size, crop, transforms, motion speed, volume and tempo.
#pragma once

#include "app/clip_run_options.h"
#include "app/run.h"

class TFFEncoder;

class TClipRun : public TRun {
 public:
  TClipRun(TRunHost& Host, TFFEncoder* Encoder);

  // Extract with the video page active: the crop check, the target file, then the set-up timer.
  // Loaded holds the loaded video's facts that the codec and size rules read.
  void Start(const TClipRunChoices& Page, const TClipSource& Loaded);
  // The set-up timer: starts the task and shows the run dialog.
  void SetUp();

  TClipRunChoices Choices;
  TClipSource Source;
};

// The loaded source's facts that the codec and size rules read, from the decoder of SourceEncoder;
// Length is the length the window measured.
TClipSource ClipSourceOf(TFFEncoder* SourceEncoder, const AnsiString& FileName, Int64 Length);
