// Speed of the image buffer: ie24RGB -> ie8g conversion and row access on a 4000 x 3000 image.
//
//   bench_iebitmap [benchmark options]        Google Benchmark cases
//   bench_iebitmap --ppm IN.ppm OUT.pgm       reads a binary PPM, converts it to grey and writes a
//                                             binary PGM: the same job as ImageMagick's
//                                             `convert IN.ppm -colorspace gray OUT.pgm`, for
//                                             compare-iebitmap.sh
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_streams.h"
#include "platform/rtl/heap.h"

namespace {

// At three bytes a pixel this is 36,000,000 bytes, above the 16,777,216-byte limit RowAccess sets
// for its fragments case; an image under that limit would not be refused there.
constexpr Integer kWidth = 4000;
constexpr Integer kHeight = 3000;

// Runs over GetRowLen() bytes rather than pixels, so it does not depend on the pixel format.
// Values wrap at 256: x = 40, y = 2 gives 306, stored as 50.
void FillPattern(TIEBitmap& b) {
  for (Integer y = 0; y < b.GetHeight(); ++y) {
    Byte* row = static_cast<Byte*>(b.GetScanline(y));
    for (Integer x = 0; x < b.GetRowLen(); ++x) row[x] = static_cast<Byte>(x * 7 + y * 13);
  }
  b.UnmapAllRows();
}

void ConvertRGBToGrey(benchmark::State& state) {
  TIEBitmap src, dst;
  src.Location = dst.Location = ieMemory;
  src.Allocate(kWidth, kHeight, ie24RGB);
  FillPattern(src);
  dst.Allocate(kWidth, kHeight, ie8g);
  for (auto _ : state) {
    dst.CopyAndConvertFormat(&src);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
  // Throughput counts the source's three bytes a pixel, not the grey bytes written.
  state.SetBytesProcessed(state.iterations() * Int64(kWidth) * kHeight * 3);
}
BENCHMARK(ConvertRGBToGrey)->Unit(benchmark::kMillisecond);

// The whole in-place conversion, allocation of the new store included.
void ConvertPixelFormatRGBToGrey(benchmark::State& state) {
  TIEBitmap master;
  master.Location = ieMemory;
  master.Allocate(kWidth, kHeight, ie24RGB);
  FillPattern(master);
  for (auto _ : state) {
    // The conversion is in place, so each iteration needs a fresh colour copy, made with the clock
    // stopped. The clock is running again when b is destroyed at the end of the iteration.
    state.PauseTiming();
    TIEBitmap b;
    b.Location = ieMemory;
    b.Assign(&master);
    state.ResumeTiming();
    b.ConvertPixelFormat(ie8g);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
}
BENCHMARK(ConvertPixelFormatRGBToGrey)->Unit(benchmark::kMillisecond);

// Every row through GetScanline, one byte read from each pixel; Arg 0 memory block, 1 fragments,
// 2 temporary file.
void RowAccess(benchmark::State& state) {
  TIEBitmap b;
  b.Location = state.range(0) == 2 ? ieFile : ieMemory;
  if (state.range(0) == 2) b.FileThreshold = 0;
  // Returning true refuses a request, so the whole image cannot be had as one block. The hook is
  // global: it must be set before Allocate and cleared straight after, or it would affect later
  // allocations too.
  if (state.range(0) == 1) IEAllocationRefusal = [](size_t size) { return size > 16 * 1048576; };
  b.Allocate(kWidth, kHeight, ie24RGB);
  IEAllocationRefusal = nullptr;
  // Keeps a plain block from being timed under the "fragments" label. SkipWithError does not
  // return; the lines below still run, but the timed loop is left at once.
  if (state.range(0) == 1 && b.GetFragmentCount() == 0) state.SkipWithError("no fragments");
  FillPattern(b);
  // Set only after FillPattern, which has to write the rows.
  b.Access = iedRead;
  for (auto _ : state) {
    unsigned sum = 0;
    for (Integer y = 0; y < kHeight; ++y) {
      const Byte* row = static_cast<const Byte*>(b.GetScanline(y));
      for (Integer x = 0; x < kWidth * 3; x += 3) sum += row[x];
    }
    // Unmapping within the timed loop makes each pass map its rows again.
    b.UnmapAllRows();
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(state.range(0) == 0 ? "block" : (state.range(0) == 1 ? "fragments" : "file"));
}
BENCHMARK(RowAccess)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void PixelAccessors(benchmark::State& state) {
  TIEBitmap b;
  b.Location = ieMemory;
  b.Allocate(kWidth, kHeight, ie24RGB);
  FillPattern(b);
  for (auto _ : state) {
    unsigned sum = 0;
    // Every eighth row gives 375 x 4000 = 1,500,000 calls, an eighth of the pixels RowAccess
    // visits.
    for (Integer y = 0; y < kHeight; y += 8)
      for (Integer x = 0; x < kWidth; ++x) sum += b.GetPixelRGB(x, y).g;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(PixelAccessors)->Unit(benchmark::kMillisecond);

// --- the file-to-file job for the side-by-side script -------------------------------------

bool ReadToken(FILE* f, std::string& token) {
  token.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '#') {
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    if (std::isspace(c)) {
      // Exactly one whitespace byte is consumed after a token. After maxval the pixel data starts
      // right there, so skipping more could swallow pixels.
      if (!token.empty()) return true;
      continue;
    }
    token.push_back(static_cast<char>(c));
  }
  return !token.empty();
}

int PpmToPgm(const char* in, const char* out) {
  FILE* f = std::fopen(in, "rb");
  if (!f) return std::perror(in), 1;
  std::string magic, w, h, maxval;
  if (!ReadToken(f, magic) || magic != "P6" || !ReadToken(f, w) || !ReadToken(f, h) || !ReadToken(f, maxval) ||
      maxval != "255") {
    std::fprintf(stderr, "%s: not an 8-bit binary PPM\n", in);
    return 1;
  }
  const long width = std::strtol(w.c_str(), nullptr, 10), height = std::strtol(h.c_str(), nullptr, 10);
  // strtol gives 0 for text that is no number, so that is refused here too.
  if (width < 1 || height < 1 || width > 100000 || height > 100000) return 1;
  TIEBitmap b;
  b.Location = ieMemory;
  if (!b.Allocate(Integer(width), Integer(height), ie24RGB)) return 1;
  std::vector<Byte> line(static_cast<size_t>(width) * 3);
  for (Integer y = 0; y < height; ++y) {
    if (std::fread(line.data(), 1, line.size(), f) != line.size()) return 1;
    TRGB* row = static_cast<TRGB*>(b.GetScanline(y));
    // The file holds red, green, blue and TRGB starts with blue: bytes 10, 20, 30 become {30, 20,
    // 10}.
    for (long x = 0; x < width; ++x) row[x] = TRGB{line[3 * x + 2], line[3 * x + 1], line[3 * x]};
  }
  std::fclose(f);
  b.ConvertPixelFormat(ie8g);
  FILE* o = std::fopen(out, "wb");
  if (!o) return std::perror(out), 1;
  std::fprintf(o, "P5\n%ld %ld\n255\n", width, height);
  for (Integer y = 0; y < height; ++y) std::fwrite(b.GetScanline(y), 1, static_cast<size_t>(width), o);
  // fclose flushes the buffer, so a late write error still reaches the exit code.
  return std::fclose(o) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  HoldHeapInHugePages();  // as the program's start-up does
  // Handled before Initialize, so the library never sees these arguments.
  if (argc == 4 && std::strcmp(argv[1], "--ppm") == 0) return PpmToPgm(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
