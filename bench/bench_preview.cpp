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

}  // namespace

int main(int argc, char** argv) {
  HoldHeapInHugePages();  // as the program's start-up does
  const bool load = argc == 4 && std::string(argv[1]) == "--load";
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_preview FILE SECONDS OUT.bmp | --load FILE OUT.bmp\n");
    return 2;
  }
  char* end = nullptr;
  const double seconds = load ? 0 : std::strtod(argv[2], &end);
  if (!load && (end == argv[2] || *end != '\0' || !(seconds >= 0) || seconds > 1e9)) {
    std::fprintf(stderr, "bench_preview: bad time \"%s\"\n", argv[2]);
    return 2;
  }
  if (!FFLoader()->Load(DecoderLibraries)) {
    std::fprintf(stderr, "bench_preview: %s\n", FFLoader()->GetLastError().c_str());
    return 1;
  }
  try {
    if (load) return LoadAndPreview(argv[2], argv[3]);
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
