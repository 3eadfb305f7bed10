// JPEG 2000 through the I/O component: the file and stream methods, the container told by
// content whatever the name says, parameters-only reads, and a damaged file ending with its
// reason after one finish event.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "imaging/formats/jp2/ie_jp2.h"
#include "imaging/io/ie_format_detection.h"
#include "platform/rtl/files.h"
#include "tests/imaging/io/io_test_util.h"

using namespace ietest;
using namespace iotest;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

// A picture saved by file name, as a user saves it, keeps every level it holds. A 5-5-5 BMP's 32
// levels of each channel (as ImageMagick shows them) come back from opj_decompress as the
// 5-bit samples 0 to 31, none merged into the level below; a 16-bit grey PNG (written by netpbm)
// loaded in its own pixel format keeps all 16 bits of each sample in a JP2 file and a code
// stream alike, instead of its top byte widened again.
TEST(ZodivErIOJ2000, SavesByNameKeepEveryLevelOfThePicture) {
  const std::string dir = testsupport::MakeTempDir("iojp2levels");
  const std::string bmp = testsupport::Fixture(
      "io-jp2-rgb555.bmp", "convert -size 8x64 gradient:black-white -define bmp:subtype=RGB555 BMP:{out}");
  const std::string png = testsupport::Fixture(
      "io-jp2-grey16.png",
      "python3 -c \"import sys; open(sys.argv[1],'wb').write(b'P5 7 5 65535\\n' + b''.join(((i*2048+5+i//3)%65536)"
      ".to_bytes(2,'big') for i in range(35)))\" {out}.pgm && pnmtopng {out}.pgm > {out} && rm {out}.pgm");
  struct TCase {
    std::string Name, Source, Saved;
    Integer Bits;
  };
  for (const TCase& c : {TCase{"5-5-5", bmp, "levels.jp2", 5}, {"16-bit grey", png, "grey16.jp2", 16},
                         {"16-bit grey", png, "grey16.j2k", 16}}) {
    SCOPED_TRACE(c.Name + " as " + c.Saved);
    // The source's samples at its own depth, as a peer reads them.
    const TPam theirs = PamFromCommand((c.Bits == 16 ? "pngtopam " : "convert ") + ShellQuote(c.Source) +
                                       (c.Bits == 16 ? "" : " -depth 8 ppm:-"));
    TRecordedIO io;
    // The 16-bit samples are held as they are in the file's own pixel format.
    io.IO.SetNativePixelFormat(c.Bits == 16);
    io.IO.LoadFromFile(W(c.Source));
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    EXPECT_EQ(io.IO.IOParams()->BitsPerSample, c.Bits);
    if (c.Bits == 16) {
      ASSERT_EQ(io.IO.IEBitmap()->GetPixelFormat(), ie16g);
    }
    const std::string path = dir + "/" + c.Saved;
    io.IO.SaveToFile(W(path));
    ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
    RunOk("opj_decompress -quiet -i " + ShellQuote(path) + " -o " + ShellQuote(dir + "/back.pnm") + " >/dev/null");
    const TPam back = ReadPamFile(dir + "/back.pnm");
    ASSERT_EQ(back.Width, theirs.Width);
    ASSERT_EQ(back.Height, theirs.Height);
    ASSERT_EQ(back.MaxVal, (1 << c.Bits) - 1);
    std::set<Integer> levels;
    Integer wrong = 0;
    for (Integer y = 0; y < back.Height; ++y)
      for (Integer x = 0; x < back.Width; ++x)
        for (Integer s = 0; s < back.Depth; ++s) {
          const Integer v = theirs.At(x, y, std::min(s, theirs.Depth - 1));
          // ImageMagick shows the 5-bit samples widened to 8 bits; their own values are those
          // scaled back to the nearest level.
          const Integer want = c.Bits == 16 ? v : (v * 31 + 127) / 255;
          wrong += back.At(x, y, s) != want;
          levels.insert(back.At(x, y, s));
        }
    EXPECT_EQ(wrong, 0);
    if (c.Bits == 5) {
      EXPECT_EQ(levels.size(), 32u);
    }
  }
  testsupport::RemoveTree(dir);
}

TEST(ZodivErIOJ2000, SavesAndLoadsByNameStreamAndContent) {
  const std::string dir = testsupport::MakeTempDir("iojp2");
  TRecordedIO src;
  src.IO.LoadFromFile(W(SourcePPM()));
  ASSERT_FALSE(src.IO.Aborting) << src.IO.FailureReason();
  TIEBitmap* picture = src.IO.IEBitmap();

  struct TCase {
    std::string Name;
    Integer FileType;
    bool Jp2;  // the container the name asks for
  };
  for (const TCase& c : {TCase{"a.jp2", ioJP2, true}, {"a.j2c", ioJ2K, false}, {"a.jpc", ioJ2K, false}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/" + c.Name;
    src.Clear();
    src.IO.SaveToFile(W(path));
    ASSERT_FALSE(src.IO.Aborting) << src.IO.FailureReason();
    src.ExpectEndedOnce();
    const std::vector<Byte> bytes = ReadWholeFile(path);
    TMemoryStream m;
    FillStream(m, bytes);
    EXPECT_EQ(IsJP2(&m), c.Jp2);
    EXPECT_EQ(IsJ2K(&m), !c.Jp2);
    EXPECT_EQ(FindStreamFormat(&m), c.FileType);

    TRecordedIO byName;
    byName.IO.LoadFromFile(W(path));
    ASSERT_FALSE(byName.IO.Aborting) << byName.IO.FailureReason();
    byName.ExpectEndedOnce();
    EXPECT_EQ(byName.IO.IOParams()->FileType, c.FileType);
    EXPECT_EQ(MaxDifference(*byName.IO.IEBitmap(), *picture), 0);

    TRecordedIO byContent;
    m.SetPosition(0);
    byContent.IO.LoadFromStream(&m);
    ASSERT_FALSE(byContent.IO.Aborting) << byContent.IO.FailureReason();
    EXPECT_EQ(MaxDifference(*byContent.IO.IEBitmap(), *picture), 0);

    TRecordedIO params;
    params.IO.ParamsFromFile(W(path));
    EXPECT_EQ(params.IO.IOParams()->FileType, c.FileType);
    EXPECT_EQ(params.IO.IOParams()->Width, 23);
    EXPECT_EQ(params.IO.IOParams()->Height, 13);
    EXPECT_EQ(params.IO.IOParams()->SamplesPerPixel, 3);
  }

  // A code stream under a JP2 name is read all the same: the reader goes by content.
  std::filesystem::copy_file(dir + "/a.j2c", dir + "/b.jp2");
  TRecordedIO misnamed;
  misnamed.IO.LoadFromFile(W(dir + "/b.jp2"));
  ASSERT_FALSE(misnamed.IO.Aborting) << misnamed.IO.FailureReason();
  EXPECT_EQ(MaxDifference(*misnamed.IO.IEBitmap(), *picture), 0);

  // Half a file: the load ends once, aborted, with the library's reason.
  const std::vector<Byte> whole = ReadWholeFile(dir + "/a.jp2");
  WriteFileBytes(dir + "/half.jp2", std::vector<Byte>(whole.begin(), whole.begin() + whole.size() / 2));
  TRecordedIO damaged;
  damaged.IO.LoadFromFile(W(dir + "/half.jp2"));
  EXPECT_TRUE(damaged.IO.Aborting);
  damaged.ExpectEndedOnce();
  EXPECT_NE(damaged.IO.FailureReason().find("JPEG 2000"), std::string::npos) << damaged.IO.FailureReason();
  testsupport::RemoveTree(dir);
}

}  // namespace
