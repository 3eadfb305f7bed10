// The clip run: the video page's Extract asks for a target file, and one task of FFtovideo cuts
// the marked stretch into it, with codec options and a frame size the target's format accepts,
// the page's size, crop, transforms, motion speed, volume and tempo.
#include "app/clip_run.h"

#include "media/components/decoder.h"
#include "media/components/encoder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/services.h"
#include "platform/gui/timers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {
// Ends the clip timer after a message of its own, without the general one.
struct TQuietEnd {};
}  // namespace

TClipSource ClipSourceOf(TFFEncoder* SourceEncoder, const AnsiString& FileName, Int64 Length) {
  TClipSource source;
  source.FileName = FileName;
  TFFDecoder* decoder = SourceEncoder->Decoder;
  if (decoder == nullptr) return source;
  source.Info = LowerCase(decoder->GetMediaInfoText());
  TVideoStreamInfo video;
  if (decoder->VideoStreamCount > 0) decoder->GetFirstVideoStreamInfo(video);
  // The size the pictures are shown at, which the crop was drawn on and the filters get.
  source.Width = video.Width;
  source.Height = video.Height;
  decoder->ShownVideoSize(source.Width, source.Height);
  source.VideoBitRate = video.BitRate;
  source.FrameRateNum = video.FrameRate.num;
  source.FrameRateDen = video.FrameRate.den;
  if (decoder->AudioStreamCount > 0) {
    TAudioStreamInfo audio;
    decoder->GetFirstAudioStreamInfo(audio);
    source.HasAudio = true;
    source.SampleRate = audio.SampleRate;
    source.Channels = audio.Channels;
  }
  TFileStreamInfo file;
  decoder->GetFileStreamInfo(file);
  source.FileBitRate = file.BitRate;
  // The demuxer works the rates out over the length the file states. Over a length the file
  // cannot hold (the window measured a shorter one) they are slivers of the real ones: the
  // file's rate is worked out again over the measured length, the picture stream's is unknown.
  if (Length > 0 && file.Duration > Length) {
    source.VideoBitRate = 0;
    if (decoder->FileSize > 0) source.FileBitRate = SafeRound<Integer>(double(decoder->FileSize) * 8e6 / double(Length));
  }
  return source;
}

TClipRun::TClipRun(TRunHost& Host, TFFEncoder* Encoder) : TRun(Host, Encoder, rtClipEnd) {}

void TClipRun::Start(const TClipRunChoices& Page, const TClipSource& Loaded) {
  if (Page.FrameSize == cfsCrop && Page.Crop.Empty()) {
    ErrorMessage("Please set cropping area!");
    return;
  }
  TSaveDialog* save = Host.TargetDialog();
  save->SetFilter("");
  save->SetFileName("");
  const TClipSaveTypes types = ClipSaveTypes(Loaded.FileName, Page.FromStart);
  save->SetFilter(types.Filter);
  save->SetDefaultExt(types.DefaultExt);
  save->SetFilterIndex(1);
  if (!save->Execute()) return;
  const AnsiString target = save->FileName();
  if (!AcceptTarget(target, Loaded.FileName, target + " already exists. Do you want to replace it?")) return;
  Choices = Page;
  Choices.Target = target;
  Source = Loaded;
  Host.RunTimer(rtClipSetUp)->SetEnabled(true);
}

void TClipRun::SetUp() {
  Host.RunTimer(rtClipSetUp)->SetEnabled(false);
  bool started = false;
  try {
    if (FEncoder->TaskCount() > 0) FEncoder->ClearTasks();

    TInputOptions input;
    InitInputOptions(input);
    input.Options = StretchInputOptions(Choices.Stretch);
    const Integer index = FEncoder->AddTask(AnsiToWide(Source.FileName), &input);
    if (index < 0) {
      ErrorMessage("Add source file error! ");
      throw TQuietEnd();
    }

    TOutputOptions output;
    InitOutputOptions(output);
    output.Options = ClipOutputOptions(Choices, Source);
    if (FEncoder->SetOutput(index, AnsiToWide(Choices.Target), &output) < 0) {
      FEncoder->RemoveTask(index);
      ErrorMessage("Cannot do convert, error: " + FEncoder->LastErrorMessage);
      throw TQuietEnd();
    }
    FEncoder->ThreadPriority = tpNormal;
    Begin({Choices.Target});
    FEncoder->StartTask(5);
    started = true;
    TaskProgress.assign(size_t(FEncoder->TaskCount()), 0);
    Kind = "fftovideo";
    Cancelled = false;
    // Shown only now that the task runs: a failed set-up leaves no dialog behind.
    ShowDialog("Extract video......");
  } catch (const TQuietEnd&) {
    ForgetUnstartedTasks();
  } catch (...) {
    if (!started) ForgetUnstartedTasks();
    ProcessError();
  }
}
