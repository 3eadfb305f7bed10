/*
 * Turns what peer decoders write into sample arrays and measures how far a bitmap lies from them.
 * A command's netpbm output goes through a temporary file into ParsePam, and the resulting TPam is
 * compared with a TIEBitmap pixel by pixel; LastComposedRGBA instead cuts raw RGBA bytes straight
 * from the command's output. Bad magic, short data and unequal sizes are recorded as non-fatal
 * gtest failures, so a value still comes back and the test goes on.
 */
#include "tests/imaging/formats/codec_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace ietest {

namespace {

// Reads header tokens from bytes it only refers to, so the vector must outlive it. Word stops on
// the blank after a token without consuming it, which lets ParsePam step over exactly one byte
// before the raster.
struct TCursor {
  const std::vector<Byte>& D;
  size_t P = 0;
  void SkipSpace() {
    while (P < D.size()) {
      if (D[P] == '#') {
        while (P < D.size() && D[P] != '\n') ++P;
      } else if (D[P] == ' ' || D[P] == '\n' || D[P] == '\r' || D[P] == '\t') {
        ++P;
      } else {
        break;
      }
    }
  }
  std::string Word() {
    SkipSpace();
    std::string w;
    while (P < D.size() && !std::isspace(D[P])) w += static_cast<char>(D[P++]);
    return w;
  }
  // A missing or non-numeric token gives 0.
  Integer Number() { return std::atoi(Word().c_str()); }
};

}  // namespace

TPam ParsePam(const std::vector<Byte>& Data) {
  TPam pam;
  TCursor c{Data};
  const std::string magic = c.Word();
  if (magic == "P7") {
    // An empty key means the data ran out, so a header without ENDHDR still ends the loop.
    for (std::string key = c.Word(); !key.empty() && key != "ENDHDR"; key = c.Word()) {
      if (key == "WIDTH") pam.Width = c.Number();
      else if (key == "HEIGHT") pam.Height = c.Number();
      else if (key == "DEPTH") pam.Depth = c.Number();
      else if (key == "MAXVAL") pam.MaxVal = c.Number();
      else if (key == "TUPLTYPE") c.Word();
    }
  } else if (magic == "P5" || magic == "P6" || magic == "P4") {
    pam.Width = c.Number();
    pam.Height = c.Number();
    // P4 headers carry no maxval; reading one would eat raster bytes.
    pam.MaxVal = magic == "P4" ? 1 : c.Number();
    pam.Depth = magic == "P6" ? 3 : 1;
    if (magic == "P4") {
      // Only one byte is skipped, since raster bytes may themselves look like blanks or a comment.
      ++c.P;
      const size_t rowBytes = (static_cast<size_t>(pam.Width) + 7) / 8;
      for (Integer y = 0; y < pam.Height; ++y)
        for (Integer x = 0; x < pam.Width; ++x) {
          const size_t at = c.P + y * rowBytes + x / 8;
          // A set bit is black in P4, so it is stored as 0 and a clear one as 1, matching the grey
          // sense of MaxVal 1. Pixel 10 is bit 5 of the row's second byte; pixels past the data
          // become 1.
          pam.Samples.push_back(at < Data.size() && (Data[at] >> (7 - x % 8)) & 1 ? 0 : 1);
        }
      return pam;
    }
  } else {
    ADD_FAILURE() << "not a netpbm image: " << magic;
    return pam;
  }
  ++c.P;  // the single blank after the header
  const bool wide = pam.MaxVal > 255;
  const size_t n = static_cast<size_t>(pam.Width) * pam.Height * pam.Depth;
  EXPECT_GE(Data.size(), c.P + n * (wide ? 2 : 1)) << "short netpbm image";
  // Samples the data does not reach stay 0.
  pam.Samples.resize(n);
  for (size_t i = 0; i < n && c.P + (wide ? 2 : 1) <= Data.size(); ++i) {
    // Two-byte samples come high byte first: 1 and 2 give 258.
    pam.Samples[i] = wide ? (Data[c.P] << 8 | Data[c.P + 1]) : Data[c.P];
    c.P += wide ? 2 : 1;
  }
  return pam;
}

TPam PamFromCommand(const std::string& Command) {
  const std::string dir = testsupport::MakeTempDir("pam");
  const std::string out = dir + "/out.pam";
  testsupport::RunOk(Command + " > " + testsupport::ShellQuote(out));
  TPam pam = ReadPamFile(out);
  testsupport::RemoveTree(dir);
  return pam;
}

// Converting to RGBA fixes the depth at 4, so alpha is sample 3 whatever the file's own mode.
TPam PillowDecode(const std::string& File) {
  return PamFromCommand(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
      "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n' "
      "% im.size + im.tobytes())\" " +
      testsupport::ShellQuote(File));
}

std::vector<Byte> LastComposedRGBA(const std::string& Peer, const std::string& File, Integer Width, Integer Height) {
  std::string command;
  if (Peer == "pillow")
    command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
              "im.seek(im.n_frames - 1); sys.stdout.buffer.write(im.convert('RGBA').tobytes())\" " +
              testsupport::ShellQuote(File);
  else if (Peer == "convert")
    command = "convert " + testsupport::ShellQuote(File) + " -coalesce -depth 8 RGBA:-";
  else
    command = "ffmpeg -v error -i " + testsupport::ShellQuote(File) + " -fps_mode passthrough -f rawvideo -pix_fmt rgba -";
  const std::string bytes = testsupport::RunOk(command);
  // The size of one frame, which must not be zero as it divides the length below. At 10 x 5 it is
  // 200 bytes, so 600 bytes hold three frames and the last starts at byte 400.
  const size_t one = size_t(Width) * size_t(Height) * 4;
  EXPECT_TRUE(!bytes.empty() && bytes.size() % one == 0) << Peer << ": " << bytes.size() << " bytes";
  if (bytes.size() < one) return {};
  return std::vector<Byte>(bytes.end() - long(one), bytes.end());
}

Integer MaxDifference(TIEBitmap& Bitmap, const TPam& Pam, bool Alpha) {
  EXPECT_EQ(Bitmap.GetWidth(), Pam.Width);
  EXPECT_EQ(Bitmap.GetHeight(), Pam.Height);
  // 9999 exceeds the tolerance of any 8-bit comparison, and returning here keeps the loops inside
  // both images.
  if (Bitmap.GetWidth() != Pam.Width || Bitmap.GetHeight() != Pam.Height) return 9999;
  Integer worst = 0;
  const bool grey = Pam.Depth <= 2;
  for (Integer y = 0; y < Pam.Height; ++y)
    for (Integer x = 0; x < Pam.Width; ++x) {
      const TRGB c = Bitmap.GetPixelAsRGB(x, y);
      const Integer ours[3] = {c.r, c.g, c.b};
      for (Integer k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[k] - Pam.At8(x, y, grey ? 0 : k)));
      if (Alpha) {
        // Alpha is the last sample of depth 2 or 4; a side without alpha counts as opaque.
        const Integer theirs = (Pam.Depth == 2 || Pam.Depth == 4) ? Pam.At8(x, y, Pam.Depth - 1) : 255;
        const Integer a = Bitmap.HasAlphaChannel() ? Bitmap.GetAlphaValue(x, y) : 255;
        worst = std::max(worst, std::abs(a - theirs));
      }
    }
  return worst;
}

Integer MaxDifference(TIEBitmap& A, TIEBitmap& B) {
  EXPECT_EQ(A.GetWidth(), B.GetWidth());
  EXPECT_EQ(A.GetHeight(), B.GetHeight());
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 9999;
  Integer worst = 0;
  for (Integer y = 0; y < A.GetHeight(); ++y)
    for (Integer x = 0; x < A.GetWidth(); ++x) {
      const TRGB a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return worst;
}

// Alpha is dropped. A 2 x 1 image gives an 11-byte header and 6 sample bytes.
std::vector<Byte> ToPPM(TIEBitmap& Bitmap) {
  std::ostringstream h;
  h << "P6\n" << Bitmap.GetWidth() << " " << Bitmap.GetHeight() << "\n255\n";
  const std::string head = h.str();
  std::vector<Byte> out(head.begin(), head.end());
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y)
    for (Integer x = 0; x < Bitmap.GetWidth(); ++x) {
      const TRGB c = Bitmap.GetPixelAsRGB(x, y);
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  return out;
}

}  // namespace ietest
