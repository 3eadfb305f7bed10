// A dragged slider replayed through the main window's preview worker, as a whole process for a
// side-by-side run with the ffmpeg tool decoding the same stretch once (compare-drag.sh).
//
//   bench_drag FILE FROM TO STEP INTERVAL-MS OUT.bgra
//
// Asks the worker for the picture at FROM, then every INTERVAL-MS milliseconds for the one STEP
// seconds further towards TO (back when TO is before FROM), ending on TO itself; then waits for
// the worker to go idle. The main thread serves the worker's hand-overs in between, as the
// window's loop does. Prints the positions asked, the pictures shown, how long each shown
// picture took from its position's request (median, 90th percentile and longest), and writes the last picture's
// B, G, R, A bytes to OUT.bgra. With BENCH_DRAG_REPORT set, the printed line is also added to
// the file it names.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/preview_worker.h"
#include "media/binding/loader.h"
#include "platform/gui/bitmap.h"
#include "platform/rtl/mainthread.h"
#include "platform/rtl/numerics.h"
#include "platform/startup.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ParseSeconds(const char* Text, double& Value) {
  char* end = nullptr;
  Value = std::strtod(Text, &end);
  return end != Text && *end == '\0' && Value >= 0 && Value <= 1e9;
}

struct TAsked {
  Int64 Us;
  Clock::time_point At;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PlatformStartup(argc, argv);
  double from = 0, to = 0, step = 0, interval = 0;
  if (argc != 7 || !ParseSeconds(argv[2], from) || !ParseSeconds(argv[3], to) || !ParseSeconds(argv[4], step) ||
      !(step > 0) || !ParseSeconds(argv[5], interval)) {
    std::fprintf(stderr, "usage: bench_drag FILE FROM TO STEP INTERVAL-MS OUT.bgra\n");
    return 2;
  }
  if (!FFLoader()->Load(DecoderLibraries)) {
    std::fprintf(stderr, "bench_drag: %s\n", FFLoader()->GetLastError().c_str());
    return 1;
  }

  std::vector<Int64> positions;
  const double direction = to >= from ? 1 : -1;
  for (double t = from; direction * (to - t) > 1e-9; t += direction * step) positions.push_back(SafeRound<Int64>(t * 1e6));
  positions.push_back(SafeRound<Int64>(to * 1e6));

  std::vector<TAsked> asked;
  std::vector<double> waits;  // milliseconds from a position's request to its picture
  std::unique_ptr<TBitmap> last = std::make_unique<TBitmap>();
  Int64 lastUs = -1;
  AnsiString failure;
  size_t unmatched = 0;
  TPreviewWorker worker(
      [&](bool, TBitmap*& Picture, Int64 PictureUs, TBitmap*, const TRect&) {
        const Clock::time_point now = Clock::now();
        TBitmap* mine = last.release();
        last.reset(Picture);
        Picture = mine;
        lastUs = PictureUs;
        // The position this picture answers: the nearest one asked at or before its time.
        const TAsked* match = nullptr;
        for (const TAsked& a : asked)
          if (a.Us <= PictureUs && (!match || a.Us > match->Us || (a.Us == match->Us && a.At > match->At))) match = &a;
        if (match) {
          waits.push_back(std::chrono::duration<double, std::milli>(now - match->At).count());
        } else {
          ++unmatched;
        }
      },
      [&](const AnsiString& Text) { failure = Text; });
  worker.SetFile(argv[1]);
  // The box of the main window's previews.
  const TRect box = Rect(0, 0, 433, 170);

  // The file is opened and the first picture shown before the drag starts, as in the window.
  worker.Request(true, positions.front(), box);
  if (!worker.WaitIdle(120000) || !failure.empty()) {
    std::fprintf(stderr, "bench_drag: %s\n", failure.empty() ? "the first picture never came" : failure.c_str());
    return 1;
  }
  waits.clear();
  unmatched = 0;

  const Clock::time_point start = Clock::now();
  for (size_t i = 1; i < positions.size(); ++i) {
    const Clock::time_point due = start + std::chrono::microseconds(SafeRound<Int64>(interval * 1000 * double(i - 1)));
    while (Clock::now() < due) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
      ServeMainThreadUntil([] { return false; }, Cardinal(std::max<Int64>(1, left)));
    }
    asked.push_back(TAsked{positions[i], Clock::now()});
    worker.Request(true, positions[i], box);
  }
  if (!worker.WaitIdle(120000)) {
    std::fprintf(stderr, "bench_drag: the worker did not finish\n");
    return 1;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "bench_drag: %s\n", failure.c_str());
    return 1;
  }

  std::vector<double> sorted = waits;
  std::sort(sorted.begin(), sorted.end());
  const auto share = [&](double Part) { return sorted.empty() ? 0 : sorted[size_t(Part * double(sorted.size() - 1))]; };
  const double median = share(0.5), tenth = share(0.9), longest = share(1);
  char line[256];
  std::snprintf(line, sizeof line,
                "positions %zu, pictures %zu (%zu not matched to a position), wait median %.1f ms, 90th percentile "
                "%.1f ms, longest %.1f ms, last picture at %.3f s\n",
                positions.size() - 1, waits.size() + unmatched, unmatched, median, tenth, longest, double(lastUs) / 1e6);
  std::fputs(line, stdout);
  // A timing script discards what its runs print: they can add their line to a file.
  if (const char* report = std::getenv("BENCH_DRAG_REPORT")) std::ofstream(report, std::ios::app) << line;

  std::ofstream out(argv[6], std::ios::binary);
  for (Integer y = 0; y < last->Height(); ++y)
    out.write(static_cast<const char*>(last->ScanLine(y)), std::streamsize(last->Width()) * 4);
  if (!out) {
    std::fprintf(stderr, "bench_drag: cannot write %s\n", argv[6]);
    return 1;
  }
  return 0;
}
