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
#include "app/video_count.h"
#include "app/video_extensions.h"
#include "app/video_measure.h"
#include "media/components/decoder.h"
#include "platform/gui/application.h"
#include "platform/gui/graphics.h"
#include "platform/gui/services.h"
#include "platform/rtl/files.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "widgets/slider/slider.h"

namespace {

// No picture rate a file may claim fills the rate list past this.
constexpr Integer MaxFrameRateItems = 1000;

// How often the window looks at a count under way.
constexpr Cardinal CountWatchMs = 100;

void StopMessage(TWinControl* Owner, const AnsiString& Text) { MessageBox(Owner, Text, "", MB_ICONHAND); }

// The frame rate list holds the whole rates up to the video's.
Integer RateItems(const TVideoStreamInfo& Video) {
  const Int64 num = Video.FrameRate.num;
  const Int64 den = Video.FrameRate.den;
  return den > 0 ? std::clamp<Integer>(SafeRound<Integer>(double(num) / double(den)), 0, MaxFrameRateItems) : 0;
}

void FillRateList(TComboBox* List, Integer Items) {
  List->Clear();
  for (Integer i = 1; i <= Items; ++i) List->Items()->Add(IntToStr(i));
}

void CutToLength(TEdit* Field, Integer Length) {
  Field->SetMaxLength(Length);
  if (Integer(Field->Text().size()) > Length) Field->SetText(Field->Text().substr(0, Length));
}

}  // namespace

TStretch Tmain::MarkedStretch() const {
  TStretch stretch = StretchOfRange(split_begin->Value(), split_begin->MaxValue(), split_end->Value(),
                                    split_end->MaxValue(), Duration, PictureUs.get());
  stretch.FirstPictureUs = FirstPictureUs;
  stretch.FileEndUs = FileEndUs;
  stretch.OneThread = OneThread;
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
  // The decoder is about to let the file being counted go.
  StopCount();
  // The size before the file is read: a file still growing is at least as large afterwards.
  const Int64 bytes = FileExists(FileName) ? FileSize(FileName) : -1;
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

  // Reading a large file through to count its pictures would hold the window for as long: the
  // window shows what the header tells until the count is done.
  const bool countApart = CountsApart(decoder);
  const TVideoMeasure measure = countApart ? EstimateVideo(decoder) : ::MeasureVideo(decoder);
  ApplyMeasure(measure);
  label_fromvideo->SetCaption(FileName);
  LoadedFile = FileName;
  LoadedBytes = bytes;
  HideDragHints();
  FitPageFieldsToVideo(measure.Video);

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
  if (countApart) StartCount(FileName);
  MarkWholeVideo();
}

AnsiString Tmain::SourceChange() const {
  const AnsiString& name = label_fromvideo->Caption();
  if (LoadedBytes < 0 || name.empty() || name != LoadedFile) return "";
  // A file that is gone or emptied fails by itself, in the words the runs have for it ("Please
  // load video file!", the task's "is empty"); only one that still holds part of its bytes can
  // be read as if it were whole.
  if (!FileExists(name)) return "";
  const Int64 now = FileSize(name);
  if (now <= 0 || now >= LoadedBytes) return "";
  return Format("\"%s\" has changed since it was loaded: it held %d bytes then and holds %d now", name, LoadedBytes,
                now);
}

void Tmain::ApplyMeasure(const TVideoMeasure& Measure) {
  split_begin->SetEnabled(Measure.Known);
  split_end->SetEnabled(Measure.Known);
  Duration = Measure.Duration;
  FrameCount = Measure.FrameCount;
  FirstPictureUs = Measure.FirstPictureUs;
  LastPictureUs = Measure.LastPictureUs;
  FileEndUs = Measure.FileEndUs;
  OneThread = Measure.OneThread;
  PictureUs = Measure.PictureUs;
}

bool Tmain::Counting() const { return FCounter != nullptr; }

void Tmain::StartCount(const AnsiString& FileName) {
  FCounter = std::make_unique<TVideoCounter>(FileName);
  if (!FCountWatch) {
    FCountWatch = new TTimer(this);
    FCountWatch->SetEnabled(false);
    FCountWatch->SetInterval(CountWatchMs);
    FCountWatch->OnTimer = [this](TObject*) { CountTimer(); };
  }
  FCountWatch->SetEnabled(true);
}

void Tmain::StopCount() {
  if (FCountWatch) FCountWatch->SetEnabled(false);
  if (!FCounter) return;
  // The worker stops at its next packet; what it found is not taken.
  FCounter.reset();
  // The labels no longer wait for a count that will not come.
  if (!FPlacingMarks && FFtoimageDecoder() && FFtoimageDecoder()->VideoStreamCount > 0) {
    ShowEndLabels(true);
    ShowEndLabels(false);
  }
}

void Tmain::CountTimer() {
  if (!FCounter) {
    FCountWatch->SetEnabled(false);
    return;
  }
  if (!FCounter->Finished()) {
    ShowEndLabels(true);
    return;
  }
  FCountWatch->SetEnabled(false);
  const std::unique_ptr<TVideoCounter> done = std::move(FCounter);
  if (done->Counted()) {
    LandCount(done->Measure());
  } else {
    // The file could not be read again: the header's figures stay.
    ShowEndLabels(true);
    ShowEndLabels(false);
  }
}

Integer Tmain::PositionNearTime(Int64 Us) const {
  const Integer max = split_begin->MaxValue();
  if (max <= 0) return 0;
  if (PictureUs && Integer(PictureUs->size()) == max) {
    const std::vector<Int64>& times = *PictureUs;
    const auto after = std::lower_bound(times.begin(), times.end(), Us);
    Integer k = Integer(after - times.begin());
    if (k >= max) return Us >= Duration ? max : max - 1;
    if (k > 0 && Us - times[k - 1] <= times[k] - Us) --k;
    return k;
  }
  if (Duration <= 0) return 0;
  return std::clamp<Integer>(SafeRound<Integer>(double(Us) / double(Duration) * max), 0, max);
}

void Tmain::LandCount(const TVideoMeasure& Measure) {
  // Where the marks stood, as times: a mark at either end of the video stays there.
  const bool beginAtStart = split_begin->Value() <= split_begin->MinValue();
  const bool endAtEnd = split_end->Value() >= split_end->MaxValue();
  const Int64 beginUs = TimeOfPosition(split_begin->Value());
  const Int64 endUs = TimeOfPosition(split_end->Value());

  ApplyMeasure(Measure);
  FitCountFields();
  // A rate the count measured anew (pictures that do not keep to the stream's stated rate); a
  // rate chosen meanwhile stays while the list still holds it.
  const Integer rateItems = RateItems(Measure.Video);
  if (rateItems != cb_framerate->Items()->Count()) {
    const Integer chosen = cb_framerate->ItemIndex();
    FillRateList(cb_framerate, rateItems);
    cb_framerate->SetItemIndex(chosen >= 0 && chosen < rateItems ? chosen : rateItems - 1);
  }
  if (FrameCount <= 0) {
    MarkWholeVideo();
    return;
  }
  FPlacingMarks = true;
  try {
    split_begin->SetMaxValue(FrameCount);
    split_end->SetMaxValue(FrameCount);
    Integer end = endAtEnd ? FrameCount : PositionNearTime(endUs);
    Integer begin = beginAtStart ? 0 : PositionNearTime(beginUs);
    // The stretch starts at a picture, and not after its end.
    begin = std::min({begin, FrameCount - 1, end});
    end = std::max(end, begin);
    split_end->SetValue(end);
    split_begin->SetValue(begin);
  } catch (...) {
    FPlacingMarks = false;
    throw;
  }
  FPlacingMarks = false;
  UpdateRangeBar(true);
  RefreshEnd(true);
  RefreshEnd(false);
}

void Tmain::FitCountFields() {
  CutToLength(edit_everyseconds, Integer(IntToStr(Duration / 1000000).size()));
  CutToLength(edit_everyframes, Integer(IntToStr(FrameCount).size()));
  CutToLength(edit_imageamount, Integer(IntToStr(FrameCount).size()));
}

void Tmain::FitPageFieldsToVideo(const TVideoStreamInfo& Video) {
  FitCountFields();

  // The size the pictures are shown at: a phone's video filmed sideways is shown upright.
  Integer shownWidth = Video.Width, shownHeight = Video.Height;
  FFtoimageDecoder()->ShownVideoSize(shownWidth, shownHeight);
  EdCustomWidth->SetValue(shownWidth);
  EdCustomWidth2->SetValue(shownWidth);
  EdCustomHeight->SetValue(shownHeight);
  EdCustomHeight2->SetValue(shownHeight);

  FillRateList(cb_framerate, RateItems(Video));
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
  if (FPlacingMarks) return;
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
  if (FPlacingMarks) return;
  if (split_begin->Value() > split_end->Value()) {
    split_end->SetValue(split_begin->Value());
    return;
  }
  UpdateRangeBar(false);
  RefreshEnd(false);
}

void Tmain::ShowEndLabels(bool StartEnd) {
  const Integer begin = split_begin->Value();
  const Integer end = split_end->Value();
  const Integer position = StartEnd ? begin : end;
  const Integer shown = StartEnd ? position : EndPictureShown();
  // Until the pictures are counted, the header's length places the marks in time, but which
  // picture a mark names is not known yet.
  const AnsiString frame = Counting() ? AnsiString("Frame ?") : "Frame " + IntToStr(FrameOfPosition(shown));
  if (StartEnd) {
    Label_begintime->SetCaption("Start " + format_time(TimeOfPosition(position)));
    label_beginframe->SetCaption(frame);
  } else {
    Label_endtime->SetCaption("End " + format_time(TimeOfPosition(position)));
    label_endframe->SetCaption(frame);
  }
  const Integer max = split_begin->MaxValue();
  const double share = max > 0 ? double(end - begin) / max : 0.0;
  label_totaltime->SetCaption("<< " + format_time(PositionSpan(begin, max, end, max, Duration, PictureUs.get())));
  label_totalframe->SetCaption(
      Counting() ? "Counting frames: " + IntToStr(FCounter->PercentRead()) + "%"
                 : "Frame " + IntToStr(SafeRound<Integer>(share * double(FrameCount))) + " >>");
}

void Tmain::RefreshEnd(bool StartEnd) {
  TFFDecoder* decoder = FFtoimageDecoder();
  if (decoder->VideoStreamCount <= 0) return;
  // The start mark stands at its picture's time, the first the stretch holds; the end mark at the
  // time the stretch ends, where the picture after the last one it holds starts (or the video
  // ends). Each end shows, and names, the picture of its own at the stretch's edge: the end the
  // one before its mark. With both marks together the stretch is empty, and the end shows the
  // start's picture rather than one from before the stretch.
  const Integer shown = StartEnd ? split_begin->Value() : EndPictureShown();
  if (!StartEnd) EndShown = shown;
  ShowEndLabels(StartEnd);
  const Integer max = split_begin->MaxValue();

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
