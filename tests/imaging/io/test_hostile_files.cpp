// Hand-made hostile files kept among the fuzzing reproducers (tests/fuzz/make_hostile_files.py
// writes them): a few bytes claiming a picture far larger than their data, loaded through the
// I/O component as a user's open loads them. Each is refused at once, without allocating what
// it claims, with a reason naming the limit or the damage.
#include <gtest/gtest.h>

#include "tests/imaging/io/io_test_util.h"
#include "tests/imaging/support/corpus.h"
#include "tests/imaging/support/measured_read.h"

using namespace ietest;

namespace {

std::vector<Byte> Kept(const std::string& Target, const std::string& Name) {
  return ReadWholeFile(std::string(CLAVORNE_SOURCE_DIR) + "/tests/fuzz/regressions/" + Target + "/" + Name);
}

// Loads Data as FileType through a component; "" when it loaded, else the reason.
std::string LoadThroughComponent(const std::vector<Byte>& Data, Integer FileType, Integer Index = 0) {
  iotest::TRecordedIO r;
  r.IO.IOParams()->ImageIndex = Index;
  r.IO.IOParams()->GifImageIndex = Index;
  r.IO.LoadFromBuffer(Data.data(), Integer(Data.size()), FileType);
  if (!r.IO.Aborting) return "";
  const std::string reason = r.IO.FailureReason();
  return reason.empty() ? std::string("(no reason)") : reason;
}

TEST(HostileFiles, ClaimsAreRefusedAtOnceNamingTheLimitOrTheDamage) {
  struct TCase {
    const char* Target;
    const char* Name;
    Integer FileType, Index;
    const char* Expect;  // part of the reason
  } const cases[] = {
      {"gif", "screen-16384-two-pixels.gif", ioGIF, 0, "above the limit of 16777216 pixels"},
      {"gif", "screen-8192-200-frames.gif", ioGIF, 150, "above the limit of 16777216 pixels"},
      // The frame's data is its code size alone; the 14000 bytes after it are a comment.
      {"gif", "frame-of-36-million-without-data.gif", ioGIF, 0,
       "the image data of GIF frame 0 holds 2 bytes, too few for 6000 x 6000 pixels"},
      {"j2k", "blank-tile-16384.j2k", ioJ2K, 0, "above the limit of 16777216 pixels"},
      // The page's other 2047 strips are missing: that is said with the limit.
      {"tiff", "jpeg-one-strip-of-16384.tif", ioTIFF, 0, "holds 1 of its 2048 strips is above the limit of 16777216"},
      // The tile check multiplied the page's area by four in 64 bits (undefined behaviour).
      {"tiff", "tile-area-overflow.tif", ioTIFF, 0, "holds 1 of its 4 tiles"},
      // Nikon's Huffman coding takes a bit a cell: 382 bytes are far too few for 256 million.
      {"raw", "nikon-huffman-16000x16000.nef", ioRAW, 0, "too few for 16000 x 16000"},
      // Without a view only the merged image is read, and these files hold none of it.
      {"psd", "seven-empty-layers-of-84-million.psd", ioPSD, 0, "too few for 9170 x 9170"},
      {"psd", "seven-pixels-spread-over-8192.psd", ioPSD, 0, "too few for 8192 x 8192"},
      {"psd", "one-pixel-layer-under-30000.psd", ioPSD, 0, "too few for 30000 x 30000"},
  };
  iotest::EnsureIOUnit();  // started here, not in each measured child
  for (const TCase& c : cases) {
    const std::vector<Byte> data = Kept(c.Target, c.Name);
    SCOPED_TRACE(std::string(c.Name) + " (" + std::to_string(data.size()) + " bytes)");
    const TMeasuredRead r = Measure([&] { return LoadThroughComponent(data, c.FileType, c.Index); });
    ExpectRefusedAtOnce(r);
    EXPECT_NE(std::string(r.Reason).find(c.Expect), std::string::npos) << r.Reason;
  }
}

}  // namespace
