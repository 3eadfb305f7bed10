// Loading a video into the main window and keeping the two ends of its cut range on screen.
#include <algorithm>
#include <memory>

#include "app/audio_run_options.h"
#include "app/fitted_drawing.h"
#include "app/full_size_picture.h"
#include "app/load_failure.h"
#include "app/main_window.h"
#include "app/preview_worker.h"
#include "app/time_text.h"
#include "app/video_extensions.h"
#include "app/video_measure.h"
#include "media/components/decoder.h"
#include "platform/gui/application.h"
#include "platform/gui/graphics.h"
#include "platform/gui/services.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "widgets/slider/slider.h"

namespace {

// No picture rate a file may claim fills the rate list past this.
constexpr Integer MaxFrameRateItems = 1000;

void StopMessage(TWinControl* Owner, const AnsiString& Text) { MessageBox(Owner, Text, "", MB_ICONHAND); }

void CutToLength(TEdit* Field, Integer Length) {
  Field->SetMaxLength(Length);
  if (Integer(Field->Text().size()) > Length) Field->SetText(Field->Text().substr(0, Length));
}

}  // namespace

TStretch Tmain::MarkedStretch() const {
  TStretch stretch = StretchOfRange(split_begin->Value(), split_begin->MaxValue(), split_end->Value(),
                                    split_end->MaxValue(), Duration, PictureUs.get());
  stretch.FirstPictureUs = FirstPictureUs;
  return stretch;
}

void Tmain::bt_loadClick(TObject*) {
  OpenDialog1->SetFileName("");
  OpenDialog1->SetFilter(AnsiString("Video Files|") + VideoExtensionList);
  if (OpenDialog1->Execute()) load_videofile(OpenDialog1->FileName());
}

void Tmain::load_videofile(const AnsiString& FileName) {
  if (!IsVideoFileName(FileName)) {
    StopMessage(this, "Please load video file");
    return;
  }
  TFFDecoder* decoder = FFtoimageDecoder();
  if (!decoder->OpenFile(AnsiToWide(FileName))) {
    StopMessage(this, "File load error: " + LoadFailureText(FileName, *decoder));
    return;
  }
  // A still picture that goes with the sound (an MP3's or FLAC's cover art) moves nowhere: such
  // a file is sound alone, as one without a picture.
  TVideoStreamInfo first;
  if (decoder->FirstVideoStreamIndex >= 0) decoder->GetFirstVideoStreamInfo(first);
  if (decoder->FirstVideoStreamIndex < 0 || first.AttachedPicture) {
    // The decoder's last error may be an earlier file's: this message names the file itself.
    StopMessage(this, "***No video stream " + FileName);
    return;
  }

  TVideoStreamInfo video;
  MeasureVideo(decoder, video);
  label_fromvideo->SetCaption(FileName);
  HideDragHints();
  FitPageFieldsToVideo(video);

  PreviewBitmap->SetSize(0, 0);
  PreviewTime = 0;
  FillPreviewsBlack();
  if (!FPreviews) {
    FPreviews = std::make_unique<TPreviewWorker>(
        [this](bool StartEnd, TBitmap*& Picture, Int64 PictureUs, TBitmap* Fitted, const TRect& Target) {
          ShowPreview(StartEnd, Picture, PictureUs, Fitted, Target);
        },
        [this](const AnsiString& Text) { StopMessage(this, Text); },
        [this](bool StartEnd) { ShowNoPicture(StartEnd); });
  }
  FPreviews->SetFile(FileName);
  MarkWholeVideo();
}

void Tmain::MeasureVideo(TFFDecoder* Decoder, TVideoStreamInfo& Video) {
  const TVideoMeasure m = ::MeasureVideo(Decoder);
  split_begin->SetEnabled(m.Known);
  split_end->SetEnabled(m.Known);
  Duration = m.Duration;
  FrameCount = m.FrameCount;
  FirstPictureUs = m.FirstPictureUs;
  LastPictureUs = m.LastPictureUs;
  PictureUs = m.PictureUs;
  Video = m.Video;
}

void Tmain::FitPageFieldsToVideo(const TVideoStreamInfo& Video) {
  CutToLength(edit_everyseconds, Integer(IntToStr(Duration / 1000000).size()));
  CutToLength(edit_everyframes, Integer(IntToStr(FrameCount).size()));
  CutToLength(edit_imageamount, Integer(IntToStr(FrameCount).size()));

  // The size the pictures are shown at: a phone's video filmed sideways is shown upright.
  Integer shownWidth = Video.Width, shownHeight = Video.Height;
  FFtoimageDecoder()->ShownVideoSize(shownWidth, shownHeight);
  EdCustomWidth->SetValue(shownWidth);
  EdCustomWidth2->SetValue(shownWidth);
  EdCustomHeight->SetValue(shownHeight);
  EdCustomHeight2->SetValue(shownHeight);

  const Int64 num = Video.FrameRate.num;
  const Int64 den = Video.FrameRate.den;
  cb_framerate->Clear();
  const Integer rateItems = den > 0 ? SafeRound<Integer>(double(num) / double(den)) : 0;
  for (Integer i = 1; i <= Min(rateItems, MaxFrameRateItems); ++i) cb_framerate->Items()->Add(IntToStr(i));
  cb_framerate->SetItemIndex(cb_framerate->Items()->Count() - 1);
}

void Tmain::MarkWholeVideo() {
  const Integer oldBegin = split_begin->Value();
  const Integer oldEnd = split_end->Value();
  split_begin->SetMaxValue(FrameCount);
  split_begin->SetValue(0);
  split_end->SetMaxValue(FrameCount);
  split_end->SetValue(split_end->MaxValue());
  // A slider that kept its value raised no change, yet its preview was just blacked out and
  // its labels still describe the previous file.
  if (split_begin->Value() == oldBegin) split_beginChange(split_begin);
  if (split_end->Value() == oldEnd) split_endChange(split_end);
}

Int64 Tmain::TimeOfPosition(Integer Position) const {
  return PositionTime(Position, split_begin->MaxValue(), Duration, PictureUs.get());
}

Integer Tmain::FrameOfPosition(Integer Position) const {
  const Integer max = split_begin->MaxValue();
  if (max <= 0) return 0;
  return SafeRound<Integer>(double(Position) / max * double(FrameCount));
}

void Tmain::UpdateRangeBar(bool MoveLeft) {
  const Integer max = split_begin->MaxValue();
  if (max <= 0) return;
  const Integer begin = split_begin->Value();
  const Integer end = split_end->Value();
  const double track = split_position_back->Width();
  split_position_front->SetWidth(SafeRound<Integer>((end - begin) * track / max));
  if (MoveLeft) split_position_front->SetLeft(SafeRound<Integer>(begin * track / max) + split_position_back->Left());
}

void Tmain::split_beginChange(TObject*) {
  if (split_end->Value() < split_begin->Value()) {
    split_begin->SetValue(split_end->Value());
    return;
  }
  // The stretch starts at a picture: the position after the last one is the video's end, where
  // nothing is left to take.
  const Integer lastPicture = split_begin->MaxValue() - 1;
  if (FrameCount > 0 && FFtoimageDecoder()->VideoStreamCount > 0 && split_begin->Value() > lastPicture &&
      lastPicture >= split_begin->MinValue()) {
    split_begin->SetValue(lastPicture);
    return;
  }
  UpdateRangeBar(true);
  RefreshEnd(true);
  // A start that meets the end, or leaves it, changes the picture the end names.
  if (EndShown >= 0 && EndPictureShown() != EndShown) RefreshEnd(false);
}

void Tmain::split_endChange(TObject*) {
  if (split_begin->Value() > split_end->Value()) {
    split_end->SetValue(split_begin->Value());
    return;
  }
  UpdateRangeBar(false);
  RefreshEnd(false);
}

void Tmain::RefreshEnd(bool StartEnd) {
  TFFDecoder* decoder = FFtoimageDecoder();
  if (decoder->VideoStreamCount <= 0) return;
  const Integer begin = split_begin->Value();
  const Integer end = split_end->Value();
  // The start mark stands at its picture's time, the first the stretch holds; the end mark at the
  // time the stretch ends, where the picture after the last one it holds starts (or the video
  // ends). Each end shows, and names, the picture of its own at the stretch's edge: the end the
  // one before its mark. With both marks together the stretch is empty, and the end shows the
  // start's picture rather than one from before the stretch.
  const Integer position = StartEnd ? begin : end;
  const Integer shown = StartEnd ? position : EndPictureShown();
  if (!StartEnd) EndShown = shown;
  if (StartEnd) {
    Label_begintime->SetCaption("Start " + format_time(TimeOfPosition(position)));
    label_beginframe->SetCaption("Frame " + IntToStr(FrameOfPosition(shown)));
  } else {
    Label_endtime->SetCaption("End " + format_time(TimeOfPosition(position)));
    label_endframe->SetCaption("Frame " + IntToStr(FrameOfPosition(shown)));
  }
  const Integer max = split_begin->MaxValue();
  const double share = max > 0 ? double(end - begin) / max : 0.0;
  label_totaltime->SetCaption("<< " + format_time(PositionSpan(begin, max, end, max, Duration, PictureUs.get())));
  label_totalframe->SetCaption("Frame " + IntToStr(SafeRound<Integer>(share * double(FrameCount))) + " >>");

  // The picture follows when the worker has it: a dragged slider never waits for the decoder.
  // Where the next picture is shown bounds the search for one that cannot be decoded.
  const Int64 before = PictureUs && Integer(PictureUs->size()) == max && shown + 1 < max ? TimeOfPosition(shown + 1) : -1;
  if (FPreviews)
    FPreviews->Request(StartEnd, TimeOfPosition(shown), (StartEnd ? Image_start : image_end)->Canvas()->ClipRect(),
                       before);
}

Integer Tmain::EndPictureShown() const { return std::max(split_end->Value() - 1, split_begin->Value()); }

void Tmain::ShowPreview(bool StartEnd, TBitmap*& Picture, Int64 PictureUs, TBitmap* Fitted, const TRect& Target) {
  std::swap(PreviewBitmap, Picture);
  PreviewTime = PictureUs;
  TImage* image = StartEnd ? Image_start : image_end;
  if (Fitted->Width() > 0 && Fitted->Height() > 0) image->Canvas()->Draw(Target.Left, Target.Top, Fitted);
  image->Invalidate();
}

void Tmain::ShowNoPicture(bool StartEnd) {
  // Nor is it shown enlarged.
  PreviewBitmap->SetSize(0, 0);
  PreviewTime = 0;
  FillPreviewBlack(StartEnd ? Image_start : image_end);
}

bool Tmain::PreviewsIdle() const { return !FPreviews || FPreviews->Idle(); }

bool Tmain::WaitForPreviews(Cardinal TimeoutMs) { return !FPreviews || FPreviews->WaitIdle(TimeoutMs); }

void Tmain::StepEnd(bool StartEnd, Integer Delta) {
  if (Duration <= 0) return;
  // From the mark's position: the end's label names the picture before its mark.
  TClSlider* slider = StartEnd ? split_begin : split_end;
  const Integer n = slider->Value();
  if (Delta > 0 && n < FrameCount) {
    slider->SetValue(n + 1);
  } else if (Delta < 0 && n > 0) {
    slider->SetValue(n - 1);
  } else {
    return;
  }
  if (StartEnd) {
    split_beginChange(slider);
  } else {
    split_endChange(slider);
  }
}

void Tmain::SpinButton1UpClick(TObject*) { StepEnd(true, 1); }
void Tmain::SpinButton1DownClick(TObject*) { StepEnd(true, -1); }
void Tmain::SpinButton2UpClick(TObject*) { StepEnd(false, 1); }
void Tmain::SpinButton2DownClick(TObject*) { StepEnd(false, -1); }

// The enlarged picture is the clicked end's own: it waits for that end's picture, which the
// loop delivers meanwhile.
namespace {
constexpr Cardinal EnlargeWaitMs = 30000;
}  // namespace

void Tmain::Image_startClick(TObject*) {
  split_beginChange(split_begin);
  WaitForPreviews(EnlargeWaitMs);
  showbigimage();
}

void Tmain::image_endClick(TObject*) {
  split_endChange(split_end);
  WaitForPreviews(EnlargeWaitMs);
  showbigimage();
}

void Tmain::showbigimage() {
  if (PreviewBitmap->Width() == 0 || PreviewBitmap->Height() == 0) return;
  std::unique_ptr<TForm> window(new TForm(this));
  window->SetBorderStyle(bsSingle);
  window->SetBorderIcons(biSystemMenu);
  window->SetPosition(poScreenCenter);

  TButton* closer = new TButton(window.get());
  closer->SetParent(window.get());
  closer->SetBounds(0, 0, 0, 0);
  closer->SetDefault(true);
  closer->SetCancel(true);
  closer->SetModalResult(mrCancel);
  // It only carries Enter and Escape: the keyboard's focus and a screen reader pass it by.
  closer->SetTabStop(false);

  // A picture larger than the screen's free area is shown smaller, in its own proportions, so
  // that the whole window, its edges and close box included, stays within reach. The window
  // has the main window's kind of border; the main window's menu bar counts as spare room.
  const TRect work = Screen->WorkAreaRect();
  const Integer roomWidth = std::max<Integer>(work.Width() - std::max<Integer>(Width() - ClientWidth(), 0), 1);
  const Integer roomHeight = std::max<Integer>(work.Height() - std::max<Integer>(Height() - ClientHeight(), 0), 1);
  const double scale = std::min({1.0, double(roomWidth) / PreviewBitmap->Width(),
                                 double(roomHeight) / PreviewBitmap->Height()});
  const Integer shownWidth = std::clamp<Integer>(SafeRound<Integer>(PreviewBitmap->Width() * scale), 1, roomWidth);
  const Integer shownHeight = std::clamp<Integer>(SafeRound<Integer>(PreviewBitmap->Height() * scale), 1, roomHeight);

  TFullSizePicture* picture = new TFullSizePicture(window.get());
  picture->SetParent(window.get());
  picture->SetBounds(0, 0, shownWidth, shownHeight);
  picture->SetPicture(PreviewBitmap, scale < 1.0);
  picture->OnClick = [this](TObject* S) { DoActualFormClick(S); };
  picture->SetAccessibleName("Picture at full size");
  // The window opens with the picture focused: a screen reader then says what it shows.
  window->SetActiveControl(picture);

  window->SetCaption(Format("%dx%d @ %s", PreviewBitmap->Width(), PreviewBitmap->Height(),
                            format_time(PreviewTime)));
  window->SetClientWidth(picture->Width());
  window->SetClientHeight(picture->Height());
  window->ShowModal();
}

void Tmain::DoActualFormClick(TObject* Control) {
  auto* control = dynamic_cast<TControl*>(Control);
  if (!control) return;
  if (auto* form = dynamic_cast<TCustomForm*>(control->Parent())) form->Close();
}
