// The window places pictures on the time line where the runs do: the picture a preview shows at
// a time, and the time it reports for it, are those of the picture a run writes for that time,
// for files whose packets carry no presentation time or carry one only now and then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/app_windows_fixture.h"

namespace {

using apptest::AppWindows;

const std::string Scripts = std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/";

// 4 s of H.264 with two B-frames between references in an AVI, 25 pictures a second: the AVI
// gives its packets decoding times only.
std::string BFramesAvi() {
  return testsupport::Fixture("window-times-bframes.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v "
                              "libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -f avi {out}");
}

// 4 s of H.264 at 25 pictures a second in a transport stream whose video PES headers are timed
// only every Every-th.
std::string SparselyTimedTs(int Every) {
  const std::string timed = testsupport::Fixture(
      "window-times-timed.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 "
      "-c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f mpegts {out}");
  return testsupport::Fixture("window-times-untimed-" + std::to_string(Every) + ".ts",
                              "python3 " + testsupport::ShellQuote(Scripts + "ts_untimed_pes.py") + " " +
                                  testsupport::ShellQuote(timed) + " {out} " + std::to_string(Every));
}

// Mean absolute difference per byte between the preview's B, G, R and picture Index of the
// tool's decode of the whole file from its start (in the order the pictures are shown).
double DifferenceFromToolPicture(TBitmap* Bitmap, const std::string& File, int Index, const std::string& Dir) {
  const std::string raw = Dir + "/picture-" + std::to_string(Index) + ".bgra";
  testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(File) + " -vf 'select=eq(n\\," +
                     std::to_string(Index) + ")' -vsync passthrough -frames:v 1 -f rawvideo -pix_fmt bgra " +
                     testsupport::ShellQuote(raw));
  return apptest::BitmapDifferenceFromBgra(Bitmap, raw);
}

// A raw MPEG-2 stream, 25 pictures a second, two B-pictures between references: the demuxer
// counts decoding times and times the B-pictures alone. Named as a video (".M2V" is not in the
// list); the format is told by its bytes.
std::string RawMpeg2() {
  return testsupport::Fixture("window-times-raw-mpeg2.mpg",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v "
                              "mpeg2video -g 12 -bf 2 -f mpeg2video {out}");
}

// The preview at frame k of a B-frame AVI shows picture k of the tool's decode from the start and
// reports k/25 s, the time at which a run starting there writes that picture, not the picture
// two later (the codec's reordering delay); forward, back, and past a key frame. So does the
// preview of a raw MPEG-2 stream, whose key pictures carry no time where its B-pictures do (it
// showed the picture before from frame 2 on).
TEST_F(AppWindows, PreviewsOfAnAviWithBFramesShowThePictureOfTheirTime) {
  const std::string dir = testsupport::MakeTempDir("window-times");
  for (const std::string& file : {BFramesAvi(), RawMpeg2()}) {
    SCOPED_TRACE(file);
    main->load_videofile(file);
    ASSERT_TRUE(MessageTexts().empty());
    ASSERT_EQ(main->FrameCount, 100);
    for (const Integer frame : {6, 1, 24, 60, 52}) {
      SCOPED_TRACE(frame);
      main->split_end->SetValue(frame);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(frame));
      EXPECT_EQ(main->PreviewTime, Int64(frame) * 40000);
      ASSERT_EQ(main->PreviewBitmap->Width(), 320);
      const double own = DifferenceFromToolPicture(main->PreviewBitmap, file, frame, dir);
      const double later = DifferenceFromToolPicture(main->PreviewBitmap, file, frame + 2, dir);
      EXPECT_LT(own, 2.0);
      EXPECT_GT(later, 4 * own + 1) << "the comparison must tell the pictures apart";
    }
  }
  testsupport::RemoveTree(dir);
}

// A transport stream whose video PES headers are timed every second or tenth picture only: the
// timed ones alone seem to come at 12.5 or 2.5 a second. The window counts all 100 pictures at
// 25 a second.
TEST_F(AppWindows, SparselyTimedPicturesAreCountedAtTheirOwnRate) {
  for (const int every : {2, 10}) {
    SCOPED_TRACE(every);
    main->load_videofile(SparselyTimedTs(every));
    ASSERT_TRUE(MessageTexts().empty());
    EXPECT_EQ(main->FrameCount, 100);
    EXPECT_EQ(main->cb_framerate->Text(), "25");
  }
}

}  // namespace
