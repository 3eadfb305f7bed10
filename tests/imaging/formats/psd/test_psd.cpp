// The Photoshop codec against ImageMagick: RGB, grey, CMYK, indexed and bitmap files of 8 and
// 16 bits, packed and raw, decode as ImageMagick decodes them, their layers too; what we write,
// flat and with layers and masks, ImageMagick reads back; damaged, cut and inflated files end
// with a reason and bounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/ie_cmyk.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_limits.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/psd/ie_psd.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/support/plain_cmyk.h"
#include "tests/imaging/support/ie_stores.h"
#include "tests/imaging/support/measured_read.h"

using namespace ietest;
using testsupport::Fixture;
using testsupport::ShellQuote;

namespace {

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TProgressProbe Probe;
  TIEPSDLayers Layers;
};

void ReadPsd(const std::vector<Byte>& Data, TRead& R, bool LoadLayers = false, bool Native = false) {
  TMemoryStream m;
  FillStream(m, Data);
  R.Params.NativePixelFormat = Native;
  ReadPSDStream(&m, &R.Bitmap, R.Params, R.Probe.Progress, LoadLayers, &R.Layers);
}

// A sample of the decoded image at the file's own depth (colour channels only).
Integer Native(TIEBitmap& B, Integer X, Integer Y, Integer C) {
  const Byte* row = static_cast<const Byte*>(B.GetScanline(Y));
  Word w;
  switch (B.GetPixelFormat()) {
    case ie16g: std::memcpy(&w, row + 2 * X, 2); return w;
    case ieRGB48: std::memcpy(&w, row + 6 * X + 2 * C, 2); return w;
    case ieCMYK: return row[4 * X + C];
    case ie24RGB: return row[3 * X + 2 - C];
    default: return row[X];
  }
}

// Every colour sample of B equals the tool's; Ink: the tool's samples are ink (CMYK), ours
// the paper left (255 - ink, of the high byte for 16-bit files).
void ExpectSamples(TIEBitmap& B, const TPam& P, Integer Channels, bool Ink) {
  ASSERT_EQ(B.GetWidth(), P.Width);
  ASSERT_EQ(B.GetHeight(), P.Height);
  Integer wrong = 0;
  for (Integer y = 0; y < P.Height; ++y)
    for (Integer x = 0; x < P.Width; ++x)
      for (Integer c = 0; c < Channels; ++c) {
        Integer expected = P.At(x, y, c);
        if (Ink) expected = 255 - (P.MaxVal > 255 ? expected >> 8 : expected);
        if (Native(B, x, y, c) != expected && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << Native(B, x, y, c) << " for " << expected;
      }
}

std::string Src(const char* Name, const char* Recipe) { return Fixture(Name, Recipe); }

TEST(PsdReader, ToolFilesDecodeAsTheToolDecodesThem) {
  // ImageMagick shows CMYK documents by the plain formula when they carry no profile.
  const TCMYKProfileUse formula(false);
  const std::string rgb = Src("psd-src-13x7.png", "convert -size 13x7 gradient:red-blue \\( -size 13x7 gradient:white-black -rotate 90 -resize 13x7! \\) -compose multiply -composite -depth 16 PNG48:{out}");
  const std::string q = ShellQuote(rgb);
  struct TCase {
    std::string Name, Options;
    Integer Mode, Depth, Channels;  // what the file must hold
    TIEPixelFormat Format;          // what the native read gives
    bool Ink;
  };
  const std::vector<TCase> cases = {
      {"rgb8-rle", "-depth 8 -compress RLE", 3, 8, 3, ie24RGB, false},
      {"rgb8-raw", "-depth 8 -compress None", 3, 8, 3, ie24RGB, false},
      {"rgb16-rle", "-depth 16 -compress RLE", 3, 16, 3, ieRGB48, false},
      {"rgb16-raw", "-depth 16 -compress None", 3, 16, 3, ieRGB48, false},
      {"grey8", "-colorspace Gray -depth 8", 1, 8, 1, ie8g, false},
      {"grey16", "-colorspace Gray -depth 16 -compress None", 1, 16, 1, ie16g, false},
      {"cmyk8", "-colorspace CMYK -depth 8", 4, 8, 4, ieCMYK, true},
      {"cmyk16", "-colorspace CMYK -depth 16", 4, 16, 4, ieCMYK, true},
      {"bitmap", "-monochrome -depth 1", 0, 1, 1, ie1g, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("psd-" + c.Name + ".psd", "convert " + q + " " + c.Options + " PSD:{out}");
    const std::vector<Byte> bytes = ReadWholeFile(file);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], c.Mode);
    EXPECT_EQ(bytes[23], c.Depth);
    TRead native;
    ReadPsd(bytes, native, false, true);
    ASSERT_FALSE(native.Probe.Failed()) << native.Probe.Reason;
    EXPECT_EQ(native.Params.BitsPerSample, c.Depth);
    ASSERT_EQ(native.Bitmap.GetPixelFormat(), c.Format);
    const TPam pam = PamFromCommand("convert " + ShellQuote(file) + "[0] " +
                                    (c.Depth == 16 ? "-depth 16" : "-depth 8") + " PAM:-");
    if (c.Format != ie1g) ExpectSamples(native.Bitmap, pam, c.Channels, c.Ink);
    // Displayed: ie24RGB (1-bit stays), in every store, as the tool shows it in sRGB.
    const TPam shown = PamFromCommand("convert " + ShellQuote(file) + "[0] -colorspace sRGB -depth 8 PPM:-");
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadPsd(bytes, r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(r.Bitmap.GetPixelFormat(), c.Format == ie1g ? ie1g : ie24RGB);
      EXPECT_LE(MaxDifference(r.Bitmap, shown), c.Mode == 4 ? 2 : c.Depth == 16 ? 1 : 0);
    });
  }
  // ImageMagick writes indexed files it cannot read back itself: the colours it wrote are those
  // of the same reduction written as a PPM.
  const std::string reduce = "convert " + q + " -depth 8 -colors 6 -type Palette ";
  const std::string indexed = Fixture("psd-indexed.psd", reduce + "PSD:{out}");
  TRead pal;
  ReadPsd(ReadWholeFile(indexed), pal, false, true);
  ASSERT_FALSE(pal.Probe.Failed()) << pal.Probe.Reason;
  EXPECT_EQ(pal.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(MaxDifference(pal.Bitmap, PamFromCommand(reduce + "PPM:-")), 0);
}

// With colour management on, the pixels go through the embedded profile to sRGB as
// ImageMagick's -profile takes them; off, they are the file's.
TEST(PsdReader, EmbeddedProfileAppliedToThePixels) {
  const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc", a98 = "/usr/share/color/icc/ghostscript/a98.icc";
  const std::string src = Src("psd-src-photo.png", "convert -seed 4 -size 40x30 plasma:fractal -depth 8 PNG24:{out}");
  const std::string file = Fixture("psd-a98.psd", "convert " + ShellQuote(src) + " -profile " + a98 + " -depth 8 PSD:{out}");
  const bool saved = IEEnableCMS;
  IEEnableCMS = true;
  TRead r;
  const std::vector<Byte> target = ReadWholeFile(srgb);
  r.Params.GetSystemICCProfile()->LoadFromBuffer(target.data(), Integer(target.size()));
  ReadPsd(ReadWholeFile(file), r);
  IEEnableCMS = saved;
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  ASSERT_TRUE(r.Params.EmbeddedICCProfile);
  EXPECT_EQ(r.Params.EmbeddedICCProfile->RawLength(), Integer(ReadWholeFile(a98).size()));
  const TPam im = PamFromCommand("convert " + ShellQuote(file) + "[0] -profile " + srgb + " -depth 8 PPM:-");
  ASSERT_EQ(im.Width, r.Bitmap.GetWidth());
  Integer apart = 0, worst = 0;
  for (Integer y = 0; y < im.Height; ++y)
    for (Integer x = 0; x < im.Width; ++x) {
      const TRGB c = r.Bitmap.GetPixelAsRGB(x, y);
      const Integer mine[3] = {c.r, c.g, c.b};
      for (Integer k = 0; k < 3; ++k) {
        const Integer d = std::abs(mine[k] - im.At8(x, y, k));
        worst = std::max(worst, d);
        apart += d > 2;
      }
    }
  EXPECT_LE(worst, 12);
  EXPECT_LE(apart, im.Width * im.Height * 3 / 100);
  const TPam plain = PamFromCommand("convert " + ShellQuote(file) + "[0] -depth 8 PPM:-");
  EXPECT_GT(MaxDifference(r.Bitmap, plain), 20) << "the profile did something";
  IEEnableCMS = false;
  TRead off;
  ReadPsd(ReadWholeFile(file), off);
  IEEnableCMS = saved;
  EXPECT_EQ(MaxDifference(off.Bitmap, plain), 0);
}

// An RGB composite and two layers, one half transparent, both offset.
std::string LayeredFile() {
  const std::string base = Fixture("psd-base.png", "convert -size 16x8 gradient:red-blue -depth 8 PNG24:{out}");
  const std::string half = Fixture("psd-half.png", "convert -size 5x4 gradient:'rgba(0,255,0,0.5)'-'rgba(9,9,9,0.9)' -depth 8 PNG32:{out}");
  const std::string solid = Fixture("psd-solid.png", "convert -size 6x3 xc:yellow -depth 8 PNG24:{out}");
  return Fixture("psd-layers.psd", "convert " + ShellQuote(base) + " \\( " + ShellQuote(half) + " -repage +3+2 \\) \\( " +
                                       ShellQuote(solid) + " -repage +9+4 \\) PSD:{out}");
}

TEST(PsdReader, LayersDecodeAsTheToolsLayers) {
  const std::string file = LayeredFile();
  const std::vector<Byte> bytes = ReadWholeFile(file);
  TRead r;
  ReadPsd(bytes, r, true);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  // With the layers read the merged image is not decoded.
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  // The first image is the composite; the other two are the layers.
  ASSERT_EQ(r.Layers.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string layer = ShellQuote(file) + "[" + std::to_string(i + 1) + "]";
    const TPam pam = PamFromCommand("convert " + layer + " -depth 8 PAM:-");
    const std::string at = testsupport::RunOk("identify -format '%X %Y' " + layer);
    TIEPSDLayer& l = *r.Layers[i];
    EXPECT_EQ(std::to_string(l.PosX) + " " + std::to_string(l.PosY), at == "+0 +0" ? "0 0" : at.substr(1, at.find(' ') - 1) + " " + at.substr(at.find(' ') + 2));
    EXPECT_FALSE(l.MaskLayer);
    EXPECT_TRUE(l.Visible);
    EXPECT_EQ(l.Bitmap->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(MaxDifference(*l.Bitmap, pam, pam.Depth == 4), 0);
  }
  // Without LoadLayers: the merged image only, as the tool shows it.
  TRead flat;
  ReadPsd(bytes, flat, false);
  ASSERT_FALSE(flat.Probe.Failed()) << flat.Probe.Reason;
  EXPECT_TRUE(flat.Layers.empty());
  // A file of one layer gives that layer all the same, beside the merged image.
  const std::string one = Fixture("psd-one-layer.psd", "convert " + ShellQuote(file) + "[0] -depth 8 PSD:{out}");
  TRead single;
  ReadPsd(ReadWholeFile(one), single, false);
  ASSERT_FALSE(single.Probe.Failed()) << single.Probe.Reason;
  ASSERT_EQ(single.Layers.size(), 1u);
  EXPECT_EQ(single.Layers[0]->Bitmap->GetWidth(), 16);
  EXPECT_EQ(single.Bitmap.GetWidth(), 16);
  EXPECT_EQ(MaxDifference(flat.Bitmap, PamFromCommand("convert " + ShellQuote(file) + "[0] -depth 8 PPM:-")), 0);
}

// --- crafted files ---------------------------------------------------------------------------

void BE(std::vector<Byte>& D, DWORD V, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) D.push_back(Byte(V >> (8 * i)));
}

std::vector<Byte> Header(Integer Mode, Integer Depth, DWORD W, DWORD H, Integer Channels) {
  std::vector<Byte> d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  BE(d, DWORD(Channels), 2);
  BE(d, H, 4);
  BE(d, W, 4);
  BE(d, DWORD(Depth), 2);
  BE(d, DWORD(Mode), 2);
  return d;
}

// A grey 8-bit file: header, no colour data, Resources, the layer section, the merged image.
std::vector<Byte> Grey(DWORD W, DWORD H, const std::vector<Byte>& Layers, const std::vector<Byte>& Image,
                       const std::vector<Byte>& Resources = {}) {
  std::vector<Byte> d = Header(1, 8, W, H, 1);
  BE(d, 0, 4);
  BE(d, DWORD(Resources.size()), 4);
  d.insert(d.end(), Resources.begin(), Resources.end());
  BE(d, DWORD(Layers.size()), 4);
  d.insert(d.end(), Layers.begin(), Layers.end());
  d.insert(d.end(), Image.begin(), Image.end());
  return d;
}

// A layer section of one grey layer record with the given rectangle, its channel (id 0) of
// ChannelLength, Count as the layer count, and Data after the record. With a Mask rectangle
// (top, left, bottom, right) the record also lists a mask channel (id -2) of ChannelLength.
std::vector<Byte> OneLayer(Integer Top, Integer Left, Integer Bottom, Integer Right, DWORD ChannelLength,
                           const std::vector<Byte>& Data, Integer Count = 1, const std::vector<Integer>& Mask = {}) {
  std::vector<Byte> info;
  BE(info, DWORD(Count), 2);
  for (Integer v : {Top, Left, Bottom, Right}) BE(info, DWORD(v), 4);
  BE(info, Mask.empty() ? 1 : 2, 2);
  BE(info, 0, 2);
  BE(info, ChannelLength, 4);
  if (!Mask.empty()) {
    BE(info, 0xFFFE, 2);
    BE(info, ChannelLength, 4);
  }
  for (const char* s : {"8BIM", "norm"}) info.insert(info.end(), s, s + 4);
  info.insert(info.end(), {200, 0, 0, 0});
  BE(info, Mask.empty() ? 12 : 32, 4);
  BE(info, Mask.empty() ? 0 : 20, 4);
  for (Integer v : Mask) BE(info, DWORD(v), 4);
  if (!Mask.empty()) info.insert(info.end(), {0, 0, 0, 0});  // default colour, flags, padding
  BE(info, 0, 4);
  info.insert(info.end(), {3, 'a', 'b', 'c'});
  info.insert(info.end(), Data.begin(), Data.end());
  std::vector<Byte> section;
  BE(section, DWORD(info.size()), 4);
  section.insert(section.end(), info.begin(), info.end());
  BE(section, 0, 4);
  return section;
}

TEST(PsdReader, PackedRowsRectanglesCountsAndDamage) {
  // Packed rows of a 2 x 2 grey image: a no-op control byte 128, and a run longer than its row
  // that must stop at the row's end.
  const std::vector<Byte> packed = {0, 1, 0, 4, 0, 2, 0x80, 0x01, 7, 9, 0xFD, 5};
  TRead ok;
  ReadPsd(Grey(2, 2, {}, packed), ok, false, true);
  ASSERT_FALSE(ok.Probe.Failed()) << ok.Probe.Reason;
  EXPECT_EQ(ok.Bitmap.GetPixelByte(0, 0), 7);
  EXPECT_EQ(ok.Bitmap.GetPixelByte(1, 0), 9);
  EXPECT_EQ(ok.Bitmap.GetPixelByte(1, 1), 5);

  // A layer far outside the canvas is a layer like any other, at its place.
  const std::vector<Byte> raw = {0, 0, 10, 20, 30, 40};
  TRead far;
  ReadPsd(Grey(2, 2, OneLayer(-5000000, 7000000, -4999998, 7000002, 6, raw), {0, 0, 1, 2, 3, 4}), far, true, true);
  ASSERT_FALSE(far.Probe.Failed()) << far.Probe.Reason;
  ASSERT_EQ(far.Layers.size(), 1u);
  EXPECT_EQ(far.Layers[0]->PosX, 7000000);
  EXPECT_EQ(far.Layers[0]->PosY, -5000000);
  EXPECT_EQ(far.Layers[0]->Opacity, 200);
  EXPECT_EQ(far.Layers[0]->LayerName, "abc");
  EXPECT_EQ(far.Layers[0]->Bitmap->GetPixelByte(1, 1), 40);
  // A layer of no pixels goes.
  TRead none;
  ReadPsd(Grey(2, 2, OneLayer(3, 3, 3, 3, 2, {0, 0}), {0, 0, 1, 2, 3, 4}), none, true, true);
  ASSERT_FALSE(none.Probe.Failed()) << none.Probe.Reason;
  EXPECT_TRUE(none.Layers.empty());
  EXPECT_EQ(none.Bitmap.GetPixelByte(1, 1), 4);

  struct TBad {
    std::string Name;
    std::vector<Byte> Data;
    std::string Reason;
  };
  const std::vector<Byte> image = {0, 0, 1, 2, 3, 4};
  // A rectangle turned round (bottom above top, right left of left, as fill layers are written)
  // holds no pixels either: the layer goes, its channel data are passed over, the rest loads.
  for (const auto& [top, left] : {std::pair{5, 0}, std::pair{0, 9}}) {
    TRead turned;
    ReadPsd(Grey(2, 2, OneLayer(top, left, 2, 2, 6, raw), image), turned, true, true);
    ASSERT_FALSE(turned.Probe.Failed()) << turned.Probe.Reason;
    EXPECT_TRUE(turned.Layers.empty());
    EXPECT_EQ(turned.Bitmap.GetPixelByte(1, 1), 4);
  }
  const std::vector<TBad> bad = {
      {"not version 1", [] { auto d = Header(1, 8, 2, 2, 1); d[5] = 2; return d; }(), "not a Photoshop image"},
      {"cut header", {'8', 'B', 'P', 'S', 0, 1}, "too short"},
      {"channel past the end", Grey(2, 2, OneLayer(0, 0, 2, 2, 0x7FFFFFFF, raw), image), "the file holds"},
      {"channel too short", Grey(2, 2, OneLayer(0, 0, 2, 2, 4, {0, 0, 10, 20}), image), "too few"},
      {"negative count", Grey(2, 2, OneLayer(0, 0, 2, 2, 6, raw, 0x8000), image), "too few for 32768 layers"},
      {"huge layer", Grey(2, 2, OneLayer(0, 0, 40000, 40000, 6, raw), image), "too few"},
      {"huge deflated layer", Grey(2, 2, OneLayer(0, 0, 20000, 20000, 4, {0, 2, 0x78, 0x9C}), image), "too few"},
      // Rectangles with their edges at -2^31 and 2^31 - 1: the field is named, not a size
      // worked out from it.
      {"layer rectangle out of range", Grey(2, 2, OneLayer(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 6, raw), image),
       "the rectangle of Photoshop layer 0 (top -2147483648, left -2147483648, bottom 2147483647, right 2147483647) "
       "is out of range: width 4294967295 is above the limit of 1048576 pixels"},
      {"mask rectangle out of range", Grey(2, 2, OneLayer(0, 0, 2, 2, 6, {0, 0, 10, 20, 30, 40, 0, 0, 1, 2, 3, 4}, 1,
                                                               {INT_MIN, INT_MIN, INT_MAX, INT_MAX}), image),
       "the mask rectangle of Photoshop layer 0 (top -2147483648, left -2147483648, bottom 2147483647, right 2147483647) "
       "is out of range: width 4294967295 is above the limit of 1048576 pixels"},
      {"layer section past the end", [&] { auto d = Grey(2, 2, {}, image); d[33] = 0x7F; return d; }(), "the file holds"},
      {"huge image", Grey(40000, 40000, {}, image), "too few"},
      {"short packed row", Grey(2, 2, {}, {0, 1, 0, 2, 0, 2, 0x00, 5, 0x01, 1, 2}), "unpacks to 1 of its 2 bytes"},
      {"cut merged image", Grey(2, 2, {}, {0, 0, 1, 2, 3}), "too few"},
      {"cut packed rows", Grey(2, 2, {}, {0, 1, 0, 3, 0, 3, 0x01, 1, 2, 0x01}), "ends after 1 of its 2 rows"},
      {"bad zip merged image", Grey(2, 2, {}, {0, 2, 1, 2, 3, 4}), "inflates to 0 of its 4 bytes"},
      {"compression 4", Grey(2, 2, {}, {0, 4, 1, 2, 3, 4}), "compression 4"},
      {"32-bit", [] { auto d = Header(3, 32, 1, 1, 3); BE(d, 0, 4); BE(d, 0, 4); BE(d, 0, 4); return d; }(), "not supported"},
      {"multichannel", [] { auto d = Header(7, 8, 1, 1, 2); BE(d, 0, 4); BE(d, 0, 4); BE(d, 0, 4); return d; }(), "not supported"},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.Name);
    TRead r;
    ReadPsd(b.Data, r, true);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_NE(r.Probe.Reason.find(b.Reason), std::string::npos) << r.Probe.Reason;
  }
  TMemoryStream s;
  FillStream(s, Grey(2, 2, {}, image));
  EXPECT_TRUE(IsPSD(&s));
  EXPECT_EQ(s.Position(), 0);
  FillStream(s, Header(10, 8, 2, 2, 1));
  EXPECT_FALSE(IsPSD(&s));
}

// A layer count of 32767 over one layer record: the layers are passed over when only the merged
// image is asked for, and the count is still damage. Reported, in a child under a memory cap of
// 50 MB, with the merged image read whole.
TEST(PsdReader, ALayerCountPastItsRecordsIsDamageOnTheMergedPath) {
  const std::string file = Fixture("psd-layer-count-past-records.psd",
                                   std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                       "/tests/imaging/formats/psd/damaged.py layer-count-past-records {out}");
  TCorpusCaps caps = DefaultCorpusCaps();
  caps.MegaBytes = Sanitized() ? 100 : 50;
  const TCorpusReplay replay = ReplayOne(ReadWholeFile(file), 0, [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadPsd(data, r);
    EXPECT_TRUE(r.Layers.empty());
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 4; ++x) EXPECT_EQ(r.Bitmap.GetPixelAsRGB(x, y), IECreateRGB(Byte(60 * x), Byte(60 * y), 77));
    return CorpusOutcome(r);
  }, caps, file);
  EXPECT_EQ(replay.Problem, "");
  EXPECT_FALSE(replay.Result.Read);
  EXPECT_EQ(replay.Result.Reason, "the Photoshop layer information holds 106 bytes, too few for 32767 layers");
}

// An 8-bit CMYK file of W x H whose merged image holds Inks (four samples a pixel as the file
// stores them, 255 = no ink), raw or Packed, and so does each layer, raw, which lists its
// channels in the order given (-1 its transparency, all opaque).
std::vector<Byte> Cmyk(DWORD W, DWORD H, const std::vector<Byte>& Inks, const std::vector<std::vector<Integer>>& Layers,
                       bool Packed = false) {
  const size_t pixels = size_t(W) * H;
  auto plane = [&](std::vector<Byte>& D, Integer Id) {
    for (size_t i = 0; i < pixels; ++i) D.push_back(Id < 0 ? 255 : Inks[4 * i + size_t(Id)]);
  };
  std::vector<Byte> d = Header(4, 8, W, H, 4);
  BE(d, 0, 4);  // colour mode data
  BE(d, 0, 4);  // resources
  std::vector<Byte> info;
  if (!Layers.empty()) {
    BE(info, DWORD(Layers.size()), 2);
    for (const auto& order : Layers) {
      for (DWORD v : {DWORD(0), DWORD(0), H, W}) BE(info, v, 4);
      BE(info, DWORD(order.size()), 2);
      for (Integer id : order) {
        BE(info, DWORD(id) & 0xFFFF, 2);
        BE(info, DWORD(2 + pixels), 4);
      }
      for (const char* t : {"8BIM", "norm"}) info.insert(info.end(), t, t + 4);
      info.insert(info.end(), {255, 0, 0, 0});
      BE(info, 12, 4);
      BE(info, 0, 4);
      BE(info, 0, 4);
      info.insert(info.end(), {3, 'i', 'n', 'k'});
    }
    for (const auto& order : Layers)
      for (Integer id : order) {
        BE(info, 0, 2);
        plane(info, id);
      }
  }
  std::vector<Byte> section;
  if (!info.empty()) {
    BE(section, DWORD(info.size()), 4);
    section.insert(section.end(), info.begin(), info.end());
    BE(section, 0, 4);
  }
  BE(d, DWORD(section.size()), 4);
  d.insert(d.end(), section.begin(), section.end());
  if (!Packed) {
    BE(d, 0, 2);
    for (Integer id = 0; id < 4; ++id) plane(d, id);
    return d;
  }
  // Each row packed as literal runs of up to 128 samples.
  std::vector<Byte> counts, rows, raw;
  for (Integer id = 0; id < 4; ++id) {
    raw.clear();
    plane(raw, id);
    for (size_t y = 0; y < H; ++y) {
      const size_t before = rows.size();
      for (size_t x = 0; x < W; x += 128) {
        const size_t n = std::min<size_t>(128, W - x);
        rows.push_back(Byte(n - 1));
        rows.insert(rows.end(), raw.begin() + Int64(y * W + x), raw.begin() + Int64(y * W + x + n));
      }
      BE(counts, DWORD(rows.size() - before), 2);
    }
  }
  BE(d, 1, 2);
  d.insert(d.end(), counts.begin(), counts.end());
  d.insert(d.end(), rows.begin(), rows.end());
  return d;
}

// What IEConvertColorFunction makes of each pixel's inks on its own.
std::vector<TRGB> ColoursOf(std::vector<Byte> Inks) {
  std::vector<TRGB> out(Inks.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) IEConvertColorFunction(&Inks[4 * i], iecCMYK, &out[i], iecBGR, 1, nullptr);
  return out;
}

Integer WrongPixels(TIEBitmap& B, const std::vector<TRGB>& Want, Integer FromRow = 0) {
  if (B.GetPixelFormat() != ie24RGB) return -1;
  Integer wrong = 0;
  const Integer w = B.GetWidth();
  for (Integer y = FromRow; y < B.GetHeight(); ++y) {
    const TRGB* row = static_cast<const TRGB*>(B.GetScanline(y));
    for (Integer x = 0; x < w; ++x)
      if (row[x] != Want[size_t(y) * size_t(w) + size_t(x)] && wrong++ == 0)
        ADD_FAILURE() << "pixel " << x << "," << y;
  }
  return wrong;
}

// The colours of a CMYK document are made as its black plane comes: the merged image's and
// each layer's, on the threads of a picture of several batches (700 x 500), and they are each
// pixel's own colours whatever order a layer lists its inks in (black first, last, missing: the
// black of a picture of inks filled with black), through the printer profile and by the formula.
TEST(PsdReader, CmykColoursAreEachPixelsWhateverTheOrderOfItsPlanes) {
  const DWORD w = 700, h = 500;
  std::vector<Byte> inks(size_t(w) * h * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < inks.size(); i += 4) {
    // Areas of a few inks with grain in between: runs and every level.
    seed = seed * 1664525u + 1013904223u;
    const bool grain = (i / 4 / w) % 50 < 20;
    for (size_t k = 0; k < 4; ++k) inks[i + k] = grain ? Byte(seed >> (8 * k)) : Byte((i / 4 % w) / 100 * 40 + k * 13);
  }
  const std::vector<std::vector<Integer>> orders = {{-1, 0, 1, 2, 3}, {0, 1, 2, 3, -1}, {3, 2, 1, 0}, {0, 3, 1, 2}, {0, 1, 2}};
  const std::vector<Byte> file = Cmyk(w, h, inks, orders);
  for (const bool profile : {true, false}) {
    SCOPED_TRACE(profile ? "printer profile" : "formula");
    const TCMYKProfileUse use(profile);
    // A layer without black holds the black of a picture of inks filled with black.
    std::vector<Byte> noBlack = inks;
    for (size_t i = 3; i < noBlack.size(); i += 4) noBlack[i] = Byte(IERGB2CMYK(0) >> 24);
    const std::vector<TRGB> want = ColoursOf(inks), wantNoBlack = ColoursOf(noBlack);
    TRead r;
    ReadPsd(file, r, true);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    ASSERT_EQ(r.Layers.size(), orders.size());
    for (size_t k = 0; k < orders.size(); ++k) {
      SCOPED_TRACE("layer " + std::to_string(k));
      EXPECT_EQ(WrongPixels(*r.Layers[k]->Bitmap, orders[k].size() == 3 ? wantNoBlack : want), 0);
    }
    TRead merged;
    ReadPsd(Cmyk(w, h, inks, {}), merged);
    ASSERT_FALSE(merged.Probe.Failed()) << merged.Probe.Reason;
    EXPECT_EQ(WrongPixels(merged.Bitmap, want), 0);
  }
}

// A CMYK document cut short: the load fails naming where, and the rows it read show their
// colours: those whose black came their own, the others as a picture of inks without black.
TEST(PsdReader, CmykCutShortShowsTheRowsItRead) {
  const TCMYKProfileUse use(true);
  const DWORD w = 300, h = 200;
  std::vector<Byte> inks(size_t(w) * h * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = Byte(i * 7 % 251);
  std::vector<Byte> noBlack = inks;
  for (size_t i = 3; i < noBlack.size(); i += 4) noBlack[i] = 0;
  const std::vector<Byte> file = Cmyk(w, h, inks, {}, true);
  const std::vector<TRGB> want = ColoursOf(inks), wantNoBlack = ColoursOf(noBlack);
  // Cut 120 rows into the black plane (each row packed in three runs).
  const size_t rowBytes = w + 3, blackAt = file.size() - rowBytes * h;
  TRead cut;
  ReadPsd(std::vector<Byte>(file.begin(), file.begin() + Int64(blackAt + rowBytes * 120 + 17)), cut);
  ASSERT_TRUE(cut.Probe.Failed());
  EXPECT_NE(cut.Probe.Reason.find("ends after 120 of its 200 rows"), std::string::npos) << cut.Probe.Reason;
  ASSERT_EQ(cut.Bitmap.GetPixelFormat(), ie24RGB);
  std::vector<TRGB> rows(want.begin(), want.begin() + Int64(w) * 120);
  rows.insert(rows.end(), wantNoBlack.begin() + Int64(w) * 120, wantNoBlack.end());
  EXPECT_EQ(WrongPixels(cut.Bitmap, rows), 0);
}

// A CMYK document takes no picture of its inks beside its colours while it loads: its merged
// image and its one layer (read for its transparency, as a load does) peak at about their
// colours (2 x 36 MB for 4000 x 3000 pixels), not at their inks besides (2 x 48 MB more).
TEST(PsdReader, CmykDocumentPeaksAtItsColours) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator holds freed blocks back, so what the process holds says nothing of the load";
#endif
  const TCMYKProfileUse use(true);
  const std::string file =
      Fixture("psd-cmyk-4000x3000.psd", "convert -size 4000x3000 gradient:cyan-yellow -colorspace CMYK -depth 8 PSD:{out}");
  TMemoryStream m;
  FillStream(m, ReadWholeFile(file));
  const TMeasuredRead got = Measure([&]() -> std::string {
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    TProgressProbe probe;
    TIEPSDLayers layers;
    m.SetPosition(0);
    ReadPSDStream(&m, &bitmap, params, probe.Progress, false, &layers);
    if (probe.Failed()) return probe.Reason;
    if (bitmap.GetPixelFormat() != ie24RGB || layers.size() != 1) return "not a picture and one layer of colours";
    return "";
  });
  ASSERT_TRUE(got.Killed.empty()) << got.Killed;
  ASSERT_FALSE(got.Refused) << got.Reason;
  const long colours = 4000L * 3000 * 3 / 1024, inks = 4000L * 3000 * 4 / 1024;
  EXPECT_LT(got.PeakGrowthKB, 2 * colours + inks / 2) << "kB at the peak";
}

TEST(PsdReader, ResourcesAndTransparentIndex) {
  // An indexed 3 x 1 image whose index 2 is transparent, at 300 x 150 dpi, with XMP.
  std::vector<Byte> res;
  auto resource = [&](Integer Id, const std::vector<Byte>& Data) {
    res.insert(res.end(), {'8', 'B', 'I', 'M'});
    BE(res, DWORD(Id), 2);
    res.insert(res.end(), {0, 0});
    BE(res, DWORD(Data.size()), 4);
    res.insert(res.end(), Data.begin(), Data.end());
    if (res.size() & 1) res.push_back(0);
  };
  resource(1005, {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0, 0x96, 0, 0, 0, 1, 0, 1});
  resource(1047, {0, 2});
  resource(1060, {'<', 'x', '/', '>', '!'});
  std::vector<Byte> d = Header(2, 8, 3, 1, 1);
  BE(d, 768, 4);
  for (Integer part = 0; part < 3; ++part)
    for (Integer i = 0; i < 256; ++i) d.push_back(Byte(part == 0 ? i : part == 1 ? 255 - i : 7));
  BE(d, DWORD(res.size()), 4);
  d.insert(d.end(), res.begin(), res.end());
  BE(d, 0, 4);
  d.insert(d.end(), {0, 0, 1, 2, 3});
  TRead r;
  ReadPsd(d, r, false, true);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  EXPECT_EQ(r.Params.DpiX, 300);
  EXPECT_EQ(r.Params.DpiY, 150);
  EXPECT_EQ(r.Params.XMP, "<x/>!");
  ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(r.Bitmap.GetPixelAsRGB(2, 0), IECreateRGB(3, 252, 7));
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  EXPECT_EQ(r.Bitmap.GetAlphaValue(0, 0), 255);
  EXPECT_EQ(r.Bitmap.GetAlphaValue(1, 0), 0);
  EXPECT_EQ(r.Bitmap.GetAlphaValue(2, 0), 255);
}

// --- writing -----------------------------------------------------------------------------------

std::vector<Byte> WritePsd(TIEBitmap& B, TIOParamsVals& P, TIEPSDLayers& Layers) {
  TProgressProbe probe;
  TMemoryStream m;
  WritePSDStream(&m, P, probe.Progress, &B, Layers);
  EXPECT_FALSE(probe.Failed()) << probe.Reason;
  return StreamBytes(m);
}

void Paint(TIEBitmap& B, Integer W, Integer H, Integer Seed) {
  B.Allocate(W, H, ie24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      B.SetPixelRGB(x, y, IECreateRGB(Byte(x * 37 + Seed), Byte(y * 50 + x), Byte(x < W / 2 ? 200 : 10 + Seed)));
}

TEST(PsdWriter, TheToolReadsWhatWeWrite) {
  // ImageMagick shows CMYK documents by the plain formula when they carry no profile.
  const TCMYKProfileUse formula(false);
  const std::string dir = testsupport::MakeTempDir("psdw");
  TIEBitmap rgb;
  Paint(rgb, 11, 6, 0);
  struct TKind {
    std::string Name;
    TIEPixelFormat Format;
    Integer Mode, Depth;
    bool Native;  // our own read of the native format gives the pixels back exactly
  };
  for (const TKind& k : {TKind{"rgb8", ie24RGB, 3, 8, true}, {"rgb16", ieRGB48, 3, 16, true},
                         {"grey8", ie8g, 1, 8, true}, {"grey16", ie16g, 1, 16, true}, {"cmyk", ieCMYK, 4, 8, true},
                         {"lab", ieCIELab, 9, 8, true}, {"bitmap", ie1g, 0, 1, true}, {"bgrx", ie32RGB, 3, 8, false}}) {
    SCOPED_TRACE(k.Name);
    TIEBitmap b;
    b.Assign(&rgb);
    b.SetPixelFormat(k.Format);
    TIOParamsVals p(nullptr);
    p.SetDpiX(300);
    p.SetDpiY(200);
    TIEPSDLayers none;
    const std::vector<Byte> bytes = WritePsd(b, p, none);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], k.Mode);
    EXPECT_EQ(bytes[23], k.Depth);
    const std::string path = dir + "/" + k.Name + ".psd";
    WriteFileBytes(path, bytes);
    TRead back;
    ReadPsd(bytes, back, false, true);
    ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
    EXPECT_EQ(back.Params.DpiX, 300);
    EXPECT_EQ(back.Params.DpiY, 200);
    if (k.Format == ie1g) {
      EXPECT_EQ(MaxDifference(back.Bitmap, b), 0);
    } else if (k.Native) {
      ASSERT_EQ(back.Bitmap.GetPixelFormat(), k.Format);
      for (Integer y = 0; y < 6; ++y)
        EXPECT_EQ(std::memcmp(back.Bitmap.GetScanline(y), b.GetScanline(y), size_t(11 * IEPixelFormatBits[k.Format] / 8)), 0) << y;
    } else {
      EXPECT_EQ(MaxDifference(back.Bitmap, rgb), 0);
    }
    // ImageMagick sees the composite and the one layer that stands for it, with equal pixels.
    EXPECT_EQ(testsupport::RunOk("identify -format '%wx%h %z;' " + ShellQuote(path)),
              k.Depth == 1 ? "11x6 1;11x6 1;" : "11x6 " + std::to_string(k.Depth) + ";11x6 " + std::to_string(k.Depth) + ";");
    TRead shown;
    ReadPsd(bytes, shown);
    for (const char* index : {"[0]", "[1]"}) {
      SCOPED_TRACE(index);
      if (k.Format == ieCIELab) {
        // ImageMagick keeps Lab samples as the file holds them (a and b offset by 128); its
        // conversion to sRGB is not ours.
        const TPam lab = PamFromCommand("convert " + ShellQuote(path) + index + " -depth 8 PAM:-");
        for (Integer y = 0; y < 6; ++y)
          for (Integer x = 0; x < 11; ++x)
            for (Integer c = 0; c < 3; ++c) {
              const Byte v = static_cast<const Byte*>(b.GetScanline(y))[3 * x + c];
              ASSERT_EQ(lab.At(x, y, c), c == 0 ? v : Byte(v + 128)) << x << "," << y << " " << c;
            }
        continue;
      }
      const TPam pam = PamFromCommand("convert " + ShellQuote(path) + index + " -colorspace sRGB -depth 8 PPM:-");
      EXPECT_LE(MaxDifference(shown.Bitmap, pam), k.Mode == 4 ? 2 : k.Depth == 16 ? 1 : 0);
    }
  }
  testsupport::RemoveTree(dir);
}

// A picture with transparency keeps it in the merged image, which ImageMagick and Pillow show
// alone: one channel more after the colours, said by a negative layer count, and RGB colours
// blended over white as Photoshop stores them, which ImageMagick and our reader take out again
// (to the rounding of the blend: half a level divided by the alpha). Grey keeps its levels.
// Black and white and palette pictures, whose modes have no room for it, are written as grey
// and as colour.
TEST(PsdWriter, TransparencyIsKeptInTheMergedImage) {
  const std::string dir = testsupport::MakeTempDir("psdt");
  TIEBitmap rgb;
  Paint(rgb, 11, 6, 0);
  const Byte alphas[] = {0, 1, 60, 128, 200, 254, 255};
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 11; ++x) rgb.GetAlphaChannel()->SetPixelByte(x, y, alphas[(x + 2 * y) % 7]);
  for (const TIEPixelFormat format : {ie24RGB, ieRGB48, ie8g, ie8p, ie1g}) {
    SCOPED_TRACE(IEPixelFormatBits[format]);
    TIEBitmap b;
    b.Assign(&rgb);
    b.SetPixelFormat(format);
    ASSERT_TRUE(b.HasAlphaChannel());
    ASSERT_EQ(b.GetPixelFormat(), format);
    TIOParamsVals p(nullptr);
    TIEPSDLayers none;
    const std::vector<Byte> bytes = WritePsd(b, p, none);
    const std::string path = dir + "/transparent.psd";
    WriteFileBytes(path, bytes);
    TRead ours;
    ReadPsd(bytes, ours);
    ASSERT_FALSE(ours.Probe.Failed()) << ours.Probe.Reason;
    ASSERT_TRUE(ours.Bitmap.HasAlphaChannel());
    const TPam magick = PamFromCommand("convert " + ShellQuote(path) + "[0] -depth 8 PAM:-");
    // Pillow reads RGB Photoshop files of 8 bits a sample only (grey ones with transparency
    // not at all).
    const TPam pillow = format == ie24RGB ? PillowDecode(path) : magick;
    ASSERT_EQ(magick.Depth % 2, 0) << "with alpha";
    for (Integer y = 0; y < 6; ++y)
      for (Integer x = 0; x < 11; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const Integer a = b.GetAlphaValue(x, y);
        EXPECT_EQ(magick.At8(x, y, magick.Depth - 1), a);
        EXPECT_EQ(pillow.At8(x, y, pillow.Depth - 1), a);
        EXPECT_EQ(ours.Bitmap.GetAlphaValue(x, y), a);
        if (a == 0) continue;
        const Integer tolerance = format == ie8g || format == ie1g ? 0 : 255 / (2 * a) + (format == ieRGB48 ? 2 : 1);
        const TRGB want = b.GetPixelAsRGB(x, y), got = ours.Bitmap.GetPixelAsRGB(x, y);
        const Integer c[3] = {want.r, want.g, want.b}, o[3] = {got.r, got.g, got.b};
        for (Integer k = 0; k < 3; ++k) {
          EXPECT_LE(std::abs(magick.At8(x, y, magick.Depth == 2 ? 0 : k) - c[k]), tolerance) << k;
          EXPECT_LE(std::abs(o[k] - c[k]), tolerance) << k;
        }
      }
  }
  testsupport::RemoveTree(dir);
}

TEST(PsdWriter, LayersMasksAndNames) {
  const std::string dir = testsupport::MakeTempDir("psdl");
  TIEBitmap merged;
  Paint(merged, 12, 9, 0);
  TIEPSDLayers layers;
  auto add = [&](Integer W, Integer H, Integer X, Integer Y, const char* Name, bool Mask) {
    auto l = std::make_unique<TIEPSDLayer>();
    l->Owned = std::make_unique<TIEBitmap>();
    l->Bitmap = l->Owned.get();
    if (Mask) {
      l->Bitmap->Allocate(W, H, ie8g);
      for (Integer y = 0; y < H; ++y)
        for (Integer x = 0; x < W; ++x) l->Bitmap->SetPixelByte(x, y, Byte(x * 60));
    } else {
      Paint(*l->Bitmap, W, H, X * 10);
      for (Integer y = 0; y < H; ++y)
        for (Integer x = 0; x < W; ++x) l->Bitmap->GetAlphaChannel()->SetPixelByte(x, y, Byte(255 - y * 40));
    }
    l->PosX = X;
    l->PosY = Y;
    l->LayerName = Name;
    l->MaskLayer = Mask;
    l->Visible = !Mask;
    l->Opacity = std::string(Name) == "sticky" ? 180 : 255;
    layers.push_back(std::move(l));
  };
  add(12, 9, 0, 0, "ground", false);
  add(5, 4, 3, 2, "sticky", false);
  add(5, 4, 3, 2, "", true);
  add(4, 3, 7, 5, std::string(300, 'n').c_str(), false);
  TIOParamsVals p(nullptr);
  const std::vector<Byte> bytes = WritePsd(merged, p, layers);
  const std::string path = dir + "/layers.psd";
  WriteFileBytes(path, bytes);
  // "sticky": six characters and no mask make 15 bytes of extra data, padded with one byte.
  const std::string sticky = "\x06sticky";
  const auto at = std::search(bytes.begin(), bytes.end(), sticky.begin(), sticky.end());
  ASSERT_NE(at, bytes.end());
  EXPECT_EQ(*(at + 7), 1);
  EXPECT_EQ(testsupport::RunOk("identify -format '%wx%h%X%Y;' " + ShellQuote(path)), "12x9+0+0;12x9+0+0;5x4+3+2;4x3+7+5;");
  TRead back;
  ReadPsd(bytes, back, true);
  ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
  ASSERT_EQ(back.Layers.size(), 4u);
  EXPECT_TRUE(back.Layers[2]->MaskLayer);
  EXPECT_FALSE(back.Layers[2]->Visible);
  EXPECT_EQ(back.Layers[1]->LayerName, "sticky");
  EXPECT_EQ(back.Layers[1]->Opacity, 180);
  EXPECT_EQ(back.Layers[3]->LayerName, std::string(255, 'n'));
  EXPECT_EQ(MaxDifference(*back.Layers[2]->Bitmap, *layers[2]->Bitmap), 0);
  for (size_t i : {size_t(0), size_t(1), size_t(3)}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.Layers[i]->PosX, layers[i]->PosX);
    EXPECT_EQ(MaxDifference(*back.Layers[i]->Bitmap, *layers[i]->Bitmap), 0);
    const Integer tool = i == 0 ? 1 : i == 1 ? 2 : 3;
    const TPam pam = PamFromCommand("convert " + ShellQuote(path) + "[" + std::to_string(tool) + "] -depth 8 PAM:-");
    // ImageMagick folds the layer's opacity and mask into its alpha: the alpha is compared
    // where neither is there.
    EXPECT_EQ(MaxDifference(*back.Layers[i]->Bitmap, pam, i != 1), 0);
  }
  testsupport::RemoveTree(dir);
}

TEST(PsdWriter, PaletteThumbnailAndRefusals) {
  TIEBitmap pal;
  pal.Allocate(4, 2, ie8p);
  for (Integer i = 0; i < 256; ++i) pal.SetPaletteEntry(i, IECreateRGB(Byte(i), Byte(i / 2), 9));
  for (Integer x = 0; x < 4; ++x) {
    pal.SetPixelByte(x, 0, Byte(x * 20));
    pal.SetPixelByte(x, 1, Byte(x * 20 + 1));
  }
  TIOParamsVals p(nullptr);
  p.XMP = "<xmp/>";
  TIEBitmap* small = p.GetExifBitmap();
  small->Allocate(16, 12, ie24RGB);
  for (Integer y = 0; y < 12; ++y)
    for (Integer x = 0; x < 16; ++x) small->SetPixelRGB(x, y, IECreateRGB(Byte(x * 8), Byte(y * 8), 100));
  TIEPSDLayers none;
  std::vector<Byte> bytes = WritePsd(pal, p, none);
  EXPECT_EQ(bytes[25], 2);
  const std::string transparent = "8BIM\x04\x17";
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), transparent.begin(), transparent.end()), bytes.end());
  TRead back;
  ReadPsd(bytes, back, false, true);
  ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
  EXPECT_EQ(back.Params.XMP, "<xmp/>");
  EXPECT_EQ(MaxDifference(back.Bitmap, pal), 0);
  ASSERT_TRUE(back.Params.ExifBitmap);
  EXPECT_EQ(back.Params.ExifBitmap->GetWidth(), 16);
  EXPECT_LE(MaxDifference(*back.Params.ExifBitmap, *p.ExifBitmap), 8);
  // Asked for the thumbnail, the read gives it in place of the image.
  TRead thumb;
  thumb.Params.SetGetExifThumbnail(true);
  ReadPsd(bytes, thumb);
  ASSERT_FALSE(thumb.Probe.Failed()) << thumb.Probe.Reason;
  EXPECT_EQ(thumb.Bitmap.GetWidth(), 16);
  // An image that shows index 255 does not call it transparent: read back, it stays opaque.
  pal.SetPixelByte(0, 0, 255);
  TIOParamsVals plain(nullptr);
  bytes = WritePsd(pal, plain, none);
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), transparent.begin(), transparent.end()), bytes.end());
  TRead opaque;
  ReadPsd(bytes, opaque, false, true);
  EXPECT_FALSE(opaque.Bitmap.HasAlphaChannel());

  for (TIEPixelFormat f : {ie32f, ieNull}) {
    TIEBitmap b;
    if (f != ieNull) b.Allocate(2, 2, f);
    TProgressProbe probe;
    TMemoryStream m;
    WritePSDStream(&m, plain, probe.Progress, &b, none);
    EXPECT_TRUE(probe.Failed());
    EXPECT_FALSE(probe.Reason.empty());
    EXPECT_EQ(m.Size(), 0);
  }
}

// Found by fuzzing: a channel's claimed size overflowed 64 bits in the check against the input.
// --- files of other programs ------------------------------------------------------------------

// Files ImageMagick writes, rewritten by psd_field.py into what other programs save: merged
// planes that are a placeholder, extra channels that are selections or spot colours, a merged
// transparency said by a block, a layer of no area (a single layer's opacity, which the
// component reads with its layer, is tested with the component).
// Each row's picture is ImageMagick's decode of the same picture saved the plain way (the PNG
// the file was made from where it has partial transparency: ImageMagick takes the colours of
// a merged image with transparency for ones matted with white, which its own writer does not
// write), or its decode of the file itself once the merged colours are matted with white as
// Photoshop stores them, alpha included, or the refusal the reader must give.
TEST(PsdReader, FilesOfOtherProgramsShowTheirPicture) {
  const std::string field = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/psd_field.py ";
  const std::string base = Fixture("psd-base.png", "convert -size 16x8 gradient:red-blue -depth 8 PNG24:{out}");
  const std::string half = Fixture("psd-half.png", "convert -size 5x4 gradient:'rgba(0,255,0,0.5)'-'rgba(9,9,9,0.9)' -depth 8 PNG32:{out}");
  const std::string layer = " \\( " + ShellQuote(half) + " -repage +3+2 \\) ";
  const std::string merged2 = Fixture("psd-field-merged2.png", "convert " + ShellQuote(base) + layer +
                                                                   "-background none -layers merge -depth 8 PNG32:{out}");
  const std::string merged1 = Fixture("psd-field-merged1.png", "convert " + ShellQuote(half) +
                                                                   " -background none -extent 16x8-3-2 -depth 8 PNG32:{out}");
  // The first image is the merged one: with transparency the layer count is negative.
  const std::string two = Fixture("psd-field-two.psd", "convert " + ShellQuote(merged2) + " " + ShellQuote(base) + layer + "PSD:{out}");
  const std::string opaque = Fixture("psd-field-opaque.psd", "convert " + ShellQuote(merged2) + " -alpha off " + ShellQuote(base) +
                                                                 layer + "PSD:{out}");
  const std::string one = Fixture("psd-field-one.psd", "convert " + ShellQuote(merged1) + layer + "PSD:{out}");
  const std::string cmyk = Fixture("psd-field-cmyk.psd", "convert " + ShellQuote(base) + " -colorspace CMYK PSD:{out}");
  const std::string deep = Fixture("psd-field-one-16.psd", "convert " + ShellQuote(merged1) + layer + "-depth 16 PSD:{out}");
  auto tool = [](const std::string& File, const std::string& Options = "") {
    return "convert " + ShellQuote(File) + "[0] " + Options + " -depth 8 PAM:-";
  };
  enum TVia { Stream, Layers };
  const std::string self = "self";  // ImageMagick's decode of the row's own file
  struct TRow {
    std::string Name, Peer, Ops;
    std::string Expected;  // a command printing the picture, self, or empty for a refusal
    std::string Refusal;
    TVia Via = Stream;
    Integer Tolerance = 0;
  };
  const std::vector<TRow> rows = {
      // The merged planes are white placeholders: the layers make the picture.
      {"not-real-two-layers", two, "notreal", tool(merged2), "", Stream, 1},
      {"not-real-one-layer", one, "notreal", tool(merged1), "", Stream, 0},
      {"not-real-no-layers", two, "notreal nolayers", "", "holds no merged image"},
      // The canvas is a claim: one small layer on 40000 x 40000 is held to the blank-canvas limit.
      {"not-real-huge-canvas", one, "notreal size=40000,40000", "", "the Photoshop picture made from its layers"},
      // A saved selection of zeros after the colours of a file of a positive layer count, and a
      // spot colour of a CMYK file, are not transparency.
      {"selection", opaque, "extra=0", tool(opaque), ""},
      {"cmyk-spot", cmyk, "extra=0", tool(cmyk, "-colorspace sRGB"), "", Stream, 1},
      // A merged transparency block says the extra channel is the transparency (ImageMagick
      // does not read the block: the picture is the opaque one with that transparency).
      {"transparency-block-matted", opaque, "extra=128 mtrn matte", tool(opaque, "-alpha set -channel A -evaluate set 50.196% +channel"),
       "", Stream, 2},
      // Soft edges of a transparent picture come without the white the merged colours were
      // blended over, at 8 and 16 bits.
      {"white-matte", one, "matte", self, ""},
      {"white-matte-16", deep, "matte", self, "", Stream, 1},
      // A layer of no area (0, 0) - (0, -1) beneath the other: that one loads.
      {"no-area-layer", two, "rect=0:0,0,-1,0", "convert " + ShellQuote(two) + "[2] -depth 8 PAM:-", "", Layers},
  };
  const TCMYKProfileUse formula(false);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string file = Fixture("psd-field-" + row.Name + ".psd", field + ShellQuote(row.Peer) + " {out} " + row.Ops);
    const std::vector<Byte> bytes = ReadWholeFile(file);
    // Alpha everywhere, and colour where the picture is not wholly transparent.
    auto check = [&](TIEBitmap& B, bool Failed, const std::string& Reason) {
      if (row.Expected.empty()) {
        EXPECT_TRUE(Failed);
        EXPECT_NE(Reason.find(row.Refusal), std::string::npos) << Reason;
        return;
      }
      ASSERT_FALSE(Failed) << Reason;
      const TPam pam = PamFromCommand(row.Expected == self ? tool(file) : row.Expected);
      ASSERT_EQ(B.GetWidth(), pam.Width);
      ASSERT_EQ(B.GetHeight(), pam.Height);
      Integer worst = 0;
      for (Integer y = 0; y < pam.Height; ++y)
        for (Integer x = 0; x < pam.Width; ++x) {
          const Integer want = pam.Depth == 4 ? pam.At8(x, y, 3) : 255;
          worst = std::max(worst, std::abs((B.HasAlphaChannel() ? B.GetAlphaValue(x, y) : 255) - want));
          const TRGB c = B.GetPixelAsRGB(x, y);
          if (want > 0)
            for (const auto& [ours, k] : {std::pair{Integer(c.r), 0}, std::pair{Integer(c.g), 1}, std::pair{Integer(c.b), 2}})
              worst = std::max(worst, std::abs(ours - pam.At8(x, y, k)));
        }
      EXPECT_LE(worst, row.Tolerance);
    };
    if (row.Via == Layers) {
      TRead r;
      ReadPsd(bytes, r, true);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      ASSERT_EQ(r.Layers.size(), 1u);
      check(*r.Layers[0]->Bitmap, false, "");
    } else {
      ForEachStore([&](Store, StoreScope& scope) {
        TRead r;
        scope.Prepare(r.Bitmap);
        ReadPsd(bytes, r);
        check(r.Bitmap, r.Probe.Failed(), r.Probe.Reason);
      });
    }
  }
}

TEST(Corpus, PsdFuzzFindings) {
  ReplayFuzzFindings("psd", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadPsd(data, r, false);
    return CorpusOutcome(r);
  });
}

TEST(Corpus, PsdReader) {
  const size_t reads = ReplayCorpus("psd", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadPsd(data, r, true);
    if (r.Probe.Failed()) return {false, r.Probe.Reason};
    for (auto& l : r.Layers)
      for (Integer y = 0; y < l->Bitmap->GetHeight(); ++y) (void)l->Bitmap->GetPixelAsRGB(l->Bitmap->GetWidth() - 1, y);
    TRead flat;
    ReadPsd(data, flat, false);
    return CorpusOutcome(flat);
  });
  EXPECT_GT(reads, 100u);
}

// Every file of the corpus cut short: refused with a reason, or read with the whole file's pixels.
TEST(Corpus, PsdCutCopies) {
  EXPECT_GT(ReplayCutCopies("psd", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead flat;
    ReadPsd(data, flat, false);
    return CorpusOutcome(flat);
  }), 0u);
}

}  // namespace
