// The built-in CMYK profile: what it is, a CMYK JPEG that ImageMagick wrote with it converted
// through it as ImageMagick converts the same file with the same profiles, the plain formula
// when IEUseCMYKProfile is off, and single pixels agreeing with whole rows.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "imaging/core/ie_cmyk.h"
#include "imaging/core/ie_cmyk_profile.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_ink_lattice.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/psd/ie_psd.h"
#include "tests/imaging/formats/codec_test_util.h"
#include "tests/imaging/support/plain_cmyk.h"

using namespace ietest;
using testsupport::Fixture;
using testsupport::ShellQuote;

namespace {

// The built-in profile and the colour engine's sRGB profile as files ImageMagick can use, in a
// folder of the test's own that goes with it.
struct TProfileFiles {
  std::string Dir = testsupport::MakeTempDir("cmyk-profile");
  std::string CMYK = Dir + "/builtin-cmyk.icc";
  std::string SRGB = Dir + "/engine-srgb.icc";
  TProfileFiles() {
    EXPECT_TRUE(IEInitCMYKProfiles());
    WriteFileBytes(CMYK, std::vector<Byte>(IECMYKProfile->RawData(),
                                           IECMYKProfile->RawData() + IECMYKProfile->RawLength()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    EXPECT_TRUE(cmsSaveProfileToFile(srgb, SRGB.c_str()));
    cmsCloseProfile(srgb);
  }
  ~TProfileFiles() { testsupport::RemoveTree(Dir); }
};

// A JPEG read by the codec, to ie24RGB or (Native) kept as stored.
struct TJpeg {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TProgressProbe Probe;
  TJpeg(const std::string& File, bool Native) {
    TMemoryStream m;
    FillStream(m, ReadWholeFile(File));
    ReadJPEGStream(&m, nullptr, &Bitmap, Params, Probe.Progress, false, false, true, false, true, true, -1, Native);
  }
};

DWORD Stored(Byte C, Byte M, Byte Y, Byte K) { return DWORD(C) | DWORD(M) << 8 | DWORD(Y) << 16 | DWORD(K) << 24; }

}  // namespace

// The profile is an ICC version 2.2 output profile from CMYK to Lab with the tables a printer
// profile carries, inflated to the size recorded beside it.
TEST(CMYKProfile, BuiltInProfileIsACMYKPrinterProfile) {
  ASSERT_TRUE(IEInitCMYKProfiles());
  ASSERT_TRUE(IECMYKProfile && IECMYKProfile->IsValid());
  ASSERT_TRUE(IESRGBProfile && IESRGBProfile->IsValid());
  const Byte* p = IECMYKProfile->RawData();
  ASSERT_EQ(IECMYKProfile->RawLength(), IEBuiltinCMYKProfileSize);
  EXPECT_EQ(p[8], 2);
  EXPECT_EQ(p[9], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 12, 4), "prtr");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 16, 4), "CMYK");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 20, 4), "Lab ");
  const Integer tags = Integer(p[128]) << 24 | Integer(p[129]) << 16 | Integer(p[130]) << 8 | p[131];
  std::string signatures;
  for (Integer i = 0; i < tags; ++i) signatures += std::string(reinterpret_cast<const char*>(p) + 132 + 12 * i, 4) + " ";
  for (const char* tag : {"desc", "cprt", "wtpt", "bkpt", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt"})
    EXPECT_NE(signatures.find(tag), std::string::npos) << tag << " in " << signatures;
  // Freed and made again on the next use.
  IEFreeCMYKProfiles();
  EXPECT_EQ(IECMYKProfile, nullptr);
  EXPECT_TRUE(IEInitCMYKProfiles());
}

// A CMYK JPEG that ImageMagick made from a photo through sRGB and the built-in profile reads back
// as ImageMagick converts it with the same two profiles; with IEUseCMYKProfile off it reads as
// the plain formula gives, visibly apart from the profile's colours.
TEST(CMYKProfile, JpegAsImageMagickConvertsItWithTheSameProfiles) {
  TProfileFiles files;
  const std::string jpeg = files.Dir + "/cmyk-rose-builtin.jpg";
  testsupport::RunOk("convert rose: -profile " + ShellQuote(files.SRGB) + " -intent Perceptual -profile " +
                     ShellQuote(files.CMYK) + " -quality 95 " + ShellQuote("JPG:" + jpeg));
  ASSERT_EQ(testsupport::RunOk("identify -format %[colorspace] " + ShellQuote(jpeg)), "CMYK");
  const TPam peer = PamFromCommand("convert " + ShellQuote(jpeg) + " -intent Perceptual -profile " +
                                   ShellQuote(files.SRGB) + " -depth 8 PPM:-");

  TCMYKProfileUse on(true);
  TJpeg r(jpeg, false);
  ASSERT_FALSE(r.Probe.Failed()) << r.Probe.Reason;
  TIEBitmap* b = &r.Bitmap;
  ASSERT_EQ(b->GetPixelFormat(), ie24RGB);
  ASSERT_EQ(b->GetWidth(), peer.Width);
  const Integer difference = MaxDifference(*b, peer);
  EXPECT_LE(difference, 3);
  RecordProperty("MaxDifferenceFromImageMagick", difference);

  TCMYKProfileUse off(false);
  TJpeg plain(jpeg, false);
  ASSERT_FALSE(plain.Probe.Failed());
  EXPECT_GT(MaxDifference(plain.Bitmap, peer), 20);
  // The formula on the stored samples, as the native read keeps them.
  TJpeg native(jpeg, true);
  TIEBitmap* n = &native.Bitmap;
  ASSERT_EQ(n->GetPixelFormat(), ieCMYK);
  for (Integer y = 0; y < n->GetHeight(); ++y) {
    const Byte* s = static_cast<const Byte*>(n->GetScanline(y));
    for (Integer x = 0; x < n->GetWidth(); ++x, s += 4) {
      const TRGB want = {Byte(s[2] * s[3] / 255), Byte(s[1] * s[3] / 255), Byte(s[0] * s[3] / 255)};
      ASSERT_EQ(plain.Bitmap.GetPixelAsRGB(x, y), want) << x << "," << y;
    }
  }
}

// A single pixel converts as the same pixel in a row; ink amounts (kind 3) convert as their
// inverse stored form and are left inverted; colours in the printer's gamut come back from CMYK
// close to themselves; the formula's values without the profile.
TEST(CMYKProfile, PixelsRowsAndTheFormula) {
  TCMYKProfileUse on(true);
  const DWORD samples[] = {Stored(255, 255, 255, 255), Stored(0, 255, 255, 255), Stored(128, 64, 200, 180),
                           Stored(255, 255, 255, 0)};
  std::vector<Byte> row, ink;
  for (DWORD v : samples)
    for (int k = 0; k < 4; ++k) {
      row.push_back(Byte(v >> (8 * k)));
      ink.push_back(Byte(255 - Byte(v >> (8 * k))));
    }
  std::vector<TRGB> fromRow(4), fromInk(4);
  IEDefaultConvertColorFunction(row.data(), iecCMYK, fromRow.data(), iecBGR, 4, nullptr);
  IEDefaultConvertColorFunction(ink.data(), iecCMYKInk, fromInk.data(), iecBGR, 4, nullptr);
  EXPECT_EQ(ink, row);  // the caller's ink row is left in the stored form
  for (size_t i = 0; i < 4; ++i) {
    TRGB one;
    IECMYK2RGB(samples[i], one);
    EXPECT_EQ(one, fromRow[i]) << i;
    EXPECT_EQ(one, fromInk[i]) << i;
  }
  // Full cyan through the profile is a printed cyan, not the formula's pure 0, 255, 255.
  EXPECT_LT(fromRow[1].g, 200);
  EXPECT_LT(fromRow[3].r + fromRow[3].g + fromRow[3].b, 3 * 40);  // all black ink: dark

  for (const TRGB c : {TRGB{128, 128, 128}, TRGB{60, 90, 160}, TRGB{200, 180, 120}}) {
    TRGB back;
    IECMYK2RGB(IERGB2CMYK(DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b), back);
    EXPECT_LE(std::abs(back.r - c.r) + std::abs(back.g - c.g) + std::abs(back.b - c.b), 18)
        << int(back.r) << "," << int(back.g) << "," << int(back.b);
  }

  TCMYKProfileUse off(false);
  TRGB c;
  IECMYK2RGB(Stored(255, 255, 255, 255), c);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  IECMYK2RGB(Stored(0, 255, 255, 255), c);
  EXPECT_EQ(c, (TRGB{255, 255, 0}));  // b, g, r: red 0, green 255, blue 255
  IECMYK2RGB(Stored(90, 40, 200, 0), c);
  EXPECT_EQ(c, (TRGB{0, 0, 0}));
  EXPECT_EQ(IERGB2CMYK(0xFF0000), Stored(255, 0, 0, 255));
  EXPECT_EQ(IERGB2CMYK(0), Stored(0, 0, 0, 1));
}

// The first conversions of several threads at once make the profiles once and agree.
TEST(CMYKProfile, FirstUseFromSeveralThreads) {
  TCMYKProfileUse on(true);
  IEFreeCMYKProfiles();
  std::vector<TRGB> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { IECMYK2RGB(Stored(128, 64, 200, 180), got[i]); });
  for (auto& t : threads) t.join();
  for (const TRGB& c : got) EXPECT_EQ(c, got[0]);
  TCMYKProfileUse off(false);
  TRGB formula;
  IECMYK2RGB(Stored(128, 64, 200, 180), formula);
  EXPECT_NE(got[0], formula);
}

// Stored 8-bit inks are converted as the colour engine converts them widened to 16 bits, each
// colour its high byte, whatever the length of the run converted at a time: every combination
// of 16 levels of each ink, in one call and in runs of odd lengths.
TEST(CMYKProfile, RowsAsTheEngineConvertsSixteenBitInks) {
  TCMYKProfileUse on(true);
  ASSERT_TRUE(IEInitCMYKProfiles());
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(IECMYKProfile->RawData(), cmsUInt32Number(IECMYKProfile->RawLength()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM engine =
      cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
  ASSERT_NE(engine, nullptr);
  std::vector<Byte> stored;
  std::vector<Word> wide;
  for (Integer v = 0; v < 65536; ++v)
    for (Integer k = 0; k < 4; ++k) {
      const Byte level = Byte((v >> (4 * k) & 15) * 17);
      stored.push_back(level);
      wide.push_back(Word((255 - level) * 257));
    }
  const size_t count = stored.size() / 4;
  std::vector<Word> colours(count * 3);
  cmsDoTransform(engine, wide.data(), colours.data(), cmsUInt32Number(count));
  cmsDeleteTransform(engine);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);

  std::vector<TRGB> whole(count), runs(count);
  IEDefaultConvertColorFunction(stored.data(), iecCMYK, whole.data(), iecBGR, Integer(count), nullptr);
  for (size_t at = 0, n = 1; at < count; at += n, n = n * 3 % 1031 + 1)
    IEDefaultConvertColorFunction(stored.data() + at * 4, iecCMYK, runs.data() + at, iecBGR,
                                  Integer(std::min(n, count - at)), nullptr);
  Integer wrong = 0;
  for (size_t i = 0; i < count; ++i) {
    const TRGB want = {Byte(colours[i * 3 + 2] >> 8), Byte(colours[i * 3 + 1] >> 8), Byte(colours[i * 3] >> 8)};
    if ((whole[i] != want || runs[i] != want) && wrong++ < 3)
      ADD_FAILURE() << "inks " << Integer(stored[i * 4]) << "," << Integer(stored[i * 4 + 1]) << ","
                    << Integer(stored[i * 4 + 2]) << "," << Integer(stored[i * 4 + 3]) << " (stored)";
  }
  EXPECT_EQ(wrong, 0);
}

// Pictures of inks converted in bulk: a CMYK JPEG's rows many at a time on several threads, a
// CMYK Photoshop picture (a bitmap of inks turned into colours) in bands of rows on several
// threads, and each thread taking for inks it converted lately the colours they gave then. Each
// pixel is still the colour the engine gives its inks (as ImageMagick reads them) on their own:
// a few hundred colours scattered over the page, grain beside them.
TEST(CMYKProfile, JpegAndPsdPicturesConvertAsTheEngineConvertsEachPixel) {
  const TCMYKProfileUse on(true);
  ASSERT_TRUE(IEInitCMYKProfiles());
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(IECMYKProfile->RawData(), cmsUInt32Number(IECMYKProfile->RawLength()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM engine = cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                            cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
  ASSERT_NE(engine, nullptr);
  const std::string picture =
      "convert -seed 8 -size 900x400 xc: +noise Random -colors 300 \\( -seed 9 -size 300x400 xc: +noise Random \\) "
      "+append -colorspace CMYK -alpha off -depth 8 ";
  struct TCase {
    std::string Name, Recipe;
  } cases[] = {{"jpg", picture + "-quality 95 JPG:{out}"}, {"psd", picture + "PSD:{out}"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Fixture("cmyk-scattered-colours-and-grain." + c.Name, c.Recipe);
    const std::vector<Byte> inks = ReadWholeFile(
        Fixture("cmyk-scattered-colours-and-grain-" + c.Name + ".cmyk", "convert " + ShellQuote(file + "[0]") + " -depth 8 CMYK:{out}"));
    std::vector<Word> wide(inks.size());
    for (size_t i = 0; i < inks.size(); ++i) wide[i] = Word(inks[i] * 257);
    std::vector<Word> colours(inks.size() / 4 * 3);
    cmsDoTransform(engine, wide.data(), colours.data(), cmsUInt32Number(inks.size() / 4));

    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    TProgressProbe probe;
    TMemoryStream m;
    FillStream(m, ReadWholeFile(file));
    if (c.Name == "jpg")
      ReadJPEGStream(&m, nullptr, &bitmap, params, probe.Progress, false, false, true, false, true, true, -1, false);
    else
      ReadPSDStream(&m, &bitmap, params, probe.Progress, false, nullptr);
    ASSERT_FALSE(probe.Failed()) << probe.Reason;
    ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
    const Integer w = bitmap.GetWidth(), h = bitmap.GetHeight();
    ASSERT_EQ(size_t(w) * size_t(h) * 4, inks.size());
    Integer wrong = 0;
    for (Integer y = 0; y < h; ++y) {
      const TRGB* row = static_cast<const TRGB*>(bitmap.GetScanline(y));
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
  }
  cmsDeleteTransform(engine);
}

// Stored 8-bit inks through a CMYK profile (the built-in one, and a page's own: ghostscript's,
// whose lattice is another) take exactly the colours the colour engine gives them: every level
// of each ink beside the others at random levels, and two million inks at random in runs of
// one to three equal pixels, in calls of every length up to a thousand pixels.
TEST(CMYKProfile, EveryLevelOfEachInkConvertsAsTheEngineConvertsIt) {
  ASSERT_TRUE(IEInitCMYKProfiles());
  const std::vector<Byte> builtIn(IECMYKProfile->RawData(), IECMYKProfile->RawData() + IECMYKProfile->RawLength());
  struct TCase {
    std::string Name;
    std::vector<Byte> Profile;
  } cases[] = {{"built-in", builtIn},
               {"ghostscript", ReadWholeFile("/usr/share/color/icc/ghostscript/default_cmyk.icc")}};
  std::mt19937 random(11);
  std::vector<Byte> inks;
  for (int ink = 0; ink < 4; ++ink)
    for (int level = 0; level < 256; ++level)
      for (int other = 0; other < 64; ++other)
        for (int k = 0; k < 4; ++k) inks.push_back(k == ink ? Byte(level) : Byte(random()));
  while (inks.size() < size_t(2000000) * 4) {
    const DWORD v = DWORD(random());
    for (DWORD n = v >> 30 & 1, i = 0; i <= n + (v >> 31); ++i)
      for (int k = 0; k < 4; ++k) inks.push_back(Byte(v >> (8 * k)));
  }
  const size_t count = inks.size() / 4;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_GT(c.Profile.size(), 128u);
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(c.Profile.data(), cmsUInt32Number(c.Profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM engine =
        cmsCreateTransform(cmyk, TYPE_CMYK_8_REV, srgb, TYPE_BGR_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    // The same transform made where its lattice can be read is read (or every page would fall
    // back to a call into the engine per pixel, unseen but for the time it takes).
    cmsHTRANSFORM readable = cmsCreateTransformTHR(static_cast<cmsContext>(InkLatticeContext()), cmyk, TYPE_CMYK_8_REV,
                                                   srgb, TYPE_BGR_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    EXPECT_NE(TInkLattice::Of(readable), nullptr);
    if (readable) cmsDeleteTransform(readable);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    ASSERT_NE(engine, nullptr);
    std::vector<Word> words(count * 3);
    cmsDoTransform(engine, inks.data(), words.data(), cmsUInt32Number(count));
    cmsDeleteTransform(engine);

    TIEICC profile, target;
    profile.LoadFromBuffer(c.Profile.data(), Integer(c.Profile.size()));
    target.LoadSystemSRGB();
    ASSERT_TRUE(profile.IsValid());
    std::vector<Byte> colours(count * 3);
    for (size_t at = 0, n = 1; at < count; at += n, n = n * 7 % 1009 + 1) {
      n = std::min(n, count - at);
      ASSERT_TRUE(profile.Transform(&target, ieiccCMYKInv, ieiccBGR, 0, 0, &inks[at * 4], &colours[at * 3], Integer(n)));
    }
    Integer wrong = 0;
    for (size_t i = 0; i < count * 3; ++i)
      if (colours[i] != Byte(words[i] >> 8) && wrong++ < 3)
        ADD_FAILURE() << "inks " << Integer(inks[i / 3 * 4]) << "," << Integer(inks[i / 3 * 4 + 1]) << ","
                      << Integer(inks[i / 3 * 4 + 2]) << "," << Integer(inks[i / 3 * 4 + 3]) << " (stored)";
    EXPECT_EQ(wrong, 0);
  }
}

namespace {

struct TPaper {
  double Lightness, Tint;
};

// Inks on a paper of the given lightness and tint (a*), each ink darkening or colouring it
// smoothly: the paper decides whether the colour of no ink is set to white when a transform is
// made.
cmsInt32Number SamplePaper(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) {
  const TPaper& paper = *static_cast<const TPaper*>(Cargo);
  const double c = In[0] / 65535.0, m = In[1] / 65535.0, y = In[2] / 65535.0, k = In[3] / 65535.0;
  const double l = paper.Lightness * (1 - 0.5 * c) * (1 - 0.45 * m) * (1 - 0.1 * y) * (1 - 0.9 * k);
  const double a = paper.Tint + 60 * m - 30 * c, b = 70 * y - 40 * c;
  Out[0] = cmsUInt16Number(std::clamp(l / 100 * 65280, 0.0, 65535.0));
  Out[1] = cmsUInt16Number(std::clamp((a + 128) * 256, 0.0, 65535.0));
  Out[2] = cmsUInt16Number(std::clamp((b + 128) * 256, 0.0, 65535.0));
  return TRUE;
}

// A version 2 print profile of that paper, its inks to Lab in one table.
std::vector<Byte> PaperProfile(TPaper Paper) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
  EXPECT_TRUE(cmsStageSampleCLut16bit(clut, SamplePaper, &Paper, 0));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  EXPECT_TRUE(cmsWriteTag(p, cmsSigAToB0Tag, lut));
  EXPECT_TRUE(cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()));
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
  std::vector<Byte> bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(p, bytes.data(), &size));
  cmsPipelineFree(lut);
  cmsCloseProfile(p);
  return bytes;
}

}  // namespace

// Transforms of inks made where their lattice is read have their lattice computed on several
// threads; every node of it, and the colours between, must be the engine's own: each grid the
// flags ask for, paper that comes out near white (set to white unless asked not to, or for
// absolute colours) and paper far from white (kept), on the built-in and a system profile.
TEST(CMYKProfile, LatticeNodesHoldTheEnginesOwnWords) {
  ASSERT_TRUE(IEInitCMYKProfiles());
  struct TProfile {
    std::string Name;
    std::vector<Byte> Bytes;
  } profiles[] = {
      {"built-in", std::vector<Byte>(IECMYKProfile->RawData(), IECMYKProfile->RawData() + IECMYKProfile->RawLength())},
      {"ghostscript", ReadWholeFile("/usr/share/color/icc/ghostscript/default_cmyk.icc")},
      {"tinted paper", PaperProfile({96, -4})},
      {"dark paper", PaperProfile({4, 0})}};
  struct TMaking {
    cmsUInt32Number Intent, Flags;
  } makings[] = {{INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC},
                 {INTENT_PERCEPTUAL, 0},
                 {INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_GRIDPOINTS(9)},
                 {INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOWHITEONWHITEFIXUP},
                 {INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC}};
  std::mt19937 random(5);
  for (const TProfile& profile : profiles) {
    ASSERT_GT(profile.Bytes.size(), 128u) << profile.Name;
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.Bytes.data(), cmsUInt32Number(profile.Bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(cmyk, nullptr) << profile.Name;
    for (const TMaking& making : makings) {
      SCOPED_TRACE(profile.Name + ", intent " + std::to_string(making.Intent) + ", flags " +
                   std::to_string(making.Flags));
      // Every node of the finest grid and of the one asked for, then points anywhere.
      std::vector<Word> inks;
      for (const int grid : {23, 17, 9}) {
        auto at = [&](int n) { return Word(std::lround(n * 65535.0 / (grid - 1))); };
        for (int c = 0; c < grid; ++c)
          for (int m = 0; m < grid; ++m)
            for (int y = 0; y < grid; ++y)
              for (int k = 0; k < grid; ++k) inks.insert(inks.end(), {at(c), at(m), at(y), at(k)});
      }
      for (int i = 0; i < 100000 * 4; ++i) inks.push_back(Word(random()));
      const cmsUInt32Number count = cmsUInt32Number(inks.size() / 4);
      std::vector<Word> expected(count * 3), got(count * 3);
      cmsHTRANSFORM engine =
          cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, making.Intent, making.Flags | cmsFLAGS_NOCACHE);
      cmsHTRANSFORM ours = cmsCreateTransformTHR(static_cast<cmsContext>(InkLatticeContext()), cmyk, TYPE_CMYK_16,
                                                 srgb, TYPE_RGB_16, making.Intent, making.Flags | cmsFLAGS_NOCACHE);
      ASSERT_NE(engine, nullptr);
      ASSERT_NE(ours, nullptr);
      cmsDoTransform(engine, inks.data(), expected.data(), count);
      cmsDoTransform(ours, inks.data(), got.data(), count);
      cmsDeleteTransform(engine);
      cmsDeleteTransform(ours);
      Integer wrong = 0;
      for (cmsUInt32Number i = 0; i < count; ++i)
        if (!std::equal(&got[3 * i], &got[3 * i + 3], &expected[3 * i]) && wrong++ < 3)
          ADD_FAILURE() << "inks " << inks[4 * i] << "," << inks[4 * i + 1] << "," << inks[4 * i + 2] << ","
                        << inks[4 * i + 3] << ": " << got[3 * i] << "," << got[3 * i + 1] << "," << got[3 * i + 2]
                        << " where the engine gives " << expected[3 * i] << "," << expected[3 * i + 1] << ","
                        << expected[3 * i + 2];
      EXPECT_EQ(wrong, 0);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
  }
}
