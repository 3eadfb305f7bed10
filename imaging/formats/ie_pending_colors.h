// Decoded samples whose conversion to the image buffer's colours waits, so that many rows convert
// together, in pieces shared by several threads. A CMYK page through the printer profile
// spends far longer converting its colours than decoding them; its rows arrive a strip or a tile
// at a time, often a few pixels wide. The reader adds each run of samples with the place in the
// picture it is meant for, and flushes before anything may look at those rows: before a
// progress report of a new percentage, at the end of the page and on every way out of it. Each piece goes through
// IEConvertColorFunction as the rows did, so the colours are the bytes one thread gives; the
// pending colours are only made where that function may be shared by threads
// (IEConvertColorShared).
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/core/ie_types.h"

class TIOParamsVals;

class TIEPendingColors {
 public:
  // Samples of SrcKind (an iecXXX kind of SrcBytes bytes a pixel) converted to B, G, R.
  TIEPendingColors(Byte SrcKind, Integer SrcBytes, TIOParamsVals* IOParams);
  // Stops the threads. Samples not flushed are not converted.
  ~TIEPendingColors();
  TIEPendingColors(const TIEPendingColors&) = delete;
  TIEPendingColors& operator=(const TIEPendingColors&) = delete;

  // Lets the conversion make what its first use takes (the colour engine's transform of a CMYK
  // page, a tenth of a second) on a thread of its own while the caller decodes the first rows.
  void Prepare();
  // Room for Count pixels' samples, whose colours go to Dst (Count pixels) at the next Flush;
  // valid until the next Add or Flush. Flushes first when the pixels held would pass the bound.
  Byte* Add(TRGB* Dst, Integer Count);
  // Converts every pixel added since the last Flush into its place. An exception of a piece is
  // raised here, after every piece has ended.
  void Flush();

 private:
  struct TRun {
    TRGB* Dst;
    Int64 First;  // index of its first pixel among those held
    Integer Count;
  };
  void ConvertPixels(Int64 From, Int64 To);
  void StartThreads(unsigned Count);
  bool Take(Int64& From, Int64& To);
  void Convert(Int64 From, Int64 To);
  void Work();

  Byte FKind;
  Integer FBytes;
  TIOParamsVals* FParams;
  std::unique_ptr<Byte[]> FSamples;
  size_t FRoom = 0;  // bytes FSamples holds
  std::vector<TRun> FRuns;
  Int64 FPixels = 0;

  // The pixels held are converted in pieces, taken in turn by the caller and the threads.
  std::vector<std::thread> FThreads;
  std::thread FPreparing;
  bool FThreadsTried = false;
  std::mutex FLock;
  std::condition_variable FStart, FAllDone;
  UInt64 FRound = 0;  // counts the flushes
  Int64 FPieces = 0, FNext = 0, FDone = 0;
  bool FStop = false;
  std::exception_ptr FError;  // the first exception of a piece
};
