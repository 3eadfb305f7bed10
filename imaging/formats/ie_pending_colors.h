// Decoded samples whose conversion to the image buffer's colours waits, so that many rows convert
// together, on several threads, while the reader goes on decoding. A CMYK page through the
// printer profile spends far longer converting its colours than decoding them; its rows arrive a
// strip or a tile at a time, often a few pixels wide. The reader adds each run of samples with
// the place in the picture it is meant for; the runs fill batches of a fixed size, and each full
// batch goes to the threads in pieces while the next one fills. The reader flushes before
// anything may look at those rows: before a progress report of a new percentage, at the end of
// the page and on every way out of it. Each piece goes through IEConvertColorFunction as the rows
// did, so the colours are the bytes one thread gives; the pending colours are only made where
// that function may be shared by threads (IEConvertColorShared).
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <cstddef>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "imaging/core/ie_types.h"

class TIOParamsVals;

// Makes what the conversion of samples of Kind (SrcBytes bytes a pixel) to colours takes on its
// first use (the colour engine's transform of a CMYK page, a twentieth of a second on all the
// processors) on a thread of its own, from the moment it is made: a reader makes one as soon as
// it knows its page will convert so, and goes on with what it has to do before the first row
// (the picture's memory, which may take as long). Waits for the thread when it ends.
class TIEColorWarmUp {
 public:
  TIEColorWarmUp(Byte Kind, Integer SrcBytes, TIOParamsVals* IOParams);
  ~TIEColorWarmUp() { Wait(); }
  TIEColorWarmUp(const TIEColorWarmUp&) = delete;
  TIEColorWarmUp& operator=(const TIEColorWarmUp&) = delete;
  // Returns once the conversion is made (or failed: its first real use meets the failure).
  void Wait() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::thread FThread;
};

class TIEPendingColors {
 public:
  // Samples of SrcKind (an iecXXX kind of SrcBytes bytes a pixel) converted to B, G, R.
  // Threads caps the threads converting beside the caller (by default, one less than the
  // processor count); 0 leaves every conversion to the caller.
  TIEPendingColors(Byte SrcKind, Integer SrcBytes, TIOParamsVals* IOParams, Integer Threads = -1);
  // Stops the threads; none touches a sample or a picture once it returns. Samples not flushed
  // may be left unconverted.
  ~TIEPendingColors();
  TIEPendingColors(const TIEPendingColors&) = delete;
  TIEPendingColors& operator=(const TIEPendingColors&) = delete;

  // Lets the conversion make what its first use takes (the colour engine's transform of a CMYK
  // page, a tenth of a second) on a thread of its own while the caller decodes the first rows,
  // and sizes the batches to a page of Pixels pixels. Before the first Add.
  void Prepare(Int64 Pixels);
  // Samples are also handed to Keep with the place they were added for (row Y from pixel X),
  // batch after batch in the order they were added, on a thread of its own: the inks of a CMYK
  // page kept beside its colours, which cost the reader as much time as its rows. Set before the
  // first Add; Keep runs alone, and never after the next Flush has returned.
  using TKeep = std::function<void(Integer Y, Integer X, const Byte* Samples, Integer Count)>;
  void KeepSamples(TKeep Keep);
  bool KeepsSamples() const { return bool(FKeep); }
  // Room for Count pixels' samples, whose colours go to Dst (Count pixels) by the next Flush;
  // valid until the next Add or Flush. Neither the samples nor Dst may be touched by the caller
  // after that until the Flush has returned. When the batches being converted reach their bound,
  // the caller converts some of them itself (or waits for a thread's) before it is given room.
  // Y and X are the place handed to Keep.
  Byte* Add(TRGB* Dst, Integer Count, Integer Y = 0, Integer X = 0);
  // Like Add for Rows rows of Width pixels each (their samples row after row), whose colours go
  // to FirstDst and on, the rows DstStride bytes apart: a tile of the picture in one run, where
  // Add would take one a row. Y and X are the first row's place; Keep is given a row at a time.
  // Null, nothing added, when the rows would take more than a batch holds: the caller adds them
  // a row at a time then.
  Byte* AddRows(TRGB* FirstDst, ptrdiff_t DstStride, Integer Width, Integer Rows, Integer Y = 0, Integer X = 0);
  // Keeps only the first Rows rows of the run added last (by AddRows, before any other Add or
  // Flush): the others' samples were never written, and their colours are left as they are.
  void KeepFirstRows(Integer Rows);
  // Once it returns, every pixel added before it has its colours in place. The first exception
  // of a piece converted since the last Flush is raised here, after every piece has ended.
  void Flush();

 private:
  struct TRun {
    TRGB* Dst;
    Int64 First;  // index of its first pixel in its batch
    Integer Count;
    Integer Width;     // pixels a row (Count for a run of one row)
    ptrdiff_t Stride;  // bytes from one row's Dst to the next
  };
  // Copies the colours of pixels From up to To of Run (counted from its first) to their places.
  static void PlaceColours(const TRun& Run, Int64 From, Int64 To, const TRGB* Colours);
  struct TBatch {
    std::unique_ptr<Byte[]> Samples;
    Int64 Room = 0;  // pixels Samples holds
    std::vector<TRun> Runs;
    std::vector<std::pair<Integer, Integer>> Places;  // each run's Y and X, where samples are kept
    Int64 Pixels = 0;
    Int64 PiecesLeft = 0;  // pieces not ended yet, and its keeping, under FLock
  };
  struct TPiece {
    TBatch* Batch;
    Int64 From, To;
  };
  void ConvertPixels(const TBatch& Batch, Int64 From, Int64 To);
  void StartThreads();
  void HandOver(TBatch* Batch);
  bool ConvertOne(std::unique_lock<std::mutex>& Hold);
  void EndPiece(TBatch* Batch, std::exception_ptr Error);
  void KeepBatch(const TBatch& Batch);
  void Keeping();
  void WaitForABatch(std::unique_lock<std::mutex>& Hold);
  TBatch* FreeBatch();
  void Work();

  Byte FKind;
  Integer FBytes;
  TIOParamsVals* FParams;
  Integer FMostThreads;
  Int64 FBatchPixels;  // pixels a batch holds, unless a single run is longer
  TBatch* FFilling = nullptr;  // the batch Add fills, the caller's alone

  std::vector<std::thread> FThreads;
  TKeep FKeep;
  std::thread FKeeper;
  std::unique_ptr<TIEColorWarmUp> FPreparing;
  bool FThreadsTried = false;
  // Everything below is under FLock.
  std::mutex FLock;
  // Threads with nothing to do wait on FWake, each for a release of its own: a condition
  // variable's signal may wait for a woken thread that has no processor yet.
  std::counting_semaphore<> FWake{0};
  Int64 FSleeping = 0;  // threads waiting on FWake, not released yet
  // The caller waiting for a batch to end, released by the thread that ends one.
  std::binary_semaphore FCallerWake{0};
  bool FCallerWaiting = false;
  std::vector<std::unique_ptr<TBatch>> FBatches;  // every batch made
  std::vector<TBatch*> FFree;
  std::deque<TPiece> FQueue;
  std::deque<TBatch*> FToKeep;  // batches handed over, in order, whose samples are not kept yet
  std::condition_variable FKeepWake;
  Int64 FInFlight = 0;  // batches handed over whose pieces have not all ended
  bool FStop = false;
  std::exception_ptr FError;  // the first exception of a piece since the last Flush
};
