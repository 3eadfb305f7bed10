#include "app/video_count.h"

#include <algorithm>

#include "platform/rtl/sysutils.h"

TVideoCounter::TVideoCounter(const AnsiString& FileName) : TThread(true), FFileName(FileName) { Start(); }

TVideoCounter::~TVideoCounter() {
  FWatch.Stop = true;
  Terminate();
  if (!Finished()) WaitFor();
}

Integer TVideoCounter::PercentRead() const {
  const Int64 size = FFileSize.load();
  if (size <= 0) return 0;
  const Int64 read = std::clamp<Int64>(FWatch.Position.load(), 0, size);
  return Integer(read * 100 / size);
}

void TVideoCounter::Execute() {
  try {
    TFFDecoder decoder(nullptr);
    decoder.Watch = &FWatch;
    if (Terminated() || !decoder.OpenFile(AnsiToWide(FFileName))) return;
    FFileSize = decoder.FileSize;
    TVideoMeasure measure = MeasureVideo(&decoder);
    // A read stopped half way counts only what it read.
    if (Terminated() || FWatch.Stop.load()) return;
    FMeasure = std::move(measure);
    FCounted = true;
  } catch (...) {
    // The libraries are gone (shutdown) or the file vanished under the reading: not counted.
  }
}
