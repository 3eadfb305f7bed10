// One preview as a whole process, for a side-by-side run with the ffmpeg tool: opens the video,
// seeks and decodes to the picture at T as the main window's preview does, and writes it as a
// 24-bit BMP (the tool's own BMP layout for the same picture). It links no drawing library: the
// picture goes from the decoder to the file without a framework bitmap.
//
//   bench_preview FILE SECONDS OUT.bmp
//   bench_preview --load FILE OUT.bmp   the file loaded as the window loads it (measured, or its
//                                       header's figures shown while a worker counts a large file
//                                       that must be read through), then its start preview, the
//                                       first picture, from a decoder of its own as the window's
//                                       preview worker has; prints the number of pictures and
//                                       whether they were "counted" or "estimated"
//   bench_preview --end FILE OUT.bmp    the file loaded as the window loads it, then its two previews
//                                       as the window's preview worker makes them on one decoder:
//                                       the first picture, then the last; writes the last and prints
//                                       the bytes the process read for it
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/video_measure.h"
#include "media/binding/loader.h"
#include "media/components/decoder.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/strings.h"

namespace {

bool WritePicture(TFFDecoder& Decoder, Int64 Us, const char* Out) {
  if (!Decoder.Seek(Us, {sfBackward}) || !Decoder.DecodeTo(Us) || !Decoder.CopyToBmpFile(Out)) {
    std::fprintf(stderr, "bench_preview: %s\n", Decoder.LastErrorMessage.c_str());
    return false;
  }
  return true;
}

int LoadAndPreview(const char* File, const char* Out) {
  TFFDecoder loaded(nullptr);
  if (!loaded.OpenFile(AnsiToWide(File))) {
    std::fprintf(stderr, "bench_preview: %s\n", loaded.LastErrorMessage.c_str());
    return 1;
  }
  const bool apart = CountsApart(&loaded);
  const TVideoMeasure measure = apart ? EstimateVideo(&loaded) : MeasureVideo(&loaded);
  TFFDecoder preview(nullptr);
  if (!preview.OpenFile(AnsiToWide(File))) {
    std::fprintf(stderr, "bench_preview: %s\n", preview.LastErrorMessage.c_str());
    return 1;
  }
  if (!WritePicture(preview, 0, Out)) return 1;
  std::printf("%d %s\n", measure.FrameCount, apart ? "estimated" : "counted");
  return 0;
}

// The bytes the process has read so far, every thread's (the kernel's count of read calls).
Int64 BytesRead() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  char line[128];
  long long bytes = -1;
  while (std::fgets(line, sizeof line, io))
    if (std::sscanf(line, "rchar: %lld", &bytes) == 1) break;
  std::fclose(io);
  return bytes;
}

int EndPreview(const char* File, const char* Out) {
  TFFDecoder loaded(nullptr);
  if (!loaded.OpenFile(AnsiToWide(File))) {
    std::fprintf(stderr, "bench_preview: %s\n", loaded.LastErrorMessage.c_str());
    return 1;
  }
  const TVideoMeasure measure = CountsApart(&loaded) ? EstimateVideo(&loaded) : MeasureVideo(&loaded);
  const Int64 lastUs = measure.PictureUs && !measure.PictureUs->empty() ? measure.PictureUs->back()
                       : measure.LastPictureUs >= 0 ? measure.LastPictureUs - measure.FirstPictureUs
                                                    : -1;
  if (lastUs < 0) {
    std::fprintf(stderr, "bench_preview: the last picture's time is not known\n");
    return 1;
  }
  TFFDecoder preview(nullptr);
  if (!preview.OpenFile(AnsiToWide(File))) {
    std::fprintf(stderr, "bench_preview: %s\n", preview.LastErrorMessage.c_str());
    return 1;
  }
  // The start's picture first, then the end's: the slider moved forward, the decoder keeps its
  // place and goes on where that is the shorter way.
  preview.KeepsPlace = true;
  if (!preview.Seek(0, {sfBackward}) || !preview.DecodeTo(0)) {
    std::fprintf(stderr, "bench_preview: %s\n", preview.LastErrorMessage.c_str());
    return 1;
  }
  const Int64 before = BytesRead();
  const bool onTo = preview.DecodesOnTo(lastUs);
  if (!(onTo ? preview.DecodeTo(lastUs) : preview.Seek(lastUs, {sfBackward}) && preview.DecodeTo(lastUs))) {
    std::fprintf(stderr, "bench_preview: %s\n", preview.LastErrorMessage.c_str());
    return 1;
  }
  const Int64 read = BytesRead() - before;
  if (!preview.CopyToBmpFile(Out)) {
    std::fprintf(stderr, "bench_preview: %s\n", preview.LastErrorMessage.c_str());
    return 1;
  }
  std::printf("%.3f s: %lld bytes read\n", double(lastUs) / 1e6, static_cast<long long>(read));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HoldHeapInHugePages();  // as the program's start-up does
  const bool load = argc == 4 && std::string(argv[1]) == "--load";
  const bool end = argc == 4 && std::string(argv[1]) == "--end";
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_preview FILE SECONDS OUT.bmp | --load FILE OUT.bmp | --end FILE OUT.bmp\n");
    return 2;
  }
  char* after = nullptr;
  const double seconds = load || end ? 0 : std::strtod(argv[2], &after);
  if (!load && !end && (after == argv[2] || *after != '\0' || !(seconds >= 0) || seconds > 1e9)) {
    std::fprintf(stderr, "bench_preview: bad time \"%s\"\n", argv[2]);
    return 2;
  }
  if (!FFLoader()->Load(DecoderLibraries)) {
    std::fprintf(stderr, "bench_preview: %s\n", FFLoader()->GetLastError().c_str());
    return 1;
  }
  try {
    if (load) return LoadAndPreview(argv[2], argv[3]);
    if (end) return EndPreview(argv[2], argv[3]);
    TFFDecoder decoder(nullptr);
    if (!decoder.OpenFile(AnsiToWide(argv[1]))) {
      std::fprintf(stderr, "bench_preview: %s\n", decoder.LastErrorMessage.c_str());
      return 1;
    }
    if (!WritePicture(decoder, SafeRound<Int64>(seconds * 1000000), argv[3])) return 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "bench_preview: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}
