// The header reader that tells whether a Matroska, FLV, AVI, WAV or MP3 file holds fewer bytes
// than it says it spans, and the reader that tells whether a transport or program stream ends
// inside a packet: the bytes become a file (the readers open files only), read as each format, as
// the engine reads any input it suspects was cut short.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <unistd.h>

#include "media/engine/stated_file_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 2 * 1024 * 1024) return 0;
  static const std::string File = "/tmp/clavorne-fuzz-stated-size-" + std::to_string(getpid()) + ".bin";
  std::ofstream(File, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  const AnsiString path(File.c_str());
  for (const char* format : {"matroska,webm", "flv", "avi", "wav", "mp3"}) {
    (void)StatedFileSize(format, path);
    (void)EndsBeforeItsStatedSize(format, path);
  }
  for (const char* format : {"mpegts", "mpeg"}) (void)EndsInsideAPacket(format, path);
  return 0;
}
