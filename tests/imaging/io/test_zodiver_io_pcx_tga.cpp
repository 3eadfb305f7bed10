// The component's PCX, DCX and Targa methods on real files: DCX saves that make a file of the one
// picture, headed PCX streams one after another, and the alpha channel a 32-bit Targa gives the
// image.
#include <gtest/gtest.h>

#include "imaging/core/ie_helpers.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/io/io_test_util.h"

using namespace ietest;
using namespace iotest;
using testsupport::ShellQuote;

namespace {

void Paint(TIEBitmap& B, Integer Red) {
  B.Allocate(5, 3, ie24RGB);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 5; ++x) B.SetPixelRGB(x, y, IECreateRGB(Byte(Red), Byte(x * 40), Byte(y * 90)));
}

// Every DCX save gives a DCX of the one picture, whatever the file or the stream held before
// and whichever page the picture was read from.
TEST(ZodivErIOPcx, DcxSavesHoldTheOnePicture) {
  const std::string threePages =
      testsupport::Fixture("io-three-pages.dcx", "convert -size 5x3 xc:red xc:lime xc:blue DCX:{out}");
  const std::string dir = testsupport::MakeTempDir("dcxio");
  const std::string target = dir + "/pages.dcx";
  auto PagesOf = [](const std::string& File) {
    std::string Out;
    testsupport::Run("identify -format '%p\\n' " + ShellQuote(File) + " | wc -l", &Out);
    return std::atoi(Out.c_str());
  };
  ASSERT_EQ(PagesOf(threePages), 3);
  TRecordedIO r;
  r.IO.IOParams()->DcxImageIndex = 2;
  r.IO.LoadFromFile(W(threePages));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  Paint(*r.IO.IEBitmap(), 30);

  WriteFileBytes(target, ReadWholeFile(threePages));
  r.IO.SaveToFile(W(target));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  EXPECT_EQ(PagesOf(target), 1);
  EXPECT_EQ(MaxDifference(*r.IO.IEBitmap(), PamFromCommand("convert " + ShellQuote(target) + "[0] -depth 8 PPM:-")), 0);
  EXPECT_EQ(r.IO.IOParams()->DcxImageIndex, 2);

  TMemoryStream m;
  FillStream(m, ReadWholeFile(threePages));
  m.SetPosition(m.Size());
  r.IO.SaveToStreamDCX(&m);
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  const std::string streamed = dir + "/streamed.dcx";
  WriteFileBytes(streamed, StreamBytes(m));
  EXPECT_EQ(PagesOf(streamed), 1);
  EXPECT_EQ(MaxDifference(*r.IO.IEBitmap(), PamFromCommand("convert " + ShellQuote(streamed) + "[0] -depth 8 PPM:-")), 0);
  testsupport::RemoveTree(dir);
}

TEST(ZodivErIOPcx, HeadedStreamsHoldImagesOneAfterAnother) {
  TRecordedIO r;
  r.IO.StreamHeaders = true;
  TMemoryStream m;
  for (Integer red : {60, 120}) {
    Paint(*r.IO.IEBitmap(), red);
    r.IO.SaveToStreamPCX(&m);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  }
  m.SetPosition(0);
  for (Integer red : {60, 120}) {
    r.IO.LoadFromStream(&m);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    EXPECT_EQ(r.IO.IOParams()->FileType, ioPCX);
    EXPECT_EQ(r.IO.IEBitmap()->GetPixelRGB(0, 0).r, red);
  }
  EXPECT_EQ(m.Position(), m.Size());
}

TEST(ZodivErIOTga, ThirtyTwoBitFilesGiveAnAlphaChannel) {
  // ImageMagick reads a Targa file's rows in stored order whatever its descriptor says: an
  // image written top-down is one it reads as the format means it.
  const std::string file = testsupport::Fixture(
      "io-alpha-topleft.tga",
      "convert -size 6x4 gradient:red-blue -alpha set -channel A -fx 'i/5' +channel -orient TopLeft TGA:{out}");
  TRecordedIO r;
  r.IO.LoadFromFile(W(file));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  r.ExpectEndedOnce();
  EXPECT_EQ(r.IO.IOParams()->FileType, ioTGA);
  ASSERT_TRUE(r.IO.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(MaxDifference(*r.IO.IEBitmap(), PamFromCommand("convert " + ShellQuote(file) + " -depth 8 PAM:-"), true),
            0);
  // Saved again, the alpha goes with it.
  const std::string dir = testsupport::MakeTempDir("tgaio");
  r.IO.SaveToFile(W(dir + "/again.tga"));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  EXPECT_EQ(MaxDifference(*r.IO.IEBitmap(),
                          PamFromCommand("convert " + ShellQuote(dir + "/again.tga") + " -depth 8 PAM:-"), true),
            0);
  testsupport::RemoveTree(dir);
}

}  // namespace
