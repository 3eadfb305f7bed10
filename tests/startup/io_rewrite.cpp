// Loads an image file and saves it again through TZodivErIO, the format chosen by each name's
// extension: a program that uses the I/O component and nothing above it. The start-up test
// checks that such a program needs none of the GUI libraries.
//
//   io_rewrite IN OUT
#include <cstdio>

#include "imaging/core/ie_startup.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace {

bool Failed(const TZodivErIO& IO, const char* What, const char* File) {
  if (!IO.Aborting) return false;
  std::fprintf(stderr, "io_rewrite: %s %s failed: %s\n", What, File, IO.FailureReason().c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: io_rewrite IN OUT\n");
    return 2;
  }
  IERegisterFileIOUnit();
  IEInitialize();
  int result = 1;
  try {
    TZodivErIO io(nullptr);
    io.LoadFromFile(AnsiToWide(argv[1]));
    if (!Failed(io, "reading", argv[1])) {
      io.SaveToFile(AnsiToWide(argv[2]));
      if (!Failed(io, "writing", argv[2])) result = 0;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "io_rewrite: %s\n", e.Message.c_str());
  }
  IEFinalize();
  return result;
}
