/*
 * Runs decoded and hand-made pictures through the bitmap converter, and pictures through the frame
 * buffer pool, checking bytes, sizes and buffer counts. The expected pixels come from the ffmpeg
 * tool run on the same clip that DecodeClip reads. DecodeClip drives the whole demuxing and
 * decoding loop and hands each picture to a callback, with a pool attached if one is given. The
 * other tests supply their own memory or ask the pool for blocks directly. Each test loads the
 * FFmpeg set before it touches an entry point.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/format_converter.h"
#include "media/binding/frame_buffer_pool.h"
#include "tests/media/binding/load_ffmpeg.h"
#include "tests/support/fixtures.h"

namespace {

// The size of 320x240 and the 25 pictures are repeated as expected values in the tests, so they
// must change together.
const char ClipRecipe[] =
    "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 25 -c:v mpeg4 -q:v 3 -y {out}";

std::string Clip() { return testsupport::Fixture("testsrc2-320x240-mpeg4.avi", ClipRecipe); }

// The first picture of the clip as the ffmpeg tool converts it, with the converter's scaler flags.
std::string ToolPicture(const char* pixFmt) {
  // The pixel format is part of the fixture's name, so each format keeps a file of its own.
  const std::string name = std::string("testsrc2-320x240-first.") + pixFmt;
  const std::string path = testsupport::Fixture(
      name, "ffmpeg -v error -i " + testsupport::ShellQuote(Clip()) + " -frames:v 1 -sws_flags bicubic -f rawvideo -pix_fmt " +
                pixFmt + " -y {out}");
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes the clip with the bound entry points, calling onFrame for each picture.
template <class F>
void DecodeClip(TFrameBufferPool* pool, F onFrame) {
  AVFormatContext* fmt = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it. The callers therefore
  // also check that 25 pictures arrived.
  ASSERT_EQ(ff::avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(fmt, nullptr), 0);
  const int index = ff::av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  const AVCodec* codec = ff::avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
  AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
  ff::avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
  // The pool is attached after the stream's parameters are copied and before the decoder opens, so
  // that it can serve the very first picture.
  if (pool) pool->Attach(ctx);
  ASSERT_EQ(ff::avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* packet = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  bool draining = false;
  while (true) {
    if (!draining) {
      if (ff::av_read_frame(fmt, packet) < 0) {
        // At the end of the file one null packet tells the decoder to give out the pictures it
        // still holds. Reading stops there, and the loop goes on until the decoder reports
        // AVERROR_EOF.
        draining = true;
        ff::avcodec_send_packet(ctx, nullptr);
      } else if (packet->stream_index == index) {
        ff::avcodec_send_packet(ctx, packet);
      }
      ff::av_packet_unref(packet);
    }
    int ret;
    // All finished pictures are taken before the next packet is sent, otherwise the decoder could
    // refuse it.
    while ((ret = ff::avcodec_receive_frame(ctx, frame)) >= 0) {
      onFrame(frame);
      // The picture is released as soon as the callback returns; a callback that wants to keep it
      // must take its own reference.
      ff::av_frame_unref(frame);
    }
    if (ret == AVERROR_EOF) break;
  }
  ff::av_frame_free(&frame);
  ff::av_packet_free(&packet);
  // Freeing the context drops the decoder's own references, so a caller that looks at the pool
  // afterwards finds only its own pictures still out.
  ff::avcodec_free_context(&ctx);
  ff::avformat_close_input(&fmt);
}

// Copies row by row and only rowBytes of each, because the bitmap's rows may be padded or lie in
// another order in memory, while the tool's output is packed from the top.
std::string BitmapBytes(TBitmap* bitmap, int rowBytes) {
  std::string bytes;
  for (int row = 0; row < bitmap->Height(); ++row) bytes.append(static_cast<const char*>(bitmap->ScanLine(row)), rowBytes);
  return bytes;
}

}  // namespace

TEST(FormatConverter, DecodedPictureMatchesTheFFmpegTool) {
  LoadFFmpegForTest();
  const std::string bgr24 = ToolPicture("bgr24"), bgra = ToolPicture("bgra");
  // 320 x 240 x 3 is 230400 bytes; the check stops the test early if the tool gave an empty or
  // short picture.
  ASSERT_EQ(bgr24.size(), 320u * 240 * 3);
  int frames = 0;
  DecodeClip(nullptr, [&](AVFrame* frame) {
    // Only the first picture has a reference to compare with; the rest are just counted.
    if (frames++) return;
    TFormatConverter converter;
    converter.SetBitsPixel(24);
    ASSERT_TRUE(converter.PictureToBitmap(frame, true)) << converter.LastError();
    EXPECT_EQ(converter.Bitmap()->PixelFormat(), pf24bit);
    EXPECT_TRUE(BitmapBytes(converter.Bitmap(), 320 * 3) == bgr24);
    // The same converter changes depth between two pictures, so its bitmap has to follow the new
    // setting.
    converter.SetBitsPixel(32);
    ASSERT_TRUE(converter.PictureToBitmap(frame, true));
    EXPECT_TRUE(BitmapBytes(converter.Bitmap(), 320 * 4) == bgra);
  });
  EXPECT_EQ(frames, 25);
}

// 15- and 16-bit bitmaps keep red in the high bits; the 8-bit one has the palette its indices need.
TEST(FormatConverter, SmallDepthsKeepTheirColours) {
  LoadFFmpegForTest();
  // Four pixels by two rows in BGR order, so the third byte of each pixel is red and a row takes
  // 12 bytes.
  uint8_t red[4 * 2 * 3];
  for (int i = 0; i < 8; ++i) {
    red[i * 3] = 0;
    red[i * 3 + 1] = 0;
    red[i * 3 + 2] = 255;
  }
  const uint8_t* data[4] = {red, nullptr, nullptr, nullptr};
  const int linesize[4] = {12, 0, 0, 0};
  // Full red is 31 in five bits: shifted by 10 it is 0x7C00 in a 15-bit pixel, shifted by 11 it is
  // 0xF800 in a 16-bit one.
  const std::pair<int, uint16_t> words[] = {{15, 0x7C00}, {16, 0xF800}};
  for (const auto& [bits, word] : words) {
    TFormatConverter converter;
    converter.SetBitsPixel(bits);
    // The height comes before the width in this call: 2 rows of 4 pixels.
    ASSERT_TRUE(converter.PictureToBitmap(data, linesize, AV_PIX_FMT_BGR24, true, 2, 4));
    uint16_t pixel;
    std::memcpy(&pixel, converter.Bitmap()->ScanLine(1), 2);
    EXPECT_EQ(pixel, word) << bits;
  }
  TFormatConverter converter;
  converter.SetBitsPixel(8);
  ASSERT_TRUE(converter.PictureToBitmap(data, linesize, AV_PIX_FMT_BGR24, true, 2, 4));
  EXPECT_EQ(converter.Bitmap()->PixelFormat(), pf8bit);
  // TColor keeps red in its low byte, so 0x0000FF is pure red here, although the source is in BGR
  // order.
  EXPECT_EQ(converter.Bitmap()->PixelColor(3, 1), static_cast<TColor>(0x0000FF));
  try {
    converter.SetBitsPixel(12);
    ADD_FAILURE() << "12 bits accepted";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(e.Message, "Invalid BitsPixel 12");
  }
}

TEST(FormatConverter, DirectUseAndBufferGrowth) {
  LoadFFmpegForTest();
  std::vector<uint8_t> big(640 * 480 * 4, 0x40);
  // Rows of 1280 bytes let the BGRA picture be used where it lies. The 319-pixel rows below take
  // 1276 bytes and go through the converter's own buffer.
  const int evenLines[4] = {320 * 4, 0, 0, 0};
  const uint8_t* data[4] = {big.data(), nullptr, nullptr, nullptr};
  TFormatConverter converter;
  ASSERT_TRUE(converter.PictureToBitmap(data, evenLines, AV_PIX_FMT_BGRA, false, 240, 320));
  EXPECT_EQ(converter.BufferSize(), 0);  // used in place
  // The bitmap info points straight into the caller's memory, which must therefore live as long as
  // the picture is in use.
  EXPECT_EQ(converter.BitmapInfo().Bits, big.data());
  const int oddLines[4] = {319 * 4, 0, 0, 0};
  ASSERT_TRUE(converter.PictureToBitmap(data, oddLines, AV_PIX_FMT_BGRA, false, 240, 319));
  const int small = converter.BufferSize();
  // 319 x 240 x 4 is 306240 bytes; the buffer may be larger, as rows can be padded.
  EXPECT_GE(small, 319 * 240 * 4);
  const int bigLines[4] = {640 * 4, 0, 0, 0};
  ASSERT_TRUE(converter.PictureToBitmap(data, bigLines, AV_PIX_FMT_RGBA, true, 480, 640));
  const int large = converter.BufferSize();
  EXPECT_GT(large, small);
  ASSERT_TRUE(converter.PictureToBitmap(data, oddLines, AV_PIX_FMT_RGBA, true, 240, 319));
  // The buffer grows for the 640x480 picture and is kept at that size for the smaller one after
  // it, so changing sizes does not allocate each time.
  EXPECT_EQ(converter.BufferSize(), large);

  // Back from the bitmap's format: the same bytes again.
  std::vector<uint8_t> back(319 * 240 * 4);
  uint8_t* target[4] = {back.data(), nullptr, nullptr, nullptr};
  const int targetLines[4] = {319 * 4, 0, 0, 0};
  ASSERT_TRUE(converter.BitmapToPicture(target, targetLines, AV_PIX_FMT_BGRA, 240, 319));
  EXPECT_EQ(std::memcmp(back.data(), converter.Picture().data[0], back.size()), 0);

  // A size no picture can have is refused before the bitmap is touched: it keeps its last
  // picture's size and the error says why. (8 bits a pixel keeps the bitmap small even where
  // it would be sized.)
  TFormatConverter bytes;
  bytes.SetBitsPixel(8);
  ASSERT_TRUE(bytes.PictureToBitmap(data, oddLines, AV_PIX_FMT_RGBA, true, 240, 319));
  // One size has too many pixels, one a negative height and one no width. The source holds only
  // 640x480 pixels, so the refusal must also come before any of them is read.
  for (const auto& [height, width] : {std::pair{16500, 16500}, {-2, 320}, {240, 0}}) {
    EXPECT_FALSE(bytes.PictureToBitmap(data, bigLines, AV_PIX_FMT_RGBA, true, height, width)) << width;
    EXPECT_EQ(bytes.Bitmap()->Width(), 319);
    EXPECT_EQ(bytes.Bitmap()->Height(), 240);
    // The bitmap keeps its old size, but the converter no longer claims to hold a picture.
    EXPECT_FALSE(bytes.HasPicture());
    EXPECT_NE(bytes.LastError().find("Invalid picture size"), std::string::npos) << bytes.LastError();
  }
}

TEST(FrameBufferPool, DecoderReusesPooledBuffers) {
  LoadFFmpegForTest();
  TFrameBufferPool pool;
  std::set<const uint8_t*> planes;
  int frames = 0;
  AVFrame* kept = ff::av_frame_alloc();
  DecodeClip(&pool, [&](AVFrame* frame) {
    ++frames;
    // The address of the first plane identifies a block, so the set counts the different blocks
    // the decoder was given.
    planes.insert(frame->data[0]);
    if (frames == 3) ff::av_frame_ref(kept, frame);  // a picture kept past the decoder's use
  });
  EXPECT_EQ(frames, 25);
  // 25 pictures have to get by with five blocks at most. The next check shows that every block
  // allocated really carried a picture.
  EXPECT_LE(pool.Allocated(), 5);
  EXPECT_EQ(static_cast<int>(planes.size()), pool.Allocated());
  const int freeBefore = pool.FreeCount();
  // The reference taken on the third picture shares its block instead of copying it, so that block
  // stays out after the decoder is gone. Freeing it returns exactly one block, and then none is
  // missing.
  ff::av_frame_free(&kept);
  EXPECT_EQ(pool.FreeCount(), freeBefore + 1);
  EXPECT_EQ(pool.FreeCount(), pool.Allocated());
}

TEST(FrameBufferPool, BuffersAreAlignedAndReadAsZero) {
  LoadFFmpegForTest();
  TFrameBufferPool pool;
  // The context is never opened; it only supplies the codec and pixel format from which the
  // alignment is worked out.
  AVCodecContext* ctx = ff::avcodec_alloc_context3(ff::avcodec_find_decoder(AV_CODEC_ID_H264));
  // Small pictures and ones of several huge pages (memory of another kind).
  for (const auto& [pictureWidth, pictureHeight] : {std::pair{333, 251}, std::pair{1920, 1080}})
  for (const AVPixelFormat format :
       {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_RGB24, AV_PIX_FMT_PAL8, AV_PIX_FMT_YUV444P10LE}) {
    SCOPED_TRACE(ff::av_get_pix_fmt_name(format));
    SCOPED_TRACE(pictureWidth);
    ctx->pix_fmt = format;  // as a decoder sets it before asking for a picture
    int width = pictureWidth, height = pictureHeight, strideAlign[AV_NUM_DATA_POINTERS];
    // Raises width and height in place to what the codec may write, so the checks below cover more
    // than the visible picture.
    ff::avcodec_align_dimensions2(ctx, &width, &height, strideAlign);
    // Memory that held other bytes and was given back just now is where a new block is likely
    // to come from (twice: the allocator serves the first block of this size from the kernel).
    for (int i = 0; i < 2; ++i) {
      // Eight bytes a pixel is more than any of these formats needs; the largest, 4:4:4 with 10
      // bits, takes six.
      const size_t bytes = static_cast<size_t>(width) * height * 8;
      // The volatile pointer keeps the compiler from dropping the filling of memory that is freed
      // right away.
      void* volatile used = std::malloc(bytes);
      std::memset(used, 0xAA, bytes);
      std::free(used);
    }
    TFrameBuffer* buffer = nullptr;
    ASSERT_EQ(AllocFrameBuffer(pool.State(), pictureWidth, pictureHeight, format, ctx, &buffer), 0);
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
    // Formats differ in their number of planes, and the first null pointer ends the list.
    for (int i = 0; i < 4 && buffer->Data[i]; ++i) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->Data[i]) % 64, 0u) << i;
      EXPECT_EQ(buffer->Linesize[i] % 64, 0) << i;
      // Every byte of the rows the codec may write (its aligned height) is clear.
      const bool chroma = i == 1 || i == 2;
      // The double negation rounds the chroma height up: 251 rows halved give 126, not 125. A
      // palette plane is a single row of 256 entries of four bytes, hence the 1024 below.
      const int rows = (desc->flags & AV_PIX_FMT_FLAG_PAL) && i == 1 ? 1 : chroma ? -(-height >> desc->log2_chroma_h) : height;
      const int bytes = (desc->flags & AV_PIX_FMT_FLAG_PAL) && i == 1 ? 1024 : buffer->Linesize[i];
      size_t nonZero = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < bytes; ++x) nonZero += buffer->Data[i][static_cast<size_t>(y) * buffer->Linesize[i] + x] != 0;
      EXPECT_EQ(nonZero, 0u) << i;
    }
    // The test stands in for the decoder as the only holder, so a single release gives the block
    // back.
    buffer->RefCount = 1;
    UnrefFrameBuffer(buffer);
  }
  ff::avcodec_free_context(&ctx);
}

TEST(FrameBufferPool, ReleasingTwiceIsRefused) {
  LoadFFmpegForTest();
  TFrameBufferPool pool;
  AVCodecContext* ctx = ff::avcodec_alloc_context3(nullptr);
  TFrameBuffer* buffer = nullptr;
  ASSERT_EQ(AllocFrameBuffer(pool.State(), 64, 48, AV_PIX_FMT_YUV420P, ctx, &buffer), 0);
  // One reference is set by hand, and the first release uses it up and puts the block on the free
  // list. A second release has nothing left to give back and must throw, or the same block could
  // be handed out twice.
  buffer->RefCount = 1;
  UnrefFrameBuffer(buffer);
  EXPECT_EQ(pool.FreeCount(), 1);
  EXPECT_THROW(UnrefFrameBuffer(buffer), Exception);
  ff::avcodec_free_context(&ctx);
}
