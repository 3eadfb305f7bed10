// Counts a loaded video's pictures away from the window. A file that keeps no index of its
// pictures (a transport or program stream, a raw stream) is read through to count them, which
// takes as long as reading the whole file: the worker opens the file once more for itself and
// measures it there, while the window goes on answering. The window follows how far it has come
// and takes the measure once it is finished.
#pragma once

#include "app/video_measure.h"
#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/threads.h"

class TVideoCounter : public TThread {
 public:
  // Starts measuring FileName at once.
  explicit TVideoCounter(const AnsiString& FileName);
  // Stops the reading at its next packet and waits for the worker.
  ~TVideoCounter() override;

  // How much of the file has been read, in percent.
  Integer PercentRead() const;
  // Once Finished: whether the file was measured, and the measure (as MeasureVideo gives it).
  bool Counted() const { return FCounted; }
  const TVideoMeasure& Measure() const { return FMeasure; }

 protected:
  void Execute() override;

 private:
  AnsiString FFileName;
  TCustomDecoder::TReadWatch FWatch;
  std::atomic<Int64> FFileSize{0};
  bool FCounted = false;
  TVideoMeasure FMeasure;
};
