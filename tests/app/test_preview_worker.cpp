// The main window's preview worker driven as a dragged slider drives it, on real files: the
// pictures it hands over are the ffmpeg tool's frames at the times asked, and a slider dragged
// forward costs each frame one decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fitted_drawing.h"
#include "app/preview_worker.h"
#include "media/binding/loader.h"
#include "platform/gui/bitmap.h"
#include "tests/media/undecodable_pictures.h"
#include "tests/support/fixtures.h"
#include "tests/support/open_files.h"

namespace {

// Key frames every 2 s (50 frames), with B-frames, 25 frames a second for 6 s: the last picture
// is at 5.96 s.
std::string Mp4() {
  return testsupport::Fixture("preview_worker_gop50.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=6 "
                              "-c:v libx264 -preset veryfast -bf 3 -g 50 -keyint_min 50 -sc_threshold 0 "
                              "-pix_fmt yuv420p {out}");
}
// The same packets in a transport stream, which has no index to seek by.
std::string Ts() {
  return testsupport::Fixture("preview_worker_gop50.ts",
                              "ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(Mp4()) + " -c copy -f mpegts {out}");
}

// The same packets as a raw stream, which states no times and cannot be sought at all.
std::string RawH264() {
  return testsupport::Fixture("preview_worker_gop50.h264", "ffmpeg -nostdin -v error -y -i " +
                                                               testsupport::ShellQuote(Mp4()) + " -c copy -f h264 {out}");
}

class PreviewWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader()->Load(DecoderLibraries)) << FFLoader()->GetLastError();
    Worker = std::make_unique<TPreviewWorker>(
        [this](bool, TBitmap*& Picture, Int64, TBitmap*, const TRect&) { Shown.push_back(Bytes(*Picture)); },
        [this](const AnsiString& Text) { Failures.push_back(Text); }, [this](bool) { ++NoPictures; });
  }

  // The colour bytes of a pf32bit picture, B, G, R a pixel.
  static std::string Bytes(TBitmap& Picture) {
    std::string out;
    for (Integer y = 0; y < Picture.Height(); ++y) {
      const auto* row = static_cast<const char*>(Picture.ScanLine(y));
      for (Integer x = 0; x < Picture.Width(); ++x) out.append(row + x * 4, 3);
    }
    return out;
  }

  // The tool's frame at Seconds, in the same bytes.
  std::string ToolFrame(const std::string& File, double Seconds) {
    std::string& frame = ToolFrames[File + "@" + std::to_string(Seconds)];
    if (frame.empty()) {
      char ss[32];
      std::snprintf(ss, sizeof ss, "%.2f", Seconds);
      const std::string bgra = testsupport::RunOk("ffmpeg -nostdin -v error -ss " + std::string(ss) + " -i " +
                                                  testsupport::ShellQuote(File) + " -frames:v 1 -f rawvideo -pix_fmt bgra -");
      for (size_t i = 0; i + 4 <= bgra.size(); i += 4) frame.append(bgra, i, 3);
    }
    return frame;
  }

  void Ask(double Seconds) { Worker->Request(true, Int64(Seconds * 1e6 + 0.5), Rect(0, 0, 160, 120)); }

  std::unique_ptr<TPreviewWorker> Worker;
  std::vector<std::string> Shown;
  std::vector<AnsiString> Failures;
  int NoPictures = 0;
  std::map<std::string, std::string> ToolFrames;
};

// Pictures that cannot be decoded, asked for with where the next picture is shown: each is given
// up there, without a picture, where decoding on would read to the picture 8 s on that decodes
// next and show it; a burst of such asks costs the last one's packets, not a search each; and a
// time given up is answered at once when asked again.
TEST_F(PreviewWorkerTest, PicturesThatCannotBeDecodedAreGivenUpOnce) {
  const auto at = [](int Picture) { return Int64(Picture) * 40000; };
  Worker->SetFile(undecodable::SpoiledStretchAvi());
  Worker->Request(true, at(20), Rect(0, 0, 160, 120), at(21));
  ASSERT_TRUE(Worker->WaitIdle(60000));
  ASSERT_EQ(Shown.size(), 1u);
  Int64 before = Worker->PacketsDecoded();
  for (int picture = 33; picture <= 45; ++picture) Worker->Request(true, at(picture), Rect(0, 0, 160, 120), at(picture + 1));
  ASSERT_TRUE(Worker->WaitIdle(60000));
  EXPECT_EQ(Shown.size(), 1u) << "a picture was shown for one that cannot be decoded";
  EXPECT_GE(NoPictures, 1);
  // The pictures from 1.8 s on to where giving up goes (2.34 s), where the next that decodes is
  // 200 packets on; a few more for the asks overtaken.
  EXPECT_LE(Worker->PacketsDecoded() - before, 40);
  before = Worker->PacketsDecoded();
  const int said = NoPictures;
  Worker->Request(true, at(45), Rect(0, 0, 160, 120), at(46));
  ASSERT_TRUE(Worker->WaitIdle(60000));
  EXPECT_EQ(NoPictures, said + 1);
  EXPECT_EQ(Worker->PacketsDecoded(), before);
  EXPECT_TRUE(Failures.empty());
}

// A drag replayed as the slider sends it: forward within an interval between key frames, on past
// the next key frame, back, onto a key frame, to the last picture and past it; and bursts of
// times asked faster than the pictures come, of which only the last needs its picture. Each
// picture handed over is the tool's frame at a time asked (the transport stream's are the MP4's:
// the tool lands past the key frame there; a raw stream's pictures are timed by their count),
// and the last one of each step the frame at its time.
TEST_F(PreviewWorkerTest, ReplayedDragsShowTheToolsFrames) {
  // Each step: the times asked one after the other without waiting, then the picture expected
  // once the worker is idle.
  struct TStep {
    std::vector<double> Asked;
    double Expected;
  };
  const std::vector<TStep> steps = {
      {{0.52}, 0.52}, {{0.56}, 0.56}, {{0.60}, 0.60}, {{0.72}, 0.72},           {{1.20}, 1.20},
      {{2.60}, 2.60}, {{2.64}, 2.64}, {{1.96}, 1.96}, {{2.40}, 2.40},           {{2.00}, 2.00},
      {{2.20, 2.80, 3.40, 3.44, 3.48, 3.52}, 3.52},   {{3.60, 3.00, 2.48}, 2.48}, {{3.56, 1.00, 4.40}, 4.40},
      {{5.20}, 5.20}, {{5.96}, 5.96}, {{6.00}, 5.96}, {{0.04}, 0.04},           {{0.08}, 0.08}};
  for (const std::string& file : {Mp4(), Ts(), RawH264()}) {
    SCOPED_TRACE(file);
    Worker->SetFile(file);
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Expected);
      Shown.clear();
      for (const double t : step.Asked) Ask(t);
      ASSERT_TRUE(Worker->WaitIdle(60000));
      ASSERT_TRUE(Failures.empty()) << Failures.front();
      ASSERT_FALSE(Shown.empty());
      EXPECT_TRUE(Shown.back() == ToolFrame(Mp4(), step.Expected)) << "the last picture is not the tool's";
      for (size_t i = 0; i + 1 < Shown.size(); ++i) {
        bool asked = false;
        for (const double t : step.Asked) asked = asked || Shown[i] == ToolFrame(Mp4(), t);
        EXPECT_TRUE(asked) << "picture " << i << " is none of the times asked";
      }
    }
  }
}

// A slider dragged forward through an interval between key frames, picture by picture and a few
// frames at a time: the decoder goes on from each picture to the next, so the whole drag gives
// the codec each packet of the interval once, where going back to the key frame for each
// picture gives it the interval's first packets again and again; a raw stream, which cannot be
// sought, is not read again from its start for each. (A few packets past the last picture go to
// the codec's threads ahead of time.)
TEST_F(PreviewWorkerTest, AForwardDragDecodesEachFrameOnce) {
  for (const std::string& file : {Mp4(), Ts(), RawH264()}) {
    for (const int stride : {1, 4}) {
      SCOPED_TRACE(file + ", every " + std::to_string(stride) + " frames");
      Worker->SetFile(file);
      Ask(2.0);
      ASSERT_TRUE(Worker->WaitIdle(60000));
      const Int64 before = Worker->PacketsDecoded();
      int last = 50;
      for (int frame = 50 + stride; frame < 100; frame += stride) {
        Shown.clear();
        Ask(frame / 25.0);
        ASSERT_TRUE(Worker->WaitIdle(60000));
        ASSERT_EQ(Shown.size(), 1u);
        last = frame;
      }
      EXPECT_TRUE(Shown.back() == ToolFrame(Mp4(), last / 25.0));
      ASSERT_TRUE(Failures.empty()) << Failures.front();
      // 49 packets after the key frame, and the few the codec's threads take ahead.
      EXPECT_LE(Worker->PacketsDecoded() - before, 49 + 6);
    }
  }
}

// The window keeps each picture by swapping it for the one it held, which the worker then
// converts the next picture into: a picture the window holds is never written over while it
// holds it, and a bitmap handed back of another size and format still takes the next picture.
// The stretch handed with each picture is that picture's, whatever the box before asked for.
TEST_F(PreviewWorkerTest, PicturesTheWindowHoldsStayAsHandedOver) {
  auto held = std::make_unique<TBitmap>();
  held->SetPixelFormat(pf24bit);
  held->SetSize(7, 5);
  std::string heldBytes;
  bool heldChanged = false, staleStretch = false;
  TRect box;
  Worker = std::make_unique<TPreviewWorker>(
      [&](bool, TBitmap*& Picture, Int64, TBitmap* Fitted, const TRect&) {
        TBitmap fresh;
        prepare_fitted(Picture, box, &fresh);
        staleStretch = staleStretch || Bytes(*Fitted) != Bytes(fresh);
        heldChanged = heldChanged || (!heldBytes.empty() && Bytes(*held) != heldBytes);
        TBitmap* mine = held.release();
        held.reset(Picture);
        Picture = mine;
        heldBytes = Bytes(*held);
      },
      [this](const AnsiString& Text) { Failures.push_back(Text); });
  Worker->SetFile(Mp4());
  struct TStep {
    double Seconds;
    TRect Box;
  };
  for (const TStep& step : {TStep{0.52, Rect(0, 0, 160, 120)}, TStep{0.56, Rect(0, 0, 160, 120)},
                            TStep{0.60, Rect(0, 0, 90, 100)}, TStep{1.20, Rect(0, 0, 90, 100)},
                            TStep{0.80, Rect(0, 0, 200, 60)}, TStep{0.84, Rect(0, 0, 160, 120)}}) {
    SCOPED_TRACE(step.Seconds);
    box = step.Box;
    Worker->Request(true, Int64(step.Seconds * 1e6 + 0.5), box);
    ASSERT_TRUE(Worker->WaitIdle(60000));
    ASSERT_TRUE(Failures.empty()) << Failures.front();
    EXPECT_FALSE(heldChanged);
    EXPECT_FALSE(staleStretch);
    EXPECT_TRUE(Bytes(*held) == ToolFrame(Mp4(), step.Seconds));
  }
}

// The end's last picture after the start's first, on an MP4 with a key frame every 6 s: the worker
// reads the last group of pictures, about what the tool's own seek to that picture reads, not the
// first group to its end as well on the way to finding that a seek is the shorter way.
TEST_F(PreviewWorkerTest, TheEndsLastPictureReadsOnlyItsGroup) {
  const std::string file = testsupport::Fixture(
      "preview_worker_gop150_noise.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=12,noise=alls=30:allf=t "
      "-c:v libx264 -preset ultrafast -g 150 -keyint_min 150 -sc_threshold 0 -pix_fmt yuv420p {out}");
  // The bytes of the last group's packets, from the key frame at 6 s on.
  const std::string sizes = testsupport::RunOk(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 " +
      testsupport::ShellQuote(file));
  long long lastGroup = 0, firstGroup = 0;
  double at;
  long long size;
  for (const char* line = sizes.c_str(); std::sscanf(line, "%lf,%lld", &at, &size) == 2;) {
    (at >= 6.0 - 0.001 ? lastGroup : firstGroup) += size;
    line = std::strchr(line, '\n');
    if (!line) break;
    ++line;
  }
  ASSERT_GT(lastGroup, 1000000);
  ASSERT_GT(firstGroup, 1000000);
  const std::string last = ToolFrame(file, 11.96);
  Worker->SetFile(file);
  Ask(0);
  ASSERT_TRUE(Worker->WaitIdle(60000));
  ASSERT_EQ(Shown.size(), 1u);
  const long long before = testsupport::BytesRead();
  ASSERT_GE(before, 0);
  Worker->Request(false, 11960000, Rect(0, 0, 160, 120));
  ASSERT_TRUE(Worker->WaitIdle(60000));
  const long long read = testsupport::BytesRead() - before;
  ASSERT_TRUE(Failures.empty()) << Failures.front();
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_TRUE(Shown.back() == last);
  // Reading on through the first group first read close to both groups.
  EXPECT_LE(read, lastGroup + lastGroup / 4) << "the last group is " << lastGroup << " bytes, the first " << firstGroup;
}

// A video that cannot be opened (removed after the window loaded it) is said once, however many
// times the two ends ask for it; the same name set again is a new load and is tried again.
TEST_F(PreviewWorkerTest, AFileThatCannotBeOpenedIsSaidOnce) {
  const std::string dir = testsupport::MakeTempDir("previewgone");
  const std::string gone = dir + "/gone.mp4";
  Worker->SetFile(gone);
  for (double seconds : {0.0, 1.0, 1.5, 2.0}) {
    Worker->Request(true, Int64(seconds * 1e6), Rect(0, 0, 160, 120));
    Worker->Request(false, Int64((seconds + 3) * 1e6), Rect(0, 0, 160, 120));
    ASSERT_TRUE(Worker->WaitIdle(60000));
  }
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_EQ(Failures[0].rfind("Read frame failed: ", 0), 0u) << Failures[0];
  EXPECT_NE(Failures[0].find(gone), std::string::npos) << Failures[0];
  EXPECT_TRUE(Shown.empty());

  Worker->SetFile(gone);
  Ask(0.5);
  ASSERT_TRUE(Worker->WaitIdle(60000));
  EXPECT_EQ(Failures.size(), 2u);
  testsupport::RemoveTree(dir);
}

}  // namespace
