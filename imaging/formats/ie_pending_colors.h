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

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "imaging/core/ie_types.h"

class TIOParamsVals;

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
  // page, a tenth of a second) on a thread of its own while the caller decodes the first rows.
  void Prepare();
  // Room for Count pixels' samples, whose colours go to Dst (Count pixels) by the next Flush;
  // valid until the next Add or Flush. Neither the samples nor Dst may be touched by the caller
  // after that until the Flush has returned. When the batches being converted reach their bound,
  // the caller converts some of them itself (or waits for a thread's) before it is given room.
  Byte* Add(TRGB* Dst, Integer Count);
  // Once it returns, every pixel added before it has its colours in place. The first exception
  // of a piece converted since the last Flush is raised here, after every piece has ended.
  void Flush();

 private:
  struct TRun {
    TRGB* Dst;
    Int64 First;  // index of its first pixel in its batch
    Integer Count;
  };
  struct TBatch {
    std::unique_ptr<Byte[]> Samples;
    Int64 Room = 0;  // pixels Samples holds
    std::vector<TRun> Runs;
    Int64 Pixels = 0;
    Int64 PiecesLeft = 0;  // pieces not ended yet, under FLock
  };
  struct TPiece {
    TBatch* Batch;
    Int64 From, To;
  };
  void ConvertPixels(const TBatch& Batch, Int64 From, Int64 To);
  void StartThreads();
  void HandOver(TBatch* Batch);
  bool ConvertOne(std::unique_lock<std::mutex>& Hold);
  void WaitForABatch(std::unique_lock<std::mutex>& Hold);
  TBatch* FreeBatch();
  void Work();

  Byte FKind;
  Integer FBytes;
  TIOParamsVals* FParams;
  Integer FMostThreads;
  TBatch* FFilling = nullptr;  // the batch Add fills, the caller's alone

  std::vector<std::thread> FThreads;
  std::thread FPreparing;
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
  Int64 FInFlight = 0;  // batches handed over whose pieces have not all ended
  bool FStop = false;
  std::exception_ptr FError;  // the first exception of a piece since the last Flush
};
