// The fuzzing targets' load oracle catches what a crash would not show: readers planted as
// formats of their own load through the I/O component, one that believes a size its few bytes
// cannot describe, one that takes a cut copy for the whole file, one that takes too much heap;
// sound loads of the same kinds pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/core/ie_limits.h"
#include "imaging/formats/codec.h"
#include "tests/fuzz/load_oracle.h"
#include "tests/imaging/io/io_test_util.h"

namespace {

constexpr Integer kPlanted = 95;

// A format whose reader is what the test plants.
struct TPlantedFormat {
  explicit TPlantedFormat(TIECodecReadProc Read) {
    iotest::EnsureIOUnit();
    auto* Row = new TIEFileFormatInfo;
    Row->FileType = kPlanted;
    Row->FullName = "Planted test format";
    Row->Extensions = "PLT";
    Row->ReadFunction = Read;
    IEFileFormatAdd(Row);
  }
  ~TPlantedFormat() { IEFileFormatRemove(kPlanted); }
};

// The first byte gives the side of a square grey picture in units of 1024 pixels; nothing else
// of the file is read. With Checked, the side must come with a byte of data per pixel.
template <bool Checked>
void ReadSquare(TStream* S, TIEBitmap* B, TIOParamsVals&, TIECodecProgress& P, bool) {
  Byte side = 0;
  if (S->Read(&side, 1) != 1) return IEFail(P, "no size");
  const Integer w = Integer(side) * 1024;
  if (Checked && !IECheckInputHolds(P, "the planted data", w, w, Int64(w) * w, IEStreamRemaining(S))) return;
  if (IEAllocateImage(P, B, w, w, ie8g) == ieNull) return;
  B->Fill(7);
}

// The first byte gives how many bytes of pixels follow, one pixel each; with Checked, fewer than
// that is damage, without it the picture is as long as the data that came.
template <bool Checked>
void ReadRow(TStream* S, TIEBitmap* B, TIOParamsVals&, TIECodecProgress& P, bool) {
  Byte count = 0;
  if (S->Read(&count, 1) != 1 || count == 0) return IEFail(P, "no count");
  Byte data[255];
  const Integer got = S->Read(data, count);
  if (Checked && got < count) return IEFail(P, "the planted data end early");
  if (got <= 0 || IEAllocateImage(P, B, got, 1, ie8g) == ieNull) return;
  std::memcpy(B->GetScanline(0), data, size_t(got));
}

// Takes 600 MB of heap for a moment and gives a one-pixel picture.
void ReadGreedy(TStream*, TIEBitmap* B, TIOParamsVals&, TIECodecProgress& P, bool) {
  void* block = std::malloc(size_t(600) << 20);
  if (block) std::memset(block, 1, size_t(600) << 20);
  std::free(block);
  if (IEAllocateImage(P, B, 1, 1, ie8g) != ieNull) B->Fill(1);
}

struct TJudged {
  fuzzoracle::TLoad Load;
  std::string Finding;
};

TJudged LoadAndJudge(const fuzzoracle::TLoadOracle& Oracle, const std::vector<Byte>& Data) {
  TIEBitmap image;
  TZodivErIO io(nullptr);
  TJudged j;
  j.Load = fuzzoracle::LoadThroughComponent(Data.data(), Data.size(), kPlanted, io, image);
  if (j.Load.Loaded && Oracle.IsCutCopy(Data.data(), Data.size())) j.Load.Digest = fuzzoracle::PictureDigest(image);
  j.Finding = Oracle.Judge(Data.data(), Data.size(), j.Load, *io.IOParams());
  return j;
}

// Ten bytes that claim a picture of 5120 x 5120 pixels (above the blank-canvas limit of
// 4096 x 4096) are a finding when believed, and none when refused.
TEST(LoadOracle, APlantedBalloonIsAFinding) {
  const std::vector<Byte> claim = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  fuzzoracle::TLoadOracle oracle;
  {
    TPlantedFormat planted(ReadSquare<false>);
    const TJudged j = LoadAndJudge(oracle, claim);
    ASSERT_TRUE(j.Load.Loaded);
    EXPECT_NE(j.Finding.find("a picture of 5120 x 5120 pixels loaded from 10 bytes"), std::string::npos) << j.Finding;
    // Four of those units are within the limit: a picture the limit allows is no finding.
    const TJudged small = LoadAndJudge(oracle, {4, 0, 0});
    ASSERT_TRUE(small.Load.Loaded);
    EXPECT_EQ(small.Finding, "");
  }
  TPlantedFormat sound(ReadSquare<true>);
  const TJudged refused = LoadAndJudge(oracle, claim);
  EXPECT_FALSE(refused.Load.Loaded);
  EXPECT_EQ(refused.Finding, "");
}

// A seed of twenty pixels: its copies cut short must fail or give its picture. The planted
// reader that loads whatever came as a shorter picture is a finding; the one that says the data
// end early is not, and neither is a file that only starts like the seed.
TEST(LoadOracle, APlantedCutSuccessIsAFinding) {
  std::vector<Byte> seed = {20};
  for (Byte i = 0; i < 20; ++i) seed.push_back(Byte(i * 10));
  const std::vector<Byte> cut(seed.begin(), seed.begin() + 11), longer = [&] {
    std::vector<Byte> d = seed;
    d.push_back(99);
    return d;
  }();
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "reader that sees the cut" : "reader that does not");
    TPlantedFormat planted(checked ? ReadRow<true> : ReadRow<false>);
    fuzzoracle::TLoadOracle oracle;
    {
      TIEBitmap image;
      TZodivErIO io(nullptr);
      const fuzzoracle::TLoad whole = fuzzoracle::LoadThroughComponent(seed.data(), seed.size(), kPlanted, io, image);
      ASSERT_TRUE(whole.Loaded);
      oracle.AddSeed(seed, fuzzoracle::PictureDigest(image));
    }
    EXPECT_EQ(LoadAndJudge(oracle, seed).Finding, "");
    EXPECT_EQ(LoadAndJudge(oracle, longer).Finding, "");
    const TJudged j = LoadAndJudge(oracle, cut);
    if (checked) {
      EXPECT_FALSE(j.Load.Loaded);
      EXPECT_EQ(j.Finding, "");
    } else {
      EXPECT_TRUE(j.Load.Loaded);
      EXPECT_NE(j.Finding.find("a copy of a seed cut to 11 of its 21 bytes loaded as a success"), std::string::npos)
          << j.Finding;
    }
  }
}

// A load whose heap grew past the bound is a finding whatever it gave; the heap is measured where
// the sanitizer's allocation hooks are (the fuzzing build, `make asan`), and judged from the
// figure everywhere.
TEST(LoadOracle, APlantedHeapBalloonIsAFinding) {
  fuzzoracle::TLoadOracle oracle;
  const std::vector<Byte> data = {1, 2, 3};
  TIOParamsVals params(nullptr);
  fuzzoracle::TLoad load;
  load.Loaded = true;
  load.Width = load.Height = 1;
  load.FileType = kPlanted;
  load.PeakHeapBytes = fuzzoracle::kMostHeapBytes + 1;
  EXPECT_NE(oracle.Judge(data.data(), data.size(), load, params).find("MB of heap"), std::string::npos);
  load.PeakHeapBytes = fuzzoracle::kMostHeapBytes;
  EXPECT_EQ(oracle.Judge(data.data(), data.size(), load, params), "");
  if (!fuzzoracle::THeapWatch::Measures()) return;
  TPlantedFormat planted(ReadGreedy);
  const TJudged j = LoadAndJudge(oracle, data);
  EXPECT_GE(j.Load.PeakHeapBytes, uint64_t(600) << 20);
  EXPECT_NE(j.Finding.find("MB of heap"), std::string::npos) << j.Finding;
}

}  // namespace
