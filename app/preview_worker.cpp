#include "app/preview_worker.h"

#include <memory>

#include "app/fitted_drawing.h"
#include "app/load_failure.h"
#include "media/components/decoder.h"
#include "platform/gui/bitmap.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/mainthread.h"

TPreviewWorker::TPreviewWorker(TPictureEvent OnPicture, TFailureEvent OnFailure, TNoPictureEvent OnNoPicture)
    : TThread(true),
      FOnPicture(std::move(OnPicture)),
      FOnFailure(std::move(OnFailure)),
      FOnNoPicture(std::move(OnNoPicture)) {
  Start();
}

TPreviewWorker::~TPreviewWorker() {
  FClosing = true;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FAsks[0].Pending = FAsks[1].Pending = false;
    // Under the lock, so the worker cannot miss it between its look at the asks and its sleep.
    Terminate();
  }
  FWake.notify_all();
  if (!Finished()) WaitFor();
}

void TPreviewWorker::SetFile(const AnsiString& FileName) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FFileName = FileName;
    ++FGeneration;
    FAsks[0].Pending = FAsks[1].Pending = false;
  }
  WakeMainThreadWaiters();
}

void TPreviewWorker::Request(bool StartEnd, Int64 Us, const TRect& Box, Int64 BeforeUs) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FAsks[StartEnd ? 0 : 1] = TAsk{true, Us, Box, BeforeUs > Us ? BeforeUs : -1};
  }
  FWake.notify_all();
}

bool TPreviewWorker::Idle() const {
  std::lock_guard<std::mutex> lock(FLock);
  return !FBusy && !FAsks[0].Pending && !FAsks[1].Pending;
}

bool TPreviewWorker::WaitIdle(Cardinal TimeoutMs) {
  return ServeMainThreadUntil([this] { return Idle(); }, TimeoutMs);
}

void TPreviewWorker::Execute() {
  std::unique_ptr<TFFDecoder> decoder;
  AnsiString openName;
  unsigned openGeneration = 0;
  bool lastWasStart = false;
  Int64 lastUs = -1;  // the time the decoder was last sent to
  // A file that could not be opened, or was found changed once open, is said once: both ends
  // ask for it, and every later move of a slider would say it again. A file set again (a new
  // generation) is tried again.
  bool openFailed = false;
  // Allocating and clearing a full-size bitmap for every picture is as much work as converting
  // the picture into it.
  TBitmaps bitmaps;
  // The times of the open file whose pictures could not be decoded: asked again (a slider moved
  // back and forth over them), they are given up at once.
  std::set<Int64> lost;
  while (!Terminated()) {
    bool startEnd;
    TAsk taken;
    AnsiString fileName;
    unsigned generation;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait(lock, [this] { return Terminated() || FAsks[0].Pending || FAsks[1].Pending; });
      if (Terminated()) break;
      // Both ends waiting: take turns, so a dragged end cannot starve the other.
      startEnd = FAsks[0].Pending && (!FAsks[1].Pending || !lastWasStart);
      TAsk& ask = FAsks[startEnd ? 0 : 1];
      ask.Pending = false;
      taken = ask;
      fileName = FFileName;
      generation = FGeneration;
      FBusy = true;
    }
    lastWasStart = startEnd;
    try {
      const bool saidAlready = openFailed && openName == fileName && openGeneration == generation;
      if (!saidAlready && (!decoder || openName != fileName || openGeneration != generation)) {
        decoder = std::make_unique<TFFDecoder>(nullptr);
        lastUs = -1;
        openName = fileName;
        openGeneration = generation;
        openFailed = false;
        lost.clear();
        if (!decoder->OpenFile(AnsiToWide(fileName))) {
          const AnsiString text = "Read frame failed: " + LoadFailureText(fileName, *decoder);
          decoder.reset();
          openFailed = true;
          Synchronize([&] {
            if (!FClosing && generation == FGeneration && FOnFailure) FOnFailure(text);
          });
        }
      }
      if (decoder && lost.count(taken.Us)) {
        HandOverNoPicture(startEnd, generation);
      } else if (decoder) {
        // A slider going forward is likely to go on: the decoder keeps its place for the next
        // time. Going back, each time takes a seek anyway, and a picture comes sooner from a
        // codec emptied once it has the picture on its way.
        decoder->KeepsPlace = taken.Us >= lastUs;
        lastUs = taken.Us;
        const Int64 before = decoder->PacketsDecoded;
        const bool cutShort = Decode(*decoder, startEnd, taken, generation, bitmaps, &lost);
        FPacketsDecoded += decoder->PacketsDecoded - before;
        if (cutShort) {
          decoder.reset();
          openFailed = true;
        }
      } else {
        HandOverNoPicture(startEnd, generation);
      }
    } catch (...) {
      // The main thread queue closed under us (process shutdown), or a hand-over failed: the
      // picture is dropped, the worker goes on serving what comes next.
    }
    {
      std::lock_guard<std::mutex> lock(FLock);
      FBusy = false;
    }
    WakeMainThreadWaiters();
  }
}

bool TPreviewWorker::Overtaken(TFFDecoder& Decoder, bool StartEnd, Int64 Us, unsigned Generation) const {
  Int64 newer;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (Generation != FGeneration || Terminated()) return true;
    const TAsk& ask = FAsks[StartEnd ? 0 : 1];
    if (!ask.Pending) return false;
    newer = ask.Us;
  }
  if (Decoder.DecodesOnTo(newer)) return true;
  // The newer time needs a seek, which throws away what was decoded on the way here: a picture
  // a few frames off is finished and shown first, as a slider dragged back would otherwise show
  // nothing until it rests; one further off is given up for the newer time.
  constexpr Int64 NearUs = 400000;
  const Int64 reached = Decoder.LastPicture.PresentationUs;
  return reached == AV_NOPTS_VALUE || Us - reached > NearUs;
}

void TPreviewWorker::HandOverNoPicture(bool StartEnd, unsigned Generation) {
  Synchronize([&] {
    if (!FClosing && Generation == FGeneration && FOnNoPicture) FOnNoPicture(StartEnd);
  });
}

bool TPreviewWorker::Decode(TFFDecoder& Decoder, bool StartEnd, const TAsk& Ask, unsigned Generation,
                            TBitmaps& Bitmaps, std::set<Int64>* Lost) {
  const Int64 Us = Ask.Us;
  std::unique_ptr<TBitmap>& Picture = Bitmaps.Picture;
  if (!Picture) Picture = std::make_unique<TBitmap>();
  if (!Bitmaps.Fitted) Bitmaps.Fitted = std::make_unique<TBitmap>();
  bool decoded = false;
  bool stopped = false;
  AnsiString failure;
  // A newer time for this end takes over at the next picture (Overtaken).
  const auto overtaken = [&] { return stopped = Overtaken(Decoder, StartEnd, Us, Generation); };
  const Int64 before = Ask.BeforeUs > Us ? Ask.BeforeUs : AV_NOPTS_VALUE;
  try {
    // The picture at the slider's time, as a run starting there takes it, not the key frame before.
    if (Decoder.DecodesOnTo(Us)) {
      decoded = Decoder.DecodeTo(Us, -1, overtaken, before);
    } else {
      static const TSeekFlags attempts[] = {{sfBackward}, {sfBackward, sfAny}, {}, {sfAny}, {}, {sfBackward}, {sfAny}};
      for (const TSeekFlags& flags : attempts) {
        if (!Decoder.Seek(Us, flags)) continue;
        decoded = Decoder.DecodeTo(Us, -1, overtaken, before);
        break;
      }
    }
    // Given up once, for this file: asked again, the picture is not sought again.
    if (!decoded && !stopped && Decoder.GaveUp() && Lost) Lost->insert(Us);
    decoded = decoded && Decoder.CopyToBitmap(Picture.get());
  } catch (const Exception&) {
    decoded = false;
    failure = "Read frame failed: " + Decoder.LastErrorMessage;
  }
  // Given up for a newer time: that one's picture follows.
  if (!decoded && failure.empty() && stopped) return false;
  // A file cut short or written over under the decoder says so once, as one that cannot be
  // opened does; a picture decoded while it was being written over is not the video's.
  const bool lost = Decoder.InputChanged();
  if (lost) {
    decoded = false;
    failure = "Read frame failed: " + Decoder.LastErrorMessage;
  }
  // The time the picture is shown at, as runs place it; the time of the packet that released
  // it is as many pictures late as the codec holds back for reordering.
  const Int64 pictureUs = Decoder.LastPicture.PresentationUs != AV_NOPTS_VALUE ? Decoder.LastPicture.PresentationUs
                                                                               : Decoder.LastPicture.PTS;
  // Stretching a full-size picture into the preview takes longer than the window may wait.
  TBitmap& fitted = *Bitmaps.Fitted;
  const TRect target = decoded ? prepare_fitted(Picture.get(), Ask.Box, &fitted) : TRect{};
  // Nothing to draw is handed over as an empty bitmap, not as the last picture's stretch.
  if (target.Width() <= 0 || target.Height() <= 0) fitted.SetSize(0, 0);
  Synchronize([&] {
    if (FClosing || Generation != FGeneration) return;
    if (!decoded) {
      // The end's last picture is not the one at its new time: it goes before the message shows.
      if (FOnNoPicture) FOnNoPicture(StartEnd);
      if (!failure.empty() && FOnFailure) FOnFailure(failure);
    } else if (FOnPicture) {
      TBitmap* shown = Picture.release();
      try {
        FOnPicture(StartEnd, shown, pictureUs, &fitted, target);
      } catch (...) {
        Picture.reset(shown);
        throw;
      }
      Picture.reset(shown);
    }
  });
  return lost;
}
