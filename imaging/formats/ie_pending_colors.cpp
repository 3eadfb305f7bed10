#include "imaging/formats/ie_pending_colors.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "imaging/formats/ie_color_convert.h"

namespace {

// Pixels a batch holds (a megabyte of CMYK samples), unless a single run is longer. Each
// batch handed over wakes the threads that sleep, and a wake-up costs as much as converting a
// few thousand pixels: smaller batches kept the threads waking more than converting.
constexpr Int64 kBatchPixels = Int64(1) << 18;
// Pixels of a piece: a full batch is shared by sixteen, so that every thread has work in it.
constexpr Int64 kPiecePixels = kBatchPixels / 16;
// Batches handed over and not ended yet, at most: with a full batch's pieces for every thread,
// a few keep them all at work, and the samples held stay a few megabytes.
constexpr Int64 kMostInFlight = 4;
// Fewer pixels than this are not worth a piece of their own (a thread's wake-up).
constexpr Int64 kLeastPiecePixels = 4096;
// Threads at most beside the caller, whatever the processor count says.
constexpr Integer kMostThreads = 15;

}  // namespace

TIEColorWarmUp::TIEColorWarmUp(Byte Kind, Integer SrcBytes, TIOParamsVals* IOParams) {
  try {
    FThread = std::thread([Kind, SrcBytes, IOParams] {
      try {
        // One pixel of no ink, converted into nothing the page holds.
        std::vector<Byte> none(size_t(std::max<Integer>(SrcBytes, 1)), 255);
        TRGB colour;
        IEConvertColorFunction(none.data(), Kind, &colour, iecBGR, 1, IOParams);
      } catch (...) {
        // The first real conversion meets the same failure.
      }
    });
  } catch (const std::system_error&) {
    // Made on first use then.
  }
}

TIEPendingColors::TIEPendingColors(Byte SrcKind, Integer SrcBytes, TIOParamsVals* IOParams, Integer Threads)
    : FKind(SrcKind), FBytes(std::max<Integer>(SrcBytes, 1)), FParams(IOParams) {
  if (Threads < 0) Threads = Integer(std::max(1u, std::thread::hardware_concurrency())) - 1;
  FMostThreads = std::min(Threads, kMostThreads);
  FBatchPixels = kBatchPixels;
}

TIEPendingColors::~TIEPendingColors() {
  FPreparing.reset();
  Int64 sleeping = 0;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // Pieces not begun are dropped; a thread in the middle of one ends it before it is joined.
    FStop = true;
    FQueue.clear();
    FToKeep.clear();
    sleeping = FSleeping;
    FSleeping = 0;
  }
  FWake.release(std::ptrdiff_t(sleeping));
  FKeepWake.notify_all();
  for (std::thread& t : FThreads) t.join();
  if (FKeeper.joinable()) FKeeper.join();
}

void TIEPendingColors::KeepSamples(TKeep Keep) {
  FKeep = std::move(Keep);
  if (!FKeep || FKeeper.joinable()) return;
  try {
    FKeeper = std::thread(&TIEPendingColors::Keeping, this);
  } catch (const std::system_error&) {
    // The caller keeps each batch as it hands it over.
  }
}

void TIEPendingColors::Prepare(Int64 Pixels) {
  // A page of a few megapixels or less has batches of a sixteenth of it: four batches in flight
  // of a whole megabyte each weighed as much as a small page's colours.
  FBatchPixels = std::clamp<Int64>(Pixels / 16, 4 * kLeastPiecePixels, kBatchPixels);
  if (!FPreparing) FPreparing = std::make_unique<TIEColorWarmUp>(FKind, FBytes, FParams);
}

TIEPendingColors::TBatch* TIEPendingColors::FreeBatch() {
  std::unique_lock<std::mutex> hold(FLock);
  // The batches being converted are bounded, and with them the samples held: past the bound the
  // caller converts pieces itself, or waits for a thread to end a batch.
  const Int64 most = std::min<Int64>(Int64(FThreads.size()) + 2, kMostInFlight);
  while (FFree.empty() && FInFlight >= most)
    if (!ConvertOne(hold)) WaitForABatch(hold);
  if (!FFree.empty()) {
    TBatch* batch = FFree.back();
    FFree.pop_back();
    return batch;
  }
  // Room for every batch among the free ones, so that a thread giving one back never allocates.
  FFree.reserve(FBatches.size() + 1);
  FBatches.push_back(std::make_unique<TBatch>());
  return FBatches.back().get();
}

Byte* TIEPendingColors::Add(TRGB* Dst, Integer Count, Integer Y, Integer X) {
  if (Count <= 0) Count = 0;
  return AddRows(Dst, 0, Count, 1, Y, X);
}

Byte* TIEPendingColors::AddRows(TRGB* FirstDst, ptrdiff_t DstStride, Integer Width, Integer Rows, Integer Y, Integer X) {
  if (Width < 0 || Rows < 1) Width = 0, Rows = 1;
  const Int64 count = Int64(Width) * Rows;
  if (Rows > 1 && count > FBatchPixels) return nullptr;
  if (FFilling && FFilling->Pixels > 0 && FFilling->Pixels + count > FBatchPixels) {
    TBatch* full = FFilling;
    FFilling = nullptr;
    HandOver(full);
  }
  if (!FFilling) {
    FFilling = FreeBatch();
    FFilling->Runs.clear();
    FFilling->Places.clear();
    FFilling->Pixels = 0;
  }
  TBatch& b = *FFilling;
  if (b.Pixels + count > b.Room) {
    // Only an empty batch grows (a fuller one is handed over first), so nothing is copied; the
    // samples are not cleared, as every byte is written by the caller before it is read.
    const Int64 room = std::max<Int64>(count, FBatchPixels);
    b.Samples = std::make_unique_for_overwrite<Byte[]>(size_t(room) * size_t(FBytes));
    b.Room = room;
  }
  b.Runs.push_back(TRun{FirstDst, b.Pixels, Integer(count), Width, DstStride});
  if (FKeep) {
    try {
      b.Places.emplace_back(Y, X);
    } catch (...) {
      b.Runs.pop_back();
      throw;
    }
  }
  Byte* at = b.Samples.get() + size_t(b.Pixels) * size_t(FBytes);
  b.Pixels += count;
  return at;
}

void TIEPendingColors::KeepFirstRows(Integer Rows) {
  if (!FFilling || FFilling->Runs.empty()) return;
  TRun& run = FFilling->Runs.back();
  const Int64 kept = std::clamp<Int64>(Int64(Rows) * run.Width, 0, run.Count);
  FFilling->Pixels -= run.Count - kept;
  run.Count = Integer(kept);
}

void TIEPendingColors::PlaceColours(const TRun& Run, Int64 From, Int64 To, const TRGB* Colours) {
  if (Run.Width <= 0) return;
  while (From < To) {
    const Int64 row = From / Run.Width, column = From % Run.Width;
    const Int64 n = std::min<Int64>(Run.Width - column, To - From);
    TRGB* dst = reinterpret_cast<TRGB*>(reinterpret_cast<Byte*>(Run.Dst) + row * Run.Stride) + column;
    std::memcpy(dst, Colours, size_t(n) * sizeof(TRGB));
    Colours += n;
    From += n;
  }
}

void TIEPendingColors::ConvertPixels(const TBatch& Batch, Int64 From, Int64 To) {
  // The samples are converted as one row a stretch at a time (runs of a narrow tile are a few
  // pixels each), and the colours then copied to their runs' places.
  constexpr Int64 kStretch = 4096;
  TRGB colours[kStretch];
  // The first run that ends after From; runs are in the order of their pixels.
  auto run = std::upper_bound(Batch.Runs.begin(), Batch.Runs.end(), From,
                              [](Int64 At, const TRun& R) { return At < R.First + R.Count; });
  for (Int64 at = From; at < To;) {
    const Int64 end = std::min(To, at + kStretch);
    IEConvertColorFunction(Batch.Samples.get() + size_t(at) * size_t(FBytes), FKind, colours, iecBGR,
                           Integer(end - at), FParams);
    for (; run != Batch.Runs.end() && run->First < end; ++run) {
      const Int64 a = std::max(at, run->First), b = std::min(end, run->First + run->Count);
      if (b > a) PlaceColours(*run, a - run->First, b - run->First, colours + (a - at));
      if (run->First + run->Count > end) break;  // goes on in the next stretch
    }
    at = end;
  }
}

void TIEPendingColors::StartThreads() {
  FThreadsTried = true;
  try {
    for (Integer k = 0; k < FMostThreads; ++k) FThreads.emplace_back(&TIEPendingColors::Work, this);
  } catch (const std::system_error&) {
    // The threads that did start share the pieces; none at all leaves them to the caller.
  }
}

void TIEPendingColors::HandOver(TBatch* Batch) {
  if (!FThreadsTried && Batch->Pixels >= 2 * kLeastPiecePixels && FMostThreads > 0) StartThreads();
  // Several pieces a batch, taken in turn by whichever thread is free: on a busy machine a
  // thread that gets no processor holds up one small piece at most, which the others take.
  const Int64 pieces =
      std::clamp<Int64>(Batch->Pixels / kLeastPiecePixels, 1, std::max<Int64>(4, Batch->Pixels / kPiecePixels));
  // Without a thread to keep them, the samples are kept here, before any piece may end.
  const bool keeper = FKeep && FKeeper.joinable();
  if (FKeep && !keeper) {
    try {
      KeepBatch(*Batch);
    } catch (...) {
      std::lock_guard<std::mutex> hold(FLock);
      FFree.push_back(Batch);
      throw;
    }
  }
  Int64 wake = 0;
  {
    std::lock_guard<std::mutex> hold(FLock);
    const size_t before = FQueue.size();
    try {
      for (Int64 k = 0; k < pieces; ++k)
        FQueue.push_back(TPiece{Batch, Batch->Pixels * k / pieces, Batch->Pixels * (k + 1) / pieces});
      if (keeper) FToKeep.push_back(Batch);
    } catch (...) {
      // Out of memory: no piece of the batch is left for a thread to meet.
      FQueue.resize(before);
      FFree.push_back(Batch);
      throw;
    }
    Batch->PiecesLeft = pieces + (keeper ? 1 : 0);
    ++FInFlight;
    // Threads at work take the pieces when they are done; only as many waiting as there are
    // pieces are woken.
    wake = std::min(pieces, FSleeping);
    FSleeping -= wake;
  }
  if (wake > 0) FWake.release(std::ptrdiff_t(wake));
  if (keeper) FKeepWake.notify_one();
}

void TIEPendingColors::KeepBatch(const TBatch& Batch) {
  for (size_t k = 0; k < Batch.Runs.size() && k < Batch.Places.size(); ++k) {
    const TRun& run = Batch.Runs[k];
    if (run.Width <= 0) continue;
    for (Int64 at = 0, row = 0; at < run.Count; at += run.Width, ++row)
      FKeep(Batch.Places[k].first + Integer(row), Batch.Places[k].second,
            Batch.Samples.get() + size_t(run.First + at) * size_t(FBytes), Integer(std::min<Int64>(run.Width, run.Count - at)));
  }
}

// Ends one piece of Batch (or its keeping), with FLock held: the batch is free once all have
// ended, and the caller waiting for one is told.
void TIEPendingColors::EndPiece(TBatch* Batch, std::exception_ptr Error) {
  if (Error && !FError) FError = Error;
  if (--Batch->PiecesLeft > 0) return;
  FFree.push_back(Batch);
  --FInFlight;
  if (FCallerWaiting) {
    FCallerWaiting = false;
    FCallerWake.release();
  }
}

void TIEPendingColors::Keeping() {
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    FKeepWake.wait(hold, [this] { return FStop || !FToKeep.empty(); });
    if (FStop) return;
    TBatch* batch = FToKeep.front();
    FToKeep.pop_front();
    hold.unlock();
    std::exception_ptr error;
    try {
      KeepBatch(*batch);
    } catch (...) {
      error = std::current_exception();
    }
    hold.lock();
    EndPiece(batch, error);
  }
}

// Converts the next piece waiting, if any, with FLock held by Hold on entry and on return.
bool TIEPendingColors::ConvertOne(std::unique_lock<std::mutex>& Hold) {
  if (FQueue.empty()) return false;
  const TPiece piece = FQueue.front();
  FQueue.pop_front();
  Hold.unlock();
  std::exception_ptr error;
  try {
    ConvertPixels(*piece.Batch, piece.From, piece.To);
  } catch (...) {
    error = std::current_exception();
  }
  Hold.lock();
  EndPiece(piece.Batch, error);
  return true;
}

// Waits, with FLock held by Hold on entry and on return, until a thread ends a batch.
void TIEPendingColors::WaitForABatch(std::unique_lock<std::mutex>& Hold) {
  FCallerWaiting = true;
  Hold.unlock();
  FCallerWake.acquire();
  Hold.lock();
}

void TIEPendingColors::Work() {
  std::unique_lock<std::mutex> hold(FLock);
  while (!FStop) {
    if (ConvertOne(hold)) continue;
    ++FSleeping;
    hold.unlock();
    FWake.acquire();
    hold.lock();
  }
}

void TIEPendingColors::Flush() {
  if (FPreparing) FPreparing->Wait();
  if (FFilling) {
    TBatch* last = FFilling;
    FFilling = nullptr;
    if (last->Pixels > 0) {
      HandOver(last);
    } else {
      std::lock_guard<std::mutex> hold(FLock);
      FFree.push_back(last);
    }
  }
  std::exception_ptr error;
  {
    // The caller converts what no thread has taken yet, then waits for the pieces under way.
    std::unique_lock<std::mutex> hold(FLock);
    while (FInFlight > 0)
      if (!ConvertOne(hold)) WaitForABatch(hold);
    error = FError;
    FError = nullptr;
  }
  if (error) std::rethrow_exception(error);
}
