// The frame run: the page's choices are checked, a folder chosen, the encoder's tasks built and
// started inside the progress dialog, their progress shown and the end reported.
#include "app/frame_run.h"

#include <chrono>
#include <filesystem>
#include <numeric>

#include "app/composite_run.h"
#include "app/desktop_open.h"
#include "app/run_progress_dialog.h"
#include "app/select_folder.h"
#include "app/time_text.h"
#include "app/work_folder.h"
#include "imaging/io/ie_file_formats.h"
#include "media/components/encoder.h"
#include "platform/gui/application.h"
#include "platform/gui/services.h"
#include "platform/gui/timers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

// At most this many frame tasks run at once.
constexpr Integer ParallelFrameTasks = 5;
constexpr Integer MaxExpressFrames = 100;

void ApplicationStop(const AnsiString& Text) { Application->MessageBox(Text, "Error", MB_ICONHAND); }

const char* const NoTmpFolder = "Can not create tmp folder. Please be sure the installation folder is NOT read only!";

// Why the imaging library cannot lay out sheets of a format pattern ("*.PCX") today; empty when
// it can. The format registry says which formats the library both reads and writes.
AnsiString TileFormatProblem(const AnsiString& Pattern) {
  const TIEFileFormatInfo* info = IEFileFormatGetInfoByExt(FrameImageExtension(Pattern));
  if (!info || !info->ReadFunction || !info->WriteFunction) return "the imaging library has no codec for it";
  return "";
}

Int64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::filesystem::file_time_type::clock::now().time_since_epoch())
      .count();
}

}  // namespace

TFrameRun::TFrameRun(TRunHost& Host, TFFEncoder* Encoder) : TRun(Host, Encoder, rtFrameEnd) {}

void TFrameRun::Start(const TFrameRunChoices& Page) {
  if (!Accept(Page)) return;
  if (!select_folder("Select an output folder for output files", WideString(), Host.ImageFolder())) return;

  Choices = Page;
  TTimer* setUp = Host.RunTimer(rtFrameSetUp);
  setUp->SetEnabled(true);
  Kind = Page.Selection == fsExpress ? "fftoimage-pre" : "fftoimage";
  Cancelled = false;
  ShowDialog("Extract images......");
  // A run cancelled before its set-up began must not be set up afterwards.
  setUp->SetEnabled(false);
}

bool TFrameRun::Accept(const TFrameRunChoices& Page) {
  if (Page.Selection == fsExpress && StrToInt(Trim(Page.ExpressText)) > MaxExpressFrames) {
    ErrorMessage("The Express Total Frames can not be more than 100");
    return false;
  }
  const AnsiString selectionProblem = FrameSelectionProblem(Page);
  if (!selectionProblem.empty()) {
    ErrorMessage(selectionProblem);
    return false;
  }
  if (Page.Size == fzCrop && Page.Crop.Empty()) {
    ErrorMessage("Please set cropping area!");
    return false;
  }
  FWorkFolder.clear();
  if (IsCompositeFrameRun(Page)) {
    // The program lays these frames out itself, through the imaging library: a format it cannot
    // read and write would end in loose frames and no sheet.
    const AnsiString formatProblem = TileFormatProblem(Page.ImageFormat);
    if (!formatProblem.empty()) {
      ErrorMessage("Multiple Frames Image can not be made of " + Page.ImageFormat +
                   " images with this selection; choose another image format (" + formatProblem + ")");
      return false;
    }
    FWorkFolder = MakeTileWorkFolder();
    if (FWorkFolder.empty()) {
      ApplicationStop(NoTmpFolder);
      return false;
    }
  }
  if (Page.NameAsString && Trim(Page.NameString).empty()) {
    ErrorMessage("Please set the image name string");
    return false;
  }
  const AnsiString nameProblem = FrameNameProblem(Page);
  if (!nameProblem.empty()) {
    ErrorMessage(nameProblem);
    return false;
  }
  return true;
}

void TFrameRun::SetUp() {
  Host.RunTimer(rtFrameSetUp)->SetEnabled(false);
  try {
    StartTasks();
  } catch (...) {
    ProcessError();
    LeaveSetUp();
  }
}

void TFrameRun::StartTasks() {
  // Cancel pressed before the set-up began: there is no encoder run whose end would close the
  // dialog, so the set-up itself gives up.
  if (Cancelled) {
    LeaveSetUp();
    return;
  }
  if (FEncoder->TaskCount() > 0) FEncoder->ClearTasks();
  const bool express = Choices.Selection == fsExpress;
  const Integer count = FrameTaskCount(Choices);
  const AnsiString outputOptions = FrameOutputOptions(Choices);
  NameTheRun();
  std::vector<AnsiString> targets;
  for (Integer k = 1; k <= count; ++k) {
    AddFrameTask(k, outputOptions, targets);
    if (express) {
      // Preparing fills the first third of the bar; Cancel gets its chance between tasks.
      TProgressBar* bar = Host.ProgressDialog()->progresstotal;
      bar->SetPosition(SafeRound<Integer>(bar->Max() * (double(k) / count / 3.0)));
      Application->ProcessMessages();
      if (Cancelled) {
        LeaveSetUp();
        return;
      }
    }
  }

  // Without a task no event for the whole list would ever close the dialog.
  if (FEncoder->TaskCount() == 0) Abort();
  FEncoder->ThreadPriority = tpNormal;
  TaskProgress.assign(FEncoder->TaskCount(), 0);
  if (express) Kind = "fftoimage";
  Begin(std::move(targets));
  FStoodBefore.clear();
  if (express) {
    for (const AnsiString& file : FFirstFiles)
      if (const TStanding standing = StandingOf(file); standing.Exists) FStoodBefore[file] = standing;
  } else if (!Composite()) {
    for (Integer k = 1;; ++k) {
      const AnsiString file = FImageStem + IntToStr(k) + FImageExt;
      const TStanding standing = StandingOf(file);
      if (!standing.Exists) break;
      FStoodBefore[file] = standing;
    }
  }
  FStartedMs = NowMs();
  FEncoder->StartTask(ParallelFrameTasks);
}

void TFrameRun::NameTheRun() {
  RunFolder = Host.ImageFolder();
  BaseName = FrameBaseName(Choices);
  FFirstFiles.clear();
  FImageStem = IncludeTrailingPathDelimiter(RunFolder) + BaseName + "-";
  FImageExt = "." + FrameImageExtension(Choices.ImageFormat);
  FFrameFolder.clear();
  TileSourcePrefix.clear();
  TileOutputPrefix.clear();
  if (!Composite()) return;
  FFrameFolder = MakeRunFrameFolder(FWorkFolder);
  if (FFrameFolder.empty()) {
    ApplicationStop(NoTmpFolder);
    Abort();
  }
  TileSourcePrefix = FFrameFolder + BaseName + "-";
  TileOutputPrefix = FImageStem;
}

void TFrameRun::AddFrameTask(Integer Task, const AnsiString& OutputOptions, std::vector<AnsiString>& Targets) {
  TInputOptions input;
  InitInputOptions(input);
  input.Options = FrameInputOptions(Choices, Task);
  const Integer index = FEncoder->AddTask(AnsiToWide(Choices.VideoFileName), &input);
  if (index < 0) {
    ApplicationStop("Add video file error: " + FEncoder->LastErrorMessage);
    Abort();
  }
  TOutputOptions output;
  InitOutputOptions(output);
  output.Options = OutputOptions;
  const AnsiString file = FrameOutputFileName(Choices, Composite() ? FFrameFolder : RunFolder, Task);
  if (FEncoder->SetOutput(index, AnsiToWide(file), &output) < 0) {
    const AnsiString reason = FEncoder->LastErrorMessage;
    FEncoder->RemoveTask(index);
    ApplicationStop("Cannot do convert, error: " + reason);
    Abort();
  }
  // FFmpeg numbers a pattern's images from 1.
  const bool express = Choices.Selection == fsExpress;
  FFirstFiles.push_back(FImageStem + IntToStr(express ? Task : 1) + FImageExt);
  Targets.push_back(express ? FFirstFiles.back() : RunFolder);
}

void TFrameRun::LeaveSetUp() {
  ForgetUnstartedTasks();
  if (!FFrameFolder.empty()) HandOverFrames(true);
  CloseDialog();
}

void TFrameRun::HandOverFrames(bool Discard) {
  TCompositeRun::TSource source;
  source.FrameFolder = FFrameFolder;
  source.FrameStem = BaseName + "-";
  source.SheetPrefix = TileOutputPrefix;
  source.Ext = FrameImageExtension(Choices.ImageFormat);
  source.Columns = Choices.Columns;
  source.Lines = Choices.Lines;
  source.Expected = ExpectedTileFrames(Choices);
  FFrameFolder.clear();
  TCompositeRun* step = Host.CompositeStep();
  step->Take(source);
  if (Discard)
    step->Purge();
  else
    step->Start();
}

void TFrameRun::ListEnded() {
  if (!Composite()) {
    TRun::ListEnded();
    return;
  }
  // A cancelled run only empties its working folder, which closes the dialog; otherwise the
  // composite step takes over with the dialog still open.
  HandOverFrames(Cancelled);
}

void TFrameRun::ListFailed() {
  if (Composite()) HandOverFrames(true);
  TRun::ListFailed();
}

void TFrameRun::Progress(PProgressInfo AProgressInfo) {
  if (!AProgressInfo) return;
  const Integer index = AProgressInfo->TaskIndex;
  if (index < 0 || index >= Integer(TaskProgress.size())) return;
  TProgressBar* bar = Host.ProgressDialog()->progresstotal;
  const Integer max = bar->Max();
  const double tasks = double(TaskProgress.size());
  if (Choices.Selection == fsExpress) {
    if (TaskProgress[index] == 0) TaskProgress[index] = 1;
    const double started = std::accumulate(TaskProgress.begin(), TaskProgress.end(), 0.0);
    // Tiling leaves the last third to the step that lays the frames out.
    const double share = Choices.Tile ? 1.0 : 2.0;
    bar->SetPosition(SafeRound<Integer>((started / tasks * share / 3.0 + 1.0 / 3.0) * max));
    return;
  }
  // A task that cannot tell its length keeps its share as it was.
  if (AProgressInfo->TotalDuration <= 0) return;
  const Int64 done = AProgressInfo->CurrentTime * Int64(max);
  TaskProgress[index] = EnsureRange(SafeRound<Integer>(double(done) / double(AProgressInfo->TotalDuration)), 0, max);
  const double sum = std::accumulate(TaskProgress.begin(), TaskProgress.end(), 0.0);
  const bool composite = IsCompositeFrameRun(Choices);
  bar->SetPosition(SafeRound<Integer>(composite ? sum * 2.0 / 3.0 / tasks : sum / tasks));
}

bool TFrameRun::WrittenThisRun(const AnsiString& File) const {
  // A file left from an earlier run under the same name does not count; the file system's clock
  // may run a few milliseconds behind.
  constexpr Int64 ClockSlackMs = 50;
  const auto stood = FStoodBefore.find(File);
  if (stood != FStoodBefore.end() && StandingOf(File) == stood->second) return false;
  std::error_code error;
  const auto written = std::filesystem::last_write_time(File, error);
  if (error) return false;
  const Int64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(written.time_since_epoch()).count();
  return ms >= FStartedMs - ClockSlackMs;
}

bool TFrameRun::WroteNothing() const {
  for (const AnsiString& file : FFirstFiles)
    if (WrittenThisRun(file)) return false;
  return true;
}

AnsiString TFrameRun::KeptOutput(Integer TaskIndex) const {
  // The frames of a run that lays them out itself are not the run's result: they go.
  if (Composite() || TaskIndex < 0 || TaskIndex >= Integer(FFirstFiles.size())) return "";
  if (Choices.Selection == fsExpress)
    return WrittenThisRun(FFirstFiles[TaskIndex]) ? "\"" + FFirstFiles[TaskIndex] + "\" is kept." : AnsiString();
  Integer count = 0;
  while (WrittenThisRun(FImageStem + IntToStr(count + 1) + FImageExt)) ++count;
  if (count == 0) return "";
  return Format("%d %s taken before the run stopped %s kept in \"%s\".", count, count == 1 ? "image" : "images",
                count == 1 ? "is" : "are", RunFolder);
}

void TFrameRun::EndTimer() {
  const bool nothing = Composite() ? Host.CompositeStep()->SheetsWritten() == 0 : WroteNothing();
  if (nothing) {
    Host.RunTimer(FEndTimer)->SetEnabled(false);
    MessageBox(Host.MessageOwner(), "No frame was extracted: the selection found no frame in the marked range.", "",
               MB_ICONEXCLAMATION);
    return;
  }
  const AnsiString missing = Composite() ? AnsiString() : MissingExpressFrames();
  if (!missing.empty()) {
    Host.RunTimer(FEndTimer)->SetEnabled(false);
    MessageBox(Host.MessageOwner(), missing, "", MB_ICONEXCLAMATION);
    return;
  }
  ReportFinished();
  if (Choices.OpenFolder) OpenOnDesktop(Host.MessageOwner(), Host.ImageFolder());
}

AnsiString TFrameRun::MissingExpressFrames() const {
  if (Choices.Selection != fsExpress) return "";
  Integer missing = 0, first = 0;
  for (Integer k = 1; k <= Integer(FFirstFiles.size()); ++k) {
    if (WrittenThisRun(FFirstFiles[k - 1])) continue;
    if (++missing == 1) first = k;
  }
  if (missing == 0) return "";
  // A task whose time has no picture (the video changed since it was measured) ends without an
  // error and without its file.
  return Format("%d of the %d frames could not be extracted: \"%s\" holds no picture from %s on, the time of frame %d "
                "(\"%s\").",
                missing, Integer(FFirstFiles.size()), Choices.VideoFileName,
                format_time(FrameTaskStart(Choices, first)), first, FFirstFiles[first - 1]);
}
