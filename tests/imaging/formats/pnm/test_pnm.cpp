// The PNM codec against netpbm: P1 to P6 with comments and any maximum value (16-bit samples
// included) decode as netpbm scales them; what we write netpbm reads back with its comments.
#include <gtest/gtest.h>

#include "imaging/core/ie_helpers.h"
#include "imaging/formats/pnm/ie_pnm.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/support/ie_stores.h"

using namespace ietest;
using testsupport::Fixture;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

const std::string kMake = std::string("python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_netpbm.py ";

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TProgressProbe Probe;
};

void ReadPnm(const std::vector<Byte>& Data, TRead& R, bool Native = false) {
  TMemoryStream m;
  FillStream(m, Data);
  R.Params.NativePixelFormat = Native;
  ReadPXMStream(&m, &R.Bitmap, R.Params, R.Probe.Progress, false);
}

std::vector<Byte> Bytes(const std::string& S) { return std::vector<Byte>(S.begin(), S.end()); }

// Every kind netpbm writes, plain and raw, at maximum values 7, 15, 31, 100, 255, 1000, 1023
// and 65535, and bitmaps: each sample scaled to the nearest level as pamdepth scales it, to 8 bits
// and (16-bit pixmaps read in their own format) to 16.
TEST(PnmReader, NetpbmFilesDecodeAsNetpbmScalesThem) {
  struct TCase {
    std::string Name, Recipe;
  };
  std::vector<TCase> cases;
  for (Integer maxval : {7, 15, 31, 100, 255, 1000, 1023, 65535}) {
    const std::string m = std::to_string(maxval);
    const std::string rgb = kMake + "rgb 17 9 " + m + " 0 {out}.src && ";
    const std::string grey = kMake + "grey 17 9 " + m + " 0 {out}.src && ";
    cases.push_back({"p6-" + m, rgb + "cp {out}.src {out}"});
    cases.push_back({"p3-" + m, rgb + "pnmtoplainpnm {out}.src > {out}"});
    cases.push_back({"p5-" + m, grey + "cp {out}.src {out}"});
    cases.push_back({"p2-" + m, grey + "pnmtoplainpnm {out}.src > {out}"});
  }
  cases.push_back({"p4", kMake + "rgb 19 7 255 0 {out}.src && pamthreshold {out}.src | pamtopnm > {out}"});
  cases.push_back({"p1", kMake + "rgb 19 7 255 0 {out}.src && pamthreshold {out}.src | pamtopnm | pnmtoplainpnm > {out}"});
  // More pixel bytes than the reader buffers at a time (64 KiB), with the buffer's end falling
  // inside a pixel: the 15-byte header leaves 65521 bytes of samples in the first fill.
  cases.push_back({"p6-255-large", kMake + "rgb 181 131 255 0 {out}"});
  cases.push_back({"p6-comment", kMake + "rgb 5 4 255 0 {out}.src && (printf 'P6\\n# made for a test \\n'; tail -c +4 {out}.src) > {out}"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("pnm-" + c.Name + ".pnm", c.Recipe);
    const TPam pam = PamFromCommand("pamdepth 255 " + ShellQuote(file));
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadPnm(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(MaxDifference(r.Bitmap, pam), 0);
      if (c.Name == "p6-comment") {
        ASSERT_EQ(r.Params.PxmComments->Count(), 1);
        EXPECT_EQ(r.Params.PxmComments->Strings(0), "made for a test");
      }
    });
    if (c.Name == "p6-1000" || c.Name == "p6-1023") {
      const TPam wide = PamFromCommand("pamdepth 65535 " + ShellQuote(file));
      TRead n;
      ReadPnm(ReadWholeFile(file), n, true);
      ASSERT_EQ(n.Bitmap.GetPixelFormat(), ieRGB48);
      Integer off = 0;
      for (Integer y = 0; y < wide.Height; ++y)
        for (Integer x = 0; x < wide.Width; ++x) {
          const TRGB48 p = n.Bitmap.GetPixelRGB48(x, y);
          off += p.r != wide.At(x, y, 0) || p.g != wide.At(x, y, 1) || p.b != wide.At(x, y, 2);
        }
      EXPECT_EQ(off, 0) << "pixels off pamdepth 65535";
    }
  }
}

TEST(PnmReader, SixteenBitsScalingAndDamage) {
  // P6 at 65535: ie24RGB of the scaled samples, or ieRGB48 of the samples themselves.
  const std::vector<Byte> wide = Bytes(std::string("P6 2 1 65535\n") + std::string("\x12\x34\xff\xff\x00\x00\x80\x00\x00\x01\xfe\xdc", 12));
  // The framework bitmap holds no 48-bit colour: the native read into it says so.
  ForEachStore([&](Store s, StoreScope& scope) {
    TRead n;
    scope.Prepare(n.Bitmap);
    ReadPnm(wide, n, true);
    if (s == Store::TBitmap) {
      EXPECT_TRUE(n.Probe.Failed());
      EXPECT_EQ(n.Probe.Reason, "ieRGB48 pixel format not allowed when Location=ieTBitmap");
      return;
    }
    ASSERT_EQ(n.Bitmap.GetPixelFormat(), ieRGB48);
    EXPECT_EQ(n.Bitmap.GetPixelRGB48(0, 0).r, 0x1234);
    EXPECT_EQ(n.Bitmap.GetPixelRGB48(1, 0).b, 0xFEDC);
  });
  TRead e;
  ReadPnm(wide, e);
  EXPECT_EQ(e.Bitmap.GetPixelRGB(0, 0), IECreateRGB(0x12, 0xFF, 0));
  // P5 at 1000 has two bytes a sample; at 100 one byte, scaled (100 -> 255, 50 -> 127.5: 128,
  // as pamdepth makes it).
  TRead g;
  ReadPnm(Bytes(std::string("P5 2 1 1000\n") + std::string("\x03\xe8\x01\xf4", 4)), g);
  EXPECT_EQ(g.Bitmap.GetPixelRGB(0, 0).g, 255);
  EXPECT_EQ(g.Bitmap.GetPixelRGB(1, 0).g, 128);
  TRead h;
  ReadPnm(Bytes("P5 2 1 100\n\x64\x32"), h);
  EXPECT_EQ(h.Bitmap.GetPixelRGB(0, 0).r, 255);
  EXPECT_EQ(h.Bitmap.GetPixelRGB(1, 0).r, 128);
  // P2 at 15; P1 digits run together.
  TRead p2;
  ReadPnm(Bytes("P2\n2 1\n15\n15 0\n"), p2);
  EXPECT_EQ(p2.Bitmap.GetPixelRGB(0, 0).b, 255);
  EXPECT_EQ(p2.Bitmap.GetPixelRGB(1, 0).b, 0);
  TRead p1;
  ReadPnm(Bytes("P1 4 1 0101"), p1);
  ASSERT_EQ(p1.Bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(p1.Bitmap.GetPixelAsRGB(0, 0), IECreateRGB(255, 255, 255));
  EXPECT_EQ(p1.Bitmap.GetPixelAsRGB(1, 0), IECreateRGB(0, 0, 0));

  const std::vector<std::pair<std::string, std::vector<Byte>>> refused = {
      {"P7", Bytes("P7 2 2 255\n")},
      {"no size", Bytes("P6\n# only a comment\n")},
      {"maxval 0", Bytes("P5 1 1 0\n\x00")},
      {"maxval 70000", Bytes("P6 1 1 70000\n\x00\x00\x00\x00\x00\x00")},
      {"truncated raw", Bytes("P6 4 4 255\nabcdef")},
      {"truncated plain", Bytes("P3 2 2 255\n1 2 3 4 5 6\n")},
      {"truncated P1", Bytes("P1 4 4 0101")},
  };
  for (const auto& [name, data] : refused) {
    SCOPED_TRACE(name);
    TRead r;
    ReadPnm(data, r);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_FALSE(r.Probe.Reason.empty());
  }
  TMemoryStream m;
  FillStream(m, Bytes("P3\n# a comment\n4 4\n255\n"));
  EXPECT_TRUE(IsPXM(&m));
  EXPECT_EQ(m.Position(), 0);
  FillStream(m, Bytes("P7\n4 4\n"));
  EXPECT_FALSE(IsPXM(&m));
}

// Samples above the maximum value count as the maximum, however many digits they have, as
// ImageMagick reads them (netpbm and Pillow refuse such files): never wrapped round to a small
// value. A word that is not a number where a sample should be is refused.
TEST(PnmReader, SamplesAboveTheMaximumValueCountAsTheMaximum) {
  const std::string dir = testsupport::MakeTempDir("pnmmax");
  const std::pair<std::string, std::string> cases[] = {
      {"p2-65535", "P2\n7 1\n65535\n65535 65536 70000 4294967295 4294967296 18446744073709551615 18446744073709551616\n"},
      {"p3-100", "P3\n2 1\n100\n100 0 4294967296 70000 1 99999999999999999999999\n"},
      {"p5-1000", std::string("P5 3 1 1000\n\x03\xe8\xff\xff\x01\xf4", 18)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name + ".pnm";
    WriteFileBytes(path, Bytes(text));
    const TPam pam = PamFromCommand("convert " + ShellQuote(path) + " -depth 8 PAM:-");
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadPnm(Bytes(text), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      // ImageMagick's 8-bit output of its 16-bit levels may stand one below the nearest level.
      EXPECT_LE(MaxDifference(r.Bitmap, pam), 1);
      if (name == "p2-65535") {
        for (Integer x = 0; x < 7; ++x) EXPECT_EQ(r.Bitmap.GetPixelRGB(x, 0), IECreateRGB(255, 255, 255)) << x;
      }
    });
  }
  testsupport::RemoveTree(dir);
  TRead word;
  ReadPnm(Bytes("P2\n3 1\n100\n5 1e20 7\n"), word);
  EXPECT_TRUE(word.Probe.Failed());
  EXPECT_EQ(word.Probe.Reason, "the anymap holds \"1e20\" where a sample should be (row 1 of 1)");
}

// A "#" ends a number, in the header and between plain samples: the comment is skipped to the
// end of its line, and behind the header's last number that line end is the one separator
// before the pixels, as netpbm reads them. A sign makes a word no number: netpbm refuses "-5"
// and "+5", and so do we.
TEST(PnmReader, CommentsEndNumbersAndSignsAreNoNumbers) {
  struct TCase {
    const char* Name;
    std::string Data;
    bool Refused;
  } cases[] = {
      {"P6", std::string("P6\n2 1\n255#c\n") + "\x0a\x14\x1e\x28\x32\x3c", false},
      {"P5", std::string("P5 3 1 255#  a longer comment \n") + "\x0a\x14\x1e", false},
      {"P4", std::string("P4\n10 2#c\n") + "\xa5\x40\x0f\xc0", false},
      {"P2", "P2\n3 1\n255\n10#c\n20#d\n30\n", false},
      {"P3", "P3 2 1#c\n255 10 20#c\n30 40#c\n50 60\n", false},
      {"P1", "P1 3 1 1#c\n0 1\n", false},
      {"P2 -5", "P2\n1 1\n255\n-5\n", true},
      {"P2 +5", "P2\n1 1\n255\n+5\n", true},
      {"P3 -5", "P3\n1 1\n255\n1 -5 1\n", true},
      {"width -2", "P2\n-2 1\n255\n1 1\n", true},
  };
  const std::string dir = testsupport::MakeTempDir("pnmcomment");
  const std::string path = dir + "/in.pnm";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(path, Bytes(c.Data));
    TRead r;
    ReadPnm(Bytes(c.Data), r);
    EXPECT_EQ(r.Probe.Failed(), c.Refused) << r.Probe.Reason;
    const bool peerRefuses = testsupport::Run("ppmtoppm < " + ShellQuote(path) + " > /dev/null 2>&1") != 0;
    EXPECT_EQ(peerRefuses, c.Refused);
    if (c.Refused) continue;
    EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("ppmtoppm < " + ShellQuote(path))), 0);
    if (std::string(c.Name) == "P6") {
      EXPECT_EQ(r.Params.PxmComments->Count(), 1);
      if (r.Params.PxmComments->Count() == 1) {
        EXPECT_EQ(r.Params.PxmComments->Strings(0), "c");
      }
    }
  }
  testsupport::RemoveTree(dir);
}

// A header may hold any number of comments of any length: what is kept of them is bounded, and
// the picture is read whole whatever they are, as netpbm reads it (1,100 comment lines, 5,000,
// one line of 200,000 bytes).
TEST(PnmReader, CommentsKeptAreBounded) {
  auto lines = [](Integer N) {
    std::string s = "P2\n";
    for (Integer i = 0; i < N; ++i) s += "# comment " + std::to_string(i) + "\n";
    return s + "2 1\n255\n7 200\n";
  };
  const std::string longOne = "P2\n# " + std::string(200000, 'x') + "\n2 1\n255\n7 200\n";
  const std::string dir = testsupport::MakeTempDir("pnmmany");
  const std::string path = dir + "/many.pgm";
  for (const std::string& data : {lines(1100), lines(5000), longOne}) {
    WriteFileBytes(path, Bytes(data));
    TRead r;
    ReadPnm(Bytes(data), r);
    ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
    ASSERT_EQ(r.Bitmap.GetWidth(), 2);
    EXPECT_EQ(MaxDifference(r.Bitmap, PamFromCommand("pamtopnm " + ShellQuote(path))), 0);
    EXPECT_EQ(r.Bitmap.GetPixelAsRGB(1, 0), IECreateRGB(200, 200, 200));
    const Integer n = r.Params.PxmComments->Count();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 1024);
    size_t bytes = 0;
    for (Integer i = 0; i < n; ++i) bytes += r.Params.PxmComments->Strings(i).size();
    EXPECT_LE(bytes, size_t(64) << 10);
    // The long line is kept up to the bound (its leading space trimmed), not dropped whole.
    const AnsiString first = r.Params.PxmComments->Strings(0);
    if (data == longOne) {
      EXPECT_GE(first.size(), (size_t(64) << 10) - 1);
      EXPECT_EQ(first.find_first_not_of('x'), AnsiString::npos);
    } else {
      EXPECT_EQ(first, "comment 0");
    }
  }
  testsupport::RemoveTree(dir);
}

// A header netpbm refuses is refused with what is wrong in it: where it ends (inside a comment
// that runs to the end of the file, or between its numbers) and which number is no number.
TEST(PnmReader, BrokenHeadersSayWhatIsWrong) {
  const struct {
    const char* Data;
    const char* Reason;
  } cases[] = {
      {"P5 2 1 +255\n\x10\x20", "the anymap's maximum value \"+255\" is not a number"},
      {"P2\n2 1\n# a comment to the end", "the anymap ends inside a comment of its header, before its maximum value"},
      {"P2 # a comment to the end", "the anymap ends inside a comment of its header, before its width"},
      {"P6\n2", "the anymap ends inside its header, before its height"},
      {"P2\n2 x1\n255\n1 2\n", "the anymap's height \"x1\" is not a number"},
      {"P2\n2 123456789012\n255\n1 2\n", "the anymap's height \"123456789012\" is too large"},
  };
  const std::string dir = testsupport::MakeTempDir("pnmhead");
  const std::string path = dir + "/in.pnm";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason);
    WriteFileBytes(path, Bytes(c.Data));
    EXPECT_NE(testsupport::Run("pamtopnm < " + ShellQuote(path) + " > /dev/null 2>&1"), 0);
    TRead r;
    ReadPnm(Bytes(c.Data), r);
    EXPECT_TRUE(r.Probe.Failed());
    EXPECT_EQ(r.Probe.Reason, c.Reason);
  }
  testsupport::RemoveTree(dir);
}

TEST(PnmWriter, NetpbmReadsOurFilesWithTheirComments) {
  const std::string dir = testsupport::MakeTempDir("pnmw");
  TIEBitmap b;
  b.Allocate(11, 4, ie24RGB);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 11; ++x) b.SetPixelRGB(x, y, IECreateRGB(Byte(x * 23), Byte(y * 60), Byte(200 - x * 9)));
  struct TKind {
    std::string Name;
    Integer Bits, Samples;
    const char* Magic;
  };
  for (const TKind& k : {TKind{"p6", 8, 3, "P6"}, {"p6-16", 16, 3, "P6"}, {"p5", 8, 1, "P5"}, {"p4", 1, 1, "P4"}}) {
    SCOPED_TRACE(k.Name);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = k.Bits;
    p.SamplesPerPixel = k.Samples;
    p.PxmComments->Add("first line");
    p.PxmComments->Add("second line");
    TProgressProbe probe;
    TMemoryStream m;
    WritePXMStream(&m, &b, p, probe.Progress);
    ASSERT_FALSE(probe.Failed()) << probe.Reason;
    const std::vector<Byte> bytes = StreamBytes(m);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), k.Magic);
    const std::string path = dir + "/" + k.Name + ".pnm";
    WriteFileBytes(path, bytes);
    TRead back;
    ReadPnm(bytes, back);
    ASSERT_FALSE(back.Probe.Failed()) << back.Probe.Reason;
    ASSERT_EQ(back.Params.PxmComments->Count(), 2);
    EXPECT_EQ(back.Params.PxmComments->Strings(1), "second line");
    EXPECT_EQ(MaxDifference(back.Bitmap, PamFromCommand("pamdepth 255 " + ShellQuote(path))), 0);
    if (k.Samples == 3) {
      EXPECT_EQ(MaxDifference(back.Bitmap, b), 0);
    }
  }
  testsupport::RemoveTree(dir);
}

TEST(Corpus, PnmReader) {
  const size_t reads = ReplayCorpus("pnm", [](const std::vector<Byte>& data, size_t index) -> TCorpusResult {
    TRead r;
    ReadPnm(data, r, index % 2 == 1);
    return CorpusOutcome(r);
  });
  EXPECT_GT(reads, 100u);
}

// A plain pixmap or greymap whose last number ends the file, with no separator behind it, is
// whole: it loads as Pillow reads it.
TEST(PnmReader, APlainAnymapWhoseLastNumberEndsTheFileLoads) {
  for (const std::string kind : {"p3-no-final-space", "p2-no-final-space"}) {
    SCOPED_TRACE(kind);
    const std::string file = Fixture("pnm-" + kind + ".pnm", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                                "/tests/imaging/formats/pnm/damaged.py " + kind + " {out}");
    const TPam pam = PillowDecode(file);
    ForEachStore([&](Store, StoreScope& scope) {
      TRead r;
      scope.Prepare(r.Bitmap);
      ReadPnm(ReadWholeFile(file), r);
      ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
      EXPECT_EQ(MaxDifference(r.Bitmap, pam, false), 0);
    });
  }
}

// Every file of the corpus cut short: refused with a reason, or read with the whole file's pixels.
TEST(Corpus, PnmCutCopies) {
  EXPECT_GT(ReplayCutCopies("pnm", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    TRead r;
    ReadPnm(data, r);
    return CorpusOutcome(r);
  }), 0u);
}

}  // namespace
