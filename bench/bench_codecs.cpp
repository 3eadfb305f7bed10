// The codecs on a 4000 x 3000 photo. The file-to-file modes are the work that the side-by-side
// scripts time as whole processes: JPEG and PNG against libjpeg's and libpng's own tools
// (compare-codecs.sh), GIF, PCX and TGA against netpbm's (compare-palette-codecs.sh), DICOM
// against dcmtk's (compare-dicom.sh), TIFF against libtiff's (compare-tiff.sh), JPEG 2000 against
// OpenJPEG's (compare-jp2.sh). Each mode is what a program of the library's users does: it starts
// the library, loads the file by name through the I/O component and saves it by name, in the
// format the target's extension names, with the parameters a load leaves and the library's
// defaults (JPEG quality 80 with 2 x 2 colour, PNG level 5 without row filters). The Google
// Benchmark cases are an in-process tool for finding hot spots and are set against no peer.
//
//   bench_codecs [benchmark options]            Google Benchmark cases (in-memory decode)
//   bench_codecs --jpeg-load IN.jpg OUT.ppm     like `djpeg IN.jpg > OUT.ppm`
//   bench_codecs --jpeg-save IN.ppm OUT.jpg     like `cjpeg -quality 80 IN.ppm > OUT.jpg`
//   bench_codecs --png-load IN.png OUT.ppm      like `pngtopam IN.png > OUT.ppm`
//   bench_codecs --png-save IN.ppm OUT.png      like `pnmtopng -compression 5 -nofilter IN.ppm > OUT.png`
//   bench_codecs --gif-load IN.gif OUT.ppm      like `giftopnm IN.gif > OUT.ppm` (first frame)
//   bench_codecs --gif-save IN.ppm OUT.gif      like `pamtogif IN.ppm > OUT.gif` (8 bits)
//   bench_codecs --pcx-load IN.pcx OUT.ppm      like `pcxtoppm IN.pcx > OUT.ppm`
//   bench_codecs --tga-load IN.tga OUT.ppm      like `tgatoppm IN.tga > OUT.ppm`
//   bench_codecs --dicom-load IN.dcm OUT.pgm    like `dcmj2pnm IN.dcm OUT.pgm`: 8-bit grey
//   bench_codecs --tiff-rewrite-none IN.tif OUT.tif like `tiffcp -c none IN.tif OUT.tif`
//   bench_codecs --tiff-rewrite-lzw IN.tif OUT.tif  like `tiffcp -c lzw IN.tif OUT.tif` (ours adds
//                                               the predictor on 8-bit RGB, as its saves do)
//   bench_codecs --tiff-rewrite-zip IN.tif OUT.tif  like `tiffcp -c zip IN.tif OUT.tif` (zlib's
//                                               default level)
//   bench_codecs --jp2-load IN.jp2 OUT.ppm      like `opj_decompress -i IN.jp2 -o OUT.ppm` (JP2 or
//                                               code stream, as the extension says)
//   bench_codecs --jp2-save IN.ppm OUT.jp2      like `opj_compress -i IN.ppm -o OUT.jp2` (lossless,
//   bench_codecs --j2k-save IN.ppm OUT.j2k      6 resolutions, one layer, LRCP: both sides' defaults)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ppm.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_params.h"
#include "imaging/core/ie_startup.h"
#include "imaging/formats/compression/ie_ccitt.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/heap.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace {

using TJob = benchppm::TBitmapJob;

const char* const kModes[] = {"--jpeg-load",  "--jpeg-save",         "--png-load",         "--png-save",
                              "--gif-load",   "--gif-save",          "--pcx-load",         "--tga-load",
                              "--dicom-load", "--tiff-rewrite-none", "--tiff-rewrite-lzw", "--tiff-rewrite-zip",
                              "--jp2-load",   "--jp2-save",          "--j2k-save"};

bool IsMode(const char* Arg) {
  for (const char* m : kModes)
    if (std::strcmp(Arg, m) == 0) return true;
  return false;
}

bool Failed(TZodivErIO& IO, const char* What, const char* File) {
  if (!IO.Aborting) return false;
  std::fprintf(stderr, "%s %s failed: %s\n", What, File, IO.FailureReason().c_str());
  return true;
}

int RunJob(const std::string& Mode, const char* In, const char* Out) {
  IERegisterFileIOUnit();
  IEInitialize();
  int result = 1;
  {
    TZodivErIO io(nullptr);
    io.LoadFromFile(AnsiToWide(In));
    if (!Failed(io, "reading", In)) {
      // The parameters the load left steer the save; a program asks for what it wants to write.
      TIOParamsVals& params = *io.IOParams();
      const std::string target = Out;
      if (Mode.rfind("--tiff-rewrite-", 0) == 0) {
        // The compression codes of the TIFF parameters: 0 none, 5 LZW, 9 Deflate.
        const std::string c = Mode.substr(std::strlen("--tiff-rewrite-"));
        params.TiffCompression = c == "lzw" ? 5 : c == "zip" ? 9 : 0;
      } else if (target.ends_with(".ppm") || target.ends_with(".pgm")) {
        // A pixmap or a grey map of 8-bit samples, as the peers write, whatever the file read
        // was (a GIF's one sample an index, a DICOM image's 16 bits).
        params.BitsPerSample = 8;
        params.SamplesPerPixel = target.ends_with(".ppm") ? 3 : 1;
      }
      io.SaveToFile(AnsiToWide(Out));
      result = Failed(io, "writing", Out) ? 1 : 0;
    }
  }
  IEFinalize();
  return result;
}

void JpegEncodeDecode(benchmark::State& state) {
  TJob job;
  job.Bitmap.Allocate(1000, 750, ie24RGB);
  for (Integer y = 0; y < 750; ++y) {
    Byte* row = static_cast<Byte*>(job.Bitmap.GetScanline(y));
    for (Integer x = 0; x < 3000; ++x) row[x] = static_cast<Byte>(x * 7 + y * 3);
  }
  TMemoryStream m;
  WriteJPEGStream(&m, &job.Bitmap, job.Params, job.Progress);
  for (auto _ : state) {
    m.SetPosition(0);
    TJob read;
    ReadJPEGStream(&m, nullptr, &read.Bitmap, read.Params, read.Progress, false, false, false, false, false, false, -1, false);
    benchmark::DoNotOptimize(read.Bitmap.GetScanline(0));
  }
}
BENCHMARK(JpegEncodeDecode)->Unit(benchmark::kMillisecond);

// A page of an A4 fax at 300 dpi (2480 x 3508) with text-like strokes, coded in T.6 and decoded
// row by row, as a bilevel TIFF page is saved and loaded.
void FaxG4EncodeDecode(benchmark::State& state) {
  const Integer w = 2480, h = 3508, rb = (w + 7) / 8;
  std::vector<Byte> page(size_t(rb) * size_t(h), 0);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x)
      if ((y / 40) % 2 == 0 && ((x / 13 + y / 7) % 5 == 0 || (x * 31 + y * 17) % 97 < 3)) page[size_t(y) * rb + size_t(x / 8)] |= Byte(0x80 >> (x % 8));
  std::vector<Byte> row(static_cast<size_t>(rb));
  std::vector<Integer> ref;
  for (auto _ : state) {
    TMemoryStream m;
    bool aborting = false;
    Byte pending = 0;
    Integer bits = 0;
    std::vector<Byte> encRef;
    for (Integer y = 0; y < h; ++y) IECCITTEncodeG4Row(&page[size_t(y) * rb], w, &m, pending, bits, encRef, aborting, 1);
    IECCITTEncodeG4Row(nullptr, w, &m, pending, bits, encRef, aborting, 1);
    ref.clear();
    Int64 bit = 0;
    for (Integer y = 0; y < h; ++y)
      bit = IECCITTDecode2DRow(row.data(), static_cast<const Byte*>(m.Memory()), m.Size(), w, ref, bit, 1, false);
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(FaxG4EncodeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A program of the library's users starts only the library: the heap is the C library's own.
  if (argc == 4 && IsMode(argv[1])) return RunJob(argv[1], argv[2], argv[3]);
  if (argc > 1 && std::strncmp(argv[1], "--benchmark", 11) != 0) {
    std::fprintf(stderr, "bench_codecs: unknown mode %s, or the wrong number of files\n", argv[1]);
    return 2;
  }
  HoldHeapInHugePages();  // as the program's start-up does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
