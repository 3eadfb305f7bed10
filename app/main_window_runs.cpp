// The main window as the runs' host: Extract hands the active page's choices to its run, the
// encoders' events and the timers' ticks go to the run they belong to, and the crop dialogs get
// their picture of the loaded video.
#include "app/audio_run.h"
#include "app/clip_run.h"
#include "app/composite_run.h"
#include "app/crop_dialogs.h"
#include "app/frame_run.h"
#include "app/main_window.h"
#include "app/run_progress_dialog.h"
#include "app/transform_dialogs.h"
#include "media/components/decoder.h"
#include "media/components/encoder.h"
#include "platform/gui/graphics.h"
#include "platform/gui/services.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "widgets/slider/slider.h"

namespace {
// How long a run or a crop dialog waits for the previews on their way.
constexpr Cardinal PreviewWaitMs = 30000;
}  // namespace

void Tmain::btn_extractClick(TObject*) {
  // What the previews found in the loaded file is said before the run begins, never amid the
  // run's dialog or after its report: a preview read while the file was being replaced says so
  // first, and the run then says what it met itself.
  WaitForPreviews(PreviewWaitMs);
  // A file cut on a packet's end shows nothing of the cut: a stretch of it would be taken from
  // less than the window measured, and said to be done.
  const AnsiString change = SourceChange();
  if (!change.empty()) {
    MessageBox(this, change + ". Please load it again.", "Error", MB_ICONHAND);
    return;
  }
  if (!FileExists(label_fromvideo->Caption())) {
    MessageBox(this, "Please load video file!", "Error", MB_ICONHAND);
    return;
  }
  TFFDecoder* decoder = FFtoimageDecoder();
  if (decoder->VideoStreamCount <= 0) {
    MessageBox(this, "The source video file is NOT loaded!", "Error", MB_ICONHAND);
    return;
  }
  // Every run takes its stretch by the pictures of the video: it waits for them to be counted.
  if (Counting()) {
    MessageBox(this, "The frames of the video are still being counted: try again once they are.", "Error",
               MB_ICONHAND);
    return;
  }
  const auto* page = pageto->ActivePage();
  if (page == audiosheet && decoder->AudioStreamCount <= 0) {
    MessageBox(this, "No audio stream!", "Error", MB_ICONHAND);
    return;
  }
  if (page == imagesheet)
    FrameRun->Start(FrameChoices());
  else if (page == audiosheet)
    AudioRun->Start(AudioChoices());
  else if (page == videosheet)
    ClipRun->Start(ClipChoices(), ClipSourceOf(FFtoimage, label_fromvideo->Caption(), Duration));
}

TFrameRunChoices Tmain::FrameChoices() const {
  TFrameRunChoices c;
  if (radio_total->Checked())
    c.Selection = fsTotal;
  else if (radio_scene->Checked())
    c.Selection = fsScene;
  else if (radio_fps->Checked())
    c.Selection = fsFps;
  else if (radio_everyframes->Checked())
    c.Selection = fsEveryFrames;
  else if (radio_everyseconds->Checked())
    c.Selection = fsEverySeconds;
  else if (radio_express->Checked())
    c.Selection = fsExpress;
  else
    c.Selection = fsAllFrames;
  c.ImageAmountText = edit_imageamount->Text();
  c.ScenePercent = se_scenechange->Value();
  c.FrameRateText = cb_framerate->Text();
  c.EveryFramesText = edit_everyframes->Text();
  c.EverySecondsText = edit_everyseconds->Text();
  c.ExpressText = edit_express->Text();

  c.Tile = ck_tile->Checked();
  c.Columns = se_columns->Value();
  c.Lines = se_lines->Value();

  if (radio_customframesize->Checked())
    c.Size = fzCustom;
  else if (radio_crop->Checked())
    c.Size = fzCrop;
  else
    c.Size = fzOriginal;
  c.CustomWidth = EdCustomWidth->Value();
  c.CustomHeight = EdCustomHeight->Value();
  c.Pad = cb_pad->Checked();
  c.Crop = setcrop->Selection();

  if (effects) {
    c.HFlip = effects->ck_hflip->Checked();
    c.VFlip = effects->ck_vflip->Checked();
    c.RotateCW = effects->ck_transpose1->Checked();
    c.RotateCCW = effects->ck_transpose2->Checked();
  }

  c.ImageFormat = cb_imageformats->Text();
  c.NameAsString = radio_asstring->Checked();
  c.MaxLengthChecked = ck_maxlength->Checked();
  c.MaxLength = ed_maxlength->Value();
  c.NameString = edit_namestring->Text();
  c.OpenFolder = ch_isopenfolder->Checked();

  c.VideoFileName = label_fromvideo->Caption();
  TFFDecoder* decoder = FFtoimageDecoder();
  c.ForcedFormatName = decoder->ForcedFormatName;
  // The size the pictures are shown at, which the crop was drawn on and the filters get.
  Integer width = -1, height = -1;
  decoder->ShownVideoSize(width, height);
  c.SourceWidth = width;
  c.SourceHeight = height;
  c.Begin = split_begin->Value();
  c.End = split_end->Value();
  c.BeginMax = split_begin->MaxValue();
  c.EndMax = split_end->MaxValue();
  c.Duration = Duration;
  c.FrameCount = FrameCount;
  c.FirstPictureUs = FirstPictureUs;
  c.OneThread = OneThread;
  c.LastPictureUs = LastPictureUs;
  c.PictureUs = PictureUs;
  return c;
}

TAudioRunChoices Tmain::AudioChoices() const {
  TAudioRunChoices c;
  c.Source = label_fromvideo->Caption();
  c.Stretch = MarkedStretch();
  c.ChangeVolume = radio_changevolume->Checked();
  c.Volume = spin_volume->Value();
  c.ChangeTempo = radio_changetempo->Checked();
  c.Tempo = spin_tempo->Value();
  return c;
}

TClipRunChoices Tmain::ClipChoices() const {
  TClipRunChoices c;
  c.Stretch = MarkedStretch();
  c.FromStart = split_begin->Value() <= split_begin->MinValue();
  c.FrameSize = radio_crop2->Checked() ? cfsCrop : radio_customframesize2->Checked() ? cfsCustom : cfsOriginal;
  c.CustomWidth = EdCustomWidth2->Value();
  c.CustomHeight = EdCustomHeight2->Value();
  c.Pad = cb_pad2->Checked();
  c.Crop = setcrop2->Selection();
  c.ChangeVolume = radio_changevolume2->Checked();
  c.Volume = spin_volume2->Value();
  c.ChangeTempo = radio_changetempo2->Checked();
  c.Tempo = spin_tempo2->Value();
  c.ChangeMotion = radio_changemotion->Checked();
  c.Motion = spin_motion->Value();
  c.HFlip = effects2->ck_hflip->Checked();
  c.VFlip = effects2->ck_vflip->Checked();
  c.RotateCW = effects2->ck_transpose1->Checked();
  c.RotateCCW = effects2->ck_transpose2->Checked();
  return c;
}

void Tmain::ffcodec(const AnsiString& Target, TFFEncoder* SourceEncoder, TFFEncoder*, AnsiString& Codec) {
  Codec = ClipCodecOptions(Target, ClipSourceOf(SourceEncoder, label_fromvideo->Caption(), Duration));
}

void Tmain::ffframesize(const AnsiString& Width, const AnsiString& Height, const AnsiString& Target,
                        TFFEncoder* SourceEncoder, TFFEncoder*, AnsiString& Size) {
  Size = ClipFrameSize(Width, Height, Target, ClipSourceOf(SourceEncoder, label_fromvideo->Caption(), Duration).Info);
}

// --- the encoders' events and the timers, each handed to its run ---

void Tmain::timer_toimageTimer(TObject*) { FrameRun->SetUp(); }
void Tmain::FFtoimageProgress(TObject*, PProgressInfo AProgressInfo) { FrameRun->Progress(AProgressInfo); }
void Tmain::FFtoimageTerminate(TObject*, const TTerminateInfo& ATerminateInfo) { FrameRun->Terminate(ATerminateInfo); }
void Tmain::timer_fftoimage_compositeTimer(TObject*) { CompositeRun->Step(); }
void Tmain::timer_fftoimage_endTimer(TObject*) { FrameRun->EndTimer(); }

void Tmain::timer_toaudioTimer(TObject*) { AudioRun->SetUp(); }
void Tmain::FFtoaudioProgress(TObject*, PProgressInfo AProgressInfo) { AudioRun->Progress(AProgressInfo); }
void Tmain::FFtoaudioTerminate(TObject*, const TTerminateInfo& ATerminateInfo) { AudioRun->Terminate(ATerminateInfo); }
void Tmain::timer_fftoaudio_endTimer(TObject*) { AudioRun->EndTimer(); }

void Tmain::timer_tovideoTimer(TObject*) { ClipRun->SetUp(); }
void Tmain::FFtovideoProgress(TObject*, PProgressInfo AProgressInfo) { ClipRun->Progress(AProgressInfo); }
void Tmain::FFtovideoTerminate(TObject*, const TTerminateInfo& ATerminateInfo) { ClipRun->Terminate(ATerminateInfo); }
void Tmain::timer_fftovideo_endTimer(TObject*) { ClipRun->EndTimer(); }

Tbatchaudioc* Tmain::ProgressDialog() { return batchaudioc; }

TTimer* Tmain::RunTimer(TRunTimer Which) {
  switch (Which) {
    case rtFrameSetUp: return timer_toimage;
    case rtFrameComposite: return timer_fftoimage_composite;
    case rtFrameEnd: return timer_fftoimage_end;
    case rtAudioSetUp: return timer_toaudio;
    case rtAudioEnd: return timer_fftoaudio_end;
    case rtClipSetUp: return timer_tovideo;
    case rtClipEnd: return timer_fftovideo_end;
  }
  return nullptr;
}

// --- the crop dialogs ---

void Tmain::OpenCropDialog(TCropDialog* Dialog) {
  TFFDecoder* decoder = FFtoimageDecoder();
  if (decoder == nullptr || decoder->VideoStreamCount <= 0) {
    MessageBox(this, "The source video file is NOT loaded!", "Error", MB_ICONHAND);
    return;
  }
  const bool wholeVideo =
      split_begin->Value() <= split_begin->MinValue() && split_end->Value() >= split_end->MaxValue();
  TBitmap picture;
  bool previewed = false;
  if (wholeVideo) {
    // The picture at the middle of the video, as a run starting there would take it.
    const Int64 middle = SafeRound<Int64>(double(Duration) / 2.0);
    if (!(decoder->Seek(middle, {sfBackward}) && decoder->DecodeTo(middle)) && decoder->Seek(middle, {}))
      decoder->Decode(-1);
  } else {
    // The preview of whichever end was refreshed last; the previews have a decoder of their own,
    // so the picture is the window's, once the one asked for last has arrived.
    WaitForPreviews(PreviewWaitMs);
    if (PreviewBitmap && PreviewBitmap->Width() > 0 && PreviewBitmap->Height() > 0) {
      picture.Assign(PreviewBitmap);
      previewed = true;
    }
  }
  if (!previewed) {
    try {
      if (!decoder->CopyToBitmap(&picture)) throw Exception("Read frame failed: " + decoder->LastErrorMessage);
    } catch (const EAbort&) {
      return;
    } catch (const Exception& E) {
      Application->MessageBox(E.Message, "Error", MB_ICONHAND);
      return;
    }
  }
  Dialog->Open(&picture);
}

void Tmain::bt_setcropClick(TObject*) { OpenCropDialog(setcrop); }

void Tmain::bt_setcrop2Click(TObject*) { OpenCropDialog(setcrop2); }
