// Decodes the main window's previews away from the window: the window asks for the picture at
// an end's time and goes on; the worker, on its own open copy of the video, seeks and decodes,
// then hands the picture to the main thread. Only the latest time asked for each end counts:
// the positions a dragged slider passes while a picture is being decoded are never decoded, and
// a picture on its way is given up at the next picture for a newer time for its end. The
// decoder stays where its last picture left it, so a slider dragged on decodes on from there
// rather than from the key frame before each new time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/rtl/geometry.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/threads.h"

class TBitmap;
class TFFDecoder;

class TPreviewWorker : public TThread {
 public:
  // Run on the main thread: the end's picture (StartEnd true for the start), its time in
  // microseconds, and the picture already stretched to fit the box asked for, with its place
  // there; or the text of a failure. The handler may swap Picture for a bitmap of its own,
  // which the worker then owns and converts the next picture into: copying a full-size picture
  // takes longer than the window may wait.
  using TPictureEvent = std::function<void(bool StartEnd, TBitmap*& Picture, Int64 PictureUs, TBitmap* Fitted,
                                           const TRect& Target)>;
  using TFailureEvent = std::function<void(const AnsiString& Text)>;
  // Run on the main thread: the end asked for a picture that cannot be had (the file cannot be
  // opened or read, or the picture at that time cannot be decoded). What the end showed before
  // is not the picture at its new time.
  using TNoPictureEvent = std::function<void(bool StartEnd)>;

  TPreviewWorker(TPictureEvent OnPicture, TFailureEvent OnFailure, TNoPictureEvent OnNoPicture = nullptr);
  // Stops the worker; a picture it was about to hand over is dropped.
  ~TPreviewWorker() override;

  // The video the next requests are about; requests for the previous one are dropped.
  void SetFile(const AnsiString& FileName);
  // The picture at Us for one end, to be shown in Box, replaces whatever that end asked for before.
  // BeforeUs, when known, is where the next picture is shown: a picture that cannot be decoded is
  // then given up there (the end shows none) rather than decoded on to whatever picture decodes
  // next, and a time given up is not decoded again for the same file.
  void Request(bool StartEnd, Int64 Us, const TRect& Box, Int64 BeforeUs = -1);
  // Nothing asked for is still to be decoded or handed over.
  bool Idle() const;
  // Serves the main thread's hand-overs until Idle or TimeoutMs pass; true when idle. Main thread.
  bool WaitIdle(Cardinal TimeoutMs);
  // Packets given to the decoder's codec so far, over every file: what the pictures cost.
  Int64 PacketsDecoded() const { return FPacketsDecoded; }

 protected:
  void Execute() override;

 private:
  struct TAsk {
    bool Pending = false;
    Int64 Us = 0;
    TRect Box;
    Int64 BeforeUs = -1;
  };
  // The worker's bitmaps, kept from one picture to the next: a drag's pictures are written over
  // at the same size, where new ones would each be allocated and cleared first.
  struct TBitmaps {
    // The full-size picture is converted into the bitmap the handler gave back at the last
    // hand-over (or the one it did not take).
    std::unique_ptr<TBitmap> Picture;
    std::unique_ptr<TBitmap> Fitted;
  };
  // Hands the picture at Ask's time over, or says there is none. True when the file turned out
  // to be cut short or written over since it was opened, which was said: it is read no more.
  // Lost, when given, notes Ask's time when its picture could not be decoded.
  bool Decode(TFFDecoder& Decoder, bool StartEnd, const TAsk& Ask, unsigned Generation, TBitmaps& Bitmaps,
              std::set<Int64>* Lost = nullptr);
  // Tells the main thread that end has no picture.
  void HandOverNoPicture(bool StartEnd, unsigned Generation);
  // Whether decoding to Us for that end stops at the picture it has reached: the worker is
  // stopping, the file changed, or a newer time came for that end, unless that one needs a seek
  // and the picture at Us is only a few frames away.
  bool Overtaken(TFFDecoder& Decoder, bool StartEnd, Int64 Us, unsigned Generation) const;

  TPictureEvent FOnPicture;
  TFailureEvent FOnFailure;
  TNoPictureEvent FOnNoPicture;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  TAsk FAsks[2];  // [0] the start, [1] the end
  AnsiString FFileName;
  unsigned FGeneration = 0;
  bool FBusy = false;
  bool FClosing = false;  // main thread only: the owner is going, hand nothing more to it
  std::atomic<Int64> FPacketsDecoded{0};
};
