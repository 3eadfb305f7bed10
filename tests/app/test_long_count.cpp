// A long video whose pictures can only be counted by reading it through (a transport stream) is
// shown at once and counted while the window goes on answering: its keys move the marks during
// the count, the labels say that the frames are being counted and how far that has come, and the
// count that lands is the one the tool reads. Another file loaded, or the window closed, ends a
// count under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/time_text.h"
#include "app/video_measure.h"
#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "tests/app/app_windows_fixture.h"

namespace {

using apptest::AppWindows;
using apptest::PumpUntil;

// Copies times one stream of 10,000 tiny H.264 pictures (200 s at 50 a second) in a transport
// stream, timed on from one copy to the next.
std::string LongTs(int Copies) {
  const std::string one = testsupport::Fixture(
      "long-count-base.ts", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x32:rate=50 -t 200 "
                            "-c:v libx264 -preset ultrafast -g 250 -pix_fmt yuv420p -f mpegts {out}");
  return testsupport::Fixture("long-count-" + std::to_string(Copies) + ".ts",
                              "ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(Copies - 1) + " -i " +
                                  testsupport::ShellQuote(one) + " -c copy -f mpegts {out}");
}

Integer ToolPictureCount(const std::string& File) {
  return std::atoi(testsupport::RunOk("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " +
                                      testsupport::ShellQuote(File))
                       .c_str());
}

Int64 ToolLengthUs(const std::string& File) {
  return Int64(std::atof(testsupport::RunOk("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                            testsupport::ShellQuote(File))
                             .c_str()) *
               1e6);
}

// The words of the README's part under the heading Heading, up to the next heading, one space
// apart: its lines are wrapped anywhere.
std::string ReadmeSection(const std::string& Heading) {
  std::ifstream in(std::string(CLAVORNE_SOURCE_DIR) + "/README.md");
  std::string line, words, word;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## " + Heading;
      continue;
    }
    std::istringstream split(line);
    while (inside && split >> word) words += word + " ";
  }
  return words;
}

// A caption that shows a number before a "%" sign, with the number written as N, as the README
// writes it; "" when the caption holds no such number.
std::string NumberAsN(const std::string& Caption) {
  const size_t percent = Caption.rfind('%');
  if (percent == std::string::npos || percent == 0) return "";
  size_t digits = percent;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(Caption[digits - 1]))) --digits;
  if (digits == percent) return "";
  return Caption.substr(0, digits) + "N" + Caption.substr(percent);
}

bool ShowsCounting(Tmain* Main) { return Main->label_totalframe->Caption().rfind("Counting frames: ", 0) == 0; }

// Generous: a count takes a few seconds on a busy machine.
constexpr int CountWaitMs = 300000;

// Presses Key on the focused start slider as the keyboard does (queued) and serves the loop until
// the mark moves; false when it does not.
bool PressOnStart(Tmain* Main, Word Key) {
  const Integer before = Main->split_begin->Value();
  SimulateKeyToTopWindow(Key);
  return PumpUntil([&] { return Main->split_begin->Value() != before; }, 30000);
}

TEST_F(AppWindows, ALongTransportStreamIsShownAtOnceAndCountedWhileKeysAreAnswered) {
  const std::string file = LongTs(40);
  const Integer toolCount = ToolPictureCount(file);
  ASSERT_EQ(toolCount, 400000);
  const Int64 toolLength = ToolLengthUs(file);
  ShowActive(main);
  main->load_videofile(file);
  ASSERT_TRUE(MessageTexts().empty());
  // The file and its length are there before the count.
  EXPECT_EQ(main->label_fromvideo->Caption(), file);
  EXPECT_NEAR(double(main->Duration), double(toolLength), 100000.0);
  ASSERT_TRUE(ShowsCounting(main)) << main->label_totalframe->Caption();
  EXPECT_EQ(main->label_beginframe->Caption(), "Frame ?");
  EXPECT_TRUE(main->split_begin->Enabled());
  // The README tells what the window shows while it counts, in the window's own words.
  const std::string howTo = ReadmeSection("How to use it");
  for (const std::string& shown : {main->label_beginframe->Caption(), main->label_endframe->Caption(),
                                  NumberAsN(main->label_totalframe->Caption())}) {
    ASSERT_FALSE(shown.empty()) << main->label_totalframe->Caption();
    EXPECT_NE(howTo.find("\"" + shown + "\""), std::string::npos) << shown << " is not in the README";
  }

  // Each key moves the mark while the count goes on.
  main->split_begin->SetFocus();
  const Integer max = main->split_begin->MaxValue();
  const struct {
    Word Key;
    Integer Position;
  } presses[] = {{VK_END, max - 1}, {VK_LEFT, max - 2}, {VK_HOME, 0}, {VK_RIGHT, 1}, {VK_RIGHT, 2}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.Key);
    ASSERT_TRUE(PressOnStart(main, press.Key));
    EXPECT_EQ(main->split_begin->Value(), press.Position);
    EXPECT_TRUE(ShowsCounting(main)) << "the key was answered only after the count";
    EXPECT_EQ(main->label_beginframe->Caption(), "Frame ?");
  }
  // So does the start's picture.
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(main->PreviewBitmap->Width(), 32);
  EXPECT_TRUE(ShowsCounting(main));
  // A run needs the count: it says so instead of starting.
  main->btn_extractClick(main->btn_extract);
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("still being counted"), AnsiString::npos);
  // The README's list of messages holds the box as it is shown.
  EXPECT_NE(ReadmeSection("When something goes wrong").find("\"" + MessageTexts()[0] + "\""), std::string::npos)
      << MessageTexts()[0] << " is not in the README";
  const AnsiString startTime = main->Label_begintime->Caption();

  // How far the count has come shows as it goes.
  int mostShown = -1;
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!ShowsCounting(main)) return true;
        const AnsiString shown = main->label_totalframe->Caption();
        mostShown = std::max(mostShown, std::atoi(shown.c_str() + shown.find(':') + 1));
        return false;
      },
      CountWaitMs));
  EXPECT_GT(mostShown, 0);
  EXPECT_LE(mostShown, 100);
  EXPECT_EQ(main->FrameCount, toolCount);
  EXPECT_EQ(main->split_begin->MaxValue(), toolCount);
  EXPECT_EQ(main->split_end->Value(), toolCount);
  // The start mark kept its time, and now names its picture.
  EXPECT_EQ(main->Label_begintime->Caption(), startTime);
  EXPECT_EQ(main->label_beginframe->Caption(), "Frame 2");
  EXPECT_EQ(main->label_totalframe->Caption(), "Frame " + IntToStr(toolCount - 2) + " >>");

  // The same count and times as measuring the file on the window's own thread.
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(file)));
  const TVideoMeasure measured = MeasureVideo(&decoder);
  EXPECT_EQ(main->FrameCount, measured.FrameCount);
  EXPECT_EQ(main->Duration, measured.Duration);
  ASSERT_TRUE(main->PictureUs && measured.PictureUs);
  EXPECT_TRUE(*main->PictureUs == *measured.PictureUs);
}

TEST_F(AppWindows, AnotherFileOrClosingTheWindowEndsTheCountUnderWay) {
  const std::string longer = LongTs(40), shorter = LongTs(5);
  const Integer shorterCount = ToolPictureCount(shorter);
  ASSERT_EQ(shorterCount, 50000);

  // A second long file while the first counts: the count that lands is the second's.
  main->load_videofile(longer);
  ASSERT_TRUE(ShowsCounting(main));
  main->load_videofile(shorter);
  ASSERT_TRUE(ShowsCounting(main));
  ASSERT_TRUE(PumpUntil([&] { return !ShowsCounting(main); }, CountWaitMs));
  EXPECT_EQ(main->label_fromvideo->Caption(), shorter);
  EXPECT_EQ(main->FrameCount, shorterCount);
  EXPECT_EQ(main->split_end->MaxValue(), shorterCount);

  // A short file loaded while the long one counts is measured on loading, and stays so.
  main->load_videofile(longer);
  ASSERT_TRUE(ShowsCounting(main));
  main->load_videofile(apptest::Clip(10));
  EXPECT_FALSE(ShowsCounting(main));
  EXPECT_EQ(main->FrameCount, 250);
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(main->FrameCount, 250);
  EXPECT_EQ(main->label_totalframe->Caption(), "Frame 250 >>");
  EXPECT_TRUE(MessageTexts().empty());

  // Closing the window stops the count with it.
  main->load_videofile(longer);
  ASSERT_TRUE(ShowsCounting(main));
  DestroyProgramWindows();
  main = nullptr;
}

}  // namespace

// A live recording's fragmented MP4 too large to count as it loads, whose header leaves its
// length unset (all ones: 39:46:05 at its time scale of 30,000). The window took that for the
// file's length and showed it, and 4,294,967 frames, until the count landed. It now shows no
// length until its fragments are counted, and the count gives the pictures the tool decodes
// and the length they last.
TEST_F(AppWindows, AFragmentedRecordingWhoseHeaderLeavesItsLengthUnsetIsMeasuredByItsFragments) {
  const std::string file = testsupport::Fixture(
      "long-count-fragments-10s-header-unset.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 -qp 0 "
      "-preset ultrafast -g 30 -video_track_timescale 30000 -movflags frag_keyframe+empty_moov+default_base_moof "
      "{out}.in.mp4 && /usr/bin/python3 " +
          testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/mp4_stated_length.py") +
          " {out}.in.mp4 {out} unset && rm {out}.in.mp4");
  const Integer toolCount = ToolPictureCount(file);
  ASSERT_EQ(toolCount, 300);
  main->load_videofile(file);
  ASSERT_TRUE(MessageTexts().empty());
  ASSERT_TRUE(ShowsCounting(main)) << main->label_totalframe->Caption();
  EXPECT_LT(main->Duration, 60000000);
  EXPECT_EQ(main->Label_endtime->Caption().find("39:46"), AnsiString::npos) << main->Label_endtime->Caption();
  EXPECT_LT(main->FrameCount, 1000);

  ASSERT_TRUE(PumpUntil([&] { return !ShowsCounting(main); }, CountWaitMs));
  EXPECT_EQ(main->FrameCount, toolCount);
  EXPECT_EQ(main->split_end->Value(), toolCount);
  EXPECT_EQ(main->Duration, 10000000);
}
