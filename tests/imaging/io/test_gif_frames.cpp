// Animated GIFs through the I/O component: each frame loads composed on the logical screen as
// ImageMagick's -coalesce shows it, every disposal method included; a single frame loads as the
// reader gives it; an animation reports its progress per frame.
#include <gtest/gtest.h>

#include "imaging/core/ie_helpers.h"
#include "tests/imaging/io/io_test_util.h"
#include "tests/imaging/support/corpus.h"
#include "tests/imaging/support/measured_read.h"

using namespace ietest;
using iotest::W;
using testsupport::Fixture;
using testsupport::RunOk;
using testsupport::ShellQuote;

namespace {

const std::string kCorpus = std::string(CLAVORNE_SOURCE_DIR) + "/tests/imaging/formats/gif/";

// An animation through the component, frame by frame, against ImageMagick's -coalesce.
void ExpectLikeCoalesce(const std::string& File, Integer Frames) {
  const std::string dir = testsupport::MakeTempDir("gifco");
  RunOk("convert " + ShellQuote(File) + " -coalesce " + ShellQuote(dir + "/f-%d.pam"));
  for (Integer i = 0; i < Frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    iotest::TRecordedIO r;
    r.IO.IOParams()->GifImageIndex = i;
    EXPECT_EQ(r.IO.LoadFromFileGIF(W(File)), Frames);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    EXPECT_EQ(r.IO.IOParams()->GifImageIndex, i);
    TIEBitmap* img = r.IO.IEBitmap();
    const TPam want = ReadPamFile(dir + "/f-" + std::to_string(i) + ".pam");
    ASSERT_EQ(img->GetWidth(), want.Width);
    ASSERT_EQ(img->GetHeight(), want.Height);
    // The parameters give the composed picture's size, not the last frame's own.
    EXPECT_EQ(r.IO.IOParams()->Width, want.Width);
    EXPECT_EQ(r.IO.IOParams()->Height, want.Height);
    for (Integer y = 0; y < want.Height; ++y)
      for (Integer x = 0; x < want.Width; ++x) {
        const bool seen = want.Depth < 4 || want.At(x, y, 3) != 0;
        const Byte a = img->HasAlphaChannel() ? img->GetAlphaValue(x, y) : 255;
        ASSERT_EQ(a != 0, seen) << x << "," << y;
        if (!seen) continue;
        const TRGB c = img->GetPixelAsRGB(x, y);
        ASSERT_EQ(c.r, want.At8(x, y, 0)) << x << "," << y;
        ASSERT_EQ(c.g, want.At8(x, y, 1)) << x << "," << y;
        ASSERT_EQ(c.b, want.At8(x, y, 2)) << x << "," << y;
      }
  }
  testsupport::RemoveTree(dir);
}

TEST(GifFrames, AnimationsLoadComposedAsImageMagickCoalescesThem) {
  ExpectLikeCoalesce(kCorpus + "anim.gif", 3);
  // Every disposal method, over a screen of frames with tables of their own; the third frame
  // is black and white, the composed picture keeps its colours.
  const std::string every = Fixture(
      "gif-disposals.gif",
      "convert -size 20x16 xc:orange -fill navy -draw 'rectangle 2,2 9,9' -dispose none"
      " \\( -size 8x8 xc:lime -repage +4+4 -dispose previous \\)"
      " \\( -size 6x5 xc:white -fill black -draw 'point 1,1' -monochrome -repage +10+8 -dispose background \\)"
      " \\( -size 5x5 xc:magenta -repage +1+9 -dispose previous \\)"
      " \\( -size 4x3 xc:cyan -repage +14+1 -dispose none \\)"
      " {out}");
  ExpectLikeCoalesce(every, 5);
}

TEST(GifFrames, SingleFramesAndProgress) {
  // One frame: as the reader gives it, transparency in the alpha channel.
  iotest::TRecordedIO one;
  EXPECT_EQ(one.IO.LoadFromFileGIF(W(kCorpus + "interlaced_transp.gif")), 1);
  ASSERT_FALSE(one.IO.Aborting) << one.IO.FailureReason();
  ASSERT_TRUE(one.IO.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(one.IO.IEBitmap()->GetAlphaValue(2, 2), 0);
  EXPECT_EQ(one.IO.IEBitmap()->GetAlphaValue(3, 2), 255);

  // Ten frames, the fourth asked for: a report per frame decoded.
  const std::string ten = Fixture("gif-ten.gif", "convert -delay 10 -size 6x4 xc:red xc:lime xc:blue xc:white xc:black"
                                                 " xc:red xc:lime xc:blue xc:white xc:black {out}");
  iotest::TRecordedIO r;
  r.IO.IOParams()->GifImageIndex = 3;
  EXPECT_EQ(r.IO.LoadFromFileGIF(W(ten)), 10);
  EXPECT_EQ(r.Events, (std::vector<std::string>{"p0", "p10", "p20", "p30", "p100", "finish:"}));
  EXPECT_EQ(r.IO.IOParams()->GifImageIndex, 3);
  EXPECT_EQ(r.IO.IOParams()->GifAction, 2);
  EXPECT_EQ(r.IO.IEBitmap()->GetPixelAsRGB(0, 0), IECreateRGB(255, 255, 255));
}

// A composed picture whose frames' tables together hold more colours than the last frame's
// saves back with a table for them: 132 colours of tables of 128 and 4 come back as ImageMagick
// composes them, and 257 of tables of 256 and 64 are saved with a table of 256.
TEST(GifFrames, AComposedPictureSavesBackWithAllItsColours) {
  const std::string script = std::string("/usr/bin/python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_palette_images.py ";
  const std::string dir = testsupport::MakeTempDir("gifsave");
  for (const std::string kind : {"gif-frames", "gif-frames-257"}) {
    SCOPED_TRACE(kind);
    const std::string file = Fixture(kind + ".gif", script + kind + " {out}");
    iotest::TRecordedIO r;
    r.IO.IOParams()->GifImageIndex = 1;
    EXPECT_EQ(r.IO.LoadFromFileGIF(W(file)), 2);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    const std::string saved = dir + "/" + kind + ".gif";
    r.IO.SaveToFile(W(saved));
    ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
    const std::vector<Byte> bytes = ReadWholeFile(saved);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(bytes[10] & 0x87, 0x87) << "a global table of 256 entries";
    const TPam want = PamFromCommand("convert " + ShellQuote(file) + " -coalesce -delete 0 -depth 8 PAM:-");
    const TPam got = PamFromCommand("convert " + ShellQuote(saved) + " -depth 8 PAM:-");
    ASSERT_EQ(got.Width, want.Width);
    ASSERT_EQ(got.Height, want.Height);
    Integer differing = 0, worst = 0;
    for (Integer y = 0; y < want.Height; ++y)
      for (Integer x = 0; x < want.Width; ++x) {
        Integer d = 0;
        for (Integer c = 0; c < 3; ++c) d = std::max(d, std::abs(got.At8(x, y, c) - want.At8(x, y, c)));
        differing += d > 0;
        worst = std::max(worst, d);
      }
    if (kind == "gif-frames") {
      EXPECT_EQ(differing, 0);
    } else {
      // One colour too many for the table: the others come back, the one left out lies near.
      EXPECT_LE(differing, 8);
      EXPECT_LE(worst, 8);
    }
  }
  testsupport::RemoveTree(dir);
}

// The first block of a picture made of blocks with tables of their own: 256 colours on a screen
// that is see-through around them. Saved back, it keeps every colour and its see-through screen
// as Pillow, ImageMagick and ffmpeg compose the saved file: the picture that was loaded.
TEST(GifFrames, AFirstBlockOfAFullTableOnItsScreenKeepsItsColours) {
  const std::string script = std::string("/usr/bin/python3 ") + CLAVORNE_SOURCE_DIR + "/tests/imaging/formats/tools/make_palette_images.py ";
  const std::string file = Fixture("gif-blocks.gif", script + "gif-blocks {out}");
  const std::string dir = testsupport::MakeTempDir("gifblocks");
  iotest::TRecordedIO r;
  EXPECT_EQ(r.IO.LoadFromFileGIF(W(file)), 4);
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  const std::string saved = dir + "/blocks.gif";
  r.IO.SaveToFile(W(saved));
  ASSERT_FALSE(r.IO.Aborting) << r.IO.FailureReason();
  TIEBitmap* a = r.IO.IEBitmap();
  const Integer w = a->GetWidth(), h = a->GetHeight();
  for (const std::string peer : {"pillow", "convert", "ffmpeg"}) {
    SCOPED_TRACE(peer);
    const std::vector<Byte> got = LastComposedRGBA(peer, saved, w, h);
    ASSERT_FALSE(got.empty());
    Integer differing = 0;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        const Byte* p = got.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        const bool shown = a->GetAlphaValue(x, y) >= 128;
        differing += shown != (p[3] >= 128) || (shown && !(a->GetPixelAsRGB(x, y) == IECreateRGB(p[0], p[1], p[2])));
      }
    EXPECT_EQ(differing, 0);
  }
  // Read back here and composed, the picture is the one loaded, colours and see-through screen
  // alike.
  iotest::TRecordedIO back;
  const Integer frames = back.IO.LoadFromFileGIF(W(saved));
  ASSERT_FALSE(back.IO.Aborting) << back.IO.FailureReason();
  back.IO.IOParams()->GifImageIndex = frames - 1;
  back.IO.LoadFromFileGIF(W(saved));
  ASSERT_FALSE(back.IO.Aborting) << back.IO.FailureReason();
  TIEBitmap* b = back.IO.IEBitmap();
  ASSERT_EQ(b->GetWidth(), a->GetWidth());
  ASSERT_EQ(b->GetHeight(), a->GetHeight());
  Integer differing = 0;
  for (Integer y = 0; y < a->GetHeight(); ++y)
    for (Integer x = 0; x < a->GetWidth(); ++x) {
      const bool shown = a->GetAlphaValue(x, y) >= 128;
      differing += shown != (b->GetAlphaValue(x, y) >= 128) || (shown && !(a->GetPixelAsRGB(x, y) == b->GetPixelAsRGB(x, y)));
    }
  EXPECT_EQ(differing, 0);
  testsupport::RemoveTree(dir);
}

// A file of one frame is held once while it loads: the picture is decoded where it ends up rather
// than beside a copy of it, so a 4000 x 3000 frame costs its 36 MB of pixels and the 12 MB of
// colour indexes the reader decodes first, and comes out as giftopnm decodes it.
TEST(GifFrames, OneLargeFrameIsHeldOnce) {
  const std::string file = Fixture("gif-one-4000x3000.gif", "convert -size 4000x3000 xc:orange -fill navy +antialias"
                                                             " -draw 'circle 2000,1500 2000,100' {out}");
  const TPam want = PamFromCommand("giftopnm " + ShellQuote(file));
  const TMeasuredRead r = Measure([&]() -> std::string {
    iotest::TRecordedIO io;
    if (io.IO.LoadFromFileGIF(W(file)) != 1) return "not one frame";
    if (io.IO.Aborting) return io.IO.FailureReason();
    if (io.IO.IEBitmap()->GetPixelFormat() != ie24RGB) return "not decoded in full colour";
    return MaxDifference(*io.IO.IEBitmap(), want) == 0 ? "" : "the picture differs from giftopnm's";
  });
  EXPECT_EQ(r.Killed, "");
  EXPECT_FALSE(r.Refused) << r.Reason;
  const long pictureKB = 4000L * 3000 * 3 / 1024, indexesKB = 4000L * 3000 / 1024;
  const long heldKB = pictureKB + indexesKB;
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer shadows what is touched four times over: the frame held once shows as
  // five times its bytes, held twice as ten.
  const long boundKB = heldKB * 6;
#else
  // The address sanitizer keeps an eighth more as the shadow of what is touched, and pools of its own.
  const long boundKB = heldKB + (Sanitized() ? heldKB / 8 + 16 * 1024 : 8 * 1024);
#endif
  EXPECT_LT(r.PeakGrowthKB, boundKB) << "peak " << r.PeakGrowthKB / 1024 << " MiB";
}

// The logical screen's size is the header's word alone: a composed frame may grow it to what a
// desktop holds, but a few bytes claiming more blank screen than that are refused with a reason
// instead of filling gigabytes. Each read runs in a child under the corpus caps.
TEST(GifFrames, LogicalScreenClaimsAreBounded) {
  const std::vector<Byte> anim = ReadWholeFile(kCorpus + "anim.gif");
  ASSERT_GT(anim.size(), 10u);
  struct TCase {
    Integer Width, Height;
    bool Read;
  };
  const TCase cases[] = {{2000, 1500, true}, {20000, 20000, false}, {65535, 30000, false}};
  std::vector<std::vector<Byte>> files;
  std::vector<TCorpusJob> jobs;
  for (const TCase& c : cases) {
    std::vector<Byte> d = anim;
    d[6] = Byte(c.Width), d[7] = Byte(c.Width >> 8), d[8] = Byte(c.Height), d[9] = Byte(c.Height >> 8);
    files.push_back(d);
  }
  for (size_t i = 0; i < files.size(); ++i)
    jobs.push_back({&files[i], 1, std::to_string(cases[i].Width) + " x " + std::to_string(cases[i].Height)});
  const std::vector<TCorpusReplay> replays = ReplayAll(
      jobs,
      [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
        iotest::TRecordedIO r;
        r.IO.IOParams()->GifImageIndex = 1;
        r.IO.LoadFromBuffer(data.data(), Integer(data.size()), ioGIF);
        if (r.IO.Aborting) return {false, r.IO.FailureReason()};
        return {true, ""};
      },
      DefaultCorpusCaps());
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].Label);
    EXPECT_EQ(replays[i].Problem, "");
    EXPECT_EQ(replays[i].Result.Read, cases[i].Read) << replays[i].Result.Reason;
    if (!cases[i].Read) {
      EXPECT_NE(replays[i].Result.Reason.find("GIF logical screen"), std::string::npos) << replays[i].Result.Reason;
    }
  }
}

// A file stream that counts the bytes read from it: how many passes a reader makes over a file.
class TCountingFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;
  Integer Read(void* Buffer, Integer Count) override {
    const Integer got = TFileStream::Read(Buffer, Count);
    BytesRead += got > 0 ? got : 0;
    return got;
  }
  Int64 BytesRead = 0;
};

// Frame N of a long animation is composed in one pass over the file, not by reading it again
// from the start for every frame before it: frame 49999 of 50000 comes from reading at most three
// times the file's bytes (a pass a frame would read it thousands of times over), equal to
// giftopnm's decode (each frame covers the whole screen).
TEST(GifFrames, FrameNIsReachedInOnePass) {
  const std::string file = Fixture("gif-50000-frames.gif", std::string("python3 ") + CLAVORNE_SOURCE_DIR +
                                                               "/tests/imaging/formats/tools/make_gif_frames.py {out} 50000");
  const TPam want = PamFromCommand("giftopnm --image=50000 " + ShellQuote(file));
  // In a child, whose watchdog ends a read that goes on reading the file again and again.
  const TMeasuredRead r = Measure([&]() -> std::string {
    TCountingFileStream stream(W(file), fmOpenRead);
    iotest::TRecordedIO io;
    io.IO.IOParams()->GifImageIndex = 49999;
    if (io.IO.LoadFromStreamGIF(&stream) != 50000) return "not 50000 frames";
    if (io.IO.Aborting) return io.IO.FailureReason();
    if (MaxDifference(*io.IO.IEBitmap(), want) != 0) return "the frame differs from giftopnm's";
    if (stream.BytesRead > 3 * stream.Size())
      return "read " + std::to_string(stream.BytesRead) + " bytes of a file of " + std::to_string(stream.Size());
    return "";
  });
  EXPECT_EQ(r.Killed, "");
  EXPECT_FALSE(r.Refused) << r.Reason;
}

// A frame larger than the screen grows it, and costs the area it adds rather than a copy of the
// whole screen: the kept file's frames, one pixel wide or high, grow a screen of 8192 x 1535 to
// 8221 x 2039 a row or a column at a time. The read allocates a few screens' worth of memory in
// all (the screen's store grows by half when it must grow, and the picture is delivered once),
// where a copy of the screen for each of the 512 growths allocates some 400 screens. The grown screen holds
// each frame's colour where it was drawn, nothing where no frame was drawn on the header's
// screen, and opaque background in the area the growth added.
TEST(GifFrames, FramesThatGrowTheScreenCostTheAreaTheyAdd) {
  const std::vector<Byte> data =
      ReadWholeFile(std::string(CLAVORNE_SOURCE_DIR) + "/tests/fuzz/regressions/gif/screen-8192x1535-grown-512-times.gif");
  auto load = [&](iotest::TRecordedIO& io) {
    io.IO.IOParams()->GifImageIndex = 511;
    io.IO.LoadFromBuffer(data.data(), Integer(data.size()), ioGIF);
  };
  // Colour and coverage, four bytes a pixel.
  const std::uint64_t screenBytes = std::uint64_t(8221) * 2039 * 4;
  // Allocation fails past 16 screens, so a reader that copies the screen for each growth is
  // stopped by its own measure after a few dozen growths.
  const TMeasuredRead r = Measure(
      [&]() -> std::string {
        iotest::TRecordedIO io;
        load(io);
        return io.IO.Aborting ? io.IO.FailureReason() : "";
      },
      {}, 16 * screenBytes);
  EXPECT_EQ(r.Killed, "");
  EXPECT_FALSE(r.Refused) << r.Reason;
  EXPECT_LT(r.BytesAllocated, 8 * screenBytes) << "the screen was copied for each growth";

  iotest::TRecordedIO io;
  load(io);
  ASSERT_FALSE(io.IO.Aborting) << io.IO.FailureReason();
  TIEBitmap& img = *io.IO.IEBitmap();
  ASSERT_EQ(img.GetWidth(), 8221);
  ASSERT_EQ(img.GetHeight(), 2039);
  ASSERT_TRUE(img.HasAlphaChannel());
  const TRGB colours[2] = {IECreateRGB(255, 0, 0), IECreateRGB(0, 0, 255)}, background = IECreateRGB(0, 0, 0);
  auto expect = [&](Integer X, Integer Y, TRGB Colour, Byte Alpha) {
    EXPECT_EQ(img.GetAlphaValue(X, Y), Alpha) << X << "," << Y;
    if (Alpha) {
      EXPECT_EQ(img.GetPixelAsRGB(X, Y), Colour) << X << "," << Y;
    }
  };
  // Frame k < 504: column 16k, rows 0 to 1535 + k (the rows from 1536 to 1543 are drawn over
  // by the last eight frames).
  for (Integer k = 0; k < 504; k += 9) {
    expect(16 * k, 0, colours[k & 1], 255);
    expect(16 * k, 1535 + k, colours[k & 1], 255);
    expect(16 * k + 1, 1000, background, 0);
    if (k > 0) expect(16 * k, 1536 + k, background, 255);
  }
  // Frame 504 + j: row 1536 + j, columns 0 to 8192 + 4j.
  for (Integer j = 0; j < 8; ++j) {
    expect(0, 1536 + j, colours[j & 1], 255);
    expect(8192 + 4 * j, 1536 + j, colours[j & 1], 255);
    if (j < 7) expect(8193 + 4 * j, 1536 + j, background, 255);
  }
  expect(8220, 0, background, 255);
  expect(8200, 2038, background, 255);
}

// Animations cut short at every byte, each frame asked for: a composed frame is refused with a
// reason or comes out as the whole file's (a cut behind the frames it needs).
TEST(GifFrames, CutAnimationsAreRefusedOrWhole) {
  for (Integer frame : {0, 1, 2}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ReplayCutCopies("gif", [frame](const std::vector<Byte>& data, size_t) -> TCorpusResult {
      iotest::TRecordedIO r;
      r.IO.IOParams()->GifImageIndex = frame;
      r.IO.LoadFromBuffer(data.data(), Integer(data.size()), ioGIF);
      if (r.IO.Aborting) return {false, r.IO.FailureReason()};
      return {true, "", PixelDigest(*r.IO.IEBitmap())};
    });
  }
}

TEST(GifFrames, FuzzFindings) {
  ReplayFuzzFindings("gif", [](const std::vector<Byte>& data, size_t) -> TCorpusResult {
    iotest::TRecordedIO r;
    r.IO.LoadFromBuffer(data.data(), Integer(data.size()), ioGIF);
    if (r.IO.Aborting) return {false, r.IO.FailureReason()};
    return {true, ""};
  });
}

}  // namespace
