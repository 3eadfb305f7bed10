// One fuzzing target for one image reader: the bytes are handed to the I/O component as a
// stream of the format FUZZ_FILE_TYPE names (0: the component detects the format itself, as a
// user's open does), or, for the readers that work on files only (AVI frames, metafiles), as a
// file whose extension FUZZ_FILE_EXT names. A reader must end every input with an image or with
// a reason; a crash, a sanitizer report, a leak, a hang or a run past the memory cap is a
// finding, and so is what the load oracle (load_oracle.h) finds wrong with a load that ended:
// a picture larger than the input describes, a heap grown past a few hundred megabytes, a cut
// copy of a seed loaded as a success with other pixels. The seeds the cut copies are compared
// with are the files of the folder FUZZ_SEEDS names (scripts/fuzz.sh sets it).
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_limits.h"
#include "imaging/core/ie_startup.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "imaging/view/ie_view.h"
#include "platform/startup.h"
#include "tests/fuzz/load_oracle.h"

#ifndef FUZZ_FILE_TYPE
#error "FUZZ_FILE_TYPE names the file type the target reads"
#endif

namespace {

fuzzoracle::TLoadOracle Oracle;

// Loads Data as the target's reader does; the loaded picture stays in Image.
fuzzoracle::TLoad Load(const uint8_t* Data, size_t Size, TIEBitmap& Image, TZodivErIO& IO) {
#ifdef FUZZ_FILE_EXT
  static const std::string File = "/tmp/clavorne-fuzz-" + std::to_string(getpid()) + "." FUZZ_FILE_EXT;
  std::ofstream(File, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  fuzzoracle::TLoad load;
  IO.SetAttachedIEBitmap(&Image);
  const fuzzoracle::THeapWatch heap;
  try {
    IO.LoadFromFile(std::u16string(File.begin(), File.end()));
    load.Loaded = !IO.Aborting;
  } catch (...) {
    // As for streams: the caller's to show.
  }
  load.PeakHeapBytes = heap.Peak();
  load.Width = Image.GetWidth();
  load.Height = Image.GetHeight();
  load.FileType = IO.IOParams()->FileType;
  return load;
#else
  return fuzzoracle::LoadThroughComponent(Data, Size, FUZZ_FILE_TYPE, IO, Image);
#endif
}

void AddSeeds(const char* Folder) {
  DIR* d = opendir(Folder);
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string(Folder) + "/" + e->d_name, std::ios::binary);
    const std::vector<Byte> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    TIEBitmap Image;
    TZodivErIO IO(nullptr);
    if (Load(data.data(), data.size(), Image, IO).Loaded) Oracle.AddSeed(data, fuzzoracle::PictureDigest(Image));
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PlatformStartup(*argc, *argv);
  IERegisterFileIOUnit();
  // The vector objects, layers and layers-with-objects formats are rows the view adds.
  IERegisterViewFormats();
  // Metafiles are played on the canvas the windowing side hands over.
  IERegisterIODesktop();
  IEInitialize();
  // The blank-canvas limit stays at its default: a claim a reader does not bound shows as the
  // oracle's finding, not as a time-out.
#ifdef FUZZ_FILE_EXT
  // A metafile is drawn at the size its header asks for, up to 8000 pixels a side: clearing and
  // copying surfaces of that size takes the sanitized build half a minute whatever the records
  // say. Smaller surfaces keep the fuzzer's time on the records themselves.
  IEMaxMetafileSize = 1024;
#endif
  if (const char* seeds = std::getenv("FUZZ_SEEDS")) AddSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 16 * 1024 * 1024) return 0;
  TIEBitmap Image;
  TZodivErIO IO(nullptr);
  fuzzoracle::TLoad load = Load(Data, Size, Image, IO);
  if (load.Loaded && Oracle.IsCutCopy(Data, Size)) load.Digest = fuzzoracle::PictureDigest(Image);
  const std::string finding = Oracle.Judge(Data, Size, load, *IO.IOParams());
  if (!finding.empty()) {
    std::fprintf(stderr, "==load oracle== %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
