// Seeking and decoding, checked picture for picture against the ffmpeg tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "media/components/decoder.h"
#include "platform/gui/bitmap.h"
#include "platform/rtl/strings.h"
#include "tests/media/components/test_decoder_support.h"
#include "tests/media/early_sound.h"
#include "tests/media/late_decode_times.h"
#include "tests/media/late_pictures.h"
#include "tests/media/sideways_clips.h"

namespace {

constexpr const char* EofMessage = "TFFDecoder.Decode() for video: stream eof reached.";

// Differences between a pf32bit bitmap and ffmpeg's B, G, R, A bytes; empty when equal.
std::string PictureDifference(TBitmap& bitmap, const std::string& expected) {
  if (bitmap.PixelFormat() != pf32bit) return "bitmap is not pf32bit";
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 4;
  if (expected.size() != rowBytes * bitmap.Height()) {
    return "size " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) + " against " +
           std::to_string(expected.size()) + " bytes";
  }
  size_t differing = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    const auto* want = reinterpret_cast<const uint8_t*>(expected.data()) + y * rowBytes;
    for (size_t x = 0; x < rowBytes; x += 4) {
      if (std::memcmp(row + x, want + x, 3) != 0) ++differing;
    }
  }
  return differing ? std::to_string(differing) + " pixels differ" : "";
}

class DecoderDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { decodertest::LoadLibraries(); }
};

TEST_F(DecoderDecodeTest, SeekDecodeCopyGivesFfmpegsPictures) {
  struct TStep {
    double Seconds;
    bool Accurate;  // false: the keyframe at or before the time, as ffmpeg's -noaccurate_seek
    Int64 KeyframeUs;
  };
  // A seek before any Decode (container time), backwards to a keyframe, a time between
  // keyframes, and 0, which aims half a frame before the first picture.
  const std::vector<TStep> steps = {{2.0, true, 2000000}, {1.0, true, 1000000}, {1.6, false, 1000000}, {0.0, true, 0}};
  for (const std::string& file :
       {decodertest::H264Mp4(), decodertest::Mpeg4Avi(), decodertest::Vp8Webm(), decodertest::Mov()}) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Seconds);
      ASSERT_TRUE(decoder.Seek(static_cast<Int64>(step.Seconds * 1000000), {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
      EXPECT_EQ(decoder.LastPicture.PTS, step.KeyframeUs);
      EXPECT_TRUE(decoder.LastPicture.KeyFrame);
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(file, step.Seconds, step.Accurate)), "");
    }
    EXPECT_EQ(decoder.VideoStreamIndex, decoder.FirstVideoStreamIndex);
    EXPECT_EQ(decoder.SeekStreamIndex, decoder.VideoStreamIndex);
    EXPECT_EQ(decoder.FrameRate.num, 25);
    EXPECT_EQ(decoder.FrameRate.den, 1);
  }
}

// DecodeTo passes over pictures shown before its time that nothing refers to; the picture it
// stops at is still the tool's -ss picture, between key frames, just before the next one and
// at the end, where the true last picture must stand for any time past it.
TEST_F(DecoderDecodeTest, DecodeToGivesTheToolsPictureBetweenKeyFrames) {
  struct TCase {
    double Seconds;
    double ShownSeconds;  // the picture expected, past the end the last one
  };
  const std::vector<TCase> cases = {{1.04, 1.04}, {1.48, 1.48}, {1.96, 1.96}, {0.52, 0.52}, {2.92, 2.92},
                                    {2.96, 2.96}, {4.0, 2.96}, {0.0, 0.0}};
  // A transport stream has no index: its demuxer lands on whatever packet comes before the time
  // in decoding order, past the key frame the picture needs, and the tool then shows the next
  // key frame's picture. The stream holds the MP4's very pictures, so the MP4's stand for it.
  // A raw stream cannot be sought at all: it is read again from its start, its pictures timed
  // by their count (the tool writes nothing for a start given before -i there).
  const std::vector<std::pair<std::string, std::string>> files = {{decodertest::H264Mp4(), decodertest::H264Mp4()},
                                                                  {decodertest::H264Ts(), decodertest::H264Mp4()},
                                                                  {decodertest::H264Raw(), decodertest::H264Mp4()},
                                                                  {decodertest::Mpeg4Avi(), decodertest::Mpeg4Avi()}};
  // The tool's picture for each case, taken from each file of pictures in one run.
  std::map<std::string, std::vector<std::string>> toolPictures;
  for (const auto& [file, pictures] : files) {
    SCOPED_TRACE(file);
    auto tool = toolPictures.find(pictures);
    if (tool == toolPictures.end()) {
      std::vector<double> shown;
      for (const TCase& step : cases) shown.push_back(step.ShownSeconds);
      tool = toolPictures.emplace(pictures, decodertest::FfmpegFrames(pictures, shown)).first;
    }
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    for (size_t k = 0; k < cases.size(); ++k) {
      const TCase& step = cases[k];
      SCOPED_TRACE(step.Seconds);
      const Int64 us = static_cast<Int64>(step.Seconds * 1000000 + 0.5);
      ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
      EXPECT_EQ(decoder.LastPicture.PresentationUs, static_cast<Int64>(step.ShownSeconds * 1000000 + 0.5));
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      EXPECT_EQ(PictureDifference(bitmap, tool->second[k]), "");
    }
  }
}

// A decoder left alone for longer than its read time-out (a preview nobody moved for a while)
// still seeks: the time-out bounds each seek and read, not the time since the last one. A
// transport stream has no index, so its demuxer reads its way to the time.
TEST_F(DecoderDecodeTest, ASeekAfterAPauseLongerThanTheReadTimeoutLandsOnThePicture) {
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::H264Ts()))) << decoder.LastErrorMessage;
  // Short enough to wait out, long enough that a busy machine never needs it for one seek or read.
  decoder.ReadTimeout = 1000;
  for (const double seconds : {1.48, 0.52, 2.0}) {
    SCOPED_TRACE(seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(decoder.ReadTimeout * 3 / 2));
    const Int64 us = static_cast<Int64>(seconds * 1000000 + 0.5);
    ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
    EXPECT_EQ(decoder.LastPicture.PresentationUs, us);
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
    EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(decodertest::H264Mp4(), seconds, true)), "");
  }
}

// The tool's transport streams hold one key frame in ten seconds, and a seek by time lands on
// the packet before the time, past that key frame, even when sent to before the file's start.
// A preview at a time inside the file still shows the picture the tool shows decoding the file
// from its start (read through a pipe, which it cannot seek in). The preview's time counts from
// the first picture, the tool's from the file's start, 23 ms earlier, where the sound begins.
// So does one inside a broadcast whose video packets carry decoding times later than their
// presentation times, whose picture is the tool's from the same stream before its decoding times
// were moved.
TEST_F(DecoderDecodeTest, APreviewInsideABroadcastWithOneKeyFrameShowsTheToolsPicture) {
  const std::string ts = earlysound::ToolBroadcastTs("320x240", 10);
  const struct {
    std::string Shown, Peer;
    std::vector<const char*> Times;
  } cases[] = {{ts, ts, {"2.99", "6.989", "8.0", "1.0", "9.5", "9.9"}},
               {latedecodetimes::Ts(), latedecodetimes::ToolTs(), {"2.014", "4.5", "1.0"}}};
  for (const auto& c : cases) {
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(c.Shown))) << decoder.LastErrorMessage;
    const Int64 lead = decoder.FirstPictureDelay();
    ASSERT_GT(lead, 0);
    for (const char* at : c.Times) {
      SCOPED_TRACE(c.Shown + " at " + at);
      const Int64 us = std::llround(std::stod(at) * 1000000);
      const std::string toolAt = std::to_string((us + lead) / 1e6);
      ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      EXPECT_EQ(PictureDifference(bitmap, testsupport::RunOk("cat " + testsupport::ShellQuote(c.Peer) +
                                                             " | ffmpeg -nostdin -v error -ss " + toolAt +
                                                             " -i - -frames:v 1 -f rawvideo -pix_fmt bgra -")),
                "");
    }
  }
}

// The codec's pictures come from the decoder's pool; closing the file gives their memory back
// instead of keeping it for a codec that is gone.
TEST_F(DecoderDecodeTest, ClosingTheFileGivesThePicturesMemoryBack) {
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::H264Mp4()))) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.Seek(1480000, {sfBackward})) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.DecodeTo(1480000)) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.FPictures);
  EXPECT_GT(decoder.FPictures->Allocated(), 1);
  decoder.CloseFile();
  EXPECT_EQ(decoder.FPictures->FreeCount(), 0);
}

// Decoding goes on after DecodeTo picture by picture, none left out, whether DecodeTo stopped
// at a key frame, between key frames or on a picture shown before pictures decoded ahead of it.
TEST_F(DecoderDecodeTest, DecodeAfterDecodeToGivesEveryFollowingPicture) {
  const std::vector<double> targets = {1.0, 1.48, 1.5, 0.12};
  for (const std::string& file : {decodertest::H264Mp4(), decodertest::Mpeg4Avi()}) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    for (const double seconds : targets) {
      SCOPED_TRACE(seconds);
      const Int64 us = static_cast<Int64>(seconds * 1000000 + 0.5);
      ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
      Int64 shown = decoder.LastPicture.PresentationUs;
      EXPECT_EQ(shown, (us + 39999) / 40000 * 40000);
      for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
        EXPECT_EQ(decoder.LastPicture.PresentationUs, shown + 40000);
        shown = decoder.LastPicture.PresentationUs;
      }
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(file, shown / 1e6, true)), "");
    }
  }
}

// A decoder that keeps its place goes on from its last picture to a later time, and answers the
// same time again with the picture it has; a time behind it, or past a key frame shown by then,
// takes a seek. A call stopped between pictures leaves the decoder there; of the frames just
// after it, those it passed over on its way (which depends on how far the codec's threads had
// read) take a seek too. Every picture is the tool's, from the MP4 and from the transport stream
// holding its very pictures.
TEST_F(DecoderDecodeTest, DecodingOnFromTheLastPictureGivesTheToolsPictures) {
  enum TWay { On, Seek, Either };
  struct TStep {
    double Seconds;
    TWay Way;
    int StopAfter = 0;       // pictures before the call is stopped
    bool AfterStop = false;  // Seconds is counted from the picture the stopped call left
  };
  // Key frames at 0, 1 and 2 s; the last picture at 2.96 s. A key frame the codec's threads
  // have taken ahead is decoded on through, as a seek would start there anyway.
  const std::vector<TStep> steps = {
      {0.52, Seek},      {0.56, On},   {0.56, On},   {0.88, On},        {0.60, Seek},
      {0.64, On},        {1.40, Seek}, {1.96, Either, 2},               {0.04, Either, 0, true},
      {1.40, Seek},      {1.96, Either, 2},          {0.08, Either, 0, true},
      {1.40, Seek},      {1.96, Either, 2},          {0.12, Either, 0, true},
      {1.40, Seek},      {1.96, Either, 2},          {0.16, Either, 0, true},
      {1.96, Either},    {1.96, On},   {2.96, Either}, {4.00, Either},   {1.00, Seek},
      {1.04, On}};
  const std::vector<std::pair<std::string, std::string>> files = {{decodertest::H264Mp4(), decodertest::H264Mp4()},
                                                                  {decodertest::H264Ts(), decodertest::H264Mp4()}};
  std::map<Int64, std::string> toolFrames;
  for (const auto& [file, pictures] : files) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    decoder.KeepsPlace = true;
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    Int64 stoppedAt = 0;
    for (const TStep& step : steps) {
      const Int64 us = static_cast<Int64>(step.Seconds * 1000000 + 0.5) + (step.AfterStop ? stoppedAt : 0);
      SCOPED_TRACE(us);
      const Int64 before = decoder.PacketsDecoded;
      const Int64 had = decoder.LastPicture.Ready ? decoder.LastPicture.PresentationUs : -1;
      const bool on = decoder.DecodesOnTo(us);
      if (step.Way != Either) {
        EXPECT_EQ(on, step.Way == On);
      }
      if (!on) {
        ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      }
      int asked = 0;
      const bool done = decoder.DecodeTo(us, -1, [&] { return ++asked > step.StopAfter && step.StopAfter > 0; });
      if (step.StopAfter > 0) {
        EXPECT_FALSE(done);
        EXPECT_LT(decoder.LastPicture.PresentationUs, us);
        stoppedAt = decoder.LastPicture.PresentationUs;
        continue;
      }
      ASSERT_TRUE(done) << decoder.LastErrorMessage;
      const Int64 shown = std::min<Int64>((us + 39999) / 40000 * 40000, 2960000);
      EXPECT_EQ(decoder.LastPicture.PresentationUs, shown);
      if (on && had == shown) {
        EXPECT_EQ(decoder.PacketsDecoded, before) << "the picture it had is the answer";
      }
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      std::string& frame = toolFrames[shown];
      if (frame.empty()) frame = decodertest::FfmpegFrame(pictures, shown / 1e6, true);
      EXPECT_EQ(PictureDifference(bitmap, frame), "");
    }
  }
}

// The picture goes into the caller's bitmap whole, whatever its width and whatever the bitmap
// held before: a width the scaler writes in whole blocks and ones it does not, among them one
// that ends a few pixels into a block (the 480-line size of wide-screen video), whose last
// pixels the scaler's vector code left unwritten.
TEST_F(DecoderDecodeTest, CopyToBitmapHoldsThePictureOfAnyWidth) {
  const std::string narrow = testsupport::Fixture(
      "decoder-h264-200x120.mp4", std::string(decodertest::Quiet) + decodertest::Lavfi("200x120", 1) +
                                      " -c:v libx264 -preset veryfast -pix_fmt yuv420p {out}");
  const std::string wide = testsupport::Fixture(
      "decoder-h264-854x480.mp4", std::string(decodertest::Quiet) + decodertest::Lavfi("854x480", 1) +
                                      " -c:v libx264 -preset veryfast -pix_fmt yuv420p {out}");
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(640, 20);
  for (const std::string& file : {decodertest::H264Mp4(), narrow, wide, decodertest::H264Mp4()}) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
    EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(file, 0)), "");
  }
}

std::string FileBytes(const std::string& path) {
  return testsupport::RunOk("cat " + testsupport::ShellQuote(path));
}

// The BMP file written without a framework bitmap is byte for byte the one the bitmap writes and
// the one the ffmpeg tool writes for -ss, on pictures between key frames: at a width the scaler
// writes in whole blocks (rows straight into the file) and at one it does not, whose rows are
// padded too. Without a picture nothing is written.
TEST_F(DecoderDecodeTest, CopyToBmpFileWritesTheToolsBmpBetweenKeyFrames) {
  const std::string padded = testsupport::Fixture(
      "decoder-h264-202x120.mp4", std::string(decodertest::Quiet) + decodertest::Lavfi("202x120", 3) +
                                      " -c:v libx264 -preset veryfast -pix_fmt yuv420p" + decodertest::EverySecond + "{out}");
  const std::string dir = testsupport::MakeTempDir("bmpfile");
  const std::string ours = dir + "/ours.bmp", viaBitmap = dir + "/bitmap.bmp", peer = dir + "/peer.bmp";
  for (const std::string& file : {decodertest::H264Mp4(), padded}) {
    SCOPED_TRACE(file);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    for (const double seconds : {1.48, 1.96}) {
      SCOPED_TRACE(seconds);
      const Int64 us = static_cast<Int64>(seconds * 1000000 + 0.5);
      ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.CopyToBmpFile(ours)) << decoder.LastErrorMessage;
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      bitmap.SetPixelFormat(pf24bit);
      bitmap.SaveToFile(viaBitmap);
      std::ostringstream tool;
      tool << decodertest::Quiet << "-ss " << seconds << " -i " << testsupport::ShellQuote(file) << " -frames:v 1 "
           << testsupport::ShellQuote(peer);
      testsupport::RunOk(tool.str());
      const std::string written = FileBytes(ours);
      EXPECT_TRUE(written == FileBytes(viaBitmap)) << "differs from the bitmap's file";
      EXPECT_TRUE(written == FileBytes(peer)) << "differs from the tool's file";
    }
  }
  TFFDecoder idle(nullptr);
  ASSERT_TRUE(idle.OpenFile(AnsiToWide(decodertest::H264Mp4()))) << idle.LastErrorMessage;
  const std::string before = FileBytes(ours);
  EXPECT_FALSE(idle.CopyToBmpFile(ours));
  EXPECT_EQ(idle.LastErrorMessage, "picture not ready, please decode first");
  EXPECT_TRUE(FileBytes(ours) == before);
  testsupport::RemoveTree(dir);
}

// A phone films sideways and says in the stream how its pictures are to be turned or mirrored:
// the preview shows them upright, as the ffmpeg tool's picture at that time, bitmap and BMP file
// alike; 10-bit pictures too, and 4:2:2 ones, whose chroma a quarter turn would put across the
// other axis: they are turned once converted.
TEST_F(DecoderDecodeTest, PicturesFilmedSidewaysAreShownAsTheToolTurnsThem) {
  struct TCase {
    std::string File;
    int Width, Height;
  } cases[] = {
      {sideways::Turned(90), 180, 320},
      {sideways::Turned(180), 320, 180},
      {sideways::Turned(270), 180, 320},
      {sideways::WithMatrix("transposed", "0,65536,65536,0"), 180, 320},
      {sideways::WithMatrix("turned-mirrored", "0,-65536,-65536,0"), 180, 320},
      {sideways::WithMatrix("upside-down", "65536,0,0,-65536"), 320, 180},
      {sideways::Turned(90, "yuv420p10le"), 180, 320},
      {sideways::Turned(90, "yuv422p"), 180, 320},
  };
  const std::string dir = testsupport::MakeTempDir("sideways");
  const std::string ours = dir + "/ours.bmp", peer = dir + "/peer.bmp";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(c.File))) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.Seek(1480000, {sfBackward})) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.DecodeTo(1480000)) << decoder.LastErrorMessage;
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
    EXPECT_EQ(bitmap.Width(), c.Width);
    EXPECT_EQ(bitmap.Height(), c.Height);
    EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(c.File, 1.48)), "");
    ASSERT_TRUE(decoder.CopyToBmpFile(ours)) << decoder.LastErrorMessage;
    testsupport::RunOk(std::string(decodertest::Quiet) + "-ss 1.48 -i " + testsupport::ShellQuote(c.File) +
                       " -frames:v 1 " + testsupport::ShellQuote(peer));
    EXPECT_TRUE(FileBytes(ours) == FileBytes(peer)) << "differs from the tool's file";
  }
  testsupport::RemoveTree(dir);
}

// A file whose pictures start seconds after its sound, later than the demuxer's probe reads:
// the picture at a time after the start is the tool's, whether the seek lands on its key frame
// or the pictures are decoded on from an earlier one.
TEST_F(DecoderDecodeTest, PicturesThatStartLateAreTheToolsPictures) {
  const std::string file = latepictures::Mkv();
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
  for (const double seconds : {7.06, 8.52, 7.48}) {
    SCOPED_TRACE(seconds);
    const Int64 us = static_cast<Int64>(seconds * 1000000 + 0.5);
    ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
    ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
    EXPECT_EQ(bitmap.Width(), 320);
    EXPECT_EQ(bitmap.Height(), 240);
    EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(file, seconds)), "");
  }
}

// Every picture comes out, the delayed ones after the end of the input too, then the end is
// reported until the next seek.
TEST_F(DecoderDecodeTest, DecodingToTheEndReportsEndOfStream) {
  for (const std::string& file : {decodertest::H264Mp4(), decodertest::TwoProgramTs()}) {
    SCOPED_TRACE(file);
    const std::string frames = testsupport::RunOk(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
        testsupport::ShellQuote(file));
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file))) << decoder.LastErrorMessage;
    int decoded = 0;
    Int64 lastPts = AV_NOPTS_VALUE;
    bool rising = true;
    while (decoder.Decode(-1)) {
      ++decoded;
      if (lastPts != AV_NOPTS_VALUE && decoder.LastPicture.PTS <= lastPts) rising = false;
      lastPts = decoder.LastPicture.PTS;
    }
    EXPECT_EQ(decoded, std::stoi(frames));
    EXPECT_TRUE(rising);
    EXPECT_EQ(lastPts, (decoded - 1) * 40000);
    EXPECT_TRUE(decoder.EndOfStream);
    EXPECT_TRUE(decoder.Draining);
    EXPECT_EQ(decoder.LastErrorMessage, EofMessage);
    decoder.LastErrorMessage.clear();
    EXPECT_FALSE(decoder.Decode(-1));
    EXPECT_EQ(decoder.LastErrorMessage, EofMessage);

    ASSERT_TRUE(decoder.Seek(0, {sfBackward}));
    EXPECT_FALSE(decoder.EndOfStream);
    EXPECT_FALSE(decoder.Draining);
    ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
    EXPECT_EQ(decoder.LastPicture.PTS, 0);
  }
}

// Forced to "image2", or probed: the probing demuxers name a still image after its codec
// ("png_pipe", "jpeg_pipe", "bmp_pipe"), and each must read as one picture that cannot seek.
TEST_F(DecoderDecodeTest, StillImageHasOnePictureAndNoSeek) {
  const std::string still = std::string(decodertest::Quiet) + "-f lavfi -i testsrc2=size=320x240 -frames:v 1 -f image2 ";
  const struct {
    std::string File;
    AnsiString Format;
    const char* Demuxer;
  } cases[] = {
      {decodertest::Png(), "image2", "image2"},
      {decodertest::Png(), "", "png_pipe"},
      {testsupport::Fixture("decoder-still.jpg", still + "-c:v mjpeg -q:v 2 {out}"), "", "image2"},
      // Without an extension only the content tells.
      {testsupport::Fixture("decoder-still-jpeg", still + "-c:v mjpeg -q:v 2 -f image2pipe {out}"), "", "jpeg_pipe"},
      {testsupport::Fixture("decoder-still.bmp", still + "-c:v bmp {out}"), "", "bmp_pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File + " as " + c.Demuxer);
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(c.File), c.Format)) << decoder.LastErrorMessage;
    if (c.Format.empty()) {
      ASSERT_EQ(testsupport::RunOk("ffprobe -v error -show_entries format=format_name -of csv=p=0 " +
                                   testsupport::ShellQuote(c.File)),
                std::string(c.Demuxer) + "\n");
    }
    ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
    EXPECT_FALSE(decoder.Seek(0, {}));
    EXPECT_EQ(decoder.LastErrorMessage, "\"image2\" format cannot to be seeked.");
    // The picture stays: no read, so no end of stream.
    decoder.LastErrorMessage.clear();
    EXPECT_TRUE(decoder.Decode(-1));
    EXPECT_TRUE(decoder.Decode(-1));
    EXPECT_EQ(decoder.LastErrorMessage, "");
    EXPECT_FALSE(decoder.EndOfStream);
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
    // Not with "-ss": the tool then gives nothing for a JPEG read as "image2".
    EXPECT_EQ(PictureDifference(bitmap, testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(c.File) +
                                                           " -frames:v 1 -f rawvideo -pix_fmt bgra -")),
              "");
  }
}

TEST_F(DecoderDecodeTest, RefusalsAndBrokenInput) {
  TFFDecoder decoder(nullptr);
  TBitmap bitmap;
  EXPECT_FALSE(decoder.Decode(-1));
  EXPECT_EQ(decoder.LastErrorMessage, "file not loaded.");
  EXPECT_FALSE(decoder.Seek(0, {}));
  EXPECT_EQ(decoder.LastErrorMessage, "file not loaded.");
  EXPECT_FALSE(decoder.CopyToBitmap(&bitmap));
  EXPECT_EQ(decoder.LastErrorMessage, "picture not ready, please decode first");

  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mov())));
  EXPECT_FALSE(decoder.Decode(5));
  EXPECT_EQ(decoder.LastErrorMessage, "stream index #5 is invalid.");
  EXPECT_FALSE(decoder.Decode(0));
  EXPECT_EQ(decoder.LastErrorMessage, "stream #0 is not video stream.");
  EXPECT_EQ(decoder.SelectVideoStream(-1), 1);
  EXPECT_FALSE(decoder.CopyToBitmap(&bitmap));

  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::Mp3())));
  EXPECT_FALSE(decoder.Decode(-1));
  EXPECT_EQ(decoder.LastErrorMessage, "no video stream.");

  // The index promises pictures the file no longer holds: they end the stream, nothing more.
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(decodertest::TruncatedMp4()))) << decoder.LastErrorMessage;
  int decoded = 0;
  while (decoder.Decode(-1) && decoded < 200) ++decoded;
  EXPECT_GT(decoded, 0);
  EXPECT_LT(decoded, 75);
  EXPECT_EQ(decoder.LastErrorMessage, EofMessage);
  // A seek into the part cut off lands on nothing; the key frame before the cut stands for it.
  ASSERT_TRUE(decoder.Seek(2500000, {sfBackward})) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
  EXPECT_TRUE(decoder.LastPicture.KeyFrame);
  EXPECT_EQ(decoder.LastPicture.PresentationUs, 1000000);

  // Afterwards the same decoder serves a sound file.
  const std::string good = decodertest::Mpeg4Avi();
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(good))) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.Seek(1000000, {sfBackward}));
  ASSERT_TRUE(decoder.Decode(-1)) << decoder.LastErrorMessage;
  ASSERT_TRUE(decoder.CopyToBitmap(&bitmap));
  EXPECT_EQ(PictureDifference(bitmap, decodertest::FfmpegFrame(good, 1.0)), "");
}

}  // namespace

namespace {

// Picture Index of the tool's decode of File from its start, in the order the pictures are
// shown, as B, G, R, A bytes (empty past the last). The tool decodes a file once, all its
// pictures, and the pictures asked for later are taken from that decode: starting the tool for
// each picture costs far more than the decoding.
std::string ToolPicture(const std::string& File, int Index) {
  static std::map<std::string, std::vector<std::string>> decoded;
  auto known = decoded.find(File);
  if (known == decoded.end()) {
    // Each picture as a PAM image (R, G, B, A), whose header gives its size.
    const std::string pams = testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                                                " -map 0:v:0 -fps_mode passthrough -f image2pipe -c:v pam -pix_fmt rgba -");
    std::vector<std::string> pictures;
    for (size_t at = 0; at < pams.size();) {
      const size_t end = pams.find("ENDHDR\n", at);
      int width = 0, height = 0;
      const size_t w = pams.find("WIDTH ", at), h = pams.find("HEIGHT ", at);
      if (end == std::string::npos || w > end || h > end || std::sscanf(pams.c_str() + w, "WIDTH %d", &width) != 1 ||
          std::sscanf(pams.c_str() + h, "HEIGHT %d", &height) != 1 || width <= 0 || height <= 0 ||
          pams.size() - (end + 7) < size_t(width) * size_t(height) * 4) {
        ADD_FAILURE() << "the tool's picture " << pictures.size() << " of " << File << " cannot be read";
        break;
      }
      std::string bgra = pams.substr(end + 7, size_t(width) * size_t(height) * 4);
      for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
      pictures.push_back(std::move(bgra));
      at = end + 7 + size_t(width) * size_t(height) * 4;
    }
    known = decoded.emplace(File, std::move(pictures)).first;
  }
  return Index >= 0 && size_t(Index) < known->second.size() ? known->second[size_t(Index)] : std::string();
}

}  // namespace

// A seek lands on a key picture whose packet carries no presentation time: an AVI's (decoding
// times only, pictures reordered), or a transport stream's whose PES header holds no time (every
// second or all but every tenth). The preview there, and at pictures after it, reports the time
// of its picture, the one the tool shows at that time decoding the file from its start; so does
// one at a picture before it, whose seek lands on a timed picture after the key picture it needs
// (the untimed key picture the reading meets is past the time, not of unknown time).
TEST_F(DecoderDecodeTest, APreviewAtAnUntimedKeyPictureReportsItsTime) {
  const std::string avi = testsupport::Fixture(
      "decoder-untimed-bframes.avi", std::string(decodertest::Quiet) + decodertest::Lavfi("160x120", 4) +
                                         " -c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p -f avi {out}");
  const std::string timed = testsupport::Fixture(
      "decoder-untimed-timed.ts", std::string(decodertest::Quiet) + decodertest::Lavfi("160x120", 4) +
                                      " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f mpegts {out}");
  const auto untimed = [&](int Every) {
    return testsupport::Fixture(
        "decoder-untimed-" + std::to_string(Every) + ".ts",
        "python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/ts_untimed_pes.py") + " " +
            testsupport::ShellQuote(timed) + " {out} " + std::to_string(Every));
  };
  // Key pictures at 0, 1, 2 and 3 s; in the transport streams those at 1 and 3 s are untimed.
  const struct {
    std::string File, Pictures;
  } files[] = {{avi, avi}, {untimed(2), timed}, {untimed(10), timed}};
  for (const auto& f : files) {
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(f.File))) << decoder.LastErrorMessage;
    for (const int picture : {25, 28, 75, 76, 50, 26, 13, 17}) {
      SCOPED_TRACE(f.File + " at picture " + std::to_string(picture));
      const Int64 us = Int64(picture) * 40000;
      ASSERT_TRUE(decoder.Seek(us, {sfBackward})) << decoder.LastErrorMessage;
      ASSERT_TRUE(decoder.DecodeTo(us)) << decoder.LastErrorMessage;
      EXPECT_EQ(decoder.LastPicture.PresentationUs, us);
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(&bitmap)) << decoder.LastErrorMessage;
      EXPECT_EQ(PictureDifference(bitmap, ToolPicture(f.Pictures, picture)), "");
    }
  }
}
