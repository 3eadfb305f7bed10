// One run of the program: the tasks it hands one encoder, their progress in the run dialog, the
// user's Cancel and the end of the run. The frame, audio and clip runs and the composite step
// each keep their own state here and reach the window only through their host.
#pragma once

#include <vector>

#include "app/run_host.h"
#include "media/components/encoder_events.h"
#include "platform/rtl/types.h"

class TFFEncoder;

class TRun {
 public:
  TRun(TRunHost& Host, TFFEncoder* Encoder, TRunTimer EndTimer);
  virtual ~TRun() = default;
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  // "fftoimage-pre" while express tasks are being prepared, then "fftoimage", "fftoaudio" or
  // "fftovideo"; what the run's Cancel has to stop.
  AnsiString Kind;
  // The user cancelled the run: nothing that arrives afterwards reports it as finished.
  bool Cancelled = false;
  // Each task's share of the bar so far.
  std::vector<Integer> TaskProgress;

  // Cancel in the run dialog: marks the run cancelled first, so that every event from here on
  // sees it, then stops the encoder and waits for its tasks (they end the run as usual).
  virtual void Cancel();
  // The encoder's events and the end timer.
  virtual void Progress(PProgressInfo AProgressInfo);
  void Terminate(const TTerminateInfo& ATerminateInfo);
  virtual void EndTimer();

  TFFEncoder* Encoder() const { return FEncoder; }

 protected:
  // The whole task list has ended without a failure being reported: the dialog closes and,
  // unless cancelled, the end timer reports.
  virtual void ListEnded();
  // The whole task list has ended and a task failed (its message is shown): the dialog closes.
  virtual void ListFailed();
  // What each task writes, as the user knows it (a file or a folder); the failure count restarts.
  // The files that already stand at those names are noted as they are.
  void Begin(std::vector<AnsiString> Targets);
  // Whether the task's target is still the very file that stood there when the run began: a
  // failed task leaves such a file as it was.
  bool TargetAsBefore(Integer TaskIndex) const;
  // The dialog shown over the run, with the run's phase and Cancel enabled; modal.
  void ShowDialog(const AnsiString& Phase);
  // Closes the dialog when it is shown.
  void CloseDialog();
  // What a failed task left of its output, for the user: the file kept and how much it holds;
  // empty when nothing of it was kept.
  virtual AnsiString KeptOutput(Integer TaskIndex) const;
  // A set-up that failed half-way leaves no task behind for the next run to start.
  void ForgetUnstartedTasks();
  // Not the loaded video Source itself, and an existing file only when the user agrees to
  // replace it.
  bool AcceptTarget(const AnsiString& Target, const AnsiString& Source, const AnsiString& ReplaceQuestion);
  void ErrorMessage(const AnsiString& Text);
  void ProcessError();
  void ReportFinished();

  TRunHost& Host;
  TFFEncoder* FEncoder;
  TRunTimer FEndTimer;
  std::vector<AnsiString> FTargets;
  Integer FFailures = 0;

  // A file as it stood: which file it is and when it was last written; Exists is false for
  // anything but a regular file.
  struct TStanding {
    bool Exists = false;
    UInt64 Device = 0, Inode = 0;
    Int64 Modified = 0, Size = 0;
    bool operator==(const TStanding&) const = default;
  };
  static TStanding StandingOf(const AnsiString& Name);

 private:
  std::vector<TStanding> FStandingBefore;

 private:
  AnsiString FailureText(const TTerminateInfo& ATerminateInfo) const;
  // What the user is told of a run that ended without a failure over a source that changed
  // since it was loaded (Change, as the host says it).
  AnsiString ChangedSourceText(const AnsiString& Change) const;
};
