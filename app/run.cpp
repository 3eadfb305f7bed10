#include "app/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/audio_run_options.h"
#include "app/engine_log.h"
#include "app/run_progress_dialog.h"
#include "app/time_text.h"
#include "media/components/decoder.h"
#include "media/components/encoder.h"
#include "platform/gui/application.h"
#include "platform/gui/services.h"
#include "platform/gui/timers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"

TRun::TRun(TRunHost& Host, TFFEncoder* Encoder, TRunTimer EndTimer) : Host(Host), FEncoder(Encoder), FEndTimer(EndTimer) {}

void TRun::Cancel() {
  Cancelled = true;
  if (Kind == "fftoimage-pre") {
    // Nothing runs yet: the preparation sees the flag between two tasks and starts nothing.
    Host.ProgressDialog()->Close();
    return;
  }
  if (FEncoder) FEncoder->Stop(true);
}

void TRun::Progress(PProgressInfo AProgressInfo) {
  if (AProgressInfo == nullptr) return;
  const Integer index = AProgressInfo->TaskIndex;
  if (index < 0 || index >= Integer(TaskProgress.size())) return;
  // A task that cannot tell its length yet gives no share of the bar.
  if (AProgressInfo->TotalDuration <= 0) return;
  TaskProgress[index] =
      SafeRound<Integer>(double(AProgressInfo->CurrentTime) * 100.0 / double(AProgressInfo->TotalDuration));
  Int64 sum = 0;
  for (Integer part : TaskProgress) sum += part;
  Integer count = FEncoder->TaskCount();
  if (count <= 0) count = Integer(TaskProgress.size());
  Host.ProgressDialog()->progresstotal->SetPosition(SafeRound<Integer>(double(sum) / count));
}

void TRun::Begin(std::vector<AnsiString> Targets) {
  FTargets = std::move(Targets);
  FFailures = 0;
  FStandingBefore.clear();
  for (const AnsiString& target : FTargets) FStandingBefore.push_back(StandingOf(target));
}

TRun::TStanding TRun::StandingOf(const AnsiString& Name) {
  TStanding standing;
  struct stat st {};
  if (Name.empty() || ::stat(Name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return standing;
  standing.Exists = true;
  standing.Device = st.st_dev;
  standing.Inode = st.st_ino;
  standing.Modified = Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  standing.Size = st.st_size;
  return standing;
}

bool TRun::TargetAsBefore(Integer TaskIndex) const {
  if (TaskIndex < 0 || TaskIndex >= Integer(FTargets.size()) || TaskIndex >= Integer(FStandingBefore.size()))
    return false;
  return FStandingBefore[TaskIndex].Exists && StandingOf(FTargets[TaskIndex]) == FStandingBefore[TaskIndex];
}

void TRun::ShowDialog(const AnsiString& Phase) {
  Host.Serve(this);
  Tbatchaudioc* dialog = Host.ProgressDialog();
  dialog->Label1->SetCaption(Phase);
  dialog->progresstotal->SetPosition(0);
  dialog->Button1->SetEnabled(true);
  dialog->ShowModal();
}

void TRun::CloseDialog() {
  // A close that reaches a dialog not shown would be kept and end its next showing at once.
  Tbatchaudioc* dialog = Host.ProgressDialog();
  if (dialog->Visible()) dialog->Close();
}

void TRun::ForgetUnstartedTasks() {
  try {
    if ((!FEncoder->Working() || FEncoder->Finished()) && FEncoder->TaskCount() > 0) FEncoder->ClearTasks();
  } catch (const Exception&) {
  }
}

bool TRun::AcceptTarget(const AnsiString& Target, const AnsiString& Source, const AnsiString& ReplaceQuestion) {
  if (NamesSameFile(Target, Source)) {
    ErrorMessage("The target file name is as same as source file");
    return false;
  }
  if (FileExists(Target) && MessageDlg(ReplaceQuestion, mtConfirmation, mbYesNo) != mrYes) return false;
  return true;
}

void TRun::ErrorMessage(const AnsiString& Text) { MessageBox(Host.MessageOwner(), Text, "Error", MB_ICONHAND); }

void TRun::ProcessError() { Application->MessageBox("Process Error! Please try again!", "Error", MB_ICONHAND); }

AnsiString TRun::KeptOutput(Integer TaskIndex) const {
  if (TaskIndex < 0 || TaskIndex >= Integer(FTargets.size())) return "";
  const AnsiString& target = FTargets[TaskIndex];
  std::error_code error;
  if (target.empty() || !std::filesystem::is_regular_file(target, error) || FileSize(target) <= 0) return "";
  // The file that stood there before the run, left as it was: the engine has said so.
  if (TargetAsBefore(TaskIndex)) return "";
  // What the file holds, as a player reads it: the task's own idea of it is not the file.
  TFFDecoder probe(nullptr);
  Int64 length = -1;
  if (probe.OpenFile(AnsiToWide(target))) {
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    length = info.Duration;
    probe.CloseFile();
  }
  if (length < 0) return Format("\"%s\" is kept with the part written before the run stopped.", target);
  return Format("\"%s\" is kept with the part written before the run stopped: %s long.", target,
                format_time(length));
}

AnsiString TRun::FailureText(const TTerminateInfo& ATerminateInfo) const {
  const Integer index = ATerminateInfo.TaskIndex;
  AnsiString text = ATerminateInfo.ExceptionMessage;
  if (index >= 0 && index < Integer(FTargets.size()) && !FTargets[index].empty())
    text = "Could not extract to \"" + FTargets[index] + "\": " + text;
  const AnsiString kept = KeptOutput(index);
  if (!kept.empty()) text += "\n" + kept;
  return text + "\nThe engine's log is in \"" + EngineLogFile() + "\".";
}

AnsiString TRun::ChangedSourceText(const AnsiString& Change) const {
  AnsiString text = Change + ", so the run may have read less than it was asked to. Please load it again.";
  if (FTargets.size() == 1) {
    if (!FTargets[0].empty()) text = "Could not extract to \"" + FTargets[0] + "\": " + text;
    const AnsiString kept = KeptOutput(0);
    if (!kept.empty()) text += "\n" + kept;
    return text;
  }
  Integer kept = 0;
  for (Integer k = 0; k < Integer(FTargets.size()); ++k)
    if (!KeptOutput(k).empty()) ++kept;
  if (kept > 0) text += Format("\n%d of the run's %d files were written and are kept.", kept, Integer(FTargets.size()));
  return text;
}

void TRun::Terminate(const TTerminateInfo& ATerminateInfo) {
  if (ATerminateInfo.ExceptionRaised) {
    // The first failure is told at once; a run of many tasks that fail alike (a full disk) ends
    // with one line counting them instead of a box for each.
    if (++FFailures == 1)
      Application->MessageBox(FailureText(ATerminateInfo), Application->Title(), MB_ICONEXCLAMATION);
    return;
  }
  if (ATerminateInfo.TaskIndex >= 0 || !ATerminateInfo.Finished) return;
  if (FFailures > 0) {
    ListFailed();
    if (Cancelled) return;
    // A run with a failed task is not finished: its error stands as the last word.
    if (FFailures > 1) {
      const Integer tasks = std::max<Integer>(Integer(FTargets.size()), FFailures);
      Application->MessageBox(Format("%d of %d tasks failed. The engine's log is in \"%s\".", FFailures, tasks,
                                     EngineLogFile()),
                              Application->Title(), MB_ICONEXCLAMATION);
    }
    return;
  }
  // A source that lost bytes since it was loaded, before a task opened it: nothing in a stream
  // cut on a packet's end tells the tasks that they read less than they were given.
  if (!Cancelled) {
    const AnsiString change = Host.SourceChange();
    if (!change.empty()) {
      ListFailed();
      Application->MessageBox(ChangedSourceText(change), Application->Title(), MB_ICONEXCLAMATION);
      return;
    }
  }
  ListEnded();
}

void TRun::ListEnded() {
  Host.ProgressDialog()->Close();
  if (!Cancelled) Host.RunTimer(FEndTimer)->SetEnabled(true);
}

void TRun::ListFailed() { Host.ProgressDialog()->Close(); }

void TRun::EndTimer() { ReportFinished(); }

void TRun::ReportFinished() {
  Host.RunTimer(FEndTimer)->SetEnabled(false);
  MessageBox(Host.MessageOwner(), "Process is finished!", "", MB_ICONEXCLAMATION);
}
