#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "media/binding/logger.h"
#include "media/components/decoder.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_simulation.h"
#include "platform/rtl/files.h"
#include "app/clip_run.h"
#include "app/clip_run_options.h"
#include "app/hint_windows.h"
#include "tests/app/app_windows_fixture.h"
#include "widgets/slider/slider.h"

namespace {

using apptest::AppWindows;
using apptest::Clip;

struct TRgbImage {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Pixels;  // R, G, B
};

// Every picture of a clip as the tool decodes it from its start, in the order they are shown,
// read in one run of the tool.
std::vector<TRgbImage> ToolFrames(const std::string& clip) {
  const std::string size = testsupport::RunOk("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                              "-of csv=p=0:s=x " + testsupport::ShellQuote(clip));
  TRgbImage frame;
  frame.Width = std::atoi(size.c_str());
  frame.Height = std::atoi(size.substr(size.find('x') + 1).c_str());
  const size_t bytes = size_t(frame.Width) * frame.Height * 3;
  const std::string all = testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(clip) +
                                             " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
  std::vector<TRgbImage> frames;
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(bytes ? all.size() % bytes : 1, 0u);
  for (size_t at = 0; bytes > 0 && at + bytes <= all.size(); at += bytes) {
    frame.Pixels.assign(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + bytes));
    frames.push_back(frame);
  }
  return frames;
}

// Mean difference per channel between the preview's fitted area and the tool's frame scaled
// into it, over 8 x 8 blocks (so that scaler differences at sharp edges do not count).
double PreviewDifference(TImage* preview, const TRgbImage& frame, const TRect& fitted) {
  TBitmap* shown = preview->Picture()->Bitmap();
  const int block = 8;
  double total = 0;
  int count = 0;
  for (int by = fitted.Top; by + block <= fitted.Bottom; by += block) {
    for (int bx = fitted.Left; bx + block <= fitted.Right; bx += block) {
      double ours[3] = {0, 0, 0}, theirs[3] = {0, 0, 0};
      for (int y = by; y < by + block; ++y) {
        for (int x = bx; x < bx + block; ++x) {
          const TColor c = shown->PixelColor(x, y);
          ours[0] += c & 0xFF;
          ours[1] += (c >> 8) & 0xFF;
          ours[2] += (c >> 16) & 0xFF;
          const int sx = std::min(frame.Width - 1, int((x - fitted.Left + 0.5) * frame.Width / fitted.Width()));
          const int sy = std::min(frame.Height - 1, int((y - fitted.Top + 0.5) * frame.Height / fitted.Height()));
          const unsigned char* p = &frame.Pixels[(size_t(sy) * frame.Width + sx) * 3];
          for (int k = 0; k < 3; ++k) theirs[k] += p[k];
        }
      }
      for (int k = 0; k < 3; ++k) total += std::fabs(ours[k] - theirs[k]) / (block * block);
      count += 3;
    }
  }
  return total / count;
}

// 160 x 90 fitted into 433 x 170.
const TRect kFitted = Rect(65, 0, 368, 170);

TEST_F(AppWindows, LoadingATenSecondClipSetsRangeLabelsAndFields) {
  const std::string clip = Clip(10);
  main->load_videofile(clip);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(main->label_fromvideo->Caption(), clip);
  EXPECT_EQ(main->Duration, 10000000);
  EXPECT_EQ(main->FrameCount, 250);
  EXPECT_EQ(main->split_begin->MaxValue(), 250);
  EXPECT_EQ(main->split_end->MaxValue(), 250);
  EXPECT_EQ(main->split_begin->Value(), 0);
  EXPECT_EQ(main->split_end->Value(), 250);
  EXPECT_TRUE(main->split_begin->Enabled());
  EXPECT_EQ(main->Label_begintime->Caption(), "Start 00:00:00.000");
  EXPECT_EQ(main->label_beginframe->Caption(), "Frame 0");
  EXPECT_EQ(main->Label_endtime->Caption(), "End 00:00:10.000");
  // The end names the last picture the stretch holds.
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 249");
  EXPECT_EQ(main->label_totaltime->Caption(), "<< 00:00:10.000");
  EXPECT_EQ(main->label_totalframe->Caption(), "Frame 250 >>");
  // Field limits follow the clip: "10" seconds, "250" frames.
  EXPECT_EQ(main->edit_everyseconds->MaxLength(), 2);
  EXPECT_EQ(main->edit_everyframes->MaxLength(), 3);
  EXPECT_EQ(main->edit_everyframes->Text(), "50");
  EXPECT_EQ(main->EdCustomWidth->Value(), 160);
  EXPECT_EQ(main->EdCustomHeight2->Value(), 90);
  EXPECT_EQ(main->cb_framerate->Items()->Count(), 25);
  EXPECT_EQ(main->cb_framerate->Text(), "25");
  // The range bar covers the whole track.
  EXPECT_EQ(main->split_position_front->Left(), main->split_position_back->Left());
  EXPECT_EQ(main->split_position_front->Width(), main->split_position_back->Width());
}

TEST_F(AppWindows, PreviewsShowTheToolsFrameAtEachEnd) {
  const std::string clip = Clip(10);
  main->load_videofile(clip);
  main->split_begin->SetValue(50);   // 2 s
  main->split_end->SetValue(126);    // after the picture of 5 s, the last the stretch holds
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(main->Label_begintime->Caption(), "Start 00:00:02.000");
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 125");
  EXPECT_EQ(main->label_totaltime->Caption(), "<< 00:00:03.040");
  EXPECT_EQ(main->label_totalframe->Caption(), "Frame 76 >>");

  // The pictures of 2 s and 5 s.
  const std::vector<TRgbImage> frames = ToolFrames(clip);
  ASSERT_EQ(frames.size(), 250u);
  const TRgbImage& at2 = frames[50];
  const TRgbImage& at5 = frames[125];
  const double startOk = PreviewDifference(main->Image_start, at2, kFitted);
  const double endOk = PreviewDifference(main->image_end, at5, kFitted);
  const double swapped = PreviewDifference(main->Image_start, at5, kFitted);
  EXPECT_LT(startOk, 6.0);
  EXPECT_LT(endOk, 6.0);
  EXPECT_GT(swapped, startOk + 3.0) << "the comparison must tell two frames apart";
  // The margins beside the fitted picture stay black.
  EXPECT_EQ(main->Image_start->Picture()->Bitmap()->PixelColor(20, 85), clBlack);
  EXPECT_EQ(main->image_end->Picture()->Bitmap()->PixelColor(410, 85), clBlack);
}

// A loaded video that another program cuts short, empties or writes other bytes over (a
// download started again, a file written over by a larger or an equally large one) cannot show
// the pictures its sliders then ask for: the window says once that
// the file can no longer be read, naming it, and each preview shows either the picture at the
// time under it or none, never an earlier picture under a new time. A video removed while
// loaded is still read from the open file, as before.
TEST_F(AppWindows, AVideoChangedUnderTheWindowShowsNoPictureItIsNot) {
  const std::string clip = Clip(10);  // 250 frames, 40 ms apart
  const std::vector<TRgbImage> frames = ToolFrames(clip);
  ASSERT_EQ(frames.size(), 250u);
  const auto black = [](TImage* Preview) {
    TBitmap* shown = Preview->Picture()->Bitmap();
    for (Integer y = kFitted.Top; y < kFitted.Bottom; ++y)
      for (Integer x = kFitted.Left; x < kFitted.Right; ++x)
        if (shown->PixelColor(x, y) != clBlack) return false;
    return true;
  };
  // Another video, larger than the clip (its pictures are four times the size).
  const std::string other = testsupport::Fixture(
      "app_other_10s.mp4", "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=25 -t 10 "
                           "-c:v mpeg4 -g 1 -q:v 2 {out}");
  // Writes Bytes of the other video over the file in place, as `cat other.mp4 > video.mp4` does.
  const auto writeOver = [&](const std::string& Video, uintmax_t Bytes) {
    std::ifstream in(other, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), Bytes);
    std::ofstream(Video, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(Bytes));
  };
  struct TCase {
    const char* Name;
    std::function<void(const std::string& Video)> Change;
    bool Removed = false;
  };
  const auto keep = [](double Share) {
    return [Share](const std::string& Video) {
      std::filesystem::resize_file(Video, uintmax_t(double(std::filesystem::file_size(Video)) * Share));
    };
  };
  const TCase cases[] = {
      {"cut", keep(0.5)},
      {"emptied", keep(0.0)},
      {"written over by a larger video", [&](const std::string& Video) { writeOver(Video, std::filesystem::file_size(other)); }},
      {"written over by one as large", [&](const std::string& Video) { writeOver(Video, std::filesystem::file_size(Video)); }},
      {"removed", [](const std::string& Video) { std::filesystem::remove(Video); }, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = testsupport::MakeTempDir("changedvideo");
    const std::string video = dir + "/video.mp4";
    std::filesystem::copy_file(clip, video);
    // Written a while ago, as a video loaded usually is: a write since gives it a later time.
    std::filesystem::last_write_time(video, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    services.Calls.clear();
    main->load_videofile(video);
    ASSERT_TRUE(apptest::ChangeWhenSettled(main, [&] {
      EXPECT_TRUE(MessageTexts().empty());
      c.Change(video);
    }));

    int blankEnds = 0;
    // Picture is the one the end names: the start's own, the one before the end's mark.
    const auto check = [&](TImage* Preview, Integer Picture, const char* End) {
      const Integer Position = Picture;
      SCOPED_TRACE(std::string(End) + " at frame " + std::to_string(Position));
      if (black(Preview)) {
        ++blankEnds;
        return;
      }
      // Past the last picture (9.96 s) the last picture stands.
      EXPECT_LT(PreviewDifference(Preview, frames[size_t(std::min<Integer>(Position, 249))], kFitted), 6.0)
          << "the picture shown is not the one at its time";
    };
    // Moves by the sliders' keys, the arrow buttons and the thumbs, each end into the part
    // still there and into the part gone.
    const std::vector<std::function<void()>> moves = {
        [&] { SimulateKey(main->split_begin, VK_RIGHT); },
        [&] { main->split_begin->SetValue(6); },
        [&] { SimulateKey(main->split_end, VK_LEFT); },
        [&] { main->split_end->SetValue(200); },
        [&] { main->SpinButton1->UpClick(); },
        [&] { main->split_begin->SetValue(150); },
        [&] { main->split_end->SetValue(240); },
        [&] { SimulateKey(main->split_begin, VK_END); },
        [&] { SimulateKey(main->split_begin, VK_HOME); },
        [&] { main->split_begin->SetValue(20); }};
    for (const auto& move : moves) {
      const bool said = !MessageTexts().empty();
      const Integer start = main->split_begin->Value(), end = main->split_end->Value();
      move();
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_EQ(main->label_beginframe->Caption(), "Frame " + IntToStr(main->split_begin->Value()));
      check(main->Image_start, main->split_begin->Value(), "start");
      check(main->image_end, std::max<Integer>(main->split_end->Value() - 1, 0), "end");
      // Once said, the file is read no more: an end moved since shows no picture.
      if (said) {
        EXPECT_TRUE(main->split_begin->Value() == start || black(main->Image_start));
        EXPECT_TRUE(main->split_end->Value() == end || black(main->image_end));
      }
    }
    const auto texts = MessageTexts();
    if (c.Removed) {
      EXPECT_TRUE(texts.empty()) << texts.front();
      EXPECT_EQ(blankEnds, 0);
      // A run opens the video by its name, which no longer names a file.
      main->btn_extract->Click();
      EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"Please load video file!"});
    } else {
      EXPECT_EQ(texts.size(), 1u);
      const AnsiString said = texts.empty() ? AnsiString() : texts[0];
      EXPECT_EQ(said.rfind("Read frame failed: " + video + ": ", 0), 0u) << said;
      EXPECT_NE(said.find("can no longer be read"), std::string::npos) << said;
      EXPECT_GT(blankEnds, 0);
      // The whole file back and loaded again: it is read again.
      std::filesystem::copy_file(clip, video, std::filesystem::copy_options::overwrite_existing);
      services.Calls.clear();
      main->load_videofile(video);
      main->split_begin->SetValue(6);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_TRUE(MessageTexts().empty());
      blankEnds = 0;
      check(main->Image_start, 6, "start");
      check(main->image_end, 249, "end");
      EXPECT_EQ(blankEnds, 0);
    }
    testsupport::RemoveTree(dir);
  }
}

TEST_F(AppWindows, StepButtonsMoveOneFrameAndTheStartNeverPassesTheEnd) {
  main->load_videofile(Clip(10));
  main->SpinButton1->UpClick();
  EXPECT_EQ(main->split_begin->Value(), 1);
  EXPECT_EQ(main->Label_begintime->Caption(), "Start 00:00:00.040");
  main->SpinButton2->DownClick();
  EXPECT_EQ(main->split_end->Value(), 249);
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 248");
  main->SpinButton1->DownClick();
  main->SpinButton1->DownClick();  // already at 0
  EXPECT_EQ(main->split_begin->Value(), 0);

  main->split_end->SetValue(100);
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 99");
  main->split_begin->SetValue(180);
  EXPECT_EQ(main->split_begin->Value(), 100);
  EXPECT_EQ(main->label_totaltime->Caption(), "<< 00:00:00.000");
  EXPECT_EQ(main->label_totalframe->Caption(), "Frame 0 >>");
  EXPECT_EQ(main->split_position_front->Width(), 0);
  // The stretch is empty: its end names the start's picture, not one from before the stretch,
  // and goes back to the last picture held once the start leaves it.
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 100");
  main->SpinButton1->DownClick();
  EXPECT_EQ(main->label_endframe->Caption(), "Frame 99");
}

// Home and End on each slider, pressed with the other end's mark inside the video, land where
// the README says they do: the start mark cannot pass the end mark, nor the end the start.
TEST_F(AppWindows, HomeAndEndOnTheSlidersLandWhereTheReadmeSays) {
  const std::string said =
      "Home takes the start to the first frame and End takes the end to the last; neither end passes the other, so "
      "End on the start slider stops at the end mark and Home on the end slider at the start mark.";
  std::ifstream in(std::string(CLAVORNE_SOURCE_DIR) + "/README.md");
  std::string readme, word;
  while (in >> word) readme += word + " ";
  EXPECT_NE(readme.find(said), std::string::npos) << "the README no longer says this; check the window against it";

  main->load_videofile(Clip(10));
  ASSERT_EQ(main->FrameCount, 250);
  const struct {
    bool Start;
    Word Key;
    Integer Begin, End;
  } cases[] = {{true, VK_HOME, 0, 180}, {false, VK_END, 100, 250}, {true, VK_END, 180, 180}, {false, VK_HOME, 100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start ? "start" : "end") + (c.Key == VK_HOME ? " Home" : " End"));
    SetRange(100, 180);
    SimulateKey(c.Start ? main->split_begin : main->split_end, c.Key);
    EXPECT_EQ(main->split_begin->Value(), c.Begin);
    EXPECT_EQ(main->split_end->Value(), c.End);
    // The end's label names the last picture the stretch holds, the one before its mark; an
    // empty stretch holds none, and its end names the start's picture.
    EXPECT_EQ(main->label_beginframe->Caption(), "Frame " + IntToStr(c.Begin));
    EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(std::max<Integer>(c.End - 1, c.Begin)));
  }
}

TEST_F(AppWindows, RefusedLoadsReportAndKeepTheLoadedClip) {
  const std::string clip = Clip(10);
  main->load_videofile(clip);
  const std::string audioOnly = testsupport::Fixture(
      "app_sine.mp4", "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440 -t 1 -c:a aac {out}");
  const std::string dir = testsupport::MakeTempDir("refused");
  testsupport::RunOk("echo text > " + dir + "/x.txt && cp " + clip + " " + dir + "/clip.m");

  main->load_videofile(dir + "/x.txt");
  main->load_videofile(dir + "/clip.m");  // a real video, but ".m" is no video extension
  main->load_videofile(dir + "/missing.mp4");
  main->load_videofile(audioOnly);
  const auto boxes = services.CallsOf("MessageBox");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].Text, "Please load video file");
  EXPECT_EQ(boxes[1].Text, "Please load video file");
  EXPECT_EQ(boxes[2].Text.rfind("File load error: ", 0), 0u) << boxes[2].Text;
  EXPECT_NE(boxes[2].Text.find(dir + "/missing.mp4"), std::string::npos) << boxes[2].Text;
  // Each message names its own file, not the one that failed before.
  EXPECT_EQ(boxes[3].Text, "***No video stream " + audioOnly);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.Caption, "");
    EXPECT_EQ(box.Flags, MB_ICONHAND);
  }
  EXPECT_EQ(main->label_fromvideo->Caption(), clip);
  EXPECT_EQ(main->FrameCount, 250);
  testsupport::RemoveTree(dir);
}

// Files that cannot be opened as videos, made as downloads and mistakes make them: the message
// after "File load error: " names the file and the cause in the program's own words, never the
// libraries' ("Invalid data found when processing input", "End of file", "Invalid argument"),
// which go to the engine's log.
TEST_F(AppWindows, AFileThatCannotBeOpenedIsSaidInTheProgramsWords) {
  const std::string dir = testsupport::MakeTempDir("unopened");
  const std::string mkv = testsupport::Fixture(
      "app_unopened.mkv", "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 1 {out}");
  const std::string mp3 = testsupport::Fixture(
      "app_unopened.mp3", "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine -t 1 -metadata title=tagged {out}");
  const struct {
    const char* Name;
    std::string Make;
    const char* Said;
  } cases[] = {
      {"empty.mp4", ": > {f}", "is empty: it holds no bytes."},
      {"notes.mp4", "echo 'a note, not a video' > {f}", "is in no format this program can read, or its start is damaged."},
      {"header.mkv", "head -c 44 " + testsupport::ShellQuote(mkv) + " > {f}", "ends inside its header: it is cut short."},
      // Only the start of a tag that states more bytes than there are.
      {"tag.ts", "head -c 30 " + testsupport::ShellQuote(mp3) + " > {f}",
       "could not be read: its header is cut short or damaged."},
  };
  std::string logged;
  FFLogger()->SetOnLog([&](TObject*, DWORD, TLogLevel, const AnsiString& Text) { logged += Text + "\n"; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir + "/" + c.Name;
    std::string make = c.Make;
    make.replace(make.find("{f}"), 3, testsupport::ShellQuote(file));
    testsupport::RunOk(make);
    services.Calls.clear();
    main->load_videofile(file);
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"File load error: \"" + file + "\" " + c.Said});
  }
  FFLogger()->SetOnLog(nullptr);
  EXPECT_NE(logged.find(dir + "/notes.mp4: Invalid data found when processing input"), std::string::npos) << logged;
  testsupport::RemoveTree(dir);
}

// A file that stops arriving after its header, while its streams are still being looked at
// (a pipe whose writer stalls): the read's time-out is the cause, not the file's content.
TEST_F(AppWindows, AFileThatStopsArrivingAfterItsHeaderSaysNoDataArrived) {
  const std::string dir = testsupport::MakeTempDir("stalled_load");
  const std::string flv = testsupport::Fixture(
      "app_stalled_load.flv", "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 2 {out}");
  std::ifstream in(flv, std::ios::binary);
  // The file's header, which names no stream: they come with the first tags, which never arrive.
  std::string head(13, '\0');
  ASSERT_TRUE(in.read(head.data(), std::streamsize(head.size())));

  const std::string fifo = dir + "/stalled.flv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing by the test, so the reader meets neither more data nor an end.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));

  main->FFtoimageDecoder()->ReadTimeout = 500;
  main->load_videofile(fifo);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"File load error: No data arrived from \"" + fifo + "\" in time."});
  close(writer);
  testsupport::RemoveTree(dir);
}

TEST_F(AppWindows, AStreamThatStatesNoLengthIsMeasuredNotGivenThePreviousLength) {
  main->load_videofile(Clip(10));
  // A raw stream states no length of its own: it is measured by reading it through, and must
  // not keep the 10 s of the clip loaded before it.
  const std::string raw = testsupport::Fixture(
      "app_raw.m4v",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 2 -c:v mpeg4 -f m4v {out}");
  main->load_videofile(raw);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(main->label_fromvideo->Caption(), raw);
  EXPECT_EQ(main->Duration, 2000000);
  EXPECT_EQ(main->FrameCount, 50);
  EXPECT_TRUE(main->split_begin->Enabled());
  EXPECT_TRUE(main->split_end->Enabled());
  EXPECT_EQ(main->edit_everyseconds->MaxLength(), 1);
}

// The frame count follows the pictures the file holds. A cover picture that goes with the sound
// moves nowhere: the file is sound alone, as one without a picture (its stream was counted at
// 90,000 pictures a second). A fragmented MP4 whose picture fragments are stamped 39 hours on
// states a length its few kilobytes cannot hold: its pictures are counted as a raw stream's
// are, over the length they last, and the clip's rate is not worked out over the 39 hours.
TEST_F(AppWindows, TheFrameCountFollowsThePicturesTheFileHolds) {
  main->load_videofile(Clip(10));
  const std::string cover = " -f lavfi -i testsrc2=size=64x64:duration=0.04 -map 0:a -map 1:v -c:v mjpeg -frames:v 1"
                            " -disposition:v attached_pic";
  const std::string sine = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=3";
  // Named as videos (".DAT" is in the list); the formats are told by their bytes.
  const std::string mp3 = testsupport::Fixture("app_cover_mp3.dat", sine + cover + " -c:a libmp3lame -f mp3 {out}");
  const std::string flac = testsupport::Fixture("app_cover_flac.dat", sine + cover + " -c:a flac -f flac {out}");
  for (const std::string& file : {mp3, flac}) {
    services.Calls.clear();
    main->load_videofile(file);
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"***No video stream " + file});
    EXPECT_EQ(main->FrameCount, 250);
  }

  // Files whose average rate reads 1000 a second for 30 pictures a second: a Matroska track
  // given a 1 ms default duration by mkvpropedit, and an FLV whose header names 1000 pictures a
  // second. The header's rate does not describe the stream, so the window counts the pictures
  // the stream holds, 60, as the tool's probe counts its packets (not the 61 the tool writes when
  // it takes the whole file as pictures: it repeats the last one to the sound's 2.02 s), and
  // shows the rate the runs write them at, 30.
  const std::string thirty =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=30:duration=2 -f lavfi "
      "-i sine=duration=2";
  const std::string mkv = testsupport::Fixture(
      "app_default_duration_1ms.mkv",
      thirty + " -c:v libx264 -c:a aac {out} && mkvpropedit -q {out} --edit track:v1 --set default-duration=1000000");
  const std::string flv = testsupport::Fixture(
      "app_header_rate_1000.flv", thirty + " -c:v flv1 -c:a libmp3lame -ar 44100 {out} && python3 -c '"
                                  "import struct, sys\n"
                                  "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
                                  "i = d.index(b\"framerate\") + 10\n"
                                  "d[i:i + 8] = struct.pack(\">d\", 1000.0)\n"
                                  "open(sys.argv[1], \"wb\").write(d)' {out}");
  for (const std::string& file : {mkv, flv}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(testsupport::RunOk("ffprobe -v error -select_streams v -show_entries stream=avg_frame_rate -of csv=p=0 " +
                                 testsupport::ShellQuote(file)),
              "1000/1\n");
    services.Calls.clear();
    main->load_videofile(file);
    EXPECT_TRUE(MessageTexts().empty());
    const Integer toolPictures = std::stoi(testsupport::RunOk(
        "ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
        testsupport::ShellQuote(file)));
    EXPECT_EQ(toolPictures, 60);
    EXPECT_EQ(main->FrameCount, toolPictures);
    EXPECT_EQ(main->split_end->MaxValue(), toolPictures);
    EXPECT_EQ(main->cb_framerate->Text(), "30");
  }

  // Neither the header's rate nor the last pictures tell these: a WebM whose pictures come 30 a
  // second, then 10 for two seconds, then 30 again to its end; and an MP4 encrypted by the tool
  // (CENC) in fragments, whose header indexes the first second of its four and whose further
  // fragments cannot be read (their encryption information does not match their samples), as
  // a CBCS file of the field. The window counts what the tool's probe reads.
  const std::string varying = testsupport::Fixture(
      "app_rate_30_10_30.webm",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=size=160x90:rate=30:duration=2[a];"
      "testsrc2=size=160x90:rate=10:duration=2[b];testsrc2=size=160x90:rate=30:duration=2[c];"
      "[a][b][c]concat=n=3:v=1:a=0' -f lavfi -i sine=duration=6 -c:v libvpx -b:v 200k -c:a libvorbis"
      " -fps_mode passthrough {out}");
  const std::string key = "00112233445566778899aabbccddeeff";
  const std::string encrypted = testsupport::Fixture(
      "app_cenc_fragments.mp4",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -c:v libx264 -g 25"
      " -encryption_scheme cenc-aes-ctr -encryption_key " + key + " -encryption_kid " + key +
      " -movflags frag_keyframe {out}");
  for (const auto& [file, pictures] : {std::pair{varying, 140}, std::pair{encrypted, 25}}) {
    SCOPED_TRACE(file);
    services.Calls.clear();
    main->load_videofile(file);
    EXPECT_TRUE(MessageTexts().empty());
    const Integer toolPictures = std::stoi(testsupport::RunOk(
        "ffprobe -v quiet -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
        testsupport::ShellQuote(file)));
    EXPECT_EQ(toolPictures, pictures);
    EXPECT_EQ(main->FrameCount, toolPictures);
    EXPECT_EQ(main->split_end->MaxValue(), toolPictures);
  }

  const std::string stated = testsupport::Fixture(
      "app_picture_fragments_39h.mp4",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i sine=duration=3"
      " -t 3 -c:v libx264 -g 25 -c:a aac -movflags frag_keyframe+empty_moov {out} && python3 -c '"
      "import struct, sys\n"
      "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
      "i = d.find(b\"tfdt\")\n"
      "while i >= 0:\n"
      "    if d[d.rfind(b\"tfhd\", 0, i) + 11] == 1:\n"
      "        assert d[i + 4] == 1\n"
      "        d[i + 8:i + 16] = struct.pack(\">Q\", struct.unpack(\">Q\", d[i + 8:i + 16])[0] + 39 * 3600 * 12800)\n"
      "    i = d.find(b\"tfdt\", i + 1)\n"
      "open(sys.argv[1], \"wb\").write(d)' {out}");
  services.Calls.clear();
  main->load_videofile(stated);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(main->FrameCount, 75);
  EXPECT_EQ(main->Duration, 3000000);
  EXPECT_EQ(main->split_end->MaxValue(), 75);
  EXPECT_EQ(main->cb_framerate->Text(), "25");
  TClipRunChoices clip;
  clip.Target = "/tmp/clip.mp4";
  const AnsiString options = ClipOutputOptions(clip, ClipSourceOf(main->FFtoimage, stated, main->Duration));
  EXPECT_NE(options.find(" -q:v 0"), std::string::npos) << options;
}

TEST_F(AppWindows, DroppedFilesLoadInOrderWithTheirWholeNames) {
  const std::string dir = testsupport::MakeTempDir("drop");
  // A path well past 79 characters must reach the loader whole.
  const std::string longName = dir + "/" + std::string(90, 'n') + ".mp4";
  testsupport::RunOk("cp " + Clip(2) + " " + testsupport::ShellQuote(longName));
  ASSERT_GT(longName.size(), 79u);
  SimulateDroppedFiles(main->TabSheet6, {Clip(10), dir + "/x.txt", longName});
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"Please load video file"});
  EXPECT_EQ(main->label_fromvideo->Caption(), longName);
  EXPECT_EQ(main->FrameCount, 50);
  testsupport::RemoveTree(dir);
}

TEST_F(AppWindows, TheDropHintGoesWhenAVideoIsLoaded) {
  ShowActive(main);
  // Over an empty preview the window invites a drop; once a video is in (dropped, or loaded
  // while the hint shows) the invitation is gone and does not come back.
  SimulateMouse(main->Image_start, smMove, mbLeft, 20, 20);
  ASSERT_TRUE(showdragvideo->Visible());
  SimulateDroppedFiles(main->TabSheet6, {Clip(2)});
  EXPECT_FALSE(showdragvideo->Visible());
  SimulateMouse(main->image_end, smMove, mbLeft, 20, 20);
  SimulateMouse(main->Image_start, smMove, mbLeft, 20, 20);
  EXPECT_FALSE(showdragvideo->Visible());
}

TEST_F(AppWindows, PreviewClickShowsTheFullSizePictureModally) {
  main->Image_startClick(main->Image_start);  // nothing decoded yet: no window
  main->load_videofile(Clip(10));
  ASSERT_TRUE(main->WaitForPreviews(30000));
  ASSERT_EQ(main->PreviewBitmap->Width(), 160);
  TForm* shown = nullptr;
  AnsiString caption;
  // The modal window is closed from a timer of the loop it runs.
  TTimer closer(nullptr);
  closer.SetInterval(20);
  closer.OnTimer = [&](TObject*) {
    for (Integer i = 0; i < main->ComponentCount(); ++i) {
      auto* f = dynamic_cast<TForm*>(main->Components(i));
      if (f && f->Modal()) {
        shown = f;
        caption = f->Caption();
        EXPECT_EQ(f->ClientWidth(), 160);
        EXPECT_EQ(f->ClientHeight(), 90);
        f->SetModalResult(mrCancel);
      }
    }
  };
  closer.SetEnabled(true);
  main->image_endClick(main->image_end);
  closer.SetEnabled(false);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(caption.rfind("160x90 @ 00:00:", 0), 0u) << caption;
}

}  // namespace

// Key frames 250 frames apart: the end preview shows the picture at its own time, the one a run
// starting there takes, not the key frame before it.
TEST_F(AppWindows, PreviewsShowThePictureAtTheSliderTime) {
  const std::string clip = testsupport::Fixture(
      "app_keyint250_preview.mp4",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=16 -c:v libx264 -g 250 "
      "-keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p -preset veryfast -f mp4 {out}");
  main->load_videofile(clip);
  ASSERT_TRUE(MessageTexts().empty());
  const std::string dir = testsupport::MakeTempDir("preview");
  for (const Integer frame : {281, 374}) {
    SCOPED_TRACE(frame);
    // The end shows the picture before its mark.
    main->split_end->SetValue(frame + 1);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    ASSERT_EQ(main->PreviewBitmap->Width(), 320);
    const auto tool = [&](const std::string& Seconds, const std::string& Name) {
      testsupport::RunOk("ffmpeg -nostdin -v error -y -ss " + Seconds + " -i " + testsupport::ShellQuote(clip) +
                         " -frames:v 1 -f rawvideo -pix_fmt bgra " + testsupport::ShellQuote(dir + "/" + Name));
      return apptest::BitmapDifferenceFromBgra(main->PreviewBitmap, dir + "/" + Name);
    };
    const double atTime = tool(std::to_string(frame / 25.0), "at.bgra");
    const double atKey = tool("10", "key.bgra");
    EXPECT_LT(atTime, 2.0);
    EXPECT_GT(atKey, 4 * atTime + 1);
  }
  testsupport::RemoveTree(dir);
}

// Dragging the start thumb across a clip whose key frames are 10 s apart: the pictures take a
// long decode from the key frame, yet the window keeps serving its loop while they are decoded:
// its timer fires and the mouse moves are answered while a picture is still on its way (a window
// that decoded in its own handlers would answer nothing until the picture was there), and the
// picture left on screen is the tool's frame at the final position.
TEST_F(AppWindows, DraggingAThumbNeverBlocksTheWindowAndEndsOnTheToolsFrame) {
  const std::string clip = testsupport::Fixture(
      "app_keyint250_720p.mp4",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -c:v libx264 -g 250 "
      "-keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p -preset veryfast -f mp4 {out}");
  ShowActive(main);
  main->load_videofile(clip);
  ASSERT_TRUE(MessageTexts().empty());
  ASSERT_TRUE(main->WaitForPreviews(30000));

  using Clock = std::chrono::steady_clock;
  bool dragging = false;
  int ticksWhileDecoding = 0, movesAnsweredWhileDecoding = 0;
  TTimer ticker(nullptr);
  ticker.SetInterval(10);
  ticker.OnTimer = [&](TObject*) {
    if (dragging && !main->PreviewsIdle()) ++ticksWhileDecoding;
  };
  const auto pumpFor = [](int Ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(Ms);
    while (Clock::now() < until) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ticker.SetEnabled(true);
  pumpFor(30);
  dragging = true;

  TClSlider* slider = main->split_begin;
  const TRect thumb = slider->ThumbRect();
  const Integer y = (thumb.Top + thumb.Bottom) / 2;
  Integer x = (thumb.Left + thumb.Right) / 2;
  SimulateMouse(slider, smPress, mbLeft, x, y);
  const Integer stop = slider->Width() * 4 / 5;
  while (x < stop) {
    x = std::min(stop, x + 9);
    SimulateMouse(slider, smMove, mbLeft, x, y, ssLeft);
    if (!main->PreviewsIdle()) ++movesAnsweredWhileDecoding;
    pumpFor(15);
  }
  SimulateMouse(slider, smRelease, mbLeft, x, y);
  // Two single steps by key after the drag: the last one asked is the one shown.
  SimulateKey(slider, VK_RIGHT);
  SimulateKey(slider, VK_RIGHT);
  pumpFor(20);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  dragging = false;
  ticker.SetEnabled(false);

  const Integer frame = slider->Value();
  ASSERT_GT(frame, 125) << "the drag must end well past the key frame";
  ASSERT_LT(frame, 250);
  EXPECT_GE(movesAnsweredWhileDecoding, 3);
  EXPECT_GE(ticksWhileDecoding, 3);
  EXPECT_EQ(main->PreviewTime, Int64(frame) * 40000);
  ASSERT_EQ(main->PreviewBitmap->Width(), 1280);

  const std::string dir = testsupport::MakeTempDir("drag");
  const auto tool = [&](const std::string& Seconds, const std::string& Name) {
    testsupport::RunOk("ffmpeg -nostdin -v error -y -ss " + Seconds + " -i " + testsupport::ShellQuote(clip) +
                       " -frames:v 1 -f rawvideo -pix_fmt bgra " + testsupport::ShellQuote(dir + "/" + Name));
    return apptest::BitmapDifferenceFromBgra(main->PreviewBitmap, dir + "/" + Name);
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", frame / 25.0);
  const double atTime = tool(seconds, "at.bgra");
  std::snprintf(seconds, sizeof seconds, "%.2f", (frame - 1) / 25.0);
  const double before = tool(seconds, "before.bgra");
  EXPECT_LT(atTime, 2.0);
  EXPECT_GT(before, 4 * atTime + 1) << "the comparison must tell neighbouring frames apart";
  testsupport::RemoveTree(dir);
}
