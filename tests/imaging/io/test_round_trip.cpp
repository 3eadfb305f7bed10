// A lossless picture loaded and saved back with the parameters of its load is the picture that
// was loaded: each file, made by a peer tool, is read as a peer reads it, saved in its own
// format, read again and compared pixel for pixel, alpha included (the colour of a pixel that
// is not seen at all is free), and a peer reads the saved file as it read the first.
// A picture saved in another format with its load's parameters keeps its colours too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "tests/imaging/io/io_test_util.h"

using namespace ietest;
using namespace iotest;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

std::string Make(const std::string& Name, const std::string& Recipe) {
  return testsupport::Fixture("save-back-" + Name, Recipe);
}

// A picture the tool script writes itself, or through a netpbm converter.
std::string Script(const std::string& Kind) {
  return std::string("/usr/bin/python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_palette_images.py " +
         Kind;
}
std::string Pillow(const std::string& Kind) { return Script(Kind) + " {out}"; }
std::string Netpbm(const std::string& Kind, const std::string& Converter) {
  return Script(Kind) + " /dev/stdout | " + Converter + " > {out}";
}

// Our decode as red, green, blue, alpha.
TPam Rgba(TIEBitmap& B) {
  TPam p;
  p.Width = B.GetWidth();
  p.Height = B.GetHeight();
  p.Depth = 4;
  p.MaxVal = 255;
  const bool alpha = B.HasAlphaChannel();
  for (Integer y = 0; y < p.Height; ++y)
    for (Integer x = 0; x < p.Width; ++x) {
      const TRGB c = B.GetPixelAsRGB(x, y);
      p.Samples.insert(p.Samples.end(), {c.r, c.g, c.b, alpha ? B.GetAlphaValue(x, y) : 255});
    }
  return p;
}

// Empty when the two pictures are equal; else what differs first and how many pixels do.
// Grey or opaque pictures count as their colour with an alpha of 255.
std::string Differences(const TPam& A, const TPam& B) {
  if (A.Width != B.Width || A.Height != B.Height)
    return std::to_string(A.Width) + " x " + std::to_string(A.Height) + " against " + std::to_string(B.Width) + " x " +
           std::to_string(B.Height);
  auto rgba = [](const TPam& P, Integer X, Integer Y, Integer C) {
    if (C == 3) return (P.Depth == 2 || P.Depth == 4) ? P.At8(X, Y, P.Depth - 1) : 255;
    return P.At8(X, Y, P.Depth <= 2 ? 0 : C);
  };
  Integer count = 0;
  std::ostringstream first;
  for (Integer y = 0; y < A.Height; ++y)
    for (Integer x = 0; x < A.Width; ++x) {
      const Integer alpha = rgba(A, x, y, 3);
      bool differs = alpha != rgba(B, x, y, 3);
      for (Integer c = 0; c < 3 && alpha != 0; ++c) differs = differs || rgba(A, x, y, c) != rgba(B, x, y, c);
      if (differs && count++ == 0) {
        first << "at " << x << "," << y << ":";
        for (Integer c = 0; c < 4; ++c) first << " " << rgba(A, x, y, c) << "/" << rgba(B, x, y, c);
      }
    }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first " + first.str();
}

TPam Magick(const std::string& File) { return PamFromCommand("convert " + ShellQuote(File) + " -depth 8 PAM:-"); }

// Loads File and saves it as Saved with the parameters of its load, which Adjust may change
// first: the picture loaded, or none (a failure is reported) when the load or the save fails.
TPam LoadAndSaveAs(const std::string& File, const std::string& Saved,
                   const std::function<void(TIOParamsVals&, const TPam&)>& Adjust = nullptr) {
  TRecordedIO r;
  r.IO.LoadFromFile(W(File));
  if (r.IO.Aborting) {
    ADD_FAILURE() << "the load: " << r.IO.FailureReason();
    return {};
  }
  const TPam loaded = Rgba(*r.IO.IEBitmap());
  if (Adjust) Adjust(*r.IO.IOParams(), loaded);
  r.IO.SaveToFile(W(Saved));
  if (r.IO.Aborting) {
    ADD_FAILURE() << "the save: " << r.IO.FailureReason();
    return {};
  }
  return loaded;
}

enum TPeer { kMagick, kPillow };
TPam Decode(TPeer Peer, const std::string& File) { return Peer == kMagick ? Magick(File) : PillowDecode(File); }

// Each of Files as Peer reads it (as Decode gives it), by file, all read in one run of the peer:
// starting ImageMagick or Python for each picture costs far more than the comparing. A file that
// run leaves unread is read alone, so that the failure is reported as Decode reports it.
std::map<std::string, TPam> DecodeAll(TPeer Peer, const std::vector<std::string>& Files) {
  const std::string dir = testsupport::MakeTempDir("peer");
  const auto pamOf = [&](size_t k) { return dir + "/" + std::to_string(k) + ".pam"; };
  std::string command;
  if (Peer == kMagick) {
    // Each file read with the settings a run of its own starts with, and written as that run
    // writes it; the last is the run's output.
    command = "convert";
    for (size_t k = 0; k < Files.size(); ++k)
      command += " +depth " + ShellQuote(Files[k]) + " -depth 8 " + (k + 1 < Files.size() ? "-write " : "") +
                 ShellQuote("PAM:" + pamOf(k)) + (k + 1 < Files.size() ? " -delete 0--1" : "");
  } else {
    command = std::string("/usr/bin/python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/pillow_rgba.py";
    for (size_t k = 0; k < Files.size(); ++k) command += " " + ShellQuote(Files[k]) + " " + ShellQuote(pamOf(k));
  }
  if (!Files.empty()) testsupport::Run(command + " 2>&1");
  std::map<std::string, TPam> read;
  for (size_t k = 0; k < Files.size(); ++k)
    read[Files[k]] = ReadWholeFile(pamOf(k)).empty() ? Decode(Peer, Files[k]) : ReadPamFile(pamOf(k));
  testsupport::RemoveTree(dir);
  return read;
}

struct TSaveBack {
  std::string Name;  // also the extension that chooses the format
  std::string Recipe;
  TPeer Reads;  // the peer that reads the file as we do
  // The peer that reads the file and its saved copy alike (the saved copy may be laid out
  // otherwise, as long as it holds the same picture).
  TPeer Compares = kPillow;
};

// Loaded, saved back in its own format with the parameters of its load, loaded again.
TEST(SaveBack, LosslessPicturesComeBackAsTheyWereLoaded) {
  const TSaveBack rows[] = {
      {"two-colours-1bit.bmp", Netpbm("ppm-two", "ppmtobmp -bpp 1"), kMagick},
      {"black-white-4bit.bmp", Netpbm("pgm-bw", "ppmtobmp -bpp 4"), kMagick},
      {"colours-8bit.bmp", Netpbm("ppm-200", "ppmtobmp -bpp 8"), kMagick},
      {"greys-2bit.gif", Pillow("gif-grey2"), kMagick},
      {"unused-see-through-offset.gif", Pillow("gif-unused"), kMagick},
      {"grey.png", Pillow("png-grey"), kMagick},
      // Fewer greys than the depth holds: the samples are levels, not the order the greys came in.
      {"grey-2bit.png", "convert -size 32x8 gradient: -colorspace Gray -depth 2 -define png:color-type=0 "
                        "-define png:bit-depth=2 {out}", kMagick},
      {"grey-4bit.tif", "convert -size 32x8 gradient: -colorspace Gray -depth 4 -compress none {out}", kMagick},
      {"palette.png", Pillow("png-palette"), kMagick},
      {"grey-trns.png", Pillow("png-trns"), kMagick},
      {"partial-alpha-palette.png", Pillow("png-partial"), kMagick},
      // 256 pairs of colour and alpha fill the palette: no entry is left for the background
      {"256-partly-see-through.png", Pillow("png-pairs256"), kMagick},
      // Pillow shows a 1-bit grey file's transparent level opaque
      {"grey-1bit-trns.png", Pillow("png-grey1-trns"), kMagick, kMagick},
      {"palette-1bit-trns.png", Pillow("png-pal1-trns"), kMagick},
      // texts of no key, which PNG cannot hold, are left out of the copy
      {"empty-text-chunks.png", Pillow("png-no-key"), kMagick},
      {"palette.tif", Pillow("tif-palette"), kPillow},
      {"rgb.tif", Pillow("tif-rgb"), kMagick},
      {"1bit.pcx", Pillow("pcx-1"), kPillow},
      {"8bit.pcx", Pillow("pcx-8"), kMagick},
      {"24bit.pcx", Pillow("pcx-24"), kMagick},
      // Pillow reads neither PCX of 2 bits or of 3 planes, nor the 4 bits in one plane that 16
      // colours are written back as
      {"1bit-4planes.pcx", Pillow("pcx-1x4"), kMagick, kMagick},
      {"2bit.pcx", Pillow("pcx-2x1"), kMagick, kMagick},
      {"1bit-2planes.pcx", Pillow("pcx-1x2"), kMagick, kMagick},
      {"1bit-3planes.pcx", Pillow("pcx-1x3"), kMagick, kMagick},
      {"32bit.ico", Script("png-rgba") + " {out}.png && icotool -c -o {out} {out}.png && rm {out}.png", kPillow},
      // The holes of the AND mask of a 24-bit icon, and of a 16-colour one, whose colours fill
      // the palette with black under the holes.
      {"24bit-mask.ico", Pillow("ico-24-mask"), kPillow},
      {"16-colours-mask.ico", Pillow("ico-16-mask"), kPillow},
      // Tables whose every entry is used, the transparent one among them.
      {"full-table-see-through-4.gif", Pillow("gif-full-trns-4"), kMagick},
      {"full-table-see-through-8.gif", Pillow("gif-full-trns-8"), kMagick},
      {"full-table-see-through-16.gif", Pillow("gif-full-trns-16"), kMagick},
      // Holes in an RGB picture: the merged image that ImageMagick and Pillow show holds them.
      {"see-through.psd", "convert -size 12x8 gradient:red-blue -alpha set -channel A -fx 'i%3==0?0:1' +channel "
                          "-depth 8 PSD:{out}", kMagick},
      // Soft edges, their colours blended over white as Photoshop stores them.
      {"soft-edges.psd", Script("png-soft-edges") + " {out}.png && convert {out}.png PSD:{out}.psd && python3 " +
                             CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/psd_field.py {out}.psd {out} matte && "
                             "rm {out}.png {out}.psd", kMagick, kMagick},
      {"300-wide.ico", Pillow("ico-300"), kPillow},
      {"rgba.tga", Pillow("tga-rgba"), kPillow},
      {"mapped.tga", Pillow("tga-mapped"), kPillow},
      {"grey.pgm", Pillow("pgm"), kMagick},
      {"bilevel.pbm", Pillow("pbm"), kMagick},
      {"colours.ppm", Script("ppm-200") + " {out}", kMagick},
  };
  const std::string dir = testsupport::MakeTempDir("saveback");
  // Each file loaded, saved and loaded again; then each peer reads all the files it is asked to
  // read in one run, and each row is held against its reads.
  struct TDone {
    const TSaveBack* Row;
    std::string File, Saved;
    TPam Loaded;
  };
  std::vector<TDone> done;
  std::map<TPeer, std::vector<std::string>> toRead;
  for (const TSaveBack& row : rows) {
    SCOPED_TRACE(row.Name);
    [&] {
      const std::string file = Make(row.Name, row.Recipe);
      TRecordedIO first;
      first.IO.LoadFromFile(W(file));
      ASSERT_FALSE(first.IO.Aborting) << first.IO.FailureReason();
      const TPam loaded = Rgba(*first.IO.IEBitmap());

      const std::string saved = dir + "/" + row.Name;
      first.IO.SaveToFile(W(saved));
      ASSERT_FALSE(first.IO.Aborting) << first.IO.FailureReason();
      TRecordedIO again;
      again.IO.LoadFromFile(W(saved));
      ASSERT_FALSE(again.IO.Aborting) << again.IO.FailureReason();
      EXPECT_EQ(Differences(loaded, Rgba(*again.IO.IEBitmap())), "") << "our load of the saved file";
      done.push_back({&row, file, saved, loaded});
      for (const auto& [peer, read] : {std::pair{row.Reads, file}, std::pair{row.Compares, file}, std::pair{row.Compares, saved}})
        if (std::find(toRead[peer].begin(), toRead[peer].end(), read) == toRead[peer].end()) toRead[peer].push_back(read);
    }();
  }
  std::map<TPeer, std::map<std::string, TPam>> read;
  for (const auto& [peer, files] : toRead) read[peer] = DecodeAll(peer, files);
  for (const TDone& d : done) {
    SCOPED_TRACE(d.Row->Name);
    EXPECT_EQ(Differences(read[d.Row->Reads][d.File], d.Loaded), "") << "the first load";
    EXPECT_EQ(Differences(read[d.Row->Compares][d.File], read[d.Row->Compares][d.Saved]), "")
        << "the peer's reads of the two files";
  }
  testsupport::RemoveTree(dir);
}

// A picture with transparency saved in another format with the parameters of its load: where
// the format shows a pixel or not (GIF, icons of a palette or of 24 bits), a pixel whose alpha
// is below half is a hole and the others are shown; a format without transparency shows every
// pixel; one that holds alpha (32-bit icons, TIFF, Targa) keeps it, also where the load's
// parameters ask for a palette, grey or one bit, which have no room for it. The colours of the
// pixels shown that fit the palette stay as they are. ImageMagick reads the saved file.
TEST(SaveBack, TransparentPicturesKeepTheirColoursWhereTheyAreShown) {
  enum TAlpha { kHoles, kNone, kKept };
  struct TCase {
    std::string Source, Recipe, Target;
    TAlpha Alpha;
    Integer IconBits = 0;  // a picture of another format saved as an icon of its own size, of these bits
  };
  const std::string icon16 = "16-colours-mask.ico", edges = "soft-edges.png";
  const TCase cases[] = {
      {icon16, Pillow("ico-16-mask"), "bmp", kNone},
      {icon16, Pillow("ico-16-mask"), "tif", kKept},
      {icon16, Pillow("ico-16-mask"), "tga", kKept},
      {icon16, Pillow("ico-16-mask"), "pcx", kNone},
      {icon16, Pillow("ico-16-mask"), "ico", kHoles},
      {icon16, Pillow("ico-16-mask"), "gif", kHoles},
      {"16-colours-all-shown.ico", Pillow("ico-16-all"), "bmp", kNone},
      {"16-colours-all-shown.ico", Pillow("ico-16-all"), "tif", kKept},
      {"16-colours-all-shown.ico", Pillow("ico-16-all"), "pcx", kNone},
      {"255-opaque-1-see-through.png", Pillow("png-255-trns"), "gif", kHoles},
      {"alpha-254.png", Pillow("png-alpha-254"), "gif", kHoles},
      {edges, Pillow("png-soft-edges"), "gif", kHoles},
      {edges, Pillow("png-soft-edges"), "ico", kKept, 32},
      {"256-partly-see-through.png", Pillow("png-pairs256"), "ico", kHoles, 8},
      {"256-partly-see-through.png", Pillow("png-pairs256"), "tif", kKept},
      {"256-partly-see-through.png", Pillow("png-pairs256"), "tga", kKept},
      {"alpha-per-entry-4bit.png", Pillow("png-pal4-trns"), "tif", kKept},
      {"alpha-per-entry-4bit.png", Pillow("png-pal4-trns"), "tga", kKept},
      {"palette-1bit-trns.png", Pillow("png-pal1-trns"), "tif", kKept},
      {"palette-1bit-trns.png", Pillow("png-pal1-trns"), "tga", kKept},
      {"grey-1bit-trns.png", Pillow("png-grey1-trns"), "tif", kKept},
      {"grey-1bit-trns.png", Pillow("png-grey1-trns"), "tga", kKept},
      {"full-table-see-through-8.gif", Pillow("gif-full-trns-8"), "tif", kKept},
      {"full-table-see-through-8.gif", Pillow("gif-full-trns-8"), "tga", kKept},
  };
  const std::string dir = testsupport::MakeTempDir("savealpha");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " as " + c.Target);
    const std::string saved = dir + "/saved." + c.Target;
    const TPam loaded = LoadAndSaveAs(Make(c.Source, c.Recipe), saved, [&](TIOParamsVals& P, const TPam& Picture) {
      if (c.IconBits == 0) return;
      P.IcoSizes[0][0] = Picture.Width;
      P.IcoSizes[0][1] = Picture.Height;
      P.IcoBitCount[0] = c.IconBits;
    });
    ASSERT_GT(loaded.Width, 0);
    const TPam back = Magick(saved);
    ASSERT_EQ(back.Width, loaded.Width);
    ASSERT_EQ(back.Height, loaded.Height);
    const bool alpha = back.Depth == 2 || back.Depth == 4;
    Integer wrong = 0;
    std::string first;
    for (Integer y = 0; y < loaded.Height; ++y)
      for (Integer x = 0; x < loaded.Width; ++x) {
        const Integer a = loaded.At8(x, y, 3), got = alpha ? back.At8(x, y, back.Depth - 1) : 255;
        const Integer want = c.Alpha == kKept ? a : c.Alpha == kNone ? 255 : a >= 128 ? 255 : 0;
        bool differs = got != want;
        // Colour matters where the saved pixel shows, and where the picture showed it at all.
        for (Integer k = 0; k < 3 && want != 0 && a != 0; ++k)
          differs = differs || back.At8(x, y, back.Depth <= 2 ? 0 : k) != loaded.At8(x, y, k);
        if (differs && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    EXPECT_EQ(wrong, 0) << "pixels differ, the first at " << first;
  }
  testsupport::RemoveTree(dir);
}

// Saved in another format with the parameters of its load: a picture of one or two colours
// asked for at one bit keeps its colours where the format has room for them, and a colour
// picture asked for at eight bits of one sample stays in colour in a pixmap.
TEST(SaveBack, OtherFormatsKeepTheColoursOfThePicture) {
  struct TCase {
    std::string Source, Recipe, Target;
    TPeer Reads = kPillow;  // the peer that reads the saved file
  };
  const TCase cases[] = {
      {"two-colours-1bit.bmp", Netpbm("ppm-two", "ppmtobmp -bpp 1"), "tga"},
      {"two-colours-1bit.bmp", Netpbm("ppm-two", "ppmtobmp -bpp 1"), "ppm"},
      {"one-colour-1bit.bmp", Netpbm("ppm-one", "ppmtobmp -bpp 1"), "tga"},
      {"one-colour-1bit.bmp", Netpbm("ppm-one", "ppmtobmp -bpp 1"), "ppm"},
      {"palette.png", Pillow("png-palette"), "ppm"},
      {"colours-8bit.bmp", Netpbm("ppm-200", "ppmtobmp -bpp 8"), "ppm"},
      // Depths of other formats' pixels (a cursor's 32 bits a pixel, the 5 bits a channel of a
      // 16-bit bitmap) are no depth of a TIFF sample: the colours are written a byte a sample.
      // Greys off the ramp of the load's 4 bits: the page keeps them in a palette.
      {"grey-palette-4bit.png", Pillow("png-grey-pal4"), "tif"},
      {"32bit.cur", Script("png-rgba") + " {out}.png && icotool -c --cursor -X 2 -Y 3 -o {out} {out}.png && rm {out}.png",
       "tif"},
      {"16bit.bmp", "convert -size 24x10 gradient:red-blue -define bmp:subtype=RGB555 {out}", "tif"},
      // Nor is a palette's index depth that of a JPEG 2000 sample; a black and white picture with
      // transparency keeps it there too.
      {"grey-1bit-trns.png", Pillow("png-grey1-trns"), "jp2"},
      {"palette-1bit-trns.png", Pillow("png-pal1-trns"), "jp2"},
      {"16-colours-mask.ico", Pillow("ico-16-mask"), "jp2"},
      {"grey-2bit.gif", Pillow("gif-grey2"), "jp2"},
      // Photoshop's bitmap mode has no channel for transparency (Pillow reads no grey file with one).
      {"grey-1bit-trns.png", Pillow("png-grey1-trns"), "psd", kMagick},
  };
  const std::string dir = testsupport::MakeTempDir("saveother");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source + " as " + c.Target);
    const std::string file = Make(c.Source, c.Recipe), saved = dir + "/saved." + c.Target;
    const TPam loaded = LoadAndSaveAs(file, saved);
    ASSERT_GT(loaded.Width, 0);
    ASSERT_EQ(Differences(Magick(file), loaded), "") << "the first load";
    EXPECT_EQ(Differences(loaded, Decode(c.Reads, saved)), "");
  }
  testsupport::RemoveTree(dir);
}

// An old-style JPEG page (as a scanner's imaging library and an early imaging program stored
// them) saved back with the parameters of its load: old-style pages cannot be written with the
// size, samples and strips a reader needs, so it is written as new-style JPEG. The save succeeds
// only with a file libtiff, ImageMagick and Pillow read, each showing the loaded picture within
// JPEG's loss, and our load of it is libtiff's within the IDCT's rounding.
TEST(SaveBack, OldStyleJpegPagesComeBackAsNewStyleJpeg) {
  const std::string src = ShellQuote(testsupport::Fixture(
      "save-back-ojpeg-src.ppm", "convert -size 64x48 gradient:orange-navy -swirl 90 -depth 8 {out}"));
  const std::string tool =
      std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_old_jpeg_tiff.py ";
  const std::string dir = testsupport::MakeTempDir("saveback-ojpeg");
  // The last without a SamplesPerPixel tag: the page holds the samples of its JPEG data.
  for (const std::string layout : {"whole", "tables", "whole-nolength nosamples"}) {
    SCOPED_TRACE(layout);
    const std::string jpeg = Make("ojpeg.jpg", "cjpeg -quality 90 -sample 2x1 -restart 2 " + src + " > {out}");
    std::string name = layout;
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::string file = Make("ojpeg-" + name + ".tif", tool + ShellQuote(jpeg) + " {out} " + layout);
    TRecordedIO first;
    first.IO.LoadFromFile(W(file));
    ASSERT_FALSE(first.IO.Aborting) << first.IO.FailureReason();
    const TPam loaded = Rgba(*first.IO.IEBitmap());
    const std::string saved = dir + "/" + name + ".tif";
    first.IO.SaveToFile(W(saved));
    ASSERT_FALSE(first.IO.Aborting) << first.IO.FailureReason();
    const std::string info = testsupport::RunOk("tiffinfo " + ShellQuote(saved));
    EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos) << info;
    const TPam libtiff = PamFromCommand("tiff2rgba -c none " + ShellQuote(saved) + " " + ShellQuote(dir + "/t.tif") +
                                        " && tifftopnm " + ShellQuote(dir + "/t.tif") + " 2>/dev/null");
    for (const auto& [peer, theirs] : {std::pair{"tiff2rgba", libtiff}, std::pair{"ImageMagick", Magick(saved)},
                                       std::pair{"Pillow", PillowDecode(saved)}}) {
      SCOPED_TRACE(peer);
      ASSERT_EQ(theirs.Width, loaded.Width);
      ASSERT_EQ(theirs.Height, loaded.Height);
      Integer worst = 0;
      Int64 total = 0;
      for (Integer y = 0; y < loaded.Height; ++y)
        for (Integer x = 0; x < loaded.Width; ++x)
          for (Integer c = 0; c < 3; ++c) {
            const Integer d = std::abs(loaded.At(x, y, c) - theirs.At8(x, y, theirs.Depth >= 3 ? c : 0));
            worst = std::max(worst, d);
            total += d;
          }
      EXPECT_LE(total / (3 * loaded.Width * loaded.Height), 2) << "on average";
      EXPECT_LE(worst, 24);
    }
    TRecordedIO again;
    again.IO.LoadFromFile(W(saved));
    ASSERT_FALSE(again.IO.Aborting) << again.IO.FailureReason();
    EXPECT_LE(MaxDifference(*again.IO.IEBitmap(), libtiff), 3);
  }
  testsupport::RemoveTree(dir);
}

// A CMYK page saved back as CMYK writes its own inks. Loaded as colours (the default) the inks
// were turned into colours through the built-in profile, and turning colours back into inks is no
// identity (a black of K alone would come back as four inks): the saved file holds every ink of
// the source, as Pillow reads both files. A pixel painted over gets the inks of its new colour;
// the others keep theirs. Loaded in the CMYK pixel format the inks go through unchanged too.
TEST(SaveBack, CmykPagesKeepTheirInks) {
  const std::string file = Make("cmyk.tif", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                "/tests/imaging/formats/tools/make_cmyk_inks.py 16 8 | convert -size "
                                                "16x8 -depth 8 cmyk:- -compress lzw TIFF:{out}");
  auto inks = [](const std::string& File) {
    return PamFromCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "assert im.mode == 'CMYK'; sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH "
                          "4\\nMAXVAL 255\\nTUPLTYPE CMYK\\nENDHDR\\n' % im.size + im.tobytes())\" " +
                          ShellQuote(File));
  };
  const TPam source = inks(file);
  ASSERT_EQ(source.At(0, 0, 3), 255);
  const std::string dir = testsupport::MakeTempDir("saveback-cmyk");
  for (const bool native : {false, true}) {
    for (const bool painted : {false, true}) {
      if (native && painted) continue;  // a picture of inks painted on is one of colours
      SCOPED_TRACE(std::string(native ? "loaded as CMYK" : "loaded as colours") + (painted ? ", one pixel painted" : ""));
      TRecordedIO r;
      r.IO.SetNativePixelFormat(native);
      r.IO.LoadFromFile(W(file));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      TIEBitmap* b = r.IO.IEBitmap();
      ASSERT_EQ(b->GetPixelFormat(), native ? ieCMYK : ie24RGB);
      if (painted) static_cast<TRGB*>(b->GetScanline(2))[0] = TRGB{0, 0, 255};  // red where K alone was
      const std::string saved = dir + "/saved.tif";
      r.IO.SaveToFile(W(saved));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      const TPam back = inks(saved);
      ASSERT_EQ(back.Width, source.Width);
      Integer changed = 0;
      for (Integer y = 0; y < source.Height; ++y)
        for (Integer x = 0; x < source.Width; ++x) {
          bool same = true;
          for (Integer c = 0; c < 4; ++c) same = same && back.At(x, y, c) == source.At(x, y, c);
          if (painted && x == 0 && y == 2) {
            EXPECT_FALSE(same) << "the painted pixel kept its old inks";
            EXPECT_LT(back.At(x, y, 0), 64) << "cyan in red";
            EXPECT_GT(back.At(x, y, 1), 128) << "no magenta in red";
          } else if (!same && changed++ == 0) {
            ADD_FAILURE() << "inks at " << x << "," << y << " came back " << back.At(x, y, 0) << " " << back.At(x, y, 1)
                          << " " << back.At(x, y, 2) << " " << back.At(x, y, 3) << " for " << source.At(x, y, 0) << " "
                          << source.At(x, y, 1) << " " << source.At(x, y, 2) << " " << source.At(x, y, 3);
          }
        }
      EXPECT_EQ(changed, 0);
    }
  }
  testsupport::RemoveTree(dir);
}

// A CMYK JPEG saved as JPEG is saved as its inks, whether it was loaded in the CMYK pixel format
// or (by default) as colours: ImageMagick's YCCK file and Pillow's plain CMYK one, saved at their
// quality, are read by both peers (which turn Adobe's inverted samples back into inks) as they
// read the source, to within the loss of ImageMagick's own re-save; the picture stays in the
// format it was loaded in. Loaded as colours and saved as a CMYK TIFF page, it keeps its inks
// exactly. Brought to 24 bits and separated again through the built-in profile, or with the
// colour of the inks halved both ways, the inks came back over a hundred levels off.
TEST(SaveBack, CmykJpegKeepsItsInks) {
  const std::string inks = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_cmyk_inks.py 48 32";
  const std::string pillow = "/usr/bin/python3 -c \"import sys; from PIL import Image; ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"magick", inks + " | convert -size 48x32 -depth 8 cmyk:- -quality 92 {out}"},
      {"pillow", inks + " | " + pillow + "Image.frombytes('CMYK', (48, 32), sys.stdin.buffer.read()).save(sys.argv[1], "
                 "quality=92)\" {out}"},
  };
  // A file's inks as each peer reads them.
  auto peers = [&](const std::string& File) {
    return std::vector<TPam>{
        PamFromCommand("convert " + ShellQuote(File) + " -depth 8 PAM:-"),
        PamFromCommand(pillow + "im = Image.open(sys.argv[1]); assert im.mode == 'CMYK'; sys.stdout.buffer.write("
                       "b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE CMYK\\nENDHDR\\n' % im.size + "
                       "im.tobytes())\" " + ShellQuote(File))};
  };
  const std::string dir = testsupport::MakeTempDir("saveback-cmyk-jpeg");
  // Loaded as inks, or as colours (the default) that keep the inks they were loaded from.
  for (const auto& [name, recipe] : cases)
    for (const bool native : {true, false}) {
      SCOPED_TRACE(name + (native ? " as inks" : " as colours"));
      const TIEPixelFormat held = native ? ieCMYK : ie24RGB;
      const std::string source = Make("inks-" + name + ".jpg", recipe);
      TRecordedIO r;
      r.IO.SetNativePixelFormat(native);
      r.IO.LoadFromFile(W(source));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      ASSERT_EQ(r.IO.IEBitmap()->GetPixelFormat(), held);
      r.IO.IOParams()->JpegQuality = 92;
      const std::string saved = dir + "/" + name + (native ? "-inks" : "-colours") + ".jpg";
      r.IO.SaveToFile(W(saved));
      ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      EXPECT_EQ(r.IO.IEBitmap()->GetPixelFormat(), held);
      // Saved as a CMYK TIFF page, the colours are written as the very inks they were loaded from.
      std::vector<std::pair<std::string, Integer>> saves = {{saved, 17}};
      if (!native) {
        saves.emplace_back(dir + "/" + name + "-colours.tif", 0);
        r.IO.IOParams()->TiffPhotometInterpret = 5;
        r.IO.SaveToFile(W(saves.back().first));
        ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
      }
      const std::vector<TPam> before = peers(source);
      for (const auto& [file, most] : saves) {
        SCOPED_TRACE(file);
        const std::vector<TPam> after = peers(file);
        for (size_t peer = 0; peer < before.size(); ++peer) {
          SCOPED_TRACE(peer == 0 ? "ImageMagick" : "Pillow");
          ASSERT_EQ(after[peer].Depth, 4);
          ASSERT_EQ(after[peer].Samples.size(), before[peer].Samples.size());
          Integer worst = 0;
          for (size_t i = 0; i < before[peer].Samples.size(); ++i)
            worst = std::max(worst, std::abs(after[peer].Samples[i] - before[peer].Samples[i]));
          EXPECT_LE(worst, most);
        }
      }
    }
  testsupport::RemoveTree(dir);
}

// A page saved with the parameters of its load carries a colour profile only where the profile
// describes the samples written: a JPEG-coded CMYK page with its print profile, saved back, is a
// page of JPEG-coded colours, and the CMYK profile is left out; Pillow's colour management
// builds its transform from whatever profile the saved page holds, and tiffinfo takes the file.
// Pages written in the profile's own colour space keep it.
TEST(SaveBack, ProfilesFitTheSamplesWritten) {
  const std::string inks = std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                           "/tests/imaging/formats/tools/make_cmyk_inks.py 48 32 | convert -size 48x32 -depth 8 cmyk:- ";
  const std::string cmykIcc = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const std::string rgbIcc = "/usr/share/color/icc/ghostscript/srgb.icc";
  struct TCase {
    std::string Name, Recipe;
    std::string Kept;  // the colour space of the profile the saved page carries, "none" for none
  };
  const std::vector<TCase> cases = {
      {"cmyk-jpeg", inks + "-profile " + cmykIcc + " TIFF:{out}.t && tiffcp -c jpeg {out}.t {out} && rm {out}.t", "none"},
      {"cmyk-lzw", inks + "-profile " + cmykIcc + " -compress lzw TIFF:{out}", "CMYK"},
      {"rgb-jpeg", "convert " + ShellQuote(SourcePPM()) + " -profile " + rgbIcc + " TIFF:{out}.t && tiffcp -c jpeg {out}.t {out} && rm {out}.t", "RGB "},
  };
  // Pillow's mode of the page, its profile's colour space and whether a transform to sRGB builds.
  auto managed = [](const std::string& File) {
    return RunOk("/usr/bin/python3 -c \"import sys, io; from PIL import Image, ImageCms; im = Image.open(sys.argv[1]); "
                 "p = im.info.get('icc_profile'); space = p[16:20].decode() if p else 'none'; "
                 "ok = 'ok' if not p or ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(p)), "
                 "ImageCms.createProfile('sRGB'), im.mode, 'RGB') else 'failed'; print(im.mode, space, ok)\" " +
                 ShellQuote(File) + " 2>&1");
  };
  const std::string dir = testsupport::MakeTempDir("saveback-profiles");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Make(c.Name + "-profiled.tif", c.Recipe);
    ASSERT_NE(RunOk("tiffinfo " + ShellQuote(file)).find("ICC Profile: <present>"), std::string::npos);
    TRecordedIO r;
    r.IO.LoadFromFile(W(file));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    const std::string saved = dir + "/" + c.Name + ".tif";
    r.IO.SaveToFile(W(saved));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    std::string info;
    EXPECT_EQ(testsupport::Run("tiffinfo " + ShellQuote(saved) + " 2>&1", &info), 0) << info;
    EXPECT_EQ(info.find("ICC Profile: <present>") != std::string::npos, c.Kept != "none") << info;
    const std::string answer = managed(saved);
    const std::string mode = answer.substr(0, answer.find(' '));
    EXPECT_EQ(answer, mode + " " + c.Kept + " ok\n");
    if (c.Kept == "CMYK") {
      EXPECT_EQ(mode, "CMYK");
    }
    if (c.Kept == "RGB ") {
      EXPECT_EQ(mode, "RGB");
    }
  }
  testsupport::RemoveTree(dir);
}

// A CMYK page with an alpha sample (as Photoshop writes CMYK with transparency) loads with its
// alpha and keeps both when saved back: five samples of which the fifth is unassociated alpha,
// holding every ink and alpha value of the source as ImageMagick reads the two files, whether
// the page was loaded as colours or in the CMYK pixel format.
TEST(SaveBack, CmykPagesKeepTheirAlphaSample) {
  const std::string file =
      Make("cmyk-alpha.tif", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                 "/tests/imaging/formats/tools/make_cmyk_inks.py 16 8 | convert -size 16x8 -depth 8 "
                                 "cmyk:- -alpha set -channel A -fx 'i/w' +channel -compress lzw TIFF:{out}");
  auto inksAndAlpha = [](const std::string& File) {
    return testsupport::RunOk("convert " + ShellQuote(File) + " -depth 8 cmyka:- | od -v -An -tu1");
  };
  auto layout = [](const std::string& File) {
    return testsupport::RunOk("tiffinfo " + ShellQuote(File) +
                              " | grep -E 'Photometric|Samples/Pixel|Extra Samples' | sort | tr -s ' '");
  };
  const std::string source = inksAndAlpha(file);
  ASSERT_NE(layout(file).find("unassoc-alpha"), std::string::npos) << layout(file);
  const std::string dir = testsupport::MakeTempDir("saveback-cmyk-alpha");
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "loaded as CMYK" : "loaded as colours");
    TRecordedIO r;
    r.IO.SetNativePixelFormat(native);
    r.IO.LoadFromFile(W(file));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    TIEBitmap* b = r.IO.IEBitmap();
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlphaValue(0, 0), 0);
    EXPECT_EQ(b->GetAlphaValue(15, 0), 239);
    const std::string saved = dir + "/saved.tif";
    r.IO.SaveToFile(W(saved));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    EXPECT_EQ(layout(saved), layout(file));
    EXPECT_EQ(inksAndAlpha(saved), source);
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
