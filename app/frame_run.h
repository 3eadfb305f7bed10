// The frame run of the images page: the page's choices, read once when Extract is clicked, become
// one encoder task (or one per express frame) whose images land in the chosen folder.
#pragma once

#include <map>

#include "app/frame_run_options.h"
#include "app/run.h"

class TFrameRun : public TRun {
 public:
  TFrameRun(TRunHost& Host, TFFEncoder* Encoder);

  // Extract with the images page active, after the checks common to every page: the page's
  // choices are checked, a folder is chosen, and the run dialog shows while the run works.
  void Start(const TFrameRunChoices& Page);
  // The set-up timer: builds and starts the tasks inside the run dialog.
  void SetUp();
  void Progress(PProgressInfo AProgressInfo) override;
  void EndTimer() override;

 protected:
  void ListEnded() override;
  void ListFailed() override;
  AnsiString KeptOutput(Integer TaskIndex) const override;

 public:

  TFrameRunChoices Choices;
  // The folder and the name the run's images share, and for a run that lays its frames out
  // itself, where the frames are and where the sheets go.
  AnsiString RunFolder;
  AnsiString BaseName;
  AnsiString TileSourcePrefix;
  AnsiString TileOutputPrefix;

 private:
  // The checks that refuse the page's choices before a folder is asked for, and the working
  // folder of a run that lays its frames out itself: false after a message.
  bool Accept(const TFrameRunChoices& Page);
  void StartTasks();
  // The folder and names the run's images get, and the run's own folder of frames when it lays
  // them out itself; raises EAbort after a message when that folder cannot be made.
  void NameTheRun();
  // Adds task Task (1-based) and what it writes to Targets; raises EAbort after a message when the
  // encoder refuses it.
  void AddFrameTask(Integer Task, const AnsiString& OutputOptions, std::vector<AnsiString>& Targets);
  void LeaveSetUp();
  bool WroteNothing() const;
  // What the user is told of the express frames this run did not write; empty when all were.
  AnsiString MissingExpressFrames() const;
  bool WrittenThisRun(const AnsiString& File) const;
  bool Composite() const { return IsCompositeFrameRun(Choices); }
  // Hands the frames of a composite run over to the composite step, or empties their folder.
  void HandOverFrames(bool Discard);

  // The first image each task writes, and when the run started: a run that wrote none of them
  // extracted nothing.
  std::vector<AnsiString> FFirstFiles;
  Int64 FStartedMs = 0;
  // The files that stood under the run's image names when it started (those numbered from 1 on
  // without a gap): one still as it was is no image of this run, however recent.
  std::map<AnsiString, TStanding> FStoodBefore;
  // The run's image names are FImageStem, a number and FImageExt.
  AnsiString FImageStem;
  AnsiString FImageExt;
  // Where a composite run keeps its frames: the working folder and this run's own folder in it.
  AnsiString FWorkFolder;
  AnsiString FFrameFolder;
};
