// Full-range pictures for the JPEG encoders made by the engine instead of the filters' scaler:
// against the ffmpeg tool's own conversion, byte for byte, and in runs against the tool's files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "media/binding/entry_points.h"
#include "media/engine/range_tables.h"
#include "tests/media/engine/transcode_test_support.h"

namespace {

class RangeTables : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("range");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

struct TFormatCase {
  AVPixelFormat Format;
  const char* Name;
  const char* Twin;
  int Width, Height;
};

// Odd sizes leave tails after the last whole vector in every row; 1920 x 1080 is the common case.
const TFormatCase FormatCases[] = {
    {AV_PIX_FMT_YUV420P, "yuv420p", "yuvj420p", 331, 251},
    {AV_PIX_FMT_YUV420P, "yuv420p", "yuvj420p", 1920, 1080},
    {AV_PIX_FMT_YUV422P, "yuv422p", "yuvj422p", 333, 250},
    {AV_PIX_FMT_YUV444P, "yuv444p", "yuvj444p", 161, 121},
};

// What the JPEG encoder offers the graph, as the task passes it on.
const char* EncoderFormats = "yuvj420p|yuvj422p|yuvj444p";

std::vector<uint8_t> ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The planes of Frame, packed row after row as the tool's raw video files hold them.
std::vector<uint8_t> PackedPlanes(const AVFrame* Frame) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Frame->format));
  std::vector<uint8_t> bytes;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? AV_CEIL_RSHIFT(Frame->width, desc->log2_chroma_w) : Frame->width;
    const int h = p ? AV_CEIL_RSHIFT(Frame->height, desc->log2_chroma_h) : Frame->height;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = Frame->data[p] + static_cast<ptrdiff_t>(y) * Frame->linesize[p];
      bytes.insert(bytes.end(), row, row + w);
    }
  }
  return bytes;
}

struct TFrameDeleter {
  void operator()(AVFrame* Frame) const { ff::av_frame_free(&Frame); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

TFramePtr NewPicture(AVPixelFormat Format, int Width, int Height) {
  TFramePtr frame(ff::av_frame_alloc());
  frame->format = Format;
  frame->width = Width;
  frame->height = Height;
  EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

TEST_F(RangeTables, ExpandedPicturesAreTheToolsConversionByteForByte) {
  std::mt19937 random(7);
  for (const TFormatCase& c : FormatCases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Width) + "x" + std::to_string(c.Height));
    const std::shared_ptr<const TRangeTables> tables =
        RangeTablesFor(c.Format, c.Width, c.Height, AVCOL_RANGE_MPEG, EncoderFormats, "flags=bicubic", 0);
    ASSERT_TRUE(tables);
    // FFmpeg 5.1's expansion is the arithmetic the vector code does; a library that changed it
    // would still be served through the tables, but this test is to see the vector code run.
    EXPECT_TRUE(tables->Computable);

    // Noise over every value, with the extremes the expansion clamps at each row's ends.
    TFramePtr source = NewPicture(c.Format, c.Width, c.Height);
    source->color_range = AVCOL_RANGE_MPEG;
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(c.Format);
    for (int p = 0; p < 3; ++p) {
      const int w = p ? AV_CEIL_RSHIFT(c.Width, desc->log2_chroma_w) : c.Width;
      const int h = p ? AV_CEIL_RSHIFT(c.Height, desc->log2_chroma_h) : c.Height;
      for (int y = 0; y < h; ++y) {
        uint8_t* row = source->data[p] + static_cast<ptrdiff_t>(y) * source->linesize[p];
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(random());
        row[0] = 0;
        row[w - 1] = 255;
      }
    }
    const std::vector<uint8_t> packed = PackedPlanes(source.get());
    const std::string in = Dir + "/in.yuv", out = Dir + "/out.yuv";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                              static_cast<std::streamsize>(packed.size()));
    testsupport::RunOk("ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt " + std::string(c.Name) +
                       " -s " + std::to_string(c.Width) + "x" + std::to_string(c.Height) + " -i " +
                       testsupport::ShellQuote(in) + " -pix_fmt " + c.Twin + " -f rawvideo " +
                       testsupport::ShellQuote(out));
    const std::vector<uint8_t> tool = ReadAll(out);
    ASSERT_EQ(tool.size(), packed.size());

    for (TExpansionCode code : {TExpansionCode::Tables, TExpansionCode::Sse2, TExpansionCode::Avx2}) {
      if (code == TExpansionCode::Avx2 && FastestExpansionCode() != TExpansionCode::Avx2) continue;
      SCOPED_TRACE(static_cast<int>(code));
      TFramePtr expanded = NewPicture(FullRangeTwin(c.Format), c.Width, c.Height);
      ApplyRangeTables(*tables, source.get(), expanded.get(), code);
      EXPECT_TRUE(PackedPlanes(expanded.get()) == tool);
    }
  }
}

TEST_F(RangeTables, PicturesTooSmallToShowEveryValueGetNoTables) {
  // 16 x 16 chroma planes hold 31 of the 256 values: nothing would prove the others.
  EXPECT_FALSE(RangeTablesFor(AV_PIX_FMT_YUV420P, 32, 32, AVCOL_RANGE_MPEG, EncoderFormats, "flags=bicubic", 0));
  // Formats without a full-range twin, and encoders that do not take the twin.
  EXPECT_FALSE(RangeTablesFor(AV_PIX_FMT_NV12, 640, 480, AVCOL_RANGE_MPEG, EncoderFormats, "flags=bicubic", 0));
  EXPECT_FALSE(RangeTablesFor(AV_PIX_FMT_YUV420P, 640, 480, AVCOL_RANGE_MPEG, "rgb24", "flags=bicubic", 0));
}

TEST_F(RangeTables, PooledPicturesOutliveThePoolAndComeBackForReuse) {
  auto pool = std::make_shared<TPicturePool>(AV_PIX_FMT_YUVJ420P, 331, 251);
  TFramePtr first(ff::av_frame_alloc()), second(ff::av_frame_alloc());
  ASSERT_TRUE(pool->Get(first.get()));
  ASSERT_TRUE(pool->Get(second.get()));
  EXPECT_NE(first->data[0], second->data[0]);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(first->linesize[p] % 64, 0);
  EXPECT_EQ(first->width, 331);
  EXPECT_EQ(first->format, AV_PIX_FMT_YUVJ420P);
  // The last row of the last plane, written to its end, stays inside the buffer.
  const int chromaRows = AV_CEIL_RSHIFT(251, 1);
  uint8_t* lastRow = first->data[2] + static_cast<ptrdiff_t>(chromaRows - 1) * first->linesize[2];
  EXPECT_LE(lastRow + first->linesize[2], first->buf[0]->data + first->buf[0]->size);
  uint8_t* reused = first->data[0];
  ff::av_frame_unref(first.get());
  ASSERT_TRUE(pool->Get(first.get()));
  EXPECT_EQ(first->data[0], reused);
  // A picture an encoder still holds when the task (and its pool) goes stays valid.
  pool.reset();
  std::fill(second->data[0], second->data[0] + second->linesize[0] * 251, 0x5a);
  EXPECT_EQ(second->data[0][331 * 100], 0x5a);
}

struct TRunCase {
  const char* Name;
  const char* Size;
  const char* PixFmt;  // of the clip
  const char* Twin;
};

TEST_F(RangeTables, RunsWriteTheToolsJpegFilesForEachChromaLayout) {
  // Lossless sources of odd sizes: the pictures reach the encoder as they were stored.
  const TRunCase cases[] = {
      {"420", "331x251", "yuv420p", "yuvj420p"},
      {"422", "334x250", "yuv422p", "yuvj422p"},
      {"444", "161x121", "yuv444p", "yuvj444p"},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = Dir + "/clip-" + c.Name + ".mkv";
    testsupport::RunOk("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + std::string(c.Size) +
                       ":rate=25:duration=2 -c:v ffv1 -pix_fmt " + c.PixFmt + " " + testsupport::ShellQuote(clip));
    const std::string ours = Dir + "/ours-" + c.Name, theirs = Dir + "/tool-" + c.Name;
    testsupport::RunOk("mkdir -p " + ours + " " + theirs);
    const AnsiString options = " -y -q:v 0 -f image2 -t 00:00:02.000";
    const TRunResult r = RunTask(clip, " -ss 00:00:00.000", ours + "/f-%d.jpg", options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_FALSE(r.ExceptionRaised) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -hide_banner -loglevel error -ss 00:00:00.000 -i " + testsupport::ShellQuote(clip) +
                       ShellWords(options) + " " + testsupport::ShellQuote(theirs + "/f-%d.jpg"));
    EXPECT_EQ(CountFiles(ours, "^f-[0-9]+\\.jpg$"), 50);
    std::string differences;
    EXPECT_EQ(testsupport::Run("diff -rq " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs),
                               &differences),
              0)
        << differences;
    EXPECT_EQ(Probe(ours + "/f-1.jpg", "stream=pix_fmt"), c.Twin);
  }
}

}  // namespace
