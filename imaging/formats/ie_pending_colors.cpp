#include "imaging/formats/ie_pending_colors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/ie_color_convert.h"

namespace {

// Pixels held at most between flushes (a megabyte of CMYK samples), beyond a single run.
constexpr Int64 kHeldPixels = Int64(1) << 18;
// Fewer pixels than this are not worth a piece of their own (a thread's wake-up).
constexpr Int64 kLeastPiecePixels = 4096;
// Threads at most, whatever the processor count says.
constexpr unsigned kMostThreads = 16;

}  // namespace

TIEPendingColors::TIEPendingColors(Byte SrcKind, Integer SrcBytes, TIOParamsVals* IOParams)
    : FKind(SrcKind), FBytes(std::max<Integer>(SrcBytes, 1)), FParams(IOParams) {}

TIEPendingColors::~TIEPendingColors() {
  if (FPreparing.joinable()) FPreparing.join();
  {
    std::lock_guard<std::mutex> hold(FLock);
    FStop = true;
  }
  FStart.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TIEPendingColors::Prepare() {
  if (FPreparing.joinable()) return;
  try {
    FPreparing = std::thread([this] {
      try {
        // One pixel of no ink, converted into nothing the page holds.
        std::vector<Byte> none(size_t(FBytes), 255);
        TRGB colour;
        IEConvertColorFunction(none.data(), FKind, &colour, iecBGR, 1, FParams);
      } catch (...) {
        // The first flush meets the same failure on the caller's thread.
      }
    });
  } catch (const std::system_error&) {
    // Made on first use then.
  }
}

Byte* TIEPendingColors::Add(TRGB* Dst, Integer Count) {
  if (Count <= 0) Count = 0;
  if (FPixels > 0 && FPixels + Count > kHeldPixels) Flush();
  const size_t at = size_t(FPixels) * size_t(FBytes), need = at + size_t(Count) * size_t(FBytes);
  if (need > FRoom) {
    // Grown without clearing: every byte is written by the caller before it is read.
    const size_t room = std::max(need, std::max(FRoom * 2, size_t(kHeldPixels) * size_t(FBytes)));
    auto grown = std::make_unique_for_overwrite<Byte[]>(room);
    if (at > 0) std::memcpy(grown.get(), FSamples.get(), at);
    FSamples = std::move(grown);
    FRoom = room;
  }
  FRuns.push_back(TRun{Dst, FPixels, Count});
  FPixels += Count;
  return FSamples.get() + at;
}

void TIEPendingColors::ConvertPixels(Int64 From, Int64 To) {
  // The samples are converted as one row a stretch at a time (runs of a narrow tile are a few
  // pixels each), and the colours then copied to their runs' places.
  constexpr Int64 kStretch = 4096;
  TRGB colours[kStretch];
  // The first run that ends after From; runs are in the order of their pixels.
  auto run = std::upper_bound(FRuns.begin(), FRuns.end(), From,
                              [](Int64 At, const TRun& R) { return At < R.First + R.Count; });
  for (Int64 at = From; at < To;) {
    const Int64 end = std::min(To, at + kStretch);
    IEConvertColorFunction(FSamples.get() + size_t(at) * size_t(FBytes), FKind, colours, iecBGR, Integer(end - at),
                           FParams);
    for (; run != FRuns.end() && run->First < end; ++run) {
      const Int64 a = std::max(at, run->First), b = std::min(end, run->First + run->Count);
      if (b > a) std::memcpy(run->Dst + (a - run->First), colours + (a - at), size_t(b - a) * sizeof(TRGB));
      if (run->First + run->Count > end) break;  // goes on in the next stretch
    }
    at = end;
  }
}

void TIEPendingColors::StartThreads(unsigned Count) {
  FThreadsTried = true;
  try {
    for (unsigned k = 1; k < Count; ++k) FThreads.emplace_back(&TIEPendingColors::Work, this);
  } catch (const std::system_error&) {
    // The threads that did start share the pieces; none at all leaves them to the caller.
  }
}

bool TIEPendingColors::Take(Int64& From, Int64& To) {
  std::lock_guard<std::mutex> hold(FLock);
  if (FNext >= FPieces) return false;
  const Int64 k = FNext++;
  From = FPixels * k / FPieces;
  To = FPixels * (k + 1) / FPieces;
  return true;
}

void TIEPendingColors::Convert(Int64 From, Int64 To) {
  std::exception_ptr error;
  try {
    ConvertPixels(From, To);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> hold(FLock);
  if (error && !FError) FError = error;
  if (++FDone == FPieces) FAllDone.notify_one();
}

void TIEPendingColors::Work() {
  UInt64 seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(FLock);
      FStart.wait(hold, [&] { return FStop || FRound != seen; });
      if (FStop) return;
      seen = FRound;
    }
    // A thread that wakes late finds the pieces taken (or those of a later round, which are
    // as ready as the ones it woke for) and waits again.
    for (Int64 from = 0, to = 0; Take(from, to);) Convert(from, to);
  }
}

void TIEPendingColors::Flush() {
  if (FPreparing.joinable()) FPreparing.join();
  if (FPixels == 0) {
    FRuns.clear();
    return;
  }
  if (FPixels >= 2 * kLeastPiecePixels && !FThreadsTried) {
    const unsigned cores = std::max(1u, std::min(kMostThreads, std::thread::hardware_concurrency()));
    if (cores > 1) StartThreads(cores);
  }
  // Several pieces a thread, taken in turn by whichever thread is free: on a busy machine a
  // thread that gets no processor holds up one small piece at most, which the others take.
  const Int64 threads = Int64(FThreads.size()) + 1;
  const Int64 pieces = std::max<Int64>(1, std::min(FPixels / kLeastPiecePixels, threads * 4));
  {
    std::lock_guard<std::mutex> hold(FLock);
    FPieces = pieces;
    FNext = 0;
    FDone = 0;
    FError = nullptr;
    ++FRound;
  }
  for (Int64 k = 1; k < std::min(pieces, threads); ++k) FStart.notify_one();
  for (Int64 from = 0, to = 0; Take(from, to);) Convert(from, to);
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> hold(FLock);
    FAllDone.wait(hold, [&] { return FDone == FPieces; });
    error = FError;
    FError = nullptr;
  }
  FRuns.clear();
  FPixels = 0;
  if (error) std::rethrow_exception(error);
}
