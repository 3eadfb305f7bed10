// Loads one image file the way the program does (the I/O component, by the file's extension) and
// writes what it got as an RGBA PAM: the other side of peer-formats.py, which sets each format
// family's files beside the decode of the tool that wrote them.
//
//   load_to_pam IN OUT.pam     exit 1, with the reason on stderr, when the load fails
//   load_to_pam IN OUT.pam SAVED BACK.pam
//                              then saves the picture to SAVED (the format its extension names)
//                              with the parameters of the load, loads that and writes BACK.pam:
//                              exit 3 when the save is refused, 4 when the saved file does not
//                              load (the reason on stderr); image-sweep's round trip
#include <cstdio>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/strings.h"

namespace {

bool WritePam(TIEBitmap* B, const char* Path) {
  const Integer w = B->GetWidth(), h = B->GetHeight();
  const bool alpha = B->HasAlphaChannel();
  FILE* out = std::fopen(Path, "wb");
  if (!out) return false;
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  std::string row(size_t(w) * 4, '\0');
  for (Integer y = 0; y < h; ++y) {
    for (Integer x = 0; x < w; ++x) {
      const TRGB c = B->GetPixelAsRGB(x, y);
      row[size_t(x) * 4] = char(c.r);
      row[size_t(x) * 4 + 1] = char(c.g);
      row[size_t(x) * 4 + 2] = char(c.b);
      row[size_t(x) * 4 + 3] = char(alpha ? B->GetAlphaValue(x, y) : 255);
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0;
}

// Loads Path into Io; False with the reason on stderr when the load fails.
bool Load(TZodivErIO& Io, const char* Path) {
  try {
    Io.LoadFromFile(AnsiToWide(Path));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", Path, e.Message.c_str());
    return false;
  }
  if (Io.Aborting) {
    std::fprintf(stderr, "%s: %s\n", Path, Io.FailureReason().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: load_to_pam IN OUT.pam [SAVED BACK.pam]\n");
    return 2;
  }
  IEInitZodivErIO();
  TZodivErIO io(nullptr);
  if (!Load(io, argv[1])) return 1;
  if (!WritePam(io.IEBitmap(), argv[2])) return 1;
  if (argc == 3) return 0;
  // Saved in the format the name gives, with the parameters the load left, then loaded again.
  try {
    io.SaveToFile(AnsiToWide(argv[3]));
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[3], e.Message.c_str());
    return 3;
  }
  if (io.Aborting) {
    std::fprintf(stderr, "%s: %s\n", argv[3], io.FailureReason().c_str());
    return 3;
  }
  TZodivErIO back(nullptr);
  if (!Load(back, argv[3])) return 4;
  return WritePam(back.IEBitmap(), argv[4]) ? 0 : 4;
}
