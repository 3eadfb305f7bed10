// Loads one image file the way the program does (the I/O component, by the file's extension) and
// writes what it got as an RGBA PAM: the other side of peer-formats.py, which sets each format
// family's files beside the decode of the tool that wrote them.
//
//   load_to_pam [-native] IN OUT.pam
//                              exit 1, with the reason on stderr, when the load fails; -native
//                              keeps the file's own pixel format (palette, grey, 16 bits), and
//                              a picture of 16-bit samples is written with its 16 bits
//   load_to_pam IN OUT.pam SAVED BACK.pam
//                              then saves the picture to SAVED (the format its extension names)
//                              with the parameters of the load, loads that and writes BACK.pam:
//                              exit 3 when the save is refused, 4 when the saved file does not
//                              load (the reason on stderr); image-sweep's round trip
//   load_to_pam [-native] IN OUT.pam SAVED
//                              the save alone, not loaded again: what a save costs (its peak
//                              memory under /usr/bin/time -v, beside the load's alone)
#include <cstdio>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_io_unit.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/strings.h"

namespace {

// The samples of a 16-bit grey or RGB picture, alpha widened from its 8 bits.
bool WritePam16(TIEBitmap* B, FILE* out) {
  const Integer w = B->GetWidth(), h = B->GetHeight();
  const bool alpha = B->HasAlphaChannel(), grey = B->GetPixelFormat() == ie16g;
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
  std::string row(size_t(w) * 8, '\0');
  for (Integer y = 0; y < h; ++y) {
    const Word* s = static_cast<const Word*>(B->GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      const Word a = alpha ? Word(B->GetAlphaValue(x, y) * 257) : 65535;
      const Word v[4] = {grey ? s[x] : s[3 * x], grey ? s[x] : s[3 * x + 1], grey ? s[x] : s[3 * x + 2], a};
      for (Integer c = 0; c < 4; ++c) {
        row[size_t(x) * 8 + 2 * c] = char(v[c] >> 8);
        row[size_t(x) * 8 + 2 * c + 1] = char(v[c] & 0xFF);
      }
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0;
}

bool WritePam(TIEBitmap* B, const char* Path, bool Wide = false) {
  const Integer w = B->GetWidth(), h = B->GetHeight();
  const bool alpha = B->HasAlphaChannel();
  FILE* out = std::fopen(Path, "wb");
  if (!out) return false;
  if (Wide && (B->GetPixelFormat() == ie16g || B->GetPixelFormat() == ieRGB48)) return WritePam16(B, out);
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
  const bool native = argc > 1 && std::string(argv[1]) == "-native";
  if (native) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: load_to_pam [-native] IN OUT.pam [SAVED [BACK.pam]]\n");
    return 2;
  }
  IEInitZodivErIO();
  TZodivErIO io(nullptr);
  io.SetNativePixelFormat(native);
  if (!Load(io, argv[1])) return 1;
  if (!WritePam(io.IEBitmap(), argv[2], native)) return 1;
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
  if (argc == 4) return 0;
  TZodivErIO back(nullptr);
  if (!Load(back, argv[3])) return 4;
  return WritePam(back.IEBitmap(), argv[4]) ? 0 : 4;
}
