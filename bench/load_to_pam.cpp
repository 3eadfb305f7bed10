// Loads one image file the way the program does (the I/O component, by the file's extension) and
// writes what it got as an RGBA PAM: the other side of peer-formats.py, which sets each format
// family's files beside the decode of the tool that wrote them.
//
//   load_to_pam IN OUT.pam     exit 1, with the reason on stderr, when the load fails
#include <cstdio>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/strings.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_to_pam IN OUT.pam\n");
    return 2;
  }
  IEInitZodivErIO();
  TZodivErIO io(nullptr);
  try {
    io.LoadFromFile(AnsiToWide(argv[1]));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.Message.c_str());
    return 1;
  }
  if (io.Aborting) {
    std::fprintf(stderr, "%s: %s\n", argv[1], io.FailureReason().c_str());
    return 1;
  }
  TIEBitmap* b = io.IEBitmap();
  const Integer w = b->GetWidth(), h = b->GetHeight();
  const bool alpha = b->HasAlphaChannel();
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  std::string row(size_t(w) * 4, '\0');
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      const TRGB c = b->GetPixelAsRGB(x, y);
      row[size_t(x) * 4] = char(c.r);
      row[size_t(x) * 4 + 1] = char(c.g);
      row[size_t(x) * 4 + 2] = char(c.b);
      row[size_t(x) * 4 + 3] = char(alpha ? b->GetAlphaValue(x, y) : 255);
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
