// The GIF codec against giflib's and netpbm's tools and ImageMagick: their files (interlaced,
// transparent, uncompressed-LZW, black and white, animated) decode as giftopnm decodes them;
// ours are read back by giftopnm and giftext.
#include <gtest/gtest.h>

#include "imaging/core/ie_bits.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/formats/compression/ie_lzw.h"
#include "imaging/formats/gif/ie_gif.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/support/ie_stores.h"

using namespace ietest;
using testsupport::Fixture;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

const std::string kMake = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_netpbm.py ";
const std::string kCorpus = std::string(CLAVORNE_SOURCE_DIR) + "/tests/imaging/formats/gif/";

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TProgressProbe Probe;
  TIEMask* Alpha = nullptr;
  Integer Frames = 0;
  ~TRead() { delete Alpha; }
};

void ReadGif(const std::vector<Byte>& Data, TRead& R, Integer Index = 0, bool Native = false) {
  IEInstallLZWCoders();
  TMemoryStream m;
  FillStream(m, Data);
  R.Params.GifImageIndex = Index;
  R.Params.NativePixelFormat = Native;
  ReadGIFStream(&m, &R.Bitmap, R.Frames, R.Params, R.Probe.Progress, false, R.Alpha, false);
}

// The decoded colours against giftopnm's, and the transparency against its alpha output.
void ExpectAsGiftopnm(const std::string& File, TRead& R) {
  EXPECT_EQ(MaxDifference(R.Bitmap, PamFromCommand("giftopnm " + ShellQuote(File))), 0);
  const TPam a = PamFromCommand("giftopnm -alphaout=- " + ShellQuote(File));
  ASSERT_GT(a.Width, 0);
  Integer transparent = 0;
  for (Integer y = 0; y < a.Height; ++y)
    for (Integer x = 0; x < a.Width; ++x) {
      transparent += a.At(x, y, 0) == 0;
      if (R.Alpha) {
        EXPECT_EQ(R.Alpha->GetPixel(x, y) != 0, a.At(x, y, 0) != 0) << x << "," << y;
      }
    }
  EXPECT_EQ(R.Alpha != nullptr, transparent > 0);
}

TEST(GifReader, ToolFilesDecodeAsGiftopnmDecodesThem) {
  // The checked-in files are small enough for every store.
  for (const char* name : {"pal16.gif", "nolzw.gif", "interlaced_transp.gif", "bw9.gif", "anim.gif"}) {
    SCOPED_TRACE(name);
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadGif(ReadWholeFile(kCorpus + name), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      ExpectAsGiftopnm(kCorpus + name, r);
    });
  }
  // Larger pictures: full tables, table clears, interlacing, giflib's own writer.
  const std::string src = Fixture("gif-src-300x200.ppm", kMake + "rgb 300 200 255 7 {out}");
  const std::vector<std::pair<std::string, std::string>> made = {
      {"pamtogif-256.gif", "pnmquant 256 " + ShellQuote(src) + " | pamtogif > {out}"},
      {"pamtogif-nolzw.gif", "pnmquant 64 " + ShellQuote(src) + " | pamtogif -nolzw > {out}"},
      {"pamtogif-interlaced.gif", "pnmquant 32 " + ShellQuote(src) + " | pamtogif -interlace > {out}"},
      {"magick-interlaced.gif", "convert " + ShellQuote(src) + " -interlace GIF {out}"},
      {"gifbuild.gif", "pnmquant 16 " + ShellQuote(src) + " | pamtogif > {out}.src && gifbuild -d {out}.src > {out}.txt"
                       " && gifbuild {out}.txt > {out}"},
  };
  for (const auto& [name, recipe] : made) {
    SCOPED_TRACE(name);
    const std::string file = Fixture(name, recipe);
    TRead r;
    ReadGif(ReadWholeFile(file), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(r.Bitmap.GetWidth(), 300);
    ExpectAsGiftopnm(file, r);
  }
}

// LZW minimum code sizes above the colour table's, up to 11 (codes start at 12 bits there),
// which giflib's giftopnm, ImageMagick and Pillow all read.
TEST(GifReader, MinimumCodeSizesUpToEleven) {
  const std::string src = Fixture("gif-src-plasma-60x40.ppm", "convert -seed 5 -size 60x40 plasma:fractal -colors 200 -depth 8 {out}");
  for (Integer size : {8, 9, 10, 11}) {
    SCOPED_TRACE(size);
    const std::string file =
        Fixture("gif-codesize-" + std::to_string(size) + ".gif", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                                   "/tests/imaging/formats/tools/make_gif.py " +
                                                                   ShellQuote(src) + " {out} " + std::to_string(size));
    TRead r;
    ReadGif(ReadWholeFile(file), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    ExpectAsGiftopnm(file, r);
    EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("convert " + ShellQuote(file) + " -depth 8 PPM:-")), 0);
    EXPECT_EQ(MaxDifference(r.Bitmap, PillowDecode(file)), 0);
  }
}

TEST(GifReader, FramesFormatsAndParameters) {
  // The second of three frames; its place and the count of all.
  TRead second;
  ReadGif(ReadWholeFile(kCorpus + "anim.gif"), second, 1, true);
  ASSERT_FALSE(second.Probe.Failed()) << second.Probe.Reason;
  EXPECT_EQ(second.Frames, 3);
  EXPECT_EQ(second.Params.GifImageCount, 3);
  EXPECT_EQ(second.Bitmap.GetWidth(), 6);
  EXPECT_EQ(second.Bitmap.GetHeight(), 5);
  EXPECT_EQ(second.Params.GifXPos, 2);
  EXPECT_EQ(second.Params.GifYPos, 3);
  EXPECT_EQ(second.Params.GifWinWidth, 16);
  EXPECT_EQ(second.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(second.Bitmap.GetPixelAsRGB(0, 0), IECreateRGB(255, 0, 0));

  // Black then white: ie1g, with the ninth pixel of a row of nine.
  TRead bw;
  ReadGif(ReadWholeFile(kCorpus + "bw9.gif"), bw);
  ASSERT_EQ(bw.Bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(bw.Bitmap.GetPixelAsRGB(8, 4), IECreateRGB(0, 0, 0));
  EXPECT_EQ(bw.Bitmap.GetPixelAsRGB(8, 3), IECreateRGB(255, 255, 255));

  // A transparent index that no pixel uses leaves no alpha channel.
  const std::string unused = Fixture("gif-unused-transparent.gif", "convert -size 5x4 xc:red -transparent-color lime {out}.png"
                                     " && convert {out}.png -define gif:transparent-color=lime -channel A -evaluate set 100% +channel {out}");
  TRead opaque;
  ReadGif(ReadWholeFile(unused), opaque);
  ASSERT_FALSE(opaque.Probe.Failed()) << opaque.Probe.Reason;
  EXPECT_EQ(opaque.Alpha, nullptr);
}

TEST(GifReader, DamagedFilesFailWithAReasonAndKeepWhatWasDecoded) {
  const std::string src = Fixture("gif-src-300x200.ppm", kMake + "rgb 300 200 255 7 {out}");
  const std::vector<Byte> whole = ReadWholeFile(Fixture("pamtogif-256.gif", "pnmquant 256 " + ShellQuote(src) + " | pamtogif > {out}"));
  std::vector<Byte> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  TRead r;
  ReadGif(cut, r);
  EXPECT_TRUE(r.Probe.Failed());
  EXPECT_NE(r.Probe.Reason.find("ends before its last pixel"), std::string::npos) << r.Probe.Reason;
  EXPECT_EQ(r.Bitmap.GetWidth(), 300);  // the top rows are there

  struct TCase {
    const char* Name;
    std::vector<Byte> Data;
  } cases[] = {
      {"no signature", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0}},
      {"cut in the colour table", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0, 1, 2, 3}},
      // A 65535 x 65535 frame of a few bytes of data.
      {"bomb", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x4C, 1, 0, 0x3B}},
      {"bad code size", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0, 0x3B}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead d;
    ReadGif(c.Data, d);
    EXPECT_TRUE(d.Probe.Failed());
    EXPECT_FALSE(d.Probe.Reason.empty());
  }
}

// A file that lacks only its trailer byte holds its picture whole: the end of the file stands
// for the trailer when the last frame's data ended with their terminator, and the picture is
// the whole file's as ImageMagick and Pillow show it. Cut inside the data, it is refused.
TEST(GifReader, AFileWithoutItsTrailerOnlyIsWhole) {
  const std::string src = Fixture("gif-src-40x30.ppm", kMake + "rgb 40 30 255 3 {out}");
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    const std::string file = Fixture(std::string("gif-magick-") + (interlaced ? "interlaced" : "plain") + ".gif",
                                     "convert " + ShellQuote(src) + (interlaced ? " -interlace GIF" : "") +
                                         " -colors 64 GIF:{out}");
    const std::vector<Byte> whole = ReadWholeFile(file);
    ASSERT_EQ(whole.back(), 0x3B);
    const TPam peer = PillowDecode(file);
    TRead r;
    ReadGif(std::vector<Byte>(whole.begin(), whole.end() - 1), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    EXPECT_EQ(MaxDifference(r.Bitmap, peer), 0);
    EXPECT_EQ(r.Frames, 1);
    // Without the terminator of the data, or further in, the file is cut.
    for (const size_t less : {size_t(2), size_t(3), whole.size() / 2}) {
      SCOPED_TRACE(less);
      TRead cut;
      ReadGif(std::vector<Byte>(whole.begin(), whole.end() - long(less)), cut);
      EXPECT_TRUE(cut.Probe.Failed());
      EXPECT_FALSE(cut.Probe.Reason.empty());
    }
  }
}

// What stands where the trailer belongs decides what the load says. A whole comment block
// there (and no trailer) ends a file whose picture is whole, as ImageMagick and Pillow show it;
// a file that ends behind the last pixel, without the data's terminator and the trailer, is
// reported naming those two, with every pixel as Pillow shows it.
TEST(GifReader, WhatEndsAFileInPlaceOfItsTrailerIsNamed) {
  const std::string src = Fixture("gif-src-40x30.ppm", kMake + "rgb 40 30 255 3 {out}");
  const std::string file = Fixture("gif-magick-plain.gif", "convert " + ShellQuote(src) + " -colors 64 GIF:{out}");
  const std::vector<Byte> whole = ReadWholeFile(file);
  ASSERT_EQ(whole.back(), 0x3B);
  ASSERT_EQ(whole[whole.size() - 2], 0);
  std::vector<Byte> comment(whole.begin(), whole.end() - 1);
  for (const Byte b : std::vector<Byte>{0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0}) comment.push_back(b);
  const struct {
    const char* Name;
    std::vector<Byte> Data;
    const char* Reason;  // nullptr: read whole
  } cases[] = {
      {"a comment for the trailer", comment, nullptr},
      {"no terminator and no trailer", std::vector<Byte>(whole.begin(), whole.end() - 2),
       "the GIF file ends behind the last pixel of frame 0, without the frame's block terminator and the trailer"},
  };
  const std::string dir = testsupport::MakeTempDir("giftrailer");
  const std::string path = dir + "/end.gif";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(path, c.Data);
    const TPam peer = PillowDecode(path);
    TRead r;
    ReadGif(c.Data, r);
    EXPECT_EQ(r.Probe.Failed(), c.Reason != nullptr);
    if (c.Reason) {
      EXPECT_EQ(r.Probe.Reason, c.Reason);
    } else {
      EXPECT_EQ(r.Probe.Reason, "");
      ASSERT_EQ(r.Params.GifComments->Count(), 1);
      EXPECT_EQ(r.Params.GifComments->Strings(0), "hello");
    }
    EXPECT_EQ(r.Frames, 1);
    EXPECT_EQ(MaxDifference(r.Bitmap, peer), 0);
  }
  testsupport::RemoveTree(dir);
}

void WriteGif(TIEBitmap& B, TIOParamsVals& P, std::vector<Byte>& Out) {
  IEInstallLZWCoders();
  TProgressProbe probe;
  TMemoryStream m;
  WriteGIFStream(&m, &B, P, probe.Progress);
  ASSERT_FALSE(probe.Failed()) << probe.Reason;
  Out = StreamBytes(m);
}

// Indexes beyond a table of two show black, a third colour: the picture is described with the
// bits its indexes take, so a save keeps it as loaded (as giftopnm reads the saved file), not at
// one bit, where it came back as other colours.
TEST(GifWriter, IndexesBeyondAShortTableSaveBackAsLoaded) {
  const std::string src = Fixture("gif-src-four-bands.ppm", "convert -size 16x8 xc:red -fill '#fe0000' -draw 'rectangle 0,0 3,7' "
                                                            "-fill lime -draw 'rectangle 8,0 11,7' -fill blue -draw "
                                                            "'rectangle 12,0 15,7' -depth 8 {out}");
  const std::string file = Fixture("gif-short-table.gif", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                              "/tests/imaging/formats/tools/make_gif.py " + ShellQuote(src) +
                                                              " {out} 2 2");
  TRead r;
  ReadGif(ReadWholeFile(file), r);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  std::vector<Byte> out;
  WriteGif(r.Bitmap, r.Params, out);
  const std::string dir = testsupport::MakeTempDir("gifshort");
  const std::string saved = dir + "/saved.gif";
  WriteFileBytes(saved, out);
  TPam want = PamFromCommand("convert " + ShellQuote(src) + " -depth 8 PPM:-");
  for (Integer y = 0; y < want.Height; ++y)
    for (Integer x = 8; x < want.Width; ++x)
      for (Integer c = 0; c < 3; ++c) want.Samples[(static_cast<size_t>(y) * want.Width + x) * 3 + c] = 0;
  const TPam got = PamFromCommand("giftopnm " + ShellQuote(saved));
  ASSERT_EQ(got.Width, want.Width);
  EXPECT_EQ(got.Samples, want.Samples);
  testsupport::RemoveTree(dir);
}

// A picture with see-through pixels comes back from Pillow, ImageMagick and ffmpeg see-through
// exactly where it is (alpha below half), whatever its colours take: a picture of more than 255
// colours beside its holes, one of exactly 256 shown on a screen see-through around them, and a
// palette picture of 256 entries with holes are all written over the whole screen. Their shown
// colours come back exact where there are at most 256 of them (the readers compose the file's
// blocks), within what a table of 255 allows where there are more. Our reader's first picture
// agrees on what is see-through.
TEST(GifWriter, SeeThroughPixelsAreSeeThroughInEveryReader) {
  struct TCase {
    const char* Name;
    Integer W, H;
    bool Palette;
    std::function<TRGB(Integer, Integer)> Colour;
    std::function<Byte(Integer, Integer)> Alpha;  // nullptr: no alpha channel
    Integer Tolerance;
  };
  const std::vector<TCase> cases = {
      {"4096 colours, right quarter see-through", 64, 64, false,
       [](Integer x, Integer y) { return IECreateRGB(Byte(x * 4), Byte(y * 4), Byte(128 + x % 2 * 64)); },
       [](Integer x, Integer) { return Byte(x >= 48 ? 0 : 255); }, 48},
      {"256 colours on a see-through screen", 40, 40, false,
       [](Integer x, Integer y) { return IECreateRGB(Byte(x * 16), Byte(y * 16), Byte((x * 37 + y * 11) % 256)); },
       [](Integer x, Integer y) { return Byte(x >= 12 && x < 28 && y >= 12 && y < 28 ? 255 : x % 3 * 60); }, 0},
      {"4096 colours, opaque", 64, 64, false,
       [](Integer x, Integer y) { return IECreateRGB(Byte(x * 4), Byte(y * 4), 77); }, nullptr, 48},
      {"200 colours with holes", 40, 30, false,
       [](Integer x, Integer y) { return IECreateRGB(Byte((x + 40 * y) % 200), Byte((x + 40 * y) % 200 * 7), 9); },
       [](Integer x, Integer y) { return Byte((x * 5 + y * 3) % 7 == 0 ? 100 : 200); }, 0},
      {"palette of 256 entries with holes", 48, 40, true,
       [](Integer x, Integer y) { return IECreateRGB(Byte((x + 48 * y) % 256), Byte((x * 3) % 256), Byte(y * 5)); },
       [](Integer x, Integer y) { return Byte((x + y) % 5 == 0 ? 0 : 255); }, 0},
  };
  const std::string dir = testsupport::MakeTempDir("gifalpha");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b;
    b.Allocate(c.W, c.H, c.Palette ? ie8p : ie24RGB);
    if (c.Palette) {
      // Entry i holds the colour of pixel i of the pattern: each of the 256 entries is used.
      for (Integer i = 0; i < 256; ++i) b.SetPaletteEntry(i, c.Colour(i % c.W, i / c.W));
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) static_cast<Byte*>(b.GetScanline(y))[x] = Byte((x + c.W * y) % 256);
    } else {
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) b.SetPixelRGB(x, y, c.Colour(x, y));
    }
    if (c.Alpha)
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) static_cast<Byte*>(b.GetAlphaChannel()->GetScanline(y))[x] = c.Alpha(x, y);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 8;
    std::vector<Byte> bytes;
    WriteGif(b, p, bytes);
    const std::string path = dir + "/a.gif";
    WriteFileBytes(path, bytes);
    auto shownAt = [&](Integer x, Integer y) { return !c.Alpha || c.Alpha(x, y) >= 128; };
    // The pixels whose alpha or colour a reader got wrong, and the largest colour difference.
    auto check = [&](const std::string& Reader, std::function<TRGB(Integer, Integer)> Colour,
                     std::function<bool(Integer, Integer)> Shown, bool Colours) {
      Integer alphaWrong = 0, worst = 0;
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) {
          const bool shown = shownAt(x, y);
          alphaWrong += Shown(x, y) != shown;
          if (!shown || !Colours) continue;
          const TRGB want = b.GetPixelAsRGB(x, y), got = Colour(x, y);
          worst = std::max({worst, std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
        }
      EXPECT_EQ(alphaWrong, 0) << Reader;
      EXPECT_LE(worst, c.Tolerance) << Reader;
    };
    for (const std::string peer : {"pillow", "convert", "ffmpeg"}) {
      const std::vector<Byte> got = LastComposedRGBA(peer, path, c.W, c.H);
      if (got.empty()) continue;
      auto at = [&](Integer x, Integer y) { return got.data() + (size_t(y) * size_t(c.W) + size_t(x)) * 4; };
      check(
          peer, [&](Integer x, Integer y) { return IECreateRGB(at(x, y)[0], at(x, y)[1], at(x, y)[2]); },
          [&](Integer x, Integer y) { return at(x, y)[3] == 255; }, true);
      for (Integer y = 0; y < c.H; ++y)
        for (Integer x = 0; x < c.W; ++x) ASSERT_TRUE(at(x, y)[3] == 0 || at(x, y)[3] == 255) << peer;
    }
    // Our reader's first picture (the main block alone) is see-through where the picture is.
    TRead first;
    ReadGif(bytes, first);
    ASSERT_FALSE(first.Probe.Failed()) << first.Probe.Reason;
    check(
        "ours", [&](Integer x, Integer y) { return first.Bitmap.GetPixelAsRGB(x, y); },
        [&](Integer x, Integer y) { return !first.Alpha || first.Alpha->GetPixel(x, y) != 0; }, false);
  }
  testsupport::RemoveTree(dir);
}

TEST(GifWriter, GiftopnmAndGiftextReadOurFiles) {
  const std::string dir = testsupport::MakeTempDir("gifw");
  TIEBitmap b;
  b.Allocate(37, 23, ie24RGB);
  for (Integer y = 0; y < 23; ++y)
    for (Integer x = 0; x < 37; ++x) b.SetPixelRGB(x, y, IECreateRGB(Byte(x % 16 * 16), Byte(y % 16 * 16), 77));
  for (Integer bits : {8, 4, 1}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (interlaced ? " interlaced" : ""));
      TIOParamsVals p(nullptr);
      p.BitsPerSample = bits;
      p.GifInterlaced = interlaced;
      std::vector<Byte> bytes;
      WriteGif(b, p, bytes);
      ASSERT_GT(bytes.size(), 13u);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
      EXPECT_EQ(bytes[10], 0x80 + (bits - 1) * 17);
      const std::string path = dir + "/w" + std::to_string(bits) + (interlaced ? "i" : "") + ".gif";
      WriteFileBytes(path, bytes);
      TRead back;
      ReadGif(bytes, back);
      ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
      EXPECT_EQ(MaxDifference(back.Bitmap, PamFromCommand("giftopnm " + ShellQuote(path))), 0);
      // The picture's 256 colours fit a table of 8 bits exactly.
      if (bits == 8) {
        EXPECT_EQ(MaxDifference(back.Bitmap, b), 0);
      }
    }
  }

  // An alpha channel: 255 colours and index 255 transparent in a table of 256.
  b.GetAlphaChannel()->Fill(255);
  for (Integer x = 0; x < 10; ++x) static_cast<Byte*>(b.GetAlphaChannel()->GetScanline(0))[x] = 0;
  TIOParamsVals p(nullptr);
  p.BitsPerSample = 8;
  std::vector<Byte> bytes;
  WriteGif(b, p, bytes);
  EXPECT_EQ(bytes[10], 0xF7);
  const size_t control = 13 + 768;
  ASSERT_EQ(bytes[control], 0x21);
  ASSERT_EQ(bytes[control + 1], 0xF9);
  EXPECT_EQ(bytes[control + 3] & 1, 1);
  EXPECT_EQ(bytes[control + 6], 255);
  TRead back;
  ReadGif(bytes, back);
  ASSERT_NE(back.Alpha, nullptr);
  EXPECT_EQ(back.Alpha->GetPixel(9, 0), 0);
  EXPECT_NE(back.Alpha->GetPixel(10, 0), 0);
  testsupport::RemoveTree(dir);
}

// A black and white picture with see-through pixels, saved at one bit, keeps its holes: giftopnm
// reads white, black and transparent where the picture has them. Without any hole the file
// stays a two-entry table with no transparent index.
TEST(GifWriter, ABlackAndWhitePictureKeepsItsTransparency) {
  const std::string dir = testsupport::MakeTempDir("gifbw");
  TIEBitmap b;
  b.Allocate(13, 5, ie1g);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 13; ++x) IESetBit(static_cast<Byte*>(b.GetScanline(y)), x, (x + y) % 3 != 0);
  for (bool holes : {true, false}) {
    SCOPED_TRACE(holes ? "holes" : "opaque");
    b.GetAlphaChannel()->Fill(255);
    if (holes)
      for (Integer y = 0; y < 5; ++y)
        for (Integer x = 0; x < 13; ++x)
          if ((x * 7 + y) % 5 == 0) static_cast<Byte*>(b.GetAlphaChannel()->GetScanline(y))[x] = 0;
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 1;
    std::vector<Byte> bytes;
    WriteGif(b, p, bytes);
    const std::string path = dir + "/bw.gif";
    WriteFileBytes(path, bytes);
    const TPam colour = PamFromCommand("giftopnm " + ShellQuote(path));
    const TPam alpha = PamFromCommand("giftopnm -alphaout=- " + ShellQuote(path));
    ASSERT_EQ(colour.Width, 13);
    ASSERT_EQ(alpha.Width, 13);
    Integer transparent = 0;
    for (Integer y = 0; y < 5; ++y)
      for (Integer x = 0; x < 13; ++x) {
        const bool hole = holes && (x * 7 + y) % 5 == 0;
        transparent += hole;
        EXPECT_EQ(alpha.At(x, y, 0) == 0, hole) << x << "," << y;
        if (!hole) {
          EXPECT_EQ(colour.At(x, y, 0) != 0, (x + y) % 3 != 0) << x << "," << y;
        }
      }
    EXPECT_EQ(transparent > 0, holes);
    EXPECT_EQ(bytes[10] & 7, holes ? 1 : 0);  // a table of four, or of two
    // ImageMagick agrees: an alpha channel only when there are holes (ImageMagick 6 says True
    // or False, 7 Blend or Undefined).
    const std::string matte = RunOk("identify -format '%A' " + ShellQuote(path));
    EXPECT_TRUE(holes ? matte == "True" || matte == "Blend" : matte == "False" || matte == "Undefined") << matte;
  }
  testsupport::RemoveTree(dir);
}

TEST(GifWriter, CommentsOfEveryLengthAreWrittenWhole) {
  const std::string dir = testsupport::MakeTempDir("gifc");
  TIEBitmap b;
  b.Allocate(3, 2, ie24RGB);
  b.Fill(0);
  // 256 and 512 characters: a length byte of 0 would end the comment and corrupt the file. No
  // comment at all: no comment extension, which giflib refuses empty.
  for (size_t length : {0u, 5u, 255u, 256u, 512u, 700u}) {
    SCOPED_TRACE(length);
    TIOParamsVals p(nullptr);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('a' + i % 26);
    if (length) p.GifComments->Add(text);
    std::vector<Byte> bytes;
    WriteGif(b, p, bytes);
    const std::string path = dir + "/c.gif";
    WriteFileBytes(path, bytes);
    // giftext lists the comment's sub-blocks; joined, they are the text.
    std::string listed = RunOk("giftext " + ShellQuote(path));
    EXPECT_EQ(listed.find("GIF89 comment") != std::string::npos, length > 0);
    TRead back;
    ReadGif(bytes, back);
    ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
    std::string joined;
    for (Integer i = 0; i < back.Params.GifComments->Count(); ++i) joined += back.Params.GifComments->Strings(i);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(MaxDifference(back.Bitmap, PamFromCommand("giftopnm " + ShellQuote(path))), 0);
  }
  testsupport::RemoveTree(dir);
}

TEST(Corpus, GifReader) {
  const size_t reads = ReplayCorpus("gif", [](const std::vector<Byte>& data, size_t index) -> TCorpusResult {
    TRead r;
    ReadGif(data, r, Integer(index % 3), index % 2 == 1);
    return CorpusOutcome(r);
  });
  EXPECT_GT(reads, 100u);
}

// Every file of the corpus cut short at every byte: refused with a reason, or read whole.
TEST(Corpus, GifCutCopies) {
  EXPECT_GT(ReplayCutCopies("gif", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
              TRead r;
              ReadGif(data, r);
              return CorpusOutcome(r);
            }),
            100u);
}

}  // namespace
