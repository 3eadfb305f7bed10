// The TIFF reader against libtiff's own tools: every compression, layout and byte order tiffcp
// writes, ImageMagick's CMYK, Lab, 16-bit and alpha pages, netpbm's grey and bilevel pages, all
// read as tiff2rgba reads them, in each of the four stores. Hand-made pages hold the cases no
// tool writes; the corpus replays damaged copies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "imaging/core/ie_cmyk_profile.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_mask.h"
#include "imaging/formats/compression/ie_lzw.h"
#include "imaging/formats/ie_cmyk_inks.h"
#include "imaging/formats/tiff/ie_tiff_reader.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/support/plain_cmyk.h"
#include "tests/imaging/formats/tiff_test_util.h"
#include "tests/imaging/support/ie_stores.h"

using namespace ietest;
using namespace tifftest;
using testsupport::Fixture;
using testsupport::RunOk;
using testsupport::ShellQuote;

// Every JPEG header read passes through here on its way to libjpeg (the test program's own
// definition comes before the library's), so that a test can count the tables-only datastreams
// read.
namespace {
std::atomic<int> tablesOnlyHeaders{0};
int TablesOnlyHeadersRead() { return tablesOnlyHeaders.load(); }
}  // namespace

extern "C" int jpeg_read_header(j_decompress_ptr Info, boolean RequireImage) {
  using TRead = int (*)(j_decompress_ptr, boolean);
  static const auto real = reinterpret_cast<TRead>(dlvsym(RTLD_NEXT, "jpeg_read_header", "LIBJPEG_6.2"));
  const int read = real(Info, RequireImage);
  if (read == JPEG_HEADER_TABLES_ONLY) ++tablesOnlyHeaders;
  return read;
}

namespace {

const std::string kMake =
    std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_netpbm.py ";

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TProgressProbe Probe;
  TIEMask* Alpha = nullptr;
  Integer Pages = -1;
  TRead() { IEInstallLZWCoders(); }
  ~TRead() { delete Alpha; }
};

void ReadTiff(const std::vector<Byte>& Data, TRead& R, bool Preview = false, bool IgnoreAlpha = false) {
  TMemoryStream m;
  FillStream(m, Data);
  ReadTIFFStream(&R.Bitmap, &m, R.Pages, &R.Params, R.Probe.Progress, Preview, R.Alpha, true, IgnoreAlpha, false);
}

std::string Source() { return Fixture("tiff-src-37x23.ppm", kMake + "rgb 37 23 255 0 {out}"); }
std::string Bilevel() {
  return Fixture("tiff-bilevel-37x23.tif",
                 "pamthreshold " + ShellQuote(Source()) + " | pamtopnm | pamtotiff -none > {out}");
}
std::string Base() { return Fixture("tiff-base-37x23.tif", "ppm2tiff -c none " + ShellQuote(Source()) + " {out}"); }

// What tiff2rgba makes of a file, as a PPM (alpha dropped).
TPam Tiff2Rgba(const std::string& File) {
  const std::string ppm = Fixture(
      File.substr(File.rfind('/') + 1) + ".rgba.ppm",
      "tiff2rgba -c none -n " + ShellQuote(File) + " {out}.t && tifftopnm {out}.t > {out} 2>/dev/null; rm -f {out}.t");
  return ReadPamFile(ppm);
}

// Data read in every pixel store is Theirs, within Tolerance levels.
void ExpectReadAs(const std::vector<Byte>& Data, const TPam& Theirs, Integer Tolerance) {
  ForEachStore([&](Store, StoreScope& scope) {
    TRead r;
    scope.Prepare(r.Bitmap);
    ReadTiff(Data, r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_LE(MaxDifference(r.Bitmap, Theirs), Tolerance);
  });
}

TEST(TiffReader, ToolFilesReadAsTiff2rgbaReadsThem) {
  // tiff2rgba turns CMYK into RGB by the plain formula.
  const TCMYKProfileUse formula(false);
  const std::string src = ShellQuote(Source()), base = ShellQuote(Base()), bilevel = ShellQuote(Bilevel());
  const std::string grey = "ppmtopgm " + src;
  struct TCase {
    std::string Name, Recipe;
    Integer Tolerance;
    // libtiff shows CIELab under its own white point, not the file's: ImageMagick, which wrote
    // the page for the file's D65, is the peer there. The sRGB curve's steep start turns the
    // rounding of 8-bit Lab into up to 20 levels in a channel near 0.
    bool ImageMagick = false;
  };
  const std::vector<TCase> cases = {
      {"none", "tiffcp -c none -r 5 " + base + " {out}", 0},
      {"packbits", "tiffcp -c packbits -r 5 " + base + " {out}", 0},
      {"lzw-predictor", "tiffcp -c lzw:2 -r 5 " + base + " {out}", 0},
      {"zip-predictor", "tiffcp -c zip:2 -r 5 " + base + " {out}", 0},
      {"adobe-deflate", "tiffcp -c zip -r 7 " + base + " {out}", 0},
      // Stored lowest bit first: libtiff turns the bytes of the coded data around.
      {"fill-lsb-packbits", "tiffcp -c packbits -f lsb2msb -r 5 " + base + " {out}", 0},
      {"fill-lsb-lzw", "tiffcp -c lzw:2 -f lsb2msb -r 5 " + base + " {out}", 0},
      {"fill-lsb-zip", "tiffcp -c zip:2 -f lsb2msb -r 5 " + base + " {out}", 0},
      {"jpeg", "tiffcp -c jpeg -r 16 " + base + " {out}", 3},
      {"separate", "tiffcp -p separate -c lzw:2 -r 5 " + base + " {out}", 0},
      {"separate-none", "tiffcp -p separate -c none -r 4 " + base + " {out}", 0},
      // Planes of noise larger than the reader's read-ahead: each row's strips of the three
      // planes lie far apart, and a strip still being decoded must survive the next one's read.
      {"separate-large",
       "convert -seed 3 -size 1000x700 plasma:fractal +noise Gaussian -depth 8 {out}.ppm && ppm2tiff -c none {out}.ppm "
       "{out}.t && tiffcp -p separate -c lzw -r 16 {out}.t {out}; rm -f {out}.ppm {out}.t",
       0},
      {"tiles", "tiffcp -t -w 16 -l 16 -c zip:2 " + base + " {out}", 0},
      {"tiles-jpeg", "tiffcp -t -w 16 -l 16 -c jpeg " + base + " {out}", 3},
      {"tiles-separate", "tiffcp -t -w 16 -l 16 -p separate -c packbits " + base + " {out}", 0},
      {"big-endian", "tiffcp -B -c lzw:2 -r 5 " + base + " {out}", 0},
      {"big-endian-tiles", "tiffcp -B -t -w 16 -l 16 -c none " + base + " {out}", 0},
      {"cmyk", "convert " + src + " -colorspace CMYK -compress lzw TIFF:{out}", 1},
      {"lab", "convert " + src + " -colorspace Lab -compress none TIFF:{out}", 20, true},
      {"rgb16", "convert " + src + " -depth 16 -compress none TIFF:{out}", 0},
      {"rgb16-be-predictor",
       "convert " + src + " -depth 16 -endian MSB -define tiff:predictor=2 -compress lzw TIFF:{out}", 0},
      {"rgb16-le-predictor",
       "convert " + src + " -depth 16 -endian LSB -define tiff:predictor=2 -compress zip TIFF:{out}", 0},
      {"grey-miniswhite", grey + " | pamtotiff -miniswhite -lzw > {out}", 0},
      {"grey-minisblack", grey + " | pamtotiff -packbits > {out}", 0},
      {"grey16-be", "convert " + src + " -colorspace gray -depth 16 -endian MSB -compress none TIFF:{out}", 0},
      {"grey4", "convert " + src + " -colorspace gray -depth 4 -compress none TIFF:{out}", 0},
      {"grey2", "convert " + src + " -colorspace gray -depth 2 -compress none TIFF:{out}", 0},
      {"palette", "convert " + src + " -colors 12 -type Palette -compress none TIFF:{out}", 0},
      {"palette8", "convert " + src + " -colors 200 -type Palette -compress lzw TIFF:{out}", 0},
      {"bilevel", "cp " + bilevel + " {out}", 0},
      {"bilevel-miniswhite", "pamthreshold " + src + " | pamtopnm | pamtotiff -miniswhite -packbits > {out}", 0},
      {"bilevel-tiles-be", "tiffcp -B -t -w 16 -l 16 " + bilevel + " {out}", 0},
      {"g3-1d", "tiffcp -c g3:1d " + bilevel + " {out}", 0},
      {"g3-1d-fill-lsb", "tiffcp -c g3:1d:fill -f lsb2msb " + bilevel + " {out}", 0},
      {"g3-2d", "tiffcp -c g3:2d -r 7 " + bilevel + " {out}", 0},
      {"g4", "tiffcp -c g4 " + bilevel + " {out}", 0},
      {"pamtotiff-g3", "pamthreshold " + src + " | pamtopnm | pamtotiff -g3 -miniswhite > {out}", 0},
      {"pamtotiff-g4", "pamthreshold " + src + " | pamtopnm | pamtotiff -g4 -miniswhite > {out}", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-" + c.Name + ".tif", c.Recipe);
    const std::vector<Byte> data = ReadWholeFile(file);
    const TPam theirs =
        c.ImageMagick ? PamFromCommand("convert " + ShellQuote(file) + " -depth 8 ppm:-") : Tiff2Rgba(file);
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadTiff(data, r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(r.Pages, 1);
      EXPECT_LE(MaxDifference(r.Bitmap, theirs), c.Tolerance);
    });
  }
}

// Deflate strips and tiles of grain (which inflate slowly, and are inflated on threads ahead of
// the rows) read as tiff2rgba reads them: under the predictor in 8 and 16 bits and both byte
// orders, in planes, in tiles cut by the page's edges, a last strip of fewer rows, and bits
// stored the other way round. A damaged strip among them fails the load and names the strip;
// the strips before it are in place.
TEST(TiffReader, DeflateBlocksOfGrainReadAsTiff2rgbaReadsThem) {
  const std::string noise = ShellQuote(Fixture(
      "tiff-noise-300x200.tif",
      "convert -seed 3 -size 300x200 xc: +noise Random -alpha off -depth 8 -compress none TIFF:{out}"));
  const std::string magick = "convert " + noise + " -depth 16 -define tiff:predictor=2 -define tiff:rows-per-strip=30 ";
  const std::pair<std::string, std::string> cases[] = {
      {"strips-predictor", "tiffcp -c zip:2 -r 30 " + noise + " {out}"},
      {"strips-fill-lsb", "tiffcp -c zip -f lsb2msb -r 30 " + noise + " {out}"},
      {"planes", "tiffcp -p separate -c zip:2 -r 80 " + noise + " {out}"},
      {"tiles", "tiffcp -t -w 128 -l 128 -c zip:2 " + noise + " {out}"},
      {"rgb16-be", magick + "-endian MSB -compress zip TIFF:{out}"},
      {"rgb16-le", magick + "-endian LSB -compress zip TIFF:{out}"},
  };
  for (const auto& [name, recipe] : cases) {
    SCOPED_TRACE(name);
    const std::string file = Fixture("tiff-grain-" + name + ".tif", recipe);
    ExpectReadAs(ReadWholeFile(file), Tiff2Rgba(file), 0);
  }
  // Bytes in the middle of strip 3 of 7 (of about 27 kB each, after the 8-byte header) spoilt.
  const std::string file = Fixture("tiff-grain-strips-predictor.tif", cases[0].second);
  std::vector<Byte> damaged = ReadWholeFile(file);
  ASSERT_GT(damaged.size(), 110000u);
  std::fill_n(damaged.begin() + 8 + 27000 * 3 + 13500, 300, Byte(0x55));
  const TPam theirs = Tiff2Rgba(file);
  TRead r;
  ReadTiff(damaged, r);
  ASSERT_TRUE(r.Probe.Failed());
  EXPECT_NE(r.Probe.Reason.find("strip 3"), std::string::npos) << r.Probe.Reason;
  Integer wrong = 0;
  for (Integer y = 0; y < 90; ++y)
    for (Integer x = 0; x < 300; ++x) {
      const TRGB c = r.Bitmap.GetPixelAsRGB(x, y);
      wrong += c.r != theirs.At(x, y, 0) || c.g != theirs.At(x, y, 1) || c.b != theirs.At(x, y, 2);
    }
  EXPECT_EQ(wrong, 0) << "pixels of the strips before the damaged one";
}

// Modified Huffman data (compression 2, as libtiff writes it for Pillow) read as tiff2rgba reads
// them, also under a tag that says Group 3, as some writers named them: rows that start on bytes
// without end-of-line codes, which read as Group 3 gave noise and success.
TEST(TiffReader, ModifiedHuffmanDataReadAsTheirCodingUnderAGroup3Tag) {
  const std::string mh = Fixture("tiff-mh.tif", "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                                "Image.open(sys.argv[1]).save(sys.argv[2], compression='tiff_ccitt')\" " +
                                                    ShellQuote(Bilevel()) + " {out}");
  const std::string tagged = Fixture("tiff-mh-tagged-g3.tif", "cp " + ShellQuote(mh) + " {out} && tiffset -s 259 3 {out}");
  const TPam theirs = Tiff2Rgba(mh);
  for (const std::string& file : {mh, tagged}) {
    SCOPED_TRACE(file);
    TRead r;
    ReadTiff(ReadWholeFile(file), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(MaxDifference(r.Bitmap, theirs), 0);
  }
}

// Largest difference between a mask and a peer's alpha as a grey picture of the same size.
Integer MaskDifference(TIEMask& Mask, const TPam& Alpha) {
  EXPECT_EQ(Mask.Width, Alpha.Width);
  EXPECT_EQ(Mask.Height, Alpha.Height);
  if (Mask.Width != Alpha.Width || Mask.Height != Alpha.Height) return 9999;
  Integer worst = 0;
  for (Integer y = 0; y < Alpha.Height; ++y)
    for (Integer x = 0; x < Alpha.Width; ++x) worst = std::max(worst, std::abs(Mask.GetPixel(x, y) - Alpha.At8(x, y, 0)));
  return worst;
}

// Alpha pages of ImageMagick (unassociated alpha, 8 and 16 bits, strips and tiles, RGB, grey and
// CMYK): the colours as they are stored and the alpha into the mask; with IgnoreAlpha no mask at
// all.
TEST(TiffReader, AlphaGoesToTheMask) {
  // ImageMagick turns CMYK into RGB by the plain formula.
  const TCMYKProfileUse formula(false);
  const std::string src = ShellQuote(Source());
  const std::string withAlpha = "convert " + src + " -alpha set -channel A -fx 'i/w' +channel ";
  struct TCase {
    std::string Name, Recipe;
  } cases[] = {
      {"rgba8", withAlpha + "-compress lzw TIFF:{out}"},
      {"rgba16-tiles",
       withAlpha + "-depth 16 -compress none TIFF:{out}.t && tiffcp -t -w 16 -l 16 {out}.t {out}; rm -f {out}.t"},
      {"grey-alpha",
       "convert " + src + " -colorspace gray -alpha set -channel A -fx 'j/h' +channel -compress zip TIFF:{out}"},
      {"cmyk-alpha", withAlpha + "-colorspace CMYK -depth 8 -compress lzw TIFF:{out}"},
      {"cmyk-alpha-tiles", withAlpha + "-colorspace CMYK -depth 8 -compress none TIFF:{out}.t && tiffcp -t -w 16 -l "
                                       "16 -c zip {out}.t {out}; rm -f {out}.t"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-" + c.Name + ".tif", c.Recipe);
    const TPam colours = PamFromCommand("convert " + ShellQuote(file) + " -alpha off -depth 8 ppm:-");
    const TPam alpha = PamFromCommand("convert " + ShellQuote(file) + " -alpha extract -depth 8 pgm:-");
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadTiff(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_LE(MaxDifference(r.Bitmap, colours), 1);
      ASSERT_NE(r.Alpha, nullptr);
      EXPECT_LE(MaskDifference(*r.Alpha, alpha), 1);
    });
    TRead ignored;
    ReadTiff(ReadWholeFile(file), ignored, false, true);
    EXPECT_FALSE(ignored.Probe.Failed()) << ignored.Probe.Reason;
    EXPECT_EQ(ignored.Alpha, nullptr);
    EXPECT_LE(MaxDifference(ignored.Bitmap, colours), 1);
  }
}

// Associated alpha: colours stored premultiplied, divided back by their alpha in every layout
// and coding, as ImageMagick shows them (tiff2rgba hands the stored products on); with
// IgnoreAlpha the colours are the same, without a mask. ImageMagick misreads the alpha of planes
// stored apart: a planar page is compared with its interleaved original, which tiffcp copied
// sample for sample.
TEST(TiffReader, AssociatedAlphaDividedInEveryLayout) {
  const std::string src = ShellQuote(Source());
  const std::string rgba = "convert " + src + " -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=associated ";
  const std::string greyAlpha =
      "convert " + src + " -colorspace gray -alpha set -channel A -fx 'j/h' +channel -define tiff:alpha=associated ";
  const std::string greyAlphaChunky =
      Fixture("tiff-associated-grey-alpha.tif", greyAlpha + "-compress none TIFF:{out}");
  struct TCase {
    std::string Name, Recipe, Original;
  } cases[] = {
      {"rgba8-lzw", rgba + "-compress lzw TIFF:{out}", ""},
      {"rgba16-none", rgba + "-depth 16 -compress none TIFF:{out}", ""},
      {"rgba16-lzw", rgba + "-depth 16 -compress lzw TIFF:{out}", ""},
      {"rgba16-zip", rgba + "-depth 16 -compress zip TIFF:{out}", ""},
      {"rgba16-packbits", rgba + "-depth 16 -compress rle TIFF:{out}", ""},
      {"grey-alpha-planar-packbits", "tiffcp -p separate -c packbits " + ShellQuote(greyAlphaChunky) + " {out}",
       greyAlphaChunky},
      {"grey16-alpha-zip", greyAlpha + "-depth 16 -compress zip TIFF:{out}", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-associated-" + c.Name + ".tif", c.Recipe);
    ASSERT_NE(RunOk("tiffinfo " + ShellQuote(file)).find("assoc-alpha"), std::string::npos);
    const std::string original = ShellQuote(c.Original.empty() ? file : c.Original);
    const TPam colours = PamFromCommand("convert " + original + " -alpha off -depth 8 ppm:-");
    const TPam alpha = PamFromCommand("convert " + original + " -alpha extract -depth 8 pgm:-");
    ForEachStore([&](Store, StoreScope& scope) {
      for (bool ignoreAlpha : {false, true}) {
        TRead r;
        scope.Prepare(r.Bitmap);
        ReadTiff(ReadWholeFile(file), r, false, ignoreAlpha);
        ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
        EXPECT_LE(MaxDifference(r.Bitmap, colours), 1) << (ignoreAlpha ? "alpha ignored" : "with alpha");
        if (ignoreAlpha) {
          EXPECT_EQ(r.Alpha, nullptr);
        } else {
          ASSERT_NE(r.Alpha, nullptr);
          EXPECT_LE(MaskDifference(*r.Alpha, alpha), 1);
        }
      }
    });
  }
}

// Pages of a multi-page file by index; a page beyond the last is a failure with a reason (the
// caller asked for an image that is not there), the count still given.
TEST(TiffReader, PagesByIndexAndBeyondTheLast) {
  const std::string src = ShellQuote(Source());
  const std::string file =
      Fixture("tiff-three-pages.tif",
              "convert " + src + " -negate {out}.2.ppm && ppmtopgm " + src + " > {out}.3.pgm && convert " + src +
                  " {out}.2.ppm {out}.3.pgm -compress lzw TIFF:{out}; rm -f {out}.2.ppm {out}.3.pgm");
  const std::vector<Byte> data = ReadWholeFile(file);
  for (Integer page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    TRead r;
    r.Params.TiffImageIndex = page;
    ReadTiff(data, r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(r.Pages, 3);
    EXPECT_EQ(r.Params.TiffImageCount, 3);
    EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("convert " + ShellQuote(file) + "[" + std::to_string(page) +
                                                     "] -depth 8 ppm:-")),
              0);
  }
  TRead beyond;
  beyond.Params.TiffImageIndex = 5;
  ReadTiff(data, beyond);
  EXPECT_TRUE(beyond.Probe.Failed());
  EXPECT_NE(beyond.Probe.Reason.find("no page 5"), std::string::npos) << beyond.Probe.Reason;
  EXPECT_EQ(beyond.Pages, 3);
  EXPECT_TRUE(beyond.Bitmap.IsEmpty());

  // Only the count, without parameters.
  TMemoryStream m;
  FillStream(m, data);
  TProgressProbe probe;
  Integer pages = 0;
  TIEMask* alpha = nullptr;
  ReadTIFFStream(nullptr, &m, pages, nullptr, probe.Progress, false, alpha, true, false, false);
  EXPECT_EQ(pages, 3);
  EXPECT_FALSE(probe.Failed());

  // Preview: the parameters, no pixel.
  TRead preview;
  ReadTiff(data, preview, true);
  EXPECT_FALSE(preview.Probe.Failed());
  EXPECT_EQ(preview.Params.Width, 37);
  EXPECT_EQ(preview.Params.Height, 23);
  EXPECT_EQ(preview.Params.TiffCompression, 5);
  EXPECT_TRUE(preview.Bitmap.IsEmpty());
}

// One strip of a hand-made page: Width x 1 (or more rows) of Data stored with Compression.
std::vector<Byte> HandMade(bool Little, Integer Width, Integer Height, Integer Bits, Integer Samples,
                           Integer Photometric, Integer Compression, const std::vector<Byte>& Strip,
                           std::vector<TTag> Extra = {}) {
  TTiffFile f(Little);
  const DWORD at = f.Data(Strip);
  std::vector<TTag> tags = {Long(256, {DWORD(Width)}),
                            Long(257, {DWORD(Height)}),
                            Short(258, std::vector<DWORD>(size_t(Samples), DWORD(Bits))),
                            Short(259, {DWORD(Compression)}),
                            Short(262, {DWORD(Photometric)}),
                            Long(273, {at}),
                            Short(277, {DWORD(Samples)}),
                            Long(278, {DWORD(Height)}),
                            Long(279, {DWORD(Strip.size())})};
  for (const TTag& e : Extra) {
    auto same = std::find_if(tags.begin(), tags.end(), [&](const TTag& t) { return t.Tag == e.Tag; });
    if (same != tags.end())
      *same = e;
    else
      tags.push_back(e);
  }
  std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Tag < b.Tag; });
  f.Directory(tags);
  return f.Bytes;
}

std::vector<Byte> Deflate(const std::vector<Byte>& Plain) {
  uLongf size = compressBound(uLong(Plain.size()));
  std::vector<Byte> out(size);
  compress(out.data(), &size, Plain.data(), uLong(Plain.size()));
  out.resize(size);
  return out;
}

// Fax pages of every coding and of the shapes fax writers leave, each read as tiff2rgba reads
// it. A one-dimensional Group 3 strip that does not begin with an end-of-line code may be Group
// 3 whose first row comes before any EOL, or Modified Huffman rows under the wrong tag: it is
// read as Group 3 wherever Group 3 reads its rows. A fax server's page of rows each followed by
// an EOL on a byte boundary, one of them ending on a make-up code and one cut short by an EOL,
// was taken for Modified Huffman and refused at the short row.
TEST(TiffReader, FaxPagesReadAsTiff2rgbaReadsThem) {
  const std::string dir = testsupport::MakeTempDir("tiff-fax");
  const std::string bilevel = ShellQuote(Bilevel());
  // A strip's bits as written "0101..." (other characters ignored), most significant first.
  auto bits = [](const std::string& Text, bool Reversed) {
    std::vector<Byte> out;
    Integer n = 0;
    for (const char c : Text) {
      if (c != '0' && c != '1') continue;
      if (n % 8 == 0) out.push_back(0);
      if (c == '1') out.back() = Byte(out.back() | (Reversed ? 1 << (n % 8) : 0x80 >> (n % 8)));
      ++n;
    }
    return out;
  };
  // Rows of 64 pixels, each followed by its EOL as the fax server writes it: the row's last byte
  // filled with zeros, then the EOL in two bytes of its own (00 01, after four fill zeros):
  // white 10, black 54; white 0, black 64 on a make-up code alone; white 64 and its terminating
  // white 0; white 10, black 6, white 16 cut short by the EOL; white 64 on a make-up code alone.
  // Fax readers pass over the first row, which no EOL comes before, and take the last EOL for an
  // empty row.
  std::string followed;
  Integer length = 0;
  for (const std::string row : {"00111 000000111000", "00110101 0000001111", "11011 00110101", "00111 0010 101010",
                                "11011"}) {
    followed += row;
    length += Integer(std::count(row.begin(), row.end(), '0') + std::count(row.begin(), row.end(), '1'));
    const Integer fill = (8 - length % 8) % 8 + 4;
    followed += std::string(size_t(fill), '0') + "000000000001";
    length += fill + 12;
  }
  auto faxServer = [&](bool Reversed) {
    return HandMade(true, 64, 5, 1, 1, 0, 3, bits(followed, Reversed),
                    {Short(266, {DWORD(Reversed ? 2 : 1)}), Long(292, {4})});
  };
  const std::string mh = Fixture("tiff-mh.tif", "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                                "Image.open(sys.argv[1]).save(sys.argv[2], compression='tiff_ccitt')\" " +
                                                    bilevel + " {out}");
  const std::string tagged = Fixture("tiff-mh-tagged-g3.tif", "cp " + ShellQuote(mh) + " {out} && tiffset -s 259 3 {out}");
  auto tool = [&](const std::string& Name, const std::string& Options) {
    return ReadWholeFile(Fixture("tiff-" + Name + ".tif", "tiffcp " + Options + " " + bilevel + " {out}"));
  };
  const struct {
    std::string Name;
    std::vector<Byte> Data;
    // The file tiff2rgba reads for the expected picture: empty for the page itself. Modified
    // Huffman rows under a Group 3 tag are shown as their coding shows them.
    std::string Peer;
  } cases[] = {
      {"Group 3, an EOL before each row", tool("g3-1d", "-c g3:1d"), ""},
      {"Group 3, EOLs on bytes, bits from bit 0", tool("g3-1d-fill-lsb", "-c g3:1d:fill -f lsb2msb"), ""},
      {"Group 3 two-dimensional", tool("g3-2d", "-c g3:2d -r 7"), ""},
      {"Group 4", tool("g4", "-c g4"), ""},
      {"Modified Huffman", ReadWholeFile(mh), ""},
      {"Modified Huffman under a Group 3 tag", ReadWholeFile(tagged), mh},
      {"Group 3, each row followed by its EOL on a byte", faxServer(false), ""},
      {"Group 3, each row followed by its EOL on a byte, bits from bit 0", faxServer(true), ""},
  };
  Integer n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string peer = c.Peer;
    if (peer.empty()) {
      peer = dir + "/" + std::to_string(n++) + ".tif";
      WriteFileBytes(peer, c.Data);
    }
    RunOk("tiff2rgba -c none -n " + ShellQuote(peer) + " " + ShellQuote(dir + "/rgba.tif") + " && tifftopnm " +
          ShellQuote(dir + "/rgba.tif") + " > " + ShellQuote(dir + "/rgba.ppm") + " 2>/dev/null");
    ExpectReadAs(c.Data, ReadPamFile(dir + "/rgba.ppm"), 0);
  }
  testsupport::RemoveTree(dir);
}

std::vector<Integer> GreyRow(TRead& R) {
  std::vector<Integer> v;
  for (Integer x = 0; x < R.Bitmap.GetWidth(); ++x) v.push_back(R.Bitmap.GetPixelAsRGB(x, 0).g);
  return v;
}

TEST(TiffReader, PredictorsUndoneInTheFilesByteOrder) {
  // Differences 10, 20, 30, 5, 5, 5 of three-sample pixels give 10, 20, 30, 15, 25, 35.
  TRead rgb;
  ReadTiff(HandMade(true, 2, 1, 8, 3, 2, 8, Deflate({10, 20, 30, 5, 5, 5}), {Short(317, {2})}), rgb);
  ASSERT_FALSE(rgb.Probe.Failed()) << rgb.Probe.Reason;
  const TRGB p0 = rgb.Bitmap.GetPixelAsRGB(0, 0), p1 = rgb.Bitmap.GetPixelAsRGB(1, 0);
  EXPECT_EQ((std::vector<Integer>{p0.r, p0.g, p0.b, p1.r, p1.g, p1.b}), (std::vector<Integer>{10, 20, 30, 15, 25, 35}));

  // 16-bit grey, differences 0x1000, 0x0101, 0x0001 stored in each byte order: the sums carry
  // from the low byte to the high one only when the file's order is followed.
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    std::vector<Byte> strip;
    for (Word d : {Word(0x10FF), Word(0x0101), Word(0x0001)}) {
      if (little)
        strip.insert(strip.end(), {Byte(d), Byte(d >> 8)});
      else
        strip.insert(strip.end(), {Byte(d >> 8), Byte(d)});
    }
    for (Word c : {Word(32946), Word(8)}) {
      TRead r;
      r.Params.NativePixelFormat = true;
      ReadTiff(HandMade(little, 3, 1, 16, 1, 1, c, Deflate(strip), {Short(317, {2})}), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie16g);
      const Word* row = static_cast<const Word*>(r.Bitmap.GetScanline(0));
      EXPECT_EQ(row[0], 0x10FF);
      EXPECT_EQ(row[1], 0x1200);
      EXPECT_EQ(row[2], 0x1201);
    }
  }
}

TEST(TiffReader, SamplesOfAnyDepthScaledToEightBits) {
  struct TCase {
    Integer Bits;
    std::vector<Byte> Strip;  // the values 0, max, max / 2 + 1 packed most significant bit first
    std::vector<Integer> Grey;
  } cases[] = {
      {2, {0b00111000}, {0, 255, 170}},
      {3, {0b00011110, 0b00000000}, {0, 255, 146}},
      {4, {0x0F, 0x80}, {0, 255, 136}},
      {5, {0b00000111, 0b11100000, 0}, {0, 255, 132}},
      {6, {0b00000011, 0b11111000, 0b00000000}, {0, 255, 130}},
      {7, {0b00000001, 0b11111110, 0b00000000}, {0, 255, 129}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bits);
    for (Integer photometric : {1, 0}) {
      TRead r;
      ReadTiff(HandMade(true, 3, 1, c.Bits, 1, photometric, 1, c.Strip), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      std::vector<Integer> want = c.Grey;
      if (photometric == 0)
        for (Integer& v : want) v = 255 - v;
      EXPECT_EQ(GreyRow(r), want);
    }
  }
}

// Uncompressed YCbCr with two pixels to a chroma pair, of odd width: the last pair's second
// pixel lies past the row and is not stored. Blocks of 2 x 2 (what FFmpeg writes from 4:2:0
// video) spread over two rows, of odd width and height; subsamplings no writer uses are refused
// with the reason.
TEST(TiffReader, YCbCrPairs) {
  TRead r;
  ReadTiff(HandMade(true, 3, 1, 8, 3, 6, 1, {100, 150, 128, 128, 200, 0, 128, 128}, {Short(530, {2, 1})}), r);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  const std::vector<Integer> want = {100, 150, 200};
  for (Integer x = 0; x < 3; ++x) {
    const TRGB c = r.Bitmap.GetPixelAsRGB(x, 0);
    EXPECT_NEAR(c.r, want[size_t(x)], 1);
    EXPECT_NEAR(c.g, want[size_t(x)], 1);
    EXPECT_NEAR(c.b, want[size_t(x)], 1);
  }
  // 3 x 3 pixels: two rows of two blocks, the last block of each row and the second row
  // reaching past the image.
  TRead square;
  ReadTiff(HandMade(true, 3, 3, 8, 3, 6, 1,
                    {10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 128, 90, 100, 110, 120, 128, 128, 130, 140, 150, 160,
                     128, 128},
                    {Short(530, {2, 2})}),
           square);
  ASSERT_FALSE(square.Probe.Failed()) << square.Probe.Reason;
  const Integer greys[3][3] = {{10, 20, 50}, {30, 40, 70}, {90, 100, 130}};
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) {
      const TRGB c = square.Bitmap.GetPixelAsRGB(x, y);
      EXPECT_NEAR(c.g, greys[y][x], 1) << x << "," << y;
      EXPECT_NEAR(c.r, greys[y][x], 1) << x << "," << y;
    }
  // Video range: Y from 16 to 235, chroma 128 +- 112, stretched to full range.
  TRead video;
  ReadTiff(HandMade(true, 2, 1, 8, 3, 6, 1, {16, 235, 128, 128},
                    {Short(530, {2, 1}), TTag{532, 5, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1}}}),
           video);
  ASSERT_FALSE(video.Probe.Failed()) << video.Probe.Reason;
  EXPECT_LE(video.Bitmap.GetPixelAsRGB(0, 0).g, 1);
  EXPECT_GE(video.Bitmap.GetPixelAsRGB(1, 0).g, 254);
  TRead wide;
  ReadTiff(HandMade(true, 3, 1, 8, 3, 6, 1, {100, 150, 100, 128, 128}, {Short(530, {3, 1})}), wide);
  EXPECT_TRUE(wide.Probe.Failed());
  EXPECT_NE(wide.Probe.Reason.find("subsampling 3 x 1"), std::string::npos) << wide.Probe.Reason;
}

// The samples are read as unsigned integers: pages whose SampleFormat says otherwise (half and
// single floats, with or without the floating-point predictor, 16-bit signed and complex
// integers) are refused with a reason that names the format, not shown as a wrong picture; so are
// log-luminance pages, named by their photometric interpretation whatever their sample format.
// Unsigned, "no particular kind" and 8-bit signed samples load as the bytes they are.
TEST(TiffReader, SampleFormatsOtherThanUnsignedAreRefused) {
  const std::string grey = "convert " + ShellQuote(Source()) + " -colorspace gray ";
  struct TCase {
    std::string Name;
    std::vector<Byte> Data;
    std::string Reason;  // empty: the page loads
  };
  auto file = [](const std::string& Name, const std::string& Recipe) {
    return ReadWholeFile(Fixture("tiff-format-" + Name + ".tif", Recipe));
  };
  const std::vector<Byte> ramp = {0, 36, 72, 109, 145, 182, 218, 255};
  const std::vector<Byte> ramp16 = {0, 0, 0, 128, 255, 255};
  const std::vector<TCase> cases = {
      {"half",
       file("half", grey + "-depth 16 -define quantum:format=floating-point -define tiff:predictor=1 -compress lzw TIFF:{out}"),
       "16-bit floating-point samples"},
      {"half-predictor-3",
       file("half-predictor-3",
            grey + "-depth 16 -define quantum:format=floating-point -define tiff:predictor=3 -compress zip TIFF:{out}"),
       "16-bit floating-point samples"},
      {"single", file("single", grey + "-depth 32 -define quantum:format=floating-point -compress zip TIFF:{out}"),
       "32-bit floating-point samples"},
      {"signed-8", HandMade(true, 8, 1, 8, 1, 1, 1, ramp, {Short(339, {2})}), ""},
      {"signed-16-be", HandMade(false, 3, 1, 16, 1, 1, 1, ramp16, {Short(339, {2})}), "16-bit signed integer samples"},
      {"logl", HandMade(true, 3, 1, 16, 1, 32844, 34676, ramp16, {Short(339, {2})}), "LogL photometric interpretation"},
      {"logluv",
       HandMade(true, 1, 1, 16, 3, 32845, 34676, ramp16, {Short(339, {2, 2, 2})}), "LogLuv photometric interpretation"},
      {"logluv-24", HandMade(true, 2, 1, 8, 3, 32845, 34677, ramp16, {}), "LogLuv photometric interpretation"},
      {"complex", HandMade(true, 8, 1, 8, 1, 1, 1, ramp, {Short(339, {5})}), "complex samples"},
      {"mixed", HandMade(true, 2, 1, 8, 3, 2, 1, {1, 2, 3, 4, 5, 6}, {Short(339, {1, 1, 3})}), "different sample formats"},
      {"integer-predictor-3", HandMade(true, 8, 1, 8, 1, 1, 8, Deflate(ramp), {Short(317, {3})}), "predictor (3)"},
      {"unsigned", HandMade(true, 8, 1, 8, 1, 1, 1, ramp, {Short(339, {1})}), ""},
      {"void", HandMade(true, 8, 1, 8, 1, 1, 1, ramp, {Short(339, {4})}), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadTiff(c.Data, r);
    if (c.Reason.empty()) {
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(GreyRow(r), std::vector<Integer>(ramp.begin(), ramp.end()));
    } else {
      EXPECT_TRUE(r.Probe.Failed());
      EXPECT_NE(r.Probe.Reason.find(c.Reason), std::string::npos) << r.Probe.Reason;
    }
  }
}

// Signed samples of a byte: libtiff's tools and ImageMagick show the bytes as they are stored
// (-128 as 128, -1 as 255), in every layout, and so does the reader. ImageMagick writes them.
TEST(TiffReader, SignedByteSamplesReadAsTheirBytes) {
  const std::string src = ShellQuote(Source());
  const std::string rgb = "convert " + src + " -depth 8 -define quantum:format=signed ";
  struct TCase {
    std::string Name, Recipe;
  } cases[] = {
      {"rgb", rgb + "-compress none TIFF:{out}"},
      {"grey", rgb + "-colorspace gray -compress zip TIFF:{out}"},
      {"tiles", rgb + "-compress none TIFF:{out}.t && tiffcp -t -w 16 -l 16 {out}.t {out}; rm -f {out}.t"},
      {"lzw-predictor", rgb + "-compress none TIFF:{out}.t && tiffcp -c lzw:2 -r 5 {out}.t {out}; rm -f {out}.t"},
      {"separate", rgb + "-compress none TIFF:{out}.t && tiffcp -p separate {out}.t {out}; rm -f {out}.t"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-signed-" + c.Name + ".tif", c.Recipe);
    ASSERT_NE(RunOk("tiffinfo " + ShellQuote(file)).find("Sample Format: signed integer"), std::string::npos);
    const TPam theirs = Tiff2Rgba(file);
    ExpectReadAs(ReadWholeFile(file), theirs, 0);
  }
  // Below a byte and under MinIsWhite alike: 4-bit samples 0, 15, 8, 7 and bytes 0x80, 0xFF.
  TRead four;
  ReadTiff(HandMade(true, 4, 1, 4, 1, 1, 1, {0x0F, 0x87}, {Short(339, {2})}), four);
  ASSERT_FALSE(four.Probe.Failed()) << four.Probe.Reason;
  EXPECT_EQ(GreyRow(four), (std::vector<Integer>{0, 255, 136, 119}));
  TRead white;
  ReadTiff(HandMade(true, 2, 1, 8, 1, 0, 1, {0x80, 0xFF}, {Short(339, {2})}), white);
  ASSERT_FALSE(white.Probe.Failed()) << white.Probe.Reason;
  EXPECT_EQ(GreyRow(white), (std::vector<Integer>{127, 0}));
}

// Uncompressed subsampled YCbCr as cameras and scanners store it: two pixels to a chroma pair
// (the data hold two thirds of what three samples a pixel would take), four across, and blocks
// of four across and two down, of a size the blocks do not divide; each loads as tiff2rgba shows
// it.
TEST(TiffReader, SubsampledYCbCrSizedByItsBlocks) {
  struct TCase {
    Integer SubH, SubV, Width, Height;
  } cases[] = {{2, 1, 64, 48}, {4, 1, 61, 47}, {4, 2, 61, 47}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.SubH) + " x " + std::to_string(c.SubV));
    std::vector<Byte> strip;
    if (c.SubH == 2 && c.SubV == 1) {
      for (Integer y = 0; y < c.Height; ++y)
        for (Integer x = 0; x < c.Width; x += 2)
          strip.insert(strip.end(), {Byte(16 + 3 * x), Byte(20 + 3 * x + y), Byte(64 + 2 * y), Byte(200 - x)});
      ASSERT_EQ(strip.size(), size_t(c.Width * c.Height * 2));
    } else {
      // Every luma sample of a block differs, and so does every block's chroma.
      for (Integer by = 0; by < (c.Height + c.SubV - 1) / c.SubV; ++by)
        for (Integer bx = 0; bx < (c.Width + c.SubH - 1) / c.SubH; ++bx) {
          for (Integer j = 0; j < c.SubV; ++j)
            for (Integer i = 0; i < c.SubH; ++i) {
              const Integer x = bx * c.SubH + i, y = by * c.SubV + j;
              strip.push_back(Byte(16 + 3 * x + (x % 2) * 40 + y));
            }
          strip.insert(strip.end(), {Byte(64 + 2 * by + bx), Byte(200 - 3 * bx)});
        }
    }
    const std::vector<Byte> data = HandMade(true, c.Width, c.Height, 8, 3, 6, 1, strip,
                                            {Short(530, {DWORD(c.SubH), DWORD(c.SubV)})});
    const std::string dir = testsupport::MakeTempDir("ycbcr");
    WriteFileBytes(dir + "/in.tif", data);
    const TPam theirs = PamFromCommand("tiff2rgba -c none -n " + ShellQuote(dir + "/in.tif") + " " +
                                       ShellQuote(dir + "/rgba.tif") + " && tifftopnm " +
                                       ShellQuote(dir + "/rgba.tif") + " 2>/dev/null");
    testsupport::RemoveTree(dir);
    ExpectReadAs(data, theirs, 1);
  }
}

// An old-style JPEG page: the interchange stream the page points to, decoded as libtiff shows
// such pages (djpeg with the chroma repeated, not smoothed).
TEST(TiffReader, OldStyleJpegPage) {
  const std::string jpeg = Fixture("tiff-old.jpg", "cjpeg -quality 90 " + ShellQuote(Source()) + " > {out}");
  const std::vector<Byte> stream = ReadWholeFile(jpeg);
  TTiffFile f(true);
  const DWORD at = f.Data(stream);
  f.Directory({Long(256, {37}), Long(257, {23}), Short(258, {8, 8, 8}), Short(259, {6}), Short(262, {6}),
               Short(277, {3}), Long(513, {at}), Long(514, {DWORD(stream.size())})});
  TRead r;
  ReadTiff(f.Bytes, r);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("djpeg -nosmooth -pnm " + ShellQuote(jpeg))), 0);
}

// The parts of a baseline JPEG datastream an old-style TIFF writer stored apart: each
// component's quantisation and Huffman tables, and the entropy-coded data.
struct TJpegParts {
  std::map<Integer, std::vector<Byte>> Quant, Dc, Ac;  // by table number
  std::vector<Integer> QuantOf, DcOf, AcOf;            // each component's tables
  std::vector<Byte> Scan;
};

TJpegParts SplitJpeg(const std::vector<Byte>& J) {
  TJpegParts p;
  size_t at = 2;
  while (at + 4 <= J.size()) {
    const Byte marker = J[at + 1];
    const size_t length = size_t(J[at + 2]) << 8 | J[at + 3];
    const Byte* b = J.data() + at + 4;
    const size_t n = length - 2;
    if (marker == 0xDB) {
      for (size_t i = 0; i + 65 <= n; i += 65) p.Quant[b[i] & 15].assign(b + i + 1, b + i + 65);
    } else if (marker == 0xC4) {
      for (size_t i = 0; i + 17 <= n;) {
        size_t values = 0;
        for (Integer k = 0; k < 16; ++k) values += b[i + 1 + k];
        (b[i] >> 4 ? p.Ac : p.Dc)[b[i] & 15].assign(b + i + 1, b + i + 17 + values);
        i += 17 + values;
      }
    } else if (marker == 0xC0) {
      for (Integer k = 0; k < b[5]; ++k) p.QuantOf.push_back(b[6 + 3 * k + 2]);
    } else if (marker == 0xDA) {
      for (Integer k = 0; k < b[0]; ++k) {
        p.DcOf.push_back(b[2 + 2 * k] >> 4);
        p.AcOf.push_back(b[2 + 2 * k] & 15);
      }
      p.Scan.assign(J.begin() + std::ptrdiff_t(at + 2 + length), J.end() - 2);  // up to the EOI
      break;
    }
    at += 2 + length;
  }
  return p;
}

// Old-style JPEG pages without an interchange stream, as early writers stored them: the tables
// at offsets of their own and each strip's entropy-coded data alone. Each strip here is cjpeg's
// coding of that band of the picture, so djpeg's pixels of the bands (the chroma repeated, as
// libtiff shows these pages) are the page's.
TEST(TiffReader, OldStyleJpegStripsOfTablesAndScans) {
  const std::string src = Fixture("tiff-old-src-37x40.ppm", kMake + "rgb 37 40 255 0 {out}");
  struct TCase {
    std::string Name, Cjpeg, Convert;
    Word Photometric;
    Integer Samples;
  } cases[] = {
      {"YCbCr 2 x 2", "cjpeg -quality 85", "", 6, 3},
      {"RGB", "cjpeg -quality 85 -rgb", "", 2, 3},
      {"grey", "cjpeg -quality 85 -grayscale", "| ppmtopgm", 1, 1},
  };
  const Integer rowsPerStrip = 16, height = 40;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffFile f(true);
    std::vector<DWORD> offsets, counts, q, dc, ac;
    std::string decoded;  // djpeg's pixels of each band
    for (Integer y = 0; y < height; y += rowsPerStrip) {
      const Integer rows = std::min(rowsPerStrip, height - y);
      const std::string band = Fixture("tiff-old-" + std::to_string(c.Photometric) + "-" + std::to_string(y) + ".jpg",
                                       "pamcut -top " + std::to_string(y) + " -height " + std::to_string(rows) + " " +
                                           ShellQuote(src) + " " + c.Convert + " | " + c.Cjpeg + " > {out}");
      decoded += " " + ShellQuote(Fixture("tiff-old-" + std::to_string(c.Photometric) + "-" + std::to_string(y) + "-nosmooth.pnm",
                                          "djpeg -nosmooth -pnm " + ShellQuote(band) + " > {out}"));
      const TJpegParts parts = SplitJpeg(ReadWholeFile(band));
      ASSERT_EQ(parts.QuantOf.size(), size_t(c.Samples));
      if (q.empty()) {
        // The bands share their tables (the same quality and cjpeg's standard Huffman codes).
        for (Integer k = 0; k < c.Samples; ++k) {
          q.push_back(f.Data(parts.Quant.at(parts.QuantOf[k])));
          dc.push_back(f.Data(parts.Dc.at(parts.DcOf[k])));
          ac.push_back(f.Data(parts.Ac.at(parts.AcOf[k])));
        }
      }
      offsets.push_back(f.Data(parts.Scan));
      counts.push_back(DWORD(parts.Scan.size()));
    }
    std::vector<TTag> tags = {Long(256, {37}),       Long(257, {DWORD(height)}),
                              Short(258, std::vector<DWORD>(size_t(c.Samples), 8)),
                              Short(259, {6}),       Short(262, {c.Photometric}),
                              Long(273, offsets),    Short(277, {DWORD(c.Samples)}),
                              Long(278, {DWORD(rowsPerStrip)}), Long(279, counts),
                              Short(512, {1}),       Long(519, q),
                              Long(520, dc),         Long(521, ac)};
    if (c.Photometric == 6) tags.push_back(Short(530, {2, 2}));
    f.Directory(tags);
    TRead r;
    ReadTiff(f.Bytes, r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("pnmcat -tb" + decoded)), 0);

    // Table offsets beyond the end of the file fail the page with the reason.
    TTiffFile broken(true);
    broken.Bytes = f.Bytes;  // its own directory, added below, becomes the first
    std::vector<TTag> brokenTags = tags;
    brokenTags[10] = Long(519, std::vector<DWORD>(size_t(c.Samples), DWORD(f.Bytes.size() + 1000)));
    broken.Directory(brokenTags);
    TRead rb;
    ReadTiff(broken.Bytes, rb);
    EXPECT_TRUE(rb.Probe.Failed());
    EXPECT_NE(rb.Probe.Reason.find("quantisation table 0"), std::string::npos) << rb.Probe.Reason;
  }
}

// The little-endian directory entry of Tag in the first page of a file tiffcp wrote.
size_t EntryOf(const std::vector<Byte>& D, Word Tag) {
  auto u16 = [&](size_t At) { return size_t(D[At] | D[At + 1] << 8); };
  const size_t ifd = u16(4) | u16(6) << 16;
  for (size_t k = 0; k < u16(ifd); ++k)
    if (u16(ifd + 2 + 12 * k) == Tag) return ifd + 2 + 12 * k;
  ADD_FAILURE() << "no tag " << Tag;
  return 0;
}

// Old-style JPEG pages as scanners and imaging software stored them, each read as tiff2rgba
// reads it: the interchange tags pointing at a whole datastream, with its length (the strip
// lying inside it) or without (the strip is the datastream, which runs to its end-of-image
// marker); and an interchange stream of the tables and frame header alone, the scan in the
// strips, one restart interval each with its marker taken out, the first beginning with the scan
// header.
TEST(TiffReader, OldStyleJpegPagesInTheLayoutsWritersUsed) {
  const std::string src = ShellQuote(Fixture("tiff-ojpeg-src-61x45.ppm", kMake + "rgb 61 45 255 0 {out}"));
  const std::string tool =
      std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_old_jpeg_tiff.py ";
  struct TCase {
    std::string Sampling, Restart, Layout;  // restart intervals of 16 rows
  } cases[] = {{"2x2", "1", "whole"}, {"2x1", "2", "whole-nolength"}, {"2x1", "2", "tables"}, {"2x2", "1", "tables"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sampling + " " + c.Layout);
    const std::string jpeg = Fixture("tiff-ojpeg-" + c.Sampling + ".jpg", "cjpeg -quality 85 -sample " + c.Sampling +
                                                                             " -restart " + c.Restart + " " + src +
                                                                             " > {out}");
    const std::string file =
        Fixture("tiff-ojpeg-" + c.Sampling + "-" + c.Layout + ".tif", tool + ShellQuote(jpeg) + " {out} " + c.Layout);
    const TPam theirs = Tiff2Rgba(file);
    ASSERT_EQ(theirs.Width, 61);
    const std::vector<Byte> data = ReadWholeFile(file);
    ExpectReadAs(data, theirs, 0);
  }
}

// A new-style JPEG page that carries the old-style tags as well (JPEGProc 1 and an interchange
// stream pointing at its strip, as a document imaging library writes them) is read by its
// compression tag, as libtiff, ImageMagick and Pillow read it: through the page's tables and
// YCbCr tags, the chroma smoothed, not repeated.
TEST(TiffReader, NewStyleJpegPagesWithOldStyleTagsBesideThemReadAsNewStyle) {
  const std::string file = Fixture("tiff-jpeg-with-old-tags.tif",
                                   "convert " + ShellQuote(Source()) + " -compress none TIFF:{out}.t && tiffcp -c jpeg -r 23 "
                                   "{out}.t {out}.j && rm -f {out}.t && mv {out}.j {out}");
  std::vector<Byte> d = ReadWholeFile(file);
  auto u16 = [&](size_t At) { return DWORD(d[At] | d[At + 1] << 8); };
  auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
  // The directory again at the file's end, with JPEGProc, JPEGInterchangeFormat and its length.
  const size_t ifd = u32(4);
  std::vector<std::vector<Byte>> entries;
  for (size_t k = 0; k < u16(ifd); ++k) entries.emplace_back(d.begin() + ifd + 2 + 12 * k, d.begin() + ifd + 14 + 12 * k);
  auto value = [&](Word Tag) {
    for (const auto& e : entries)
      if ((e[0] | e[1] << 8) == Tag) return DWORD(e[8] | e[9] << 8 | e[10] << 16 | DWORD(e[11]) << 24);
    ADD_FAILURE() << "no tag " << Tag;
    return DWORD(0);
  };
  ASSERT_EQ(value(259), 7u);
  ASSERT_EQ(value(262), 6u);
  auto entry = [](Word Tag, Word Type, DWORD Value) {
    return std::vector<Byte>{Byte(Tag), Byte(Tag >> 8), Byte(Type), 0, 1, 0, 0, 0,
                             Byte(Value), Byte(Value >> 8), Byte(Value >> 16), Byte(Value >> 24)};
  };
  entries.push_back(entry(512, 3, 1));
  entries.push_back(entry(513, 4, value(273)));
  entries.push_back(entry(514, 4, value(279)));
  std::sort(entries.begin(), entries.end(), [](const auto& A, const auto& B) { return (A[0] | A[1] << 8) < (B[0] | B[1] << 8); });
  if (d.size() % 2) d.push_back(0);
  const DWORD at = DWORD(d.size());
  d.push_back(Byte(entries.size())), d.push_back(0);
  for (const auto& e : entries) d.insert(d.end(), e.begin(), e.end());
  d.insert(d.end(), 4, 0);
  d[4] = Byte(at), d[5] = Byte(at >> 8), d[6] = Byte(at >> 16), d[7] = Byte(at >> 24);
  const std::string dir = testsupport::MakeTempDir("tiff-jpeg-old-tags");
  WriteFileBytes(dir + "/both.tif", d);
  const TPam theirs = Tiff2Rgba(dir + "/both.tif");
  ASSERT_EQ(theirs.Width, 37);
  ExpectReadAs(d, theirs, 1);
  testsupport::RemoveTree(dir);
}

// What this process holds in memory, in kilobytes.
Int64 ResidentKB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  Int64 kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atoll(line + 6);
  std::fclose(f);
  return kb;
}

// A CMYK page loaded as colours keeps its inks for a save as CMYK, but not at four bytes a pixel
// beside the three of the colours: a print scan's inks are mostly even areas, and are kept coded;
// grain, which does not code smaller, goes mostly to a temporary file. Loading a page of 4000 x
// 4000 pixels costs about its colours (46.9 MB), not its inks (61 MB) besides.
TEST(TiffReader, InksOfACmykPageCostLittleBesideItsColours) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator holds freed blocks back, so what the process holds says nothing of the load";
#endif
  struct TCase {
    std::string Name, Recipe;
  } cases[] = {
      // Without the alpha sample ImageMagick otherwise adds, which would take a mask of its own.
      {"tiff-cmyk-4000-zip-opaque.tif", "convert -size 4000x4000 xc:white -fill 'rgb(40,170,220)' -draw 'rectangle "
                                        "300,300 2900,1900' -fill black -draw 'rectangle 3000,200 3100,3900' "
                                        "-colorspace CMYK -alpha off -depth 8 -compress zip TIFF:{out}"},
      {"tiff-cmyk-4000-grain.tif",
       "convert -seed 7 -size 4000x4000 xc: +noise Random -colorspace CMYK -alpha off -depth 8 -compress zip "
       "TIFF:{out}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Byte> data = ReadWholeFile(Fixture(c.Name, c.Recipe));
    TRead r;
    const Int64 before = ResidentKB();
    ReadTiff(data, r);
    const Int64 grown = ResidentKB() - before;
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_TRUE(r.Params.CMYKInks) << "the inks are kept for a save as CMYK";
    const Int64 colours = 4000LL * 4000 * 3 / 1024, inks = 4000LL * 4000 * 4 / 1024;
    EXPECT_LT(grown, colours + inks / 4) << "kB the load kept";
  }
}

// The inks of a CMYK page are kept in cells laid over the blocks its rows arrive in: however
// narrow, tall or wide the tiles, each cell is coded once (tiles of 16 x 1024 across a page 12288
// pixels wide had every band of rows coded and decoded again for each tile, a load of many
// minutes), and the inks read back are the file's, as ImageMagick reads them, also where grain
// does not code smaller, where cells are kept as runs of equal inks, and where part of either
// went to a temporary file.
TEST(TiffReader, InksOfCmykPagesAreCodedOnceWhateverTheirTiles) {
  struct TCase {
    std::string Name, Recipe;
    bool ToFile;
  } cases[] = {
      {"tall-tiles",
       "convert -size 12288x1024 gradient:cyan-magenta -colorspace CMYK -depth 8 TIFF:{out}.t && tiffcp -t -w 16 -l "
       "1024 -c zip {out}.t {out}; rm -f {out}.t",
       false},
      {"cut-tiles",
       "convert -seed 5 -size 100x70 plasma:fractal -colorspace CMYK -depth 8 TIFF:{out}.t && tiffcp -t -w 16 -l 16 "
       "-c lzw {out}.t {out}; rm -f {out}.t",
       false},
      {"grain", "convert -seed 5 -size 2000x1500 xc: +noise Random -colorspace CMYK -depth 8 -compress zip TIFF:{out}",
       true},
      // Runs of five pixels: a quarter of the inks' bytes, more than memory keeps for them.
      {"runs",
       "convert -seed 6 -size 800x3000 xc: +noise Random -sample 500%x100% -colorspace CMYK -depth 8 -compress zip "
       "TIFF:{out}",
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-cmyk-inks-" + c.Name + ".tif", c.Recipe);
    const std::vector<Byte> theirs =
        ReadWholeFile(Fixture("tiff-cmyk-inks-" + c.Name + ".cmyk", "convert " + ShellQuote(file) + " -depth 8 CMYK:{out}"));
    TRead r;
    ReadTiff(ReadWholeFile(file), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    const auto* inks = dynamic_cast<const TIECMYKInks*>(r.Params.CMYKInks.get());
    ASSERT_NE(inks, nullptr);
    EXPECT_EQ(inks->Codings(), inks->Cells()) << "cells coded, of " << inks->Cells();
    if (c.ToFile) {
      EXPECT_GT(inks->FileBytes(), 0) << "all kept in memory";
    }
    const Integer w = inks->InkWidth(), h = inks->InkHeight();
    ASSERT_EQ(theirs.size(), size_t(w) * size_t(h) * 4);
    std::vector<Byte> row(size_t(w) * 4), band;
    Integer decoded = -1, wrong = 0;
    for (Integer y = 0; y < h; ++y) {
      ASSERT_TRUE(inks->ReadRow(y, row.data(), decoded, band)) << "row " << y;
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != 255 - theirs[size_t(y) * row.size() + i] && wrong++ == 0) {
          ADD_FAILURE() << "ink " << i % 4 << " of pixel " << i / 4 << "," << y << ": " << 255 - row[i] << " for "
                        << Integer(theirs[size_t(y) * row.size() + i]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A CMYK page's colours are converted many rows at a time, in pieces shared by several threads,
// and a run of pixels of the same inks goes to the colour engine once: whatever the tiles, where
// the pieces end (inside a tile's row, inside a run) and whether the load reports its progress,
// each pixel is the colour the engine gives its inks (as ImageMagick reads them) on their own:
// narrow tiles over even areas, grain and gradients, a page of one row and one of one column,
// and tiles cut by the page's edges in the row stores (rows running up in memory, down in the
// temporary file, apart in a framework bitmap).
TEST(TiffReader, CmykPagesConvertAsTheEngineConvertsEachPixel) {
  const TCMYKProfileUse on(true);
  ASSERT_TRUE(IEInitCMYKProfiles());
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(IECMYKProfile->RawData(), cmsUInt32Number(IECMYKProfile->RawLength()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM engine = cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                            cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
  ASSERT_NE(engine, nullptr);
  struct TCase {
    std::string Name, Recipe;
    bool EveryStore = false;
  } cases[] = {
      {"small-tiles-24x29",
       "convert -seed 8 -size 24x29 plasma:fractal -colorspace CMYK -alpha off -depth 8 TIFF:{out}.t && "
       "tiffcp -t -w 16 -l 16 -c zip:2 {out}.t {out}; rm -f {out}.t",
       true},
      {"narrow-tiles",
       "convert -seed 5 -size 2000x600 plasma:fractal -fill 'rgb(40,170,220)' -draw 'rectangle 200,100 1400,400' "
       "-seed 6 -region 300x600+1600+0 +noise Random +region -colorspace CMYK -alpha off -depth 8 TIFF:{out}.t && "
       "tiffcp -t -w 16 -l 600 -c zip {out}.t {out}; rm -f {out}.t"},
      {"one-row", "convert -seed 6 -size 16000x1 xc: +noise Random -colorspace CMYK -alpha off -depth 8 -compress zip "
                  "TIFF:{out}"},
      {"one-column", "convert -seed 7 -size 1x16000 gradient:cyan-black -colorspace CMYK -alpha off -depth 8 "
                     "-compress zip TIFF:{out}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-cmyk-colours-" + c.Name + ".tif", c.Recipe);
    const std::vector<Byte> inks = ReadWholeFile(
        Fixture("tiff-cmyk-colours-" + c.Name + ".cmyk", "convert " + ShellQuote(file) + " -depth 8 CMYK:{out}"));
    std::vector<Word> wide(inks.size());
    for (size_t i = 0; i < inks.size(); ++i) wide[i] = Word(inks[i] * 257);
    std::vector<Word> colours(inks.size() / 4 * 3);
    cmsDoTransform(engine, wide.data(), colours.data(), cmsUInt32Number(inks.size() / 4));
    // With and without a progress handler; a small page in the other stores too.
    std::vector<std::pair<Store, bool>> loads = {{Store::Block, false}, {Store::Block, true}};
    if (c.EveryStore)
      for (const Store other : {Store::File, Store::TBitmap}) loads.push_back({other, false});
    for (const auto& [store, reports] : loads) {
      SCOPED_TRACE(std::string(reports ? "progress reported" : "no progress handler") + ", " + StoreName(store));
      StoreScope scope(store);
      TRead r;
      if (c.EveryStore) scope.Prepare(r.Bitmap);
      if (reports) r.Probe.Progress.OnProgress = [&r](TObject*, Integer Per) { r.Probe.Reports.push_back(Per); };
      ReadTiff(ReadWholeFile(file), r);
      if (c.EveryStore) {
        EXPECT_TRUE(scope.InStore(r.Bitmap));
      }
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
      const Integer w = r.Bitmap.GetWidth(), h = r.Bitmap.GetHeight();
      ASSERT_EQ(size_t(w) * size_t(h) * 4, inks.size());
      Integer wrong = 0;
      for (Integer y = 0; y < h; ++y) {
        const TRGB* row = static_cast<const TRGB*>(r.Bitmap.GetScanline(y));
        for (Integer x = 0; x < w; ++x) {
          const Word* want = &colours[(size_t(y) * size_t(w) + size_t(x)) * 3];
          const TRGB expected = {Byte(want[2] >> 8), Byte(want[1] >> 8), Byte(want[0] >> 8)};
          if (row[x] != expected && wrong++ == 0)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << Integer(row[x].r) << "," << Integer(row[x].g) << ","
                          << Integer(row[x].b) << " for " << Integer(expected.r) << "," << Integer(expected.g) << ","
                          << Integer(expected.b);
        }
      }
      EXPECT_EQ(wrong, 0);
      if (reports) {
        EXPECT_FALSE(r.Probe.Reports.empty());
      }
    }
  }
  cmsDeleteTransform(engine);
}

// 16-bit signed red, green and blue: libtiff's tools and ImageMagick all show the samples' bit
// patterns as unsigned numbers (-1 as 65535), so the reader does, as tiff2rgba does within the
// rounding of a level: in each byte order, under the predictor and in planes, and for values a
// tool did not make of 8-bit ones. (16-bit signed grey ImageMagick moves by half the range: it
// stays refused, above.)
TEST(TiffReader, SignedSixteenBitColoursReadAsTheirBitPatterns) {
  const std::string rgb =
      "convert " + ShellQuote(Source()) + " -depth 16 -define quantum:format=signed -compress none TIFF:";
  std::vector<Byte> odd;
  for (Integer k = 0; k < 3 * 9; ++k) {
    const Integer v = std::vector<Integer>{-32768, -20000, -1, 0, 1, 255, 256, 2253, 32767}[size_t(k / 3)] + k % 3;
    odd.push_back(Byte(v)), odd.push_back(Byte(v >> 8));
  }
  const std::string dir = testsupport::MakeTempDir("signed16");
  WriteFileBytes(dir + "/odd.tif", HandMade(true, 9, 1, 16, 3, 2, 1, odd, {Short(339, {2, 2, 2})}));
  const struct {
    std::string Name, File;
  } cases[] = {
      {"rgb", Fixture("tiff-signed16-rgb.tif", rgb + "{out}")},
      {"big-endian-predictor",
       Fixture("tiff-signed16-be-lzw.tif", rgb + "{out}.t && tiffcp -B -c lzw:2 -r 5 {out}.t {out}; rm -f {out}.t")},
      {"separate", Fixture("tiff-signed16-planes.tif",
                           "convert " + ShellQuote(Source()) +
                               " -depth 16 -define quantum:format=signed -interlace plane -compress zip TIFF:{out}")},
      {"values of every kind", dir + "/odd.tif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(RunOk("tiffinfo " + ShellQuote(c.File)).find("Sample Format: signed integer"), std::string::npos);
    const TPam theirs = PamFromCommand("tiff2rgba -c none -n " + ShellQuote(c.File) + " " + ShellQuote(dir + "/t.tif") +
                                       " && tifftopnm " + ShellQuote(dir + "/t.tif") + " 2>/dev/null");
    TRead r;
    ReadTiff(ReadWholeFile(c.File), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_LE(MaxDifference(r.Bitmap, theirs), 1);
  }
  testsupport::RemoveTree(dir);
}

// YCbCr stored in planes whose chroma planes are subsampled: libtiff's tools refuse such a page,
// ImageMagick and Pillow take each chroma plane at the luma plane's size, which shows a distorted
// picture (or fails). No one reads it alike: refused with the reason, LZW-coded or uncompressed.
TEST(TiffReader, SubsampledYCbCrPlanesAreRefused) {
  const std::string tool =
      std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_ycbcr_planes.py {out} ";
  for (const std::string c : {"13 9 2 2 lzw", "13 9 2 2 none", "14 8 2 1 lzw"}) {
    SCOPED_TRACE(c);
    std::string name = c;
    std::replace(name.begin(), name.end(), ' ', '-');
    TRead r;
    ReadTiff(ReadWholeFile(Fixture("tiff-ycbcr-planes-" + name + ".tif", tool + c)), r);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_NE(r.Probe.Reason.find("subsampled"), std::string::npos) << r.Probe.Reason;
    EXPECT_NE(r.Probe.Reason.find("separate planes"), std::string::npos) << r.Probe.Reason;
  }
}

// A page whose compression tag names one coding over data of another would show noise, as
// libtiff's tools show it: data that plainly are LZW, Deflate, JPEG or PackBits (which make the
// rows of exactly the strip's bytes) under a tag that says uncompressed, and data that do not
// make the rows as PackBits under a tag that says so (uncompressed strips of just their rows'
// bytes, or data beginning as another coding does), are refused with the coding they hold. Data
// of the coding their tag names still load, an uncompressed strip whose count falls short of its
// rows (as old writers counted) among them.
TEST(TiffReader, DataOfAnotherCodingThanTheTagNamesAreRefused) {
  // Under a tag that says uncompressed, noise, which no coding makes smaller than the samples (a
  // page of fewer bytes than its samples is refused before its data are looked at); under one that
  // says PackBits, a picture whose samples hold runs, which read as PackBits make more than the
  // rows (less fails as damage).
  const std::string noise = Fixture(
      "tiff-coding-noise.tif", "convert -seed 5 -size 40x30 xc:gray +noise Random -depth 8 -compress none TIFF:{out}");
  const std::string runs = Base();
  auto coded = [&](const std::string& Source, const std::string& C) {
    return ReadWholeFile(Fixture("tiff-coding-" + std::string(Source == noise ? "noise-" : "runs-") + C + ".tif",
                                 "tiffcp -c " + C + " -r 30 " + ShellQuote(Source) + " {out}"));
  };
  // The file with its compression tag saying Compression.
  auto tagged = [](std::vector<Byte> D, Word Compression) {
    const size_t e = EntryOf(D, 259);
    D[e + 8] = Byte(Compression), D[e + 9] = Byte(Compression >> 8);
    return D;
  };
  std::vector<Byte> shortCount = coded(noise, "none");
  const size_t counts = EntryOf(shortCount, 279);
  shortCount[counts + 8] = Byte(100), shortCount[counts + 9] = 0, shortCount[counts + 10] = 0, shortCount[counts + 11] = 0;
  const struct {
    std::string Name;
    std::vector<Byte> Data;
    std::string Reason;  // empty: the page loads
  } cases[] = {
      {"LZW tagged uncompressed", tagged(coded(noise, "lzw"), 1), "uncompressed, but strip 0 holds LZW data"},
      {"Deflate tagged uncompressed", tagged(coded(noise, "zip"), 1), "uncompressed, but strip 0 holds Deflate data"},
      {"PackBits tagged uncompressed", tagged(coded(noise, "packbits"), 1),
       "uncompressed, but strip 0 holds PackBits data"},
      {"uncompressed tagged PackBits", tagged(coded(runs, "none"), 32773),
       "PackBits-coded, but strip 0 holds uncompressed data"},
      {"LZW tagged PackBits", tagged(coded(runs, "lzw"), 32773), "PackBits-coded, but strip 0 holds LZW data"},
      {"Deflate tagged PackBits", tagged(coded(runs, "zip"), 32773), "PackBits-coded, but strip 0 holds Deflate data"},
      {"PackBits", coded(noise, "packbits"), ""},
      {"uncompressed", coded(noise, "none"), ""},
      {"uncompressed, its count short of its rows", shortCount, ""},
  };
  const TPam theirs = Tiff2Rgba(noise);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadTiff(c.Data, r);
    if (c.Reason.empty()) {
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(MaxDifference(r.Bitmap, theirs), 0);
    } else {
      EXPECT_TRUE(r.Probe.Failed());
      EXPECT_NE(r.Probe.Reason.find(c.Reason), std::string::npos) << r.Probe.Reason;
    }
  }
}

// Uncompressed pages whose strip counts are off, as old writers counted them (the last strip
// counted at a whole strip's rows, or a byte short), are no data of another coding because their
// rows begin as LZW, zlib or JPEG data do (a pixel 128, 16; a 16-bit mid grey 0x8000 stored
// big-endian; 120, 156; 255, 216, 255): they load as ImageMagick reads them (libtiff's
// tiff2rgba leaves a row it finds short as the strip before left its buffer). Data that do
// decode as another coding to the strip's rows are still refused, JPEG strips with the page's
// tables too.
TEST(TiffReader, MiscountedUncompressedStripsLoadWhateverTheirRowsBeginWith) {
  const std::string dir = testsupport::MakeTempDir("tiff-miscount");
  // A picture of 10 x 30 whose every row begins with Lead (16-bit samples when Wide), the rest
  // of it varied, as an uncompressed TIFF of strips of 8 rows (the last of 6).
  auto make = [&](const std::string& Name, std::vector<Integer> Lead, bool Wide, bool BigEndian) {
    const Integer w = 10, h = 30, channels = Wide ? 1 : 3;
    std::string pnm = std::string(Wide ? "P5" : "P6") + "\n10 30\n" + (Wide ? "65535" : "255") + "\n";
    std::vector<Byte> data(pnm.begin(), pnm.end());
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x)
        for (Integer c = 0; c < channels; ++c) {
          const Integer v = x == 0 ? Lead[size_t(c)] : (x * 37 + y * 11 + c * 71) * (Wide ? 173 : 1) % (Wide ? 65536 : 256);
          if (Wide) data.push_back(Byte(v >> 8));
          data.push_back(Byte(v));
        }
    const std::string src = dir + "/" + Name + ".pnm", out = dir + "/" + Name + ".tif";
    WriteFileBytes(src, data);
    RunOk("convert " + ShellQuote(src) + " -compress none TIFF:" + ShellQuote(out + ".t") + " && tiffcp -c none -r 8 " +
          std::string(BigEndian ? "-B " : "-L ") + ShellQuote(out + ".t") + " " + ShellQuote(out));
    return out;
  };
  // The file with the count of its last strip changed by Delta bytes (to a whole strip's when
  // Delta is 0), in the file's byte order.
  auto miscount = [](const std::string& File, Integer Delta, Integer RowBytes) {
    std::vector<Byte> d = ReadWholeFile(File);
    const bool little = d[0] == 'I';
    auto get = [&](size_t At, Integer N) {
      DWORD v = 0;
      for (Integer k = 0; k < N; ++k) v |= DWORD(d[At + size_t(k)]) << (8 * (little ? k : N - 1 - k));
      return v;
    };
    auto put = [&](size_t At, Integer N, DWORD V) {
      for (Integer k = 0; k < N; ++k) d[At + size_t(k)] = Byte(V >> (8 * (little ? k : N - 1 - k)));
    };
    const size_t ifd = get(4, 4);
    for (size_t k = 0; k < get(ifd, 2); ++k) {
      const size_t e = ifd + 2 + 12 * k;
      if (get(e, 2) != 279) continue;
      const Integer width = get(e + 2, 2) == 3 ? 2 : 4;
      const DWORD n = get(e + 4, 4);
      const size_t last = (n * width > 4 ? get(e + 8, 4) : e + 8) + size_t(width) * (n - 1);
      put(last, width, Delta == 0 ? DWORD(8 * RowBytes) : DWORD(Integer(get(last, width)) + Delta));
    }
    return d;
  };
  struct TCase {
    std::string Name;
    std::vector<Integer> Lead;
    bool Wide, BigEndian;
    Integer Delta;  // 0: the last strip counted full
  };
  const TCase cases[] = {
      {"rows begin as LZW, last strip counted full", {128, 16, 7}, false, false, 0},
      {"rows begin as LZW, last strip a byte short", {128, 16, 7}, false, false, -1},
      {"16-bit mid grey big-endian, last strip counted full", {0x8000}, true, true, 0},
      {"16-bit mid grey big-endian, last strip a byte short", {0x8000}, true, true, -1},
      {"rows begin as zlib, last strip counted full", {120, 156, 30}, false, false, 0},
      {"rows begin as JPEG, last strip a byte short", {255, 216, 255}, false, false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string name = c.Name;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::replace(name.begin(), name.end(), ',', '-');
    const std::string file = make(name, c.Lead, c.Wide, c.BigEndian);
    const std::vector<Byte> bent = miscount(file, c.Delta, c.Wide ? 20 : 30);
    WriteFileBytes(file + ".bent.tif", bent);
    TRead r;
    ReadTiff(bent, r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    // ImageMagick rounds 16-bit samples to 8 bits, where we keep the high byte.
    const TPam theirs = PamFromCommand("convert " + ShellQuote(file + ".bent.tif") + " -depth 8 PPM:- 2>/dev/null");
    ASSERT_EQ(theirs.Height, 30);
    EXPECT_LE(MaxDifference(r.Bitmap, theirs), c.Wide ? 1 : 0);
  }
  // JPEG data of the strip's size under a tag that says uncompressed.
  const std::string noise = Fixture(
      "tiff-coding-noise.tif", "convert -seed 5 -size 40x30 xc:gray +noise Random -depth 8 -compress none TIFF:{out}");
  std::vector<Byte> jpeg = ReadWholeFile(Fixture("tiff-coding-noise-jpeg.tif", "tiffcp -c jpeg -r 30 " + ShellQuote(noise) + " {out}"));
  const size_t e = EntryOf(jpeg, 259);
  jpeg[e + 8] = 1, jpeg[e + 9] = 0;
  TRead r;
  ReadTiff(jpeg, r);
  EXPECT_TRUE(r.Probe.Failed());
  EXPECT_NE(r.Probe.Reason.find("uncompressed, but strip 0 holds JPEG data"), std::string::npos) << r.Probe.Reason;
  testsupport::RemoveTree(dir);
}

// A colour map shorter than three values for every index the bits spell leaves indexes without
// a colour, and its tag would be read on past its end: such a page is refused with the counts
// (libtiff refuses it too), whatever the indexes used. A full map loads.
TEST(TiffReader, ShortColourMapsAreRefused) {
  auto map = [](Integer Entries) {
    std::vector<DWORD> m;
    for (Integer plane = 0; plane < 3; ++plane)
      for (Integer i = 0; i < Entries; ++i) m.push_back(DWORD(plane == 0 ? i * 4369 : plane == 1 ? 65535 - i * 4369 : 0x8000));
    return m;
  };
  struct TCase {
    std::string Name;
    Integer Bits, Entries;
    std::vector<Byte> Strip;
    std::string Reason;  // empty: the page loads
  } cases[] = {
      {"8-bit, 65 of 256 colours", 8, 65, {0, 1, 2, 64}, "holds 195 values where its 8-bit indexes need 768"},
      {"8-bit, 4 of 256 colours", 8, 4, {0, 1, 2, 3}, "holds 12 values where its 8-bit indexes need 768"},
      {"4-bit, 4 of 16 colours", 4, 4, {0x01, 0x23}, "holds 12 values where its 4-bit indexes need 48"},
      {"4-bit, 15 of 16 colours", 4, 15, {0x01, 0x23}, "holds 45 values where its 4-bit indexes need 48"},
      {"4-bit, all 16 colours", 4, 16, {0x01, 0x2F}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadTiff(HandMade(true, 4, 1, c.Bits, 1, 3, 1, c.Strip, {{320, 3, map(c.Entries)}}), r);
    if (!c.Reason.empty()) {
      EXPECT_TRUE(r.Probe.Failed());
      EXPECT_NE(r.Probe.Reason.find(c.Reason), std::string::npos) << r.Probe.Reason;
      continue;
    }
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    const Integer want[4] = {0, 1, 2, 15};
    for (Integer x = 0; x < 4; ++x) {
      const TRGB p = r.Bitmap.GetPixelAsRGB(x, 0);
      EXPECT_EQ(p.r, want[x] * 17) << x;
      EXPECT_EQ(p.g, 255 - want[x] * 17) << x;
      EXPECT_EQ(p.b, 128) << x;
    }
    EXPECT_EQ(r.Params.ColorMapCount, 16);
  }
}

// A predictor other than none (1), horizontal differencing (2) and floating point (3) on LZW or
// Deflate data cannot be undone: refused with its value, as libtiff refuses it, instead of
// showing the differences as the picture. Uncompressed data use no predictor, and the tag is
// passed over there as libtiff passes over it.
TEST(TiffReader, UnknownPredictorsAreRefused) {
  // libtiff's LZW and Deflate pages with horizontal differencing, their predictor then changed in
  // place (tiffcp writes little-endian files).
  auto coded = [](const std::string& Coding) {
    return ReadWholeFile(Fixture("tiff-predictor-" + Coding.substr(0, 3) + ".tif",
                                 "tiffcp -c " + Coding + " -r 5 " + ShellQuote(Base()) + " {out}"));
  };
  auto withPredictor = [](std::vector<Byte> File, Word Predictor) {
    auto u16 = [&](size_t At) { return Word(File[At] | File[At + 1] << 8); };
    const size_t ifd = File[4] | File[5] << 8 | File[6] << 16 | size_t(File[7]) << 24;
    for (size_t k = 0, n = u16(ifd); k < n; ++k) {
      const size_t entry = ifd + 2 + 12 * k;
      if (u16(entry) != 317) continue;
      File[entry + 8] = Byte(Predictor), File[entry + 9] = Byte(Predictor >> 8);
      return File;
    }
    ADD_FAILURE() << "no predictor tag";
    return File;
  };
  const std::vector<Byte> ramp = {10, 20, 30, 40};
  struct TCase {
    std::string Name;
    std::vector<Byte> Data;
  };
  const std::vector<TCase> pages = {{"lzw", coded("lzw:2")}, {"deflate", coded("zip:2")}};
  for (const Word predictor : {Word(0), Word(4), Word(65535)}) {
    std::vector<TCase> cases;
    for (const TCase& p : pages) cases.push_back({p.Name, withPredictor(p.Data, predictor)});
    cases.push_back({"old-style deflate",
                     HandMade(true, 4, 1, 8, 1, 1, 32946, Deflate(ramp), {Short(317, {DWORD(predictor)})})});
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name + " with predictor " + std::to_string(predictor));
      TRead r;
      ReadTiff(c.Data, r);
      EXPECT_TRUE(r.Probe.Failed());
      EXPECT_NE(r.Probe.Reason.find("predictor " + std::to_string(predictor) + " is not a known one"), std::string::npos)
          << r.Probe.Reason;
    }
    TRead none;
    ReadTiff(HandMade(true, 4, 1, 8, 1, 1, 1, ramp, {Short(317, {DWORD(predictor)})}), none);
    ASSERT_FALSE(none.Probe.Failed()) << none.Probe.Reason;
    EXPECT_EQ(GreyRow(none), (std::vector<Integer>{10, 20, 30, 40}));
  }
  // Unchanged, the tool's pages load.
  for (const TCase& p : pages) {
    SCOPED_TRACE(p.Name);
    TRead r;
    ReadTiff(p.Data, r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(MaxDifference(r.Bitmap, Tiff2Rgba(Base())), 0);
  }
}

// Damaged structures fail with a reason and never hang: no offsets, bit depths that differ,
// chains that loop, data beyond the end, a file that is no TIFF.
TEST(TiffReader, DamagedPagesFailWithAReason) {
  const std::vector<Byte> good = HandMade(true, 3, 1, 8, 1, 1, 1, {1, 2, 3});
  auto without = [](std::vector<Byte> D, Word Tag) {
    // Renames the tag so the directory no longer has it.
    for (size_t i = 8; i + 12 <= D.size(); ++i)
      if (D[i] == Byte(Tag) && D[i + 1] == Byte(Tag >> 8) && D[i + 2] <= 4 && D[i + 3] == 0) {
        D[i] = 0xFE, D[i + 1] = 0xFE;
        break;
      }
    return D;
  };
  TTiffFile loop(true);
  const DWORD strip = loop.Data({1, 2, 3});
  const std::vector<TTag> page = {Long(256, {3}),  Long(257, {1}),     Short(258, {8}),
                                  Short(262, {1}), Long(273, {strip}), Long(279, {3})};
  const DWORD a = loop.Directory(page);
  const DWORD b = loop.Directory(page, a);
  loop.Set32(loop.NextField(a), b);  // a -> b -> a
  TTiffFile self(true);
  const DWORD selfStrip = self.Data({1, 2, 3});
  std::vector<TTag> selfPage = page;
  selfPage[4] = Long(273, {selfStrip});
  const DWORD s = self.Directory(selfPage);
  self.Set32(self.NextField(s), s);
  // PackBits runs for 256 of the 1800 bytes the page needs.
  std::vector<Byte> runs;
  for (Integer k = 0; k < 2; ++k) {
    runs.push_back(127);
    runs.insert(runs.end(), 128, Byte(40 * k));
  }
  const std::vector<Byte> cut = HandMade(true, 30, 20, 8, 3, 2, 32773, runs);
  const struct {
    std::string Name;
    std::vector<Byte> Data;
    Integer Index;
    const char* Reason;
  } cases[] = {
      {"no strip offsets", without(good, 273), 0, "no strip or tile offsets"},
      {"bit depths that differ", HandMade(true, 3, 1, 8, 3, 2, 1, std::vector<Byte>(9, 1), {Short(258, {8, 8, 16})}), 0,
       "different bit depths"},
      {"two directories linked to each other", loop.Bytes, 2, "no page 2"},
      {"a directory linked to itself", self.Bytes, 1, "no page 1"},
      {"strips cut by the end of the file", cut, 0, "truncated"},
      {"not a TIFF", std::vector<Byte>(good.begin() + 2, good.end()), 0, "not a TIFF"},
      {"tiles far larger than the page",
       [] {
         TTiffFile f(true);
         const DWORD data = f.Data(std::vector<Byte>(64, 1));
         f.Directory({Long(256, {4}), Long(257, {4}), Short(258, {8}), Short(262, {1}), Long(322, {0x10000000}),
                      Long(323, {0x10000000}), Long(324, {data}), Long(325, {64})});
         return f.Bytes;
       }(),
       0, "do not fit"},
      {"unknown compression", HandMade(true, 3, 1, 8, 1, 1, 34676, {1, 2, 3}), 0, "compression 34676"},
      // Found by fuzzing: a fax page of 13585 rows claimed by a few bytes was allocated (and
      // painted white) before its first row was found damaged.
      {"a tall fax page out of a few bytes", HandMade(true, 2732, 13585, 1, 1, 0, 4, std::vector<Byte>(90, 0x74)), 0,
       "too few"},
      // Found by fuzzing: rows coded on their own cannot be a bit each; a page 32680 pixels
      // wide passed the one-bit-a-row bound and was allocated before its first row failed.
      {"a wide Group 3 page of rows coded on their own out of a few bytes",
       HandMade(true, 32680, 4352, 1, 1, 0, 3, std::vector<Byte>(600, 0x74)), 0, "too few"},
      {"a wide Modified Huffman page out of a few bytes",
       HandMade(true, 32680, 4352, 1, 1, 0, 2, std::vector<Byte>(600, 0x74)), 0, "too few"},
      // Found by fuzzing: four samples a pixel claimed of Group 4 data (eight all-white rows
      // and the end of the block), read as grey and alpha.
      {"a fax page of four samples", HandMade(true, 64, 8, 1, 4, 0, 4, {0xFF, 0x00, 0x10, 0x01}), 0,
       "one sample of one bit"},
      {"a fax page of 8-bit samples", HandMade(true, 64, 8, 8, 1, 1, 4, {0xFF, 0x00, 0x10, 0x01}), 0,
       "one sample of one bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Params.TiffImageIndex = c.Index;
    const auto start = std::chrono::steady_clock::now();
    ReadTiff(c.Data, r);
    // A hang guard: each refusal takes well under a millisecond.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_NE(r.Probe.Reason.find(c.Reason), std::string::npos) << r.Probe.Reason;
  }
}

// An uncompressed page of one strip longer than the piece the reader takes at a time, cut by
// the end of the file in its second piece (the file as long as the page would need): the rows that are there are read, the rest stay
// black, and the read fails saying so.
TEST(TiffReader, LongUncompressedStripCutByTheEnd) {
  const Integer w = 700, h = 600, rowBytes = w * 3, kept = 1100000;
  std::vector<Byte> strip(static_cast<size_t>(kept));
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = Byte(i * 7 / 3 + i / size_t(rowBytes));
  auto page = [&](DWORD At) {
    TTiffFile f(true);
    f.Directory({Long(256, {DWORD(w)}), Long(257, {DWORD(h)}), Short(258, {8, 8, 8}), Short(262, {2}), Long(273, {At}),
                 Short(277, {3}), Long(278, {DWORD(h)}), Long(279, {DWORD(rowBytes * h)})});
    return f;
  };
  // Other data before the strip: the file is as long as the page needs, the strip is not.
  const size_t before = 200000;
  const DWORD at = DWORD(((page(0).Bytes.size() + 1) & ~size_t(1)) + before);
  TTiffFile f = page(at);
  f.Data(std::vector<Byte>(before, 0x33));
  ASSERT_EQ(f.Data(strip), at);
  TRead r;
  ReadTiff(f.Bytes, r);
  EXPECT_TRUE(r.Probe.Failed());
  EXPECT_NE(r.Probe.Reason.find("truncated"), std::string::npos) << r.Probe.Reason;
  const Integer whole = kept / rowBytes;  // rows stored in full
  for (Integer y : {0, whole / 2 + 1, whole - 1, whole, whole + 1, h - 1})
    for (Integer x : {0, w / 2, w - 1}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const size_t i = size_t(y) * rowBytes + size_t(x) * 3;
      const TRGB c = r.Bitmap.GetPixelAsRGB(x, y);
      const bool there = i + 3 <= strip.size();
      EXPECT_EQ(c.r, there ? strip[i] : 0);
      EXPECT_EQ(c.g, there ? strip[i + 1] : 0);
      EXPECT_EQ(c.b, there ? strip[i + 2] : 0);
    }
}

// One tile alone (TiffGetTile) gives a bitmap of the tile's size; a thumbnail page larger than
// 400 pixels is refused, one of 400 is read.
TEST(TiffReader, OneTileAndThumbnailLimits) {
  const std::string file = Fixture("tiff-tiles.tif", "tiffcp -t -w 16 -l 16 -c zip:2 " + ShellQuote(Base()) + " {out}");
  const TPam whole = Tiff2Rgba(file);
  TRead tile;
  tile.Params.TiffGetTile = 4;  // second row of tiles, second column
  ReadTiff(ReadWholeFile(file), tile);
  ASSERT_FALSE(tile.Probe.Failed()) << tile.Probe.Reason;
  ASSERT_EQ(tile.Bitmap.GetWidth(), 16);
  ASSERT_EQ(tile.Bitmap.GetHeight(), 16);
  Integer worst = 0;
  for (Integer y = 0; y < 23 - 16; ++y)
    for (Integer x = 0; x < 16; ++x)
      worst = std::max(worst, std::abs(tile.Bitmap.GetPixelAsRGB(x, y).r - whole.At8(16 + x, 16 + y, 0)));
  EXPECT_EQ(worst, 0);
  TRead beyond;
  beyond.Params.TiffGetTile = 6;
  ReadTiff(ReadWholeFile(file), beyond);
  EXPECT_TRUE(beyond.Probe.Failed());

  for (Integer width : {400, 401}) {
    SCOPED_TRACE(width);
    const std::vector<Byte> page = HandMade(true, width, 2, 8, 1, 1, 32773,
                                            {0x81, 7, 0x81, 7, 0x81, 7, 0x81, 7, 0x81, 7, 0x81, 7, 0x81, 7, 0x81, 7});
    TMemoryStream m;
    FillStream(m, page);
    TRead r;
    ReadTIFFStream(&r.Bitmap, &m, r.Pages, &r.Params, r.Probe.Progress, false, r.Alpha, true, false, true);
    EXPECT_EQ(r.Probe.Failed(), width > 400) << r.Probe.Reason;
  }
}

// RGB pages in JPEG compression keep red red however their JPEG data names its components:
// R, G and B (as libtiff and Pillow write them), 1, 2 and 3 (which libjpeg would take for
// YCbCr), with or without an Adobe marker saying "no transform", in strips and in tiles. Strips
// and tiles of progressive JPEG data (which libjpeg buffers whole, apart from the memory the
// page lends each strip's decoder) read as libtiff reads them.
TEST(TiffReader, JpegRgbPagesKeepTheirChannels) {
  const std::string src = ShellQuote(Source());
  const std::string tool = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_jpeg_tiff.py ";
  std::vector<std::pair<std::string, std::string>> files = {
      {"tiffcp-raw", "tiffcp -r 16 -c jpeg:r " + ShellQuote(Base()) + " {out}"},
      {"tiffcp-raw-tiles", "tiffcp -t -w 16 -l 16 -c jpeg:r " + ShellQuote(Base()) + " {out}"},
      {"pillow", "/usr/bin/python3 -c \"from PIL import Image; import sys; Image.open(sys.argv[1]).save(sys.argv[2], "
                 "format='TIFF', compression='jpeg')\" " + src + " {out}"},
  };
  for (const char* layout : {"strips", "tiles"})
    for (const char* ids : {"rgb", "123"})
      for (const char* adobe : {"0", "1"})
        files.push_back({std::string("ids-") + ids + "-adobe" + adobe + "-" + layout,
                         tool + src + " {out} " + layout + " " + ids + " " + adobe});
  for (const char* layout : {"strips", "tiles"})
    files.push_back({std::string("progressive-") + layout, tool + src + " {out} " + layout + " rgb 1 progressive"});
  for (const auto& [name, recipe] : files) {
    SCOPED_TRACE(name);
    const std::string file = Fixture("tiff-jpeg-rgb-" + name + ".tif", recipe);
    const TPam theirs = Tiff2Rgba(file);
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadTiff(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_LE(MaxDifference(r.Bitmap, theirs), 3);
      // The source's top right corner is red at full strength, blue far below.
      const TRGB c = r.Bitmap.GetPixelAsRGB(36, 0);
      EXPECT_GT(c.r, 200);
      EXPECT_LT(c.b, 150);
    });
  }
}

// Pages whose samples are stored in planes hold, for each strip or tile, one JPEG picture of one
// component per plane: red, green and blue go to their channels, an alpha plane to the mask, as
// libtiff decodes them (tiff2rgba for the pages without alpha; for those with alpha, ImageMagick's
// reading of tiffcp's uncompressed interleaved copy: ImageMagick multiplies the colours by alpha
// when it reads JPEG planes itself, and loses the alpha of grey planes). Planes that libtiff does not put together either (YCbCr) or that we
// do not (CMYK) are refused with a reason, not shown grey.
TEST(TiffReader, JpegPlanesGoToTheirChannels) {
  const std::string src = ShellQuote(Source()), base = ShellQuote(Base());
  const std::string rgba = "convert " + src + " -alpha set -channel A -fx 'i/w' +channel -compress none TIFF:{out}.t && ";
  const std::string greyAlpha =
      "convert " + src + " -colorspace gray -alpha set -channel A -fx 'j/h' +channel -compress none TIFF:{out}.t && ";
  struct TCase {
    std::string Name, Recipe;
    bool Alpha;
  } cases[] = {
      {"rgb", "tiffcp -r 16 -c jpeg:r -p separate " + base + " {out}", false},
      {"rgb-tiles", "tiffcp -t -w 16 -l 16 -c jpeg:r -p separate " + base + " {out}", false},
      {"rgba", rgba + "tiffcp -r 16 -c jpeg:r -p separate {out}.t {out}; rm -f {out}.t", true},
      {"rgba-tiles", rgba + "tiffcp -t -w 16 -l 16 -c jpeg:r -p separate {out}.t {out}; rm -f {out}.t", true},
      {"grey-alpha", greyAlpha + "tiffcp -r 16 -c jpeg -p separate {out}.t {out}; rm -f {out}.t", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("tiff-jpeg-planes-" + c.Name + ".tif", c.Recipe);
    const std::string plain =
        Fixture("tiff-jpeg-planes-" + c.Name + "-plain.tif",
                "tiffcp -c none " + ShellQuote(file) + " {out}.t && tiffcp -p contig {out}.t {out}; rm -f {out}.t");
    const TPam colours = c.Alpha ? PamFromCommand("convert " + ShellQuote(plain) + " -alpha off -depth 8 ppm:-")
                                 : Tiff2Rgba(file);
    const TPam alpha = PamFromCommand("convert " + ShellQuote(plain) + " -alpha extract -depth 8 pgm:-");
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadTiff(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_LE(MaxDifference(r.Bitmap, colours), 3);
      ASSERT_EQ(r.Alpha != nullptr, c.Alpha);
      if (r.Alpha) {
        EXPECT_LE(MaskDifference(*r.Alpha, alpha), 3);
      }
    });
  }
  const TCase refused[] = {
      {"ycbcr", "tiffcp -r 16 -c jpeg -p separate " + base + " {out} 2>/dev/null", false},
      {"cmyk", "convert " + src + " -colorspace CMYK -compress none TIFF:{out}.t && tiffcp -r 16 -c jpeg -p separate "
               "{out}.t {out}; rm -f {out}.t", false},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadTiff(ReadWholeFile(Fixture("tiff-jpeg-planes-" + c.Name + ".tif", c.Recipe)), r);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_NE(r.Probe.Reason.find("in separate planes are not supported"), std::string::npos) << r.Probe.Reason;
  }
}

// An RGB page with alpha whose strips or tiles are interleaved JPEG data (what ImageMagick's JPEG
// compression and tiffcp's jpeg:r make of an RGBA picture) holds four components: red, green,
// blue and alpha, not CMYK. Read as tiff2rgba reads them, the alpha into the mask (colours stored
// premultiplied divided by it); tiff2rgba gives the colours multiplied by alpha, which is how
// they are compared.
TEST(TiffReader, JpegRgbaPagesKeepTheirColoursAndAlpha) {
  const std::string rgba = ShellQuote(Fixture(
      "tiff-rgba-plain.tif", "convert " + ShellQuote(Source()) + " -alpha set -channel A -fx 'i/w' +channel -compress none TIFF:{out}"));
  const std::pair<std::string, std::string> cases[] = {
      {"imagemagick", "convert " + rgba + " -compress JPEG TIFF:{out}"},
      {"tiffcp-strips", "tiffcp -r 16 -c jpeg:r -p contig " + rgba + " {out}"},
      {"tiffcp-tiles", "tiffcp -t -w 16 -l 16 -c jpeg:r -p contig " + rgba + " {out}"},
      {"associated", "convert " + rgba + " -define tiff:alpha=associated -compress JPEG TIFF:{out}"},
  };
  for (const auto& [name, recipe] : cases) {
    SCOPED_TRACE(name);
    const std::string file = Fixture("tiff-jpeg-rgba-" + name + ".tif", recipe);
    const std::string peer = "tiff2rgba -c none " + ShellQuote(file) + " {out}.t && tifftopnm ";
    const TPam premultiplied =
        ReadPamFile(Fixture("tiff-jpeg-rgba-" + name + ".premultiplied.ppm", peer + "{out}.t > {out} 2>/dev/null; rm -f {out}.t"));
    const TPam alpha = ReadPamFile(Fixture("tiff-jpeg-rgba-" + name + ".alpha.pgm",
                                           peer + "-alphaout={out} {out}.t > /dev/null 2>&1; rm -f {out}.t"));
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadTiff(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      ASSERT_EQ(r.Bitmap.GetWidth(), premultiplied.Width);
      ASSERT_EQ(r.Bitmap.GetHeight(), premultiplied.Height);
      Integer worst = 0;
      for (Integer y = 0; y < premultiplied.Height; ++y)
        for (Integer x = 0; x < premultiplied.Width; ++x) {
          const TRGB c = r.Bitmap.GetPixelAsRGB(x, y);
          const Integer a = alpha.At8(x, y, 0), ours[3] = {c.r, c.g, c.b};
          for (Integer k = 0; k < 3; ++k)
            // A premultiplied colour the JPEG coding pushed above its alpha is full strength.
            worst = std::max(worst, std::abs((ours[k] * a + 127) / 255 - std::min(a, premultiplied.At8(x, y, k))));
        }
      EXPECT_LE(worst, 2);
      ASSERT_NE(r.Alpha, nullptr);
      EXPECT_LE(MaskDifference(*r.Alpha, alpha), 1);
    });
  }
}

// A JPEG strip or tile whose picture is larger than the strip or tile is damaged: refused with a
// reason, as libtiff (tiff2rgba) refuses it, not clipped into the page. Only the last strip may
// be coded at the full strip height below the page, which libtiff reads, and so do we. Coded
// taller than a strip, it is refused before it is decoded (libtiff reads its first rows with a
// warning): a few bytes of JPEG data may claim a picture of gigabytes.
TEST(TiffReader, JpegPictureLargerThanItsStripOrTile) {
  auto jpeg = [](Integer W, Integer H) {
    const std::string size = std::to_string(W) + " " + std::to_string(H);
    return ReadWholeFile(Fixture("tiff-frame-" + std::to_string(W) + "x" + std::to_string(H) + ".jpg",
                                 kMake + "rgb " + size + " 255 0 {out}.ppm && cjpeg -rgb {out}.ppm > {out}; rm -f {out}.ppm"));
  };
  struct TCase {
    std::string Name;
    Integer Width, Height, Unit;  // the page, and its rows per strip or (Tiled) its square tiles
    bool Tiled;
    std::vector<std::pair<Integer, Integer>> Pictures;  // the JPEG picture of each strip or tile
    bool Refused;
    bool PeerReads = false;  // libtiff reads it all the same
  } cases[] = {
      {"128 x 64 in a strip of 64 x 16", 64, 16, 16, false, {{128, 64}}, true},
      {"the first of two strips 80 pixels wide", 64, 32, 16, false, {{80, 16}, {64, 16}}, true},
      {"the first of two strips 32 rows high", 64, 32, 16, false, {{64, 32}, {64, 16}}, true},
      {"32 x 32 in a tile of 16 x 16", 32, 16, 16, true, {{32, 32}, {16, 16}}, true},
      {"the last strip at the full strip height", 64, 24, 16, false, {{64, 16}, {64, 16}}, false},
      {"the last strip taller than a strip", 64, 24, 16, false, {{64, 16}, {64, 40}}, true, true},
      {"one strip taller than the page", 64, 8, 8, false, {{64, 400}}, true, true},
  };
  const std::string dir = testsupport::MakeTempDir("tiffframe");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffFile f(true);
    std::vector<DWORD> offsets, counts;
    for (const auto& [w, h] : c.Pictures) {
      const std::vector<Byte> data = jpeg(w, h);
      offsets.push_back(f.Data(data));
      counts.push_back(DWORD(data.size()));
    }
    std::vector<TTag> tags = {Long(256, {DWORD(c.Width)}), Long(257, {DWORD(c.Height)}), Short(258, {8, 8, 8}),
                              Short(259, {7}), Short(262, {2}), Short(277, {3}), Short(284, {1})};
    if (c.Tiled) {
      for (TTag t : {Long(322, {DWORD(c.Unit)}), Long(323, {DWORD(c.Unit)}), Long(324, offsets), Long(325, counts)})
        tags.push_back(t);
    } else {
      for (TTag t : {Long(273, offsets), Long(278, {DWORD(c.Unit)}), Long(279, counts)}) tags.push_back(t);
    }
    std::sort(tags.begin(), tags.end(), [](const TTag& A, const TTag& B) { return A.Tag < B.Tag; });
    f.Directory(tags);
    const std::string path = dir + "/frame.tif";
    WriteFileBytes(path, f.Bytes);
    TRead r;
    ReadTiff(f.Bytes, r);
    EXPECT_EQ(r.Probe.Failed(), c.Refused) << r.Probe.Reason;
    const int peer = testsupport::Run("tiff2rgba -c none -n " + ShellQuote(path) + " " + ShellQuote(dir + "/peer.tif") +
                                      " > /dev/null 2>&1");
    EXPECT_EQ(peer != 0, c.Refused && !c.PeerReads);
    if (c.Refused) {
      EXPECT_NE(r.Probe.Reason.find("is larger than the " + std::string(c.Tiled ? "tile" : "strip")), std::string::npos)
          << r.Probe.Reason;
    } else {
      EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("tifftopnm " + ShellQuote(dir + "/peer.tif") + " 2>/dev/null")), 0);
    }
  }
  testsupport::RemoveTree(dir);
}

// A page of many JPEG strips that share one JPEGTables reads the tables once for the page, not
// once a strip: counted as the tables-only datastreams libjpeg is asked to read, on pages of 500
// strips (each the same small JPEG) with tables and with an empty tables datastream.
TEST(TiffReader, JpegTablesAreReadOncePerPage) {
  const std::vector<Byte> strip = ReadWholeFile(Fixture(
      "tiff-strip-16x8.jpg", kMake + "rgb 16 8 255 0 {out}.ppm && cjpeg -rgb {out}.ppm > {out}; rm -f {out}.ppm"));
  constexpr DWORD kStrips = 500;
  auto page = [&](bool Tables) {
    // A quantisation table, then the end.
    std::vector<DWORD> tables = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    for (DWORD q = 1; q <= 64; ++q) tables.push_back(q);
    tables.insert(tables.end(), {0xFF, 0xD9});
    TTiffFile f(true);
    const DWORD at = f.Data(strip);
    f.Directory({Long(256, {16}), Long(257, {8 * kStrips}), Short(258, {8, 8, 8}), Short(259, {7}), Short(262, {2}),
                 Long(273, std::vector<DWORD>(kStrips, at)), Short(277, {3}), Long(278, {8}),
                 Long(279, std::vector<DWORD>(kStrips, DWORD(strip.size()))), Short(284, {1}),
                 TTag{347, 7, Tables ? tables : std::vector<DWORD>{0xFF, 0xD8, 0xFF, 0xD9}}});
    return f.Bytes;
  };
  for (const bool tables : {true, false}) {
    SCOPED_TRACE(tables ? "with tables" : "with an empty tables datastream");
    TRead r;
    const int before = TablesOnlyHeadersRead();
    ReadTiff(page(tables), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    ASSERT_EQ(r.Bitmap.GetHeight(), Integer(8 * kStrips));
    EXPECT_EQ(TablesOnlyHeadersRead() - before, 1);
  }
}

// A JPEG page without JPEGTables whose tables come in its first strip alone, the strips after it
// holding frame and scan only: libtiff decodes them with the tables the first strip defined,
// and so does the reader. Strips cut from one cjpeg picture, shown as tiff2rgba shows them.
TEST(TiffReader, JpegTablesOfTheFirstStripServeTheOthers) {
  const std::string src = ShellQuote(Source());
  auto strip = [&](Integer Top, Integer Rows) {
    return ReadWholeFile(Fixture("tiff-first-tables-" + std::to_string(Top) + ".jpg",
                                 "pnmcut -top " + std::to_string(Top) + " -height " + std::to_string(Rows) + " " + src +
                                     " | cjpeg -rgb -quality 90 > {out}"));
  };
  // The datastream with its quantisation and Huffman tables taken out.
  auto withoutTables = [](const std::vector<Byte>& Jpeg) {
    std::vector<Byte> out(Jpeg.begin(), Jpeg.begin() + 2);
    size_t at = 2;
    while (at + 4 <= Jpeg.size() && Jpeg[at] == 0xFF && Jpeg[at + 1] != 0xDA) {
      const size_t length = size_t(Jpeg[at + 2]) << 8 | Jpeg[at + 3];
      if (Jpeg[at + 1] != 0xDB && Jpeg[at + 1] != 0xC4)
        out.insert(out.end(), Jpeg.begin() + Integer(at), Jpeg.begin() + Integer(at + 2 + length));
      at += 2 + length;
    }
    out.insert(out.end(), Jpeg.begin() + Integer(at), Jpeg.end());
    EXPECT_LT(out.size() + 200, Jpeg.size());
    return out;
  };
  const std::vector<Byte> first = strip(0, 16), second = withoutTables(strip(16, 7));
  TTiffFile f(true);
  const DWORD a = f.Data(first), b = f.Data(second);
  f.Directory({Long(256, {37}), Long(257, {23}), Short(258, {8, 8, 8}), Short(259, {7}), Short(262, {2}),
               Long(273, {a, b}), Short(277, {3}), Long(278, {16}),
               Long(279, {DWORD(first.size()), DWORD(second.size())}), Short(284, {1})});
  const std::string dir = testsupport::MakeTempDir("first-tables");
  WriteFileBytes(dir + "/in.tif", f.Bytes);
  const TPam theirs = PamFromCommand("tiff2rgba -c none -n " + ShellQuote(dir + "/in.tif") + " " +
                                     ShellQuote(dir + "/rgba.tif") + " && tifftopnm " + ShellQuote(dir + "/rgba.tif") +
                                     " 2>/dev/null");
  testsupport::RemoveTree(dir);
  ExpectReadAs(f.Bytes, theirs, 1);
  // With no strip holding tables there are none to decode with.
  TTiffFile bare(true);
  const DWORD c = bare.Data(withoutTables(first)), d = bare.Data(second);
  bare.Directory({Long(256, {37}), Long(257, {23}), Short(258, {8, 8, 8}), Short(259, {7}), Short(262, {2}),
                  Long(273, {c, d}), Short(277, {3}), Long(278, {16}),
                  Long(279, {DWORD(withoutTables(first).size()), DWORD(second.size())}), Short(284, {1})});
  TRead r;
  ReadTiff(bare.Bytes, r);
  EXPECT_TRUE(r.Probe.Failed());
}

// A strip of four-component JPEG data belongs to a page of four samples the four-component path
// reads (8-bit RGB and a fourth sample) or to a CMYK page. In any other page its components would
// be turned into colours as CMYK, which they are not: refused, as libtiff refuses it.
TEST(TiffReader, FourComponentJpegOutsideTheFourSamplePagesIsRefused) {
  const std::vector<Byte> cmyk = ReadWholeFile(Fixture(
      "tiff-cmyk-16x16.jpg", kMake + "rgb 16 16 255 0 {out}.ppm && convert {out}.ppm -colorspace CMYK JPG:{out}; rm -f {out}.ppm"));
  struct TCase {
    const char* Name;
    Word Photometric;
    DWORD Samples, Bits;
  } cases[] = {
      {"an RGB page of three samples", 2, 3, 8},
      {"an RGB page of four 16-bit samples", 2, 4, 16},
      {"an RGB page of four 12-bit samples", 2, 4, 12},
      {"a YCbCr page of four samples", 6, 4, 8},
  };
  const std::string dir = testsupport::MakeTempDir("tiffcmykjpeg");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffFile f(true);
    const DWORD at = f.Data(cmyk);
    std::vector<TTag> tags = {Long(256, {16}), Long(257, {16}), Short(258, std::vector<DWORD>(c.Samples, c.Bits)),
                              Short(259, {7}), Short(262, {c.Photometric}), Long(273, {at}), Short(277, {c.Samples}),
                              Long(278, {16}), Long(279, {DWORD(cmyk.size())}), Short(284, {1})};
    if (c.Samples == 4) tags.push_back(Short(338, {2}));
    f.Directory(tags);
    TRead r;
    ReadTiff(f.Bytes, r);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_NE(r.Probe.Reason.find("holds 4 components"), std::string::npos) << r.Probe.Reason;
    const std::string path = dir + "/page.tif";
    WriteFileBytes(path, f.Bytes);
    // tiff2rgba may end well having written a file without a page: what it refuses has no page.
    const std::string peer = ShellQuote(dir + "/peer.tif");
    EXPECT_NE(testsupport::Run("tiff2rgba -c none " + ShellQuote(path) + " " + peer + " && tifftopnm " + peer +
                               " > /dev/null 2>&1"),
              0);
  }
  testsupport::RemoveTree(dir);
}

// Early writers coded LZW with the bits of each code in the other order: such a strip is not
// called damaged but named for the coding it uses, which is not read. libtiff reads it: the
// fixture holds what it decodes to.
TEST(TiffReader, OldStyleLzwIsNamed) {
  const std::string file =
      Fixture("tiff-old-lzw.tif", "python3 " + std::string(CLAVORNE_SOURCE_DIR) + "/tests/imaging/formats/tiff/damaged.py old-lzw {out}");
  const TPam peer = PamFromCommand("tifftopnm " + ShellQuote(file) + " 2>/dev/null");
  ASSERT_EQ(peer.Width, 16);
  EXPECT_EQ(peer.At(3, 2, 0), (3 * 16 + 2 * 3) % 256);
  TRead r;
  ReadTiff(ReadWholeFile(file), r);
  EXPECT_TRUE(r.Probe.Failed());
  EXPECT_EQ(r.Probe.Reason,
            "TIFF strip 0 uses the old-style LZW coding of early writers (codes stored least significant bit first), "
            "which is not read");
}


// Where a JPEG page's data fall short its pixels are still defined, whatever the picture held
// before the read: a strip or tile that is missing or fails to decode is black, and so is all
// that follows one that fails (the read stops there); a frame smaller than its strip leaves the
// rest of the strip black. What decodes is as tiff2rgba reads the intact file.
TEST(TiffReader, JpegPagesShortOfDataLeaveNoStalePixels) {
  const std::string base = ShellQuote(Base());
  const std::string strips = Fixture("tiff-jpeg.tif", "tiffcp -c jpeg -r 16 " + base + " {out}");
  const std::string tiles = Fixture("tiff-jpeg-tiles.tif", "tiffcp -t -w 16 -l 16 -c jpeg " + base + " {out}");
  // Item K of the array of Tag (the offsets or byte counts of the strips or tiles, SHORTs or
  // LONGs, in the entry when they fit): where it lies and its width in bytes.
  struct TItem {
    Byte* At;
    Integer Width;
  };
  auto item = [](std::vector<Byte>& D, Word Tag, size_t K) {
    const size_t e = EntryOf(D, Tag);
    auto u32 = [&](size_t At) { return D[At] | D[At + 1] << 8 | D[At + 2] << 16 | size_t(D[At + 3]) << 24; };
    const Integer width = D[e + 2] == 3 ? 2 : 4;
    const size_t at = u32(e + 4) * width > 4 ? u32(e + 8) : e + 8;
    return TItem{&D[at + width * K], width};
  };
  auto get = [](TItem I) {
    DWORD v = 0;
    for (Integer k = I.Width - 1; k >= 0; --k) v = v << 8 | I.At[k];
    return v;
  };
  auto set = [](TItem I, DWORD V) {
    for (Integer k = 0; k < I.Width; ++k) I.At[k] = Byte(V >> (8 * k));
  };
  enum TWant { Theirs, Black, Any };
  const struct {
    std::string Name, File;
    std::function<void(std::vector<Byte>&)> Harm;
    bool Fails;
    std::function<TWant(Integer, Integer)> Want;
  } cases[] = {
      {"the second strip cut short", strips, [&](std::vector<Byte>& D) { set(item(D, 279, 1), 40); }, true,
       [](Integer, Integer y) { return y < 16 ? Theirs : Black; }},
      {"the second strip outside the file", strips,
       [&](std::vector<Byte>& D) { set(item(D, 273, 1), DWORD(D.size() + 1000)); }, true,
       [](Integer, Integer y) { return y < 16 ? Theirs : Black; }},
      {"the second tile cut short", tiles, [&](std::vector<Byte>& D) { set(item(D, 325, 1), 40); }, true,
       [](Integer x, Integer y) { return x < 16 && y < 16 ? Theirs : Black; }},
      {"the first strip's frame 20 x 4 pixels", strips,
       [&](std::vector<Byte>& D) {
         Byte* strip = &D[get(item(D, 273, 0))];
         const DWORD size = get(item(D, 279, 0));
         for (DWORD k = 0; k + 9 < size; ++k)
           if (strip[k] == 0xFF && strip[k + 1] == 0xC0) {
             strip[k + 5] = 0, strip[k + 6] = 4, strip[k + 7] = 0, strip[k + 8] = 20;
             return;
           }
         ADD_FAILURE() << "no frame header";
       },
       false,
       [](Integer x, Integer y) {
         if (y >= 16) return Theirs;
         return y >= 4 || x >= 20 ? Black : Any;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPam theirs = Tiff2Rgba(c.File);
    std::vector<Byte> data = ReadWholeFile(c.File);
    c.Harm(data);
    TRead r;
    // Pixels the read leaves alone would keep this grey.
    ASSERT_TRUE(r.Bitmap.Allocate(theirs.Width, theirs.Height, ie24RGB));
    for (Integer y = 0; y < theirs.Height; ++y) std::memset(r.Bitmap.GetScanline(y), 0x5A, size_t(theirs.Width) * 3);
    ReadTiff(data, r);
    EXPECT_EQ(r.Probe.Failed(), c.Fails) << r.Probe.Reason;
    ASSERT_EQ(r.Bitmap.GetWidth(), theirs.Width);
    ASSERT_EQ(r.Bitmap.GetHeight(), theirs.Height);
    Integer wrong = 0;
    for (Integer y = 0; y < theirs.Height; ++y)
      for (Integer x = 0; x < theirs.Width; ++x) {
        const TRGB p = r.Bitmap.GetPixelAsRGB(x, y);
        const Integer got[3] = {p.r, p.g, p.b};
        for (Integer k = 0; k < 3; ++k) {
          const TWant want = c.Want(x, y);
          if ((want == Black && got[k] != 0) || (want == Theirs && std::abs(got[k] - theirs.At8(x, y, k)) > 3)) {
            if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << ", " << y << " sample " << k << ": " << got[k];
          }
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A planar page holds strips per plane as its offsets say, whatever RowsPerStrip claims: each
// plane's rows come from its own strips, no strip is read past its byte count, and rows no strip
// covers fail the read with a reason instead of showing another plane's samples.
TEST(TiffReader, PlanarStripsCountedByTheirOffsets) {
  for (const char* compression : {"none", "lzw"}) {
    const std::string file = Fixture(std::string("tiff-planar-r4-") + compression + ".tif",
                                     std::string("tiffcp -p separate -c ") + compression + " -r 4 " +
                                         ShellQuote(Base()) + " {out}");
    const TPam theirs = Tiff2Rgba(file);
    const std::vector<Byte> good = ReadWholeFile(file);
    // RowsPerStrip of 23 (one strip a plane) and of 2 (twelve) over the six strips of four rows.
    // Uncompressed strips take both claims: their byte counts say where each one ends.
    for (DWORD claim : std::string(compression) == "none" ? std::vector<DWORD>{23, 2} : std::vector<DWORD>{2}) {
      SCOPED_TRACE(std::string(compression) + ", RowsPerStrip " + std::to_string(claim));
      std::vector<Byte> data = good;
      const size_t e = EntryOf(data, 278);
      ASSERT_EQ(data[e + 8], 4);
      data[e + 8] = Byte(claim);
      TRead r;
      ReadTiff(data, r);
      EXPECT_TRUE(r.Probe.Failed());
      EXPECT_NE(r.Probe.Reason.find("missing or shorter"), std::string::npos) << r.Probe.Reason;
      // The first rows come from the first strip of each plane, as stored.
      const Integer rows = Integer(std::min<DWORD>(claim, 4));
      Integer worst = 0;
      for (Integer y = 0; y < rows; ++y)
        for (Integer x = 0; x < 37; ++x) {
          const TRGB c = r.Bitmap.GetPixelAsRGB(x, y);
          worst = std::max({worst, std::abs(c.r - theirs.At(x, y, 0)), std::abs(c.g - theirs.At(x, y, 1)),
                            std::abs(c.b - theirs.At(x, y, 2))});
        }
      EXPECT_EQ(worst, 0);
    }
  }
}

// Narrow channels reach 255: a 5-5-5 page's white is white, its other levels spread evenly.
TEST(TiffReader, FiveBitChannelsSpanTheByte) {
  std::vector<Byte> strip;
  for (Word v : {Word(0x7FFF), Word(0x0000), Word(0x7C00), Word(0x0010), Word(0x0421)}) strip.insert(strip.end(), {Byte(v), Byte(v >> 8)});
  TRead r;
  ReadTiff(HandMade(true, 5, 1, 16, 1, 2, 1, strip), r);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  const std::vector<TRGB> want = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {132, 0, 0}, {8, 8, 8}};
  for (Integer x = 0; x < 5; ++x) {
    const TRGB c = r.Bitmap.GetPixelAsRGB(x, 0);
    EXPECT_EQ((std::vector<Integer>{c.r, c.g, c.b}), (std::vector<Integer>{want[x].r, want[x].g, want[x].b})) << x;
  }
}

// BigTIFF (which tiffcp -8 writes) is refused by name, not taken for a damaged TIFF; detection
// sends it to the TIFF reader, which says so.
TEST(TiffReader, BigTiffRefusedByName) {
  const std::string file = Fixture("tiff-bigtiff.tif", "tiffcp -8 " + ShellQuote(Base()) + " {out}");
  const std::vector<Byte> data = ReadWholeFile(file);
  TRead r;
  ReadTiff(data, r);
  EXPECT_TRUE(r.Probe.Failed());
  EXPECT_NE(r.Probe.Reason.find("BigTIFF"), std::string::npos) << r.Probe.Reason;
  TMemoryStream m;
  FillStream(m, data);
  EXPECT_TRUE(IsTIFF(&m));
}

TTag Xmp(const std::string& Text) {
  TTag t{700, 7, {}};
  for (char c : Text) t.Values.push_back(Byte(c));
  return t;
}

TEST(TiffReader, ParametersOfThePage) {
  // 118.11 pixels per centimetre are 300 DPI; the resolution as stored goes to the EXIF fields.
  TRead r;
  ReadTiff(HandMade(false, 3, 1, 8, 1, 1, 32773, {0xFE, 9},
                    {Rational(282, 11811, 100), Rational(283, 11811, 100), Short(296, {3}), Ascii(269, "doc"),
                     Short(297, {2, 7}), Short(274, {6}), Xmp("<x:xmpmeta>a</x:xmpmeta>")}),
           r);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  EXPECT_EQ(r.Params.DpiX, 300);
  EXPECT_EQ(r.Params.DpiY, 300);
  EXPECT_NEAR(r.Params.ExifXResolution, 299.9994, 1e-4);
  EXPECT_EQ(r.Params.TiffCompression, 8);
  EXPECT_FALSE(r.Params.TiffByteOrder);
  EXPECT_EQ(r.Params.TiffDocumentName, "doc");
  EXPECT_EQ(r.Params.TiffPageNumber, 2);
  EXPECT_EQ(r.Params.TiffPageCount, 7);
  EXPECT_EQ(r.Params.TiffOrientation, 6);
  EXPECT_EQ(r.Params.XMP, "<x:xmpmeta>a</x:xmpmeta>");
  EXPECT_EQ(GreyRow(r), (std::vector<Integer>{9, 9, 9}));
}

}  // namespace

namespace {

std::vector<Byte> ProbePage(bool Little, std::vector<TTag> Tags, Byte At8 = 0) {
  TTiffFile f(Little);
  f.Data({At8, 0, 0, 0});
  f.Directory(Tags);
  return f.Bytes;
}

TEST(TiffProbes, TiffAndCameraRaw) {
  const std::vector<TTag> page = {Long(256, {16}), Long(257, {8}), Short(262, {2})};
  struct TCase {
    std::string Name;
    std::vector<Byte> Data;
    bool Tiff, Raw;
  } cases[] = {
      {"little-endian page", ProbePage(true, page), true, false},
      {"big-endian page", ProbePage(false, page), true, false},
      {"big-endian page whose byte 8 is 0xBA", ProbePage(false, page, 0xBA), false, false},
      {"little-endian page whose byte 8 is 0xBA", ProbePage(true, page, 0xBA), true, false},
      {"no ImageLength", ProbePage(true, {Long(256, {16})}), false, false},
      {"nine bytes, directory at 100", {'I', 'I', 42, 0, 100, 0, 0, 0, 0}, false, false},
      {"DNG", ProbePage(true, {Long(256, {16}), Long(257, {8}), {50706, 1, {1, 1, 0, 0}}}), true, true},
      {"colour filter array", ProbePage(false, {Long(256, {16}), Long(257, {8}), Short(262, {32803})}), true, true},
      {"linear raw", ProbePage(true, {Long(256, {16}), Long(257, {8}), Short(262, {34892})}), true, true},
      {"TIFF/EP preview 160 x 120",
       ProbePage(true, {Long(256, {160}), Long(257, {120}), Long(330, {8}), Ascii(37398, "1")}), true, true},
      {"TIFF/EP 200 x 150", ProbePage(true, {Long(256, {200}), Long(257, {150}), Long(330, {8}), Ascii(37398, "1")}),
       true, false},
      {"PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Byte> data = {7, 7, 7};
    data.insert(data.end(), c.Data.begin(), c.Data.end());
    TMemoryStream m;
    FillStream(m, data);
    m.SetPosition(3);
    EXPECT_EQ(IsTIFF(&m), c.Tiff);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(IsCameraRawTIFF(&m), c.Raw);
    EXPECT_EQ(m.Position(), 3);
  }
}

// Found by fuzzing: a page of 0 bits per sample divided by zero when its samples were scaled.
TEST(Corpus, TiffFuzzFindings) {
  ReplayFuzzFindings("tiff", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadTiff(data, r);
    return CorpusOutcome(r);
  });
}

TEST(Corpus, TiffReader) {
  const size_t reads = ReplayCorpus("tiff", [](const std::vector<Byte>& data, size_t index) -> TCorpusResult {
    TRead r;
    r.Params.NativePixelFormat = index % 2 == 1;
    ReadTiff(data, r);
    return CorpusOutcome(r);
  });
  EXPECT_GT(reads, 100u);
}

// A planar 16-bit LZW page whose directory comes first and whose file ends a quarter of the way
// into the blue plane's strip (tifftopnm: "Read error on strip 2"): reported as damaged, in a
// child under a memory cap of 50 MB, with the red and green planes read whole.
TEST(TiffReader, ACodedStripCutByTheEndOfTheFileIsDamaged) {
  const std::string make = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tiff/damaged.py ";
  const std::string file = Fixture("tiff-planar-lzw-cut.tif", make + "planar-lzw-cut {out}");
  const std::vector<Byte> whole = ReadWholeFile(Fixture("tiff-planar-lzw-whole.tif", make + "planar-lzw-whole {out}"));
  TCorpusCaps caps = DefaultCorpusCaps();
  caps.MegaBytes = Sanitized() ? 100 : 50;
  const TCorpusReplay replay = ReplayOne(ReadWholeFile(file), 0, [&whole](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead all, cut;
    ReadTiff(whole, all);
    EXPECT_FALSE(all.Probe.Failed()) << all.Probe.Reason;
    ReadTiff(data, cut);
    for (Integer y = 0; y < 40; ++y)
      for (Integer x = 0; x < 48; ++x) {
        const TRGB a = all.Bitmap.GetPixelAsRGB(x, y), c = cut.Bitmap.GetPixelAsRGB(x, y);
        EXPECT_TRUE(a.r == c.r && a.g == c.g) << x << "," << y;
      }
    return CorpusOutcome(cut);
  }, caps, file);
  EXPECT_EQ(replay.Problem, "");
  EXPECT_FALSE(replay.Result.Read);
  EXPECT_EQ(replay.Result.Reason,
            "the TIFF file is truncated or damaged: some strips or tiles are missing or shorter than their rows");
}

// Every file of the corpus cut short: refused with a reason, or read with the whole file's pixels.
TEST(Corpus, TiffCutCopies) {
  EXPECT_GT(ReplayCutCopies("tiff", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadTiff(data, r);
    return CorpusOutcome(r);
  }), 0u);
}

// The kinds of page a cut hurts most, made by the tools (the sub-image by hand): an 8-bit palette
// page whose colour map comes after its pixels, planar 16-bit strips and tiles, JPEG strips, the
// second page of two and a sub-image. Cut short at every byte, each is refused with a reason or
// read as the whole file is.
TEST(Corpus, TiffCutPagesAreRefusedOrWhole) {
  const std::string src = ShellQuote(Source());
  const std::string deep = Fixture("tiff-cut-16.tif", "convert " + src + " -depth 16 -compress None TIFF:{out}");
  TTiffFile sub(true);
  const DWORD grey = sub.Data(std::vector<Byte>{10, 20, 30, 40, 50, 60});
  const DWORD colour = sub.Data(std::vector<Byte>(4 * 3 * 3, 200));
  const DWORD subDir = sub.Directory({Long(256, {4}), Long(257, {3}), Short(258, {8, 8, 8}), Short(259, {1}),
                                      Short(262, {2}), Long(273, {colour}), Short(277, {3}), Long(278, {3}),
                                      Long(279, {36})});
  const DWORD mainDir = sub.Directory({Long(256, {3}), Long(257, {2}), Short(258, {8}), Short(259, {1}), Short(262, {1}),
                                       Long(273, {grey}), Short(277, {1}), Long(278, {2}), Long(279, {6}),
                                       Long(330, {subDir})});
  // The sub-image's directory was appended first: the main one must be the header's.
  sub.Set32(4, mainDir);
  const std::string subFile = testsupport::MakeTempDir("tiffsub") + "/sub.tif";
  {
    TFileStream f(AnsiString(subFile), fmCreate);
    f.WriteBuffer(sub.Bytes.data(), Int64(sub.Bytes.size()));
  }
  const struct {
    const char* Name;
    std::string File;
    Integer Page, Sub;
  } cases[] = {
      {"palette", Fixture("tiff-cut-palette.tif", "convert " + src + " -colors 64 -type Palette -compress None TIFF:{out}"), 0, -1},
      {"planar 16-bit strips",
       Fixture("tiff-cut-planar16.tif", "convert " + ShellQuote(deep) +
                                            " -interlace plane -compress None -define tiff:rows-per-strip=5 TIFF:{out}"),
       0, -1},
      {"planar 16-bit tiles",
       Fixture("tiff-cut-planar16-tiles.tif", "convert " + ShellQuote(deep) +
                                                  " -interlace plane -compress None -define tiff:tile-geometry=16x16 TIFF:{out}"),
       0, -1},
      {"JPEG strips", Fixture("tiff-cut-jpeg.tif", "tiffcp -c jpeg -r 16 " + ShellQuote(Base()) + " {out}"), 0, -1},
      {"second page", Fixture("tiff-cut-two.tif", "tiffcp " + ShellQuote(Base()) + " " + ShellQuote(Bilevel()) + " {out}"), 1, -1},
      {"sub-image", subFile, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Integer page = c.Page, subIndex = c.Sub;
    ReplayCutCopies(std::vector<std::string>{c.File}, [page, subIndex](const std::vector<Byte>& data, size_t) -> TCorpusResult {
      TRead r;
      r.Params.TiffImageIndex = page;
      r.Params.TiffSubIndex = subIndex;
      ReadTiff(data, r);
      return CorpusOutcome(r);
    });
  }
}

}  // namespace
