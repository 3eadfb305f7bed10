// The audio run: the audio page's Extract asks for a target file, and one task of FFtoaudio
// writes the marked stretch's sound there, with the page's volume and tempo.
#include "app/audio_run.h"

#include "media/components/encoder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/services.h"
#include "platform/gui/timers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

TAudioRun::TAudioRun(TRunHost& Host, TFFEncoder* Encoder) : TRun(Host, Encoder, rtAudioEnd) {}

void TAudioRun::Start(const TAudioRunChoices& Page) {
  TSaveDialog* save = Host.TargetDialog();
  save->SetFilter("");
  save->SetFileName("");
  save->SetFilter(AudioSaveFilter());
  save->SetDefaultExt(AudioDefaultExt);
  save->SetFilterIndex(1);
  if (!save->Execute()) return;
  const AnsiString target = save->FileName();
  if (!AcceptTarget(target, Page.Source, target + " already exists." + "\r" + "Do you want to replace it?")) return;
  Choices = Page;
  Choices.Target = target;
  Host.RunTimer(rtAudioSetUp)->SetEnabled(true);
}

void TAudioRun::SetUp() {
  Host.RunTimer(rtAudioSetUp)->SetEnabled(false);
  bool started = false;
  try {
    if (FEncoder->TaskCount() > 0) FEncoder->ClearTasks();

    TInputOptions input;
    InitInputOptions(input);
    input.Options = StretchInputOptions(Choices.Stretch);
    const Integer index = FEncoder->AddTask(AnsiToWide(Choices.Source), &input);
    if (index < 0) {
      ErrorMessage("Add video file error: " + FEncoder->LastErrorMessage);
      throw EAbort("");
    }

    TOutputOptions output;
    InitOutputOptions(output);
    output.Options = AudioOutputOptions(Choices);
    if (FEncoder->SetOutput(index, AnsiToWide(Choices.Target), &output) < 0) {
      FEncoder->RemoveTask(index);
      ErrorMessage("Cannot do convert, error: " + FEncoder->LastErrorMessage);
      throw EAbort("");
    }
    FEncoder->ThreadPriority = tpNormal;
    Begin({Choices.Target});
    FEncoder->StartTask(5);
    started = true;
    TaskProgress.assign(size_t(FEncoder->TaskCount()), 0);
    Kind = "fftoaudio";
    Cancelled = false;
    // Shown only now that the task runs: a failed set-up leaves no dialog behind.
    ShowDialog("Extract audio......");
  } catch (...) {
    if (!started) ForgetUnstartedTasks();
    ProcessError();
  }
}
