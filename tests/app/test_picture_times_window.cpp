// The window places pictures on the time line where the runs do: the picture a preview shows at
// a time, and the time it reports for it, are those of the picture a run writes for that time,
// for files whose packets carry no presentation time or carry one only now and then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/time_text.h"
#include "tests/app/app_windows_fixture.h"
#include "tests/media/asf_reordered.h"
#include "tests/media/field_pictures.h"
#include "tests/media/undecodable_pictures.h"
#include "tests/support/tool_pictures.h"

namespace {

using apptest::AppWindows;
namespace fs = std::filesystem;

const std::string Scripts = std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/";

// The fixture Name: the fixture Source rewritten by the script Script of tests/media, given
// Arguments after the source and the output.
std::string Rewritten(const std::string& Name, const std::string& Source, const std::string& Script,
                      const std::string& Arguments = "") {
  return testsupport::Fixture(Name, "python3 " + testsupport::ShellQuote(Scripts + Script) + " " +
                                        testsupport::ShellQuote(Source) + " {out}" +
                                        (Arguments.empty() ? "" : " " + Arguments));
}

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
  return Rewritten("window-times-untimed-" + std::to_string(Every) + ".ts", timed, "ts_untimed_pes.py",
                   std::to_string(Every));
}

// Every picture of the tool's decode of a file from its start, in the order they are shown.
class ToolPictures {
 public:
  ToolPictures(const std::string& File, const std::string& Dir) {
    // Each picture as a PAM image (R, G, B, A) whose header gives its size: one run of the tool,
    // with no probe of its own for the size.
    const std::string pams = Dir + "/tool-pictures.pam";
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(File) +
                       " -map 0:v:0 -vsync passthrough -max_error_rate 1 -f image2pipe -c:v pam -pix_fmt rgba " +
                       testsupport::ShellQuote(pams));
    std::ifstream in(pams, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find("ENDHDR\n", at), w = all.find("WIDTH ", at), h = all.find("HEIGHT ", at);
      int pictureWidth = 0, pictureHeight = 0;
      if (end == std::string::npos || w > end || h > end || std::sscanf(all.c_str() + w, "WIDTH %d", &pictureWidth) != 1 ||
          std::sscanf(all.c_str() + h, "HEIGHT %d", &pictureHeight) != 1 || pictureWidth <= 0 || pictureHeight <= 0 ||
          (width > 0 && (pictureWidth != width || pictureHeight != height)) ||
          all.size() - (end + 7) < size_t(pictureWidth) * size_t(pictureHeight) * 4) {
        ADD_FAILURE() << "the tool's picture " << Count() << " of " << File << " cannot be read";
        break;
      }
      width = pictureWidth;
      height = pictureHeight;
      const size_t size = size_t(width) * height * 4, first = bytes.size();
      bytes.append(all, end + 7, size);
      for (size_t i = first; i < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
      at = end + 7 + size;
    }
  }
  int Count() const { return width > 0 && height > 0 ? int(bytes.size() / (size_t(width) * height * 4)) : 0; }
  // The picture a bitmap shows: the index of the closest of the tool's, -1 when none is close.
  int Which(TBitmap* Bitmap) const {
    if (Bitmap->Width() != width || Bitmap->Height() != height) return -1;
    std::string shown(size_t(width) * height * 4, '\0');
    for (Integer y = 0; y < height; ++y)
      std::memcpy(&shown[size_t(y) * width * 4], Bitmap->ScanLine(y), size_t(width) * 4);
    return Closest(shown);
  }
  // The picture each image file shows, the files read by the tool in one run.
  std::vector<int> WhichFiles(const std::vector<std::string>& Images) const {
    const std::string all = testsupport::ToolDecodeFiles(Images, "bgra");
    const size_t size = size_t(width) * height * 4;
    std::vector<int> which;
    for (size_t k = 0; k < Images.size(); ++k)
      which.push_back(all.size() == Images.size() * size ? Closest(all.substr(k * size, size)) : -1);
    return which;
  }
  // Mean absolute difference per byte between a bitmap's B, G, R and picture Index (a large
  // value when the sizes differ or there is no such picture).
  double Difference(TBitmap* Bitmap, int Index) const {
    if (Index < 0 || Index >= Count() || Bitmap->Width() != width || Bitmap->Height() != height) return 1e9;
    const size_t size = size_t(width) * height * 4;
    double sum = 0;
    for (Integer y = 0; y < height; ++y) {
      const auto* row = static_cast<const unsigned char*>(Bitmap->ScanLine(y));
      const auto* tool = reinterpret_cast<const unsigned char*>(bytes.data()) + Index * size + size_t(y) * width * 4;
      for (Integer x = 0; x < width * 4; ++x)
        if (x % 4 != 3) sum += std::abs(int(row[x]) - int(tool[x]));
    }
    return sum / (double(width) * height * 3);
  }

 private:
  int Closest(const std::string& Shown) const {
    const size_t size = size_t(width) * height * 4;
    if (Shown.size() != size) return -1;
    // Only a picture closer than any before, and closer than 2 a byte, can be the one: the sum
    // over one that can no longer be either is cut short.
    const double bytesCompared = double(width) * height * 3;
    int best = -1;
    double least = 2.0 * bytesCompared;
    const size_t row = size_t(width) * 4;
    for (int k = 0; k < Count(); ++k) {
      const auto* tool = reinterpret_cast<const unsigned char*>(bytes.data()) + k * size;
      const auto* shown = reinterpret_cast<const unsigned char*>(Shown.data());
      double sum = 0;
      for (size_t start = 0; start < size && sum < least; start += row)
        for (size_t i = start; i < start + row; ++i)
          if (i % 4 != 3) sum += std::abs(int(shown[i]) - int(tool[i]));
      if (sum < least) least = sum, best = k;
    }
    return best;
  }
  int width = 0, height = 0;
  std::string bytes;
};

// A position of the start slider and the key that reaches it: VK_RIGHT from the position before
// it, VK_LEFT from the one after.
struct KeyStep {
  Integer At;
  Word Key;
};

// Takes the start slider of the window main to each step's position by its key and checks what it
// shows there, on a stream of 25 pictures a second whose first Lead positions hold no picture the
// tool decodes: the position's time and number, no picture before Lead, and from Lead on the
// tool's picture At - Lead at the position's own time.
void CheckStartSteps(Tmain* main, const ToolPictures& Tool, Integer Lead, std::initializer_list<KeyStep> Steps) {
  for (const auto& [at, key] : Steps) {
    SCOPED_TRACE(std::to_string(at) + (key == VK_RIGHT ? " from before" : " from after"));
    main->split_begin->SetValue(key == VK_RIGHT ? at - 1 : at + 1);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    SimulateKey(main->split_begin, key);
    ASSERT_EQ(main->split_begin->Value(), at);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    EXPECT_EQ(main->Label_begintime->Caption(), "Start " + format_time(Int64(at) * 40000));
    EXPECT_EQ(main->label_beginframe->Caption(), "Frame " + IntToStr(at));
    if (at < Lead) {
      EXPECT_EQ(main->PreviewBitmap->Width(), 0) << "shows picture " << Tool.Which(main->PreviewBitmap);
    } else {
      EXPECT_EQ(Tool.Which(main->PreviewBitmap), at - Lead);
      EXPECT_EQ(main->PreviewTime, Int64(at) * 40000);
    }
  }
}

// The images a run wrote into Folder, in the order of their numbers.
std::vector<std::string> NumberedImages(const std::string& Folder) {
  std::vector<std::pair<int, std::string>> found;
  for (const std::string& name : apptest::FilesIn(Folder)) {
    const size_t dash = name.rfind('-');
    found.push_back({std::atoi(name.c_str() + (dash == std::string::npos ? 0 : dash + 1)), Folder + "/" + name});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> images;
  for (const auto& [number, path] : found) images.push_back(path);
  return images;
}

// Presses Extract on the window main, the folder dialog scripted in Services to answer Folder
// (made here), and waits for the message that ends the run: its text, empty when none came.
std::string ExtractInto(Tmain* main, testsupport::ScriptedServices& Services, const std::string& Folder) {
  fs::create_directories(Folder);
  testsupport::ScriptedAnswer answer;
  answer.Result = 1;
  answer.Folder = Folder;
  Services.Script("Folder", answer);
  const auto messages = [&] { return Services.CallsOf("MessageBox"); };
  const size_t said = messages().size();
  main->btn_extract->Click();
  if (!apptest::PumpUntil([&] { return messages().size() > said; })) {
    ADD_FAILURE() << "no message ended the run into " << Folder;
    return "";
  }
  return messages().back().Text;
}

// Runs All Frames of the window main over positions First to Last, into a new folder of Dir
// that the scripted Services name, on a stream whose first Lead positions hold no picture the
// tool decodes (the image format is the caller's): the end, moved to Last by a key from the
// position before, shows the tool's picture of Last, and the run finishes having written the
// tool's pictures of the positions from First (or Lead) to Last.
void CheckRun(Tmain* main, testsupport::ScriptedServices& Services, const ToolPictures& Tool, Integer Lead,
              Integer First, Integer Last, const std::string& Dir) {
  const auto shown = [&](Integer At) { return At < Lead ? -1 : int(At - Lead); };
  // The stretch marked as the fixture's SetRange marks it, the end one position short.
  main->split_begin->SetValue(0);
  main->split_end->SetValue(Last);
  main->split_begin->SetValue(First);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  SimulateKey(main->split_end, VK_RIGHT);
  ASSERT_EQ(main->split_end->Value(), Last + 1);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(Tool.Which(main->PreviewBitmap), shown(Last)) << "end preview";
  const std::string out = Dir + "/run-" + std::to_string(First) + "-" + std::to_string(Last);
  EXPECT_EQ(ExtractInto(main, Services, out), "Process is finished!");
  std::vector<int> each;
  for (Integer k = std::max(First, Lead); k <= Last; ++k) each.push_back(shown(k));
  EXPECT_EQ(Tool.WhichFiles(NumberedImages(out)), each);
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
    const ToolPictures tool(file, dir);
    main->load_videofile(file);
    ASSERT_TRUE(MessageTexts().empty());
    ASSERT_EQ(main->FrameCount, 100);
    for (const Integer frame : {6, 1, 24, 60, 52}) {
      SCOPED_TRACE(frame);
      // The end shows the picture before its mark.
      main->split_end->SetValue(frame + 1);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(frame));
      EXPECT_EQ(main->PreviewTime, Int64(frame) * 40000);
      ASSERT_EQ(main->PreviewBitmap->Width(), 320);
      const double own = tool.Difference(main->PreviewBitmap, frame);
      const double later = tool.Difference(main->PreviewBitmap, frame + 2);
      EXPECT_LT(own, 2.0);
      EXPECT_GT(later, 4 * own + 1) << "the comparison must tell the pictures apart";
    }
  }
  testsupport::RemoveTree(dir);
}

// 8 s of pictures at 25 a second with 8.124 s of MP3 sound, in an AVI as the tool writes it: the
// file is as long as its sound.
std::string AviWithLongerSound() {
  return testsupport::Fixture("window-marks-long-sound.avi",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=8 "
                              "-f lavfi -i sine=f=440:duration=8.124 -c:v mpeg4 -q:v 3 -c:a libmp3lame {out}");
}

// 4 s of VP8 in WebM whose pictures come 30 a second for a second, then 10 a second for two
// seconds, then 30 a second again: 80 pictures.
std::string ChangingRateWebm() {
  return testsupport::Fixture(
      "window-marks-30-10-30.webm",
      "ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=size=160x120:rate=30:duration=4,"
      "select='lt(t\\,1)+gte(t\\,3)+not(mod(n\\,3))'\" -vsync vfr -c:v libvpx -b:v 400k -g 30 {out}");
}

// 5 s of H.264 with B-frames and AAC sound in an MP4, as the tool writes them.
std::string H264Mp4() {
  return testsupport::Fixture("window-marks-h264.mp4",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=5 "
                              "-f lavfi -i sine=f=440:duration=5 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p "
                              "-c:a aac {out}");
}

// 9.6 s (240 pictures) of MPEG-2 in groups of 12 with two B-pictures between references, with
// sound, in a transport stream whose video PES headers are timed only every Every-th, the first
// among them: the reference picture stored second, after the first key picture, has no time of
// its own. Timed every tenth, the last picture is an untimed key picture that closes a whole
// group, stored ahead of the B-pictures shown before it; timed every seventh, the second key
// picture has no time either.
std::string SparselyTimedWholeGroupsTs(int Every) {
  const std::string timed = testsupport::Fixture(
      "window-whole-groups.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=9.6 -f lavfi -i "
      "sine=duration=9.6 -c:v mpeg2video -q:v 3 -bf 2 -g 12 -f mpegts {out}");
  return Rewritten("window-whole-groups-untimed-" + std::to_string(Every) + ".ts", timed, "ts_untimed_pes.py",
                   std::to_string(Every));
}

// Frame N is the N-th picture of the video, counted from 0 in the order they are shown, wherever
// the window's length is not the pictures' own (sound running on after them, a rate that changes,
// PES headers timed every tenth picture only, also where the last picture is an untimed key
// picture stored ahead of the B-pictures shown before it, B-frames in a WMV whose packets carry
// decoding times only, field pictures whose first frames are shown before the key frame coded
// ahead of them): the start's label and preview name and show the
// stretch's first picture, the end's the last one it holds, and an Images run of the stretch
// writes those pictures, the first once, as the tool decoding the file from its start gives
// them, and is done. (Runs of the first three pictures of the sparsely timed MPEG-2 streams, and
// of the three before an untimed key picture, wrote them and failed, owing a fourth: the untimed
// reference picture stored before them was counted where it is decoded, not where it is shown.)
// The start slider cannot pass the last picture: taken as far as it goes, it marks the last
// picture, which a run writes.
TEST_F(AppWindows, FrameNumbersNameThePicturesShownAndWritten) {
  struct Mark {
    Integer Begin, End;
    bool Run;
  };
  struct Case {
    std::string File;
    bool EvenRate;  // the run writes each picture once
    std::vector<Mark> Marks;
  };
  const Case cases[] = {
      {AviWithLongerSound(), true, {{0, -1, false}, {37, 42, true}, {101, 104, true}, {177, 181, true}}},
      {ChangingRateWebm(), false, {{0, -1, false}, {28, 33, true}, {45, 52, true}, {74, -1, true}}},
      {SparselyTimedTs(10), true, {{13, 18, true}, {47, 52, true}, {96, -1, true}}},
      {SparselyTimedWholeGroupsTs(10), true, {{0, 3, true}, {238, -1, true}, {237, 239, true}, {236, 238, true}}},
      {SparselyTimedWholeGroupsTs(7), true, {{9, 12, true}}},
      {fieldpictures::LeadingTs(), true, {{0, 1, true}, {0, 2, true}, {1, 3, false}}},
      {H264Mp4(), true, {{0, -1, false}, {60, 64, true}, {120, 124, true}}},
      {asfreordered::Wmv(), true, {{0, -1, false}, {30, 35, true}}},
  };
  const char* const finished = "Process is finished!";
  // The images of a run and the pictures they are to show.
  struct Written {
    Integer First, Last;
    bool Even;
    std::vector<std::string> Images;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string dir = testsupport::MakeTempDir("window-marks");
    const ToolPictures tool(c.File, dir);
    const size_t said = MessageTexts().size();
    main->load_videofile(c.File);
    ASSERT_EQ(MessageTexts().size(), said);
    const Integer count = tool.Count();
    EXPECT_EQ(main->FrameCount, count);
    EXPECT_EQ(main->split_end->MaxValue(), count);
    main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
    std::vector<Written> runs;
    const auto run = [&](Integer First, Integer Last, bool Even) {
      const std::string out = dir + "/run-" + std::to_string(First);
      ASSERT_EQ(ExtractInto(main, services, out), finished);
      runs.push_back({First, Last, Even, NumberedImages(out)});
    };
    for (const Mark& m : c.Marks) {
      const Integer end = m.End < 0 ? count : m.End;
      SCOPED_TRACE(std::to_string(m.Begin) + " to " + std::to_string(end));
      // Each mark is reached by a key from the position beside it.
      main->split_begin->SetValue(0);
      main->split_end->SetValue(end - 1);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      SimulateKey(main->split_end, VK_RIGHT);
      ASSERT_EQ(main->split_end->Value(), end);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(end - 1));
      EXPECT_EQ(tool.Which(main->PreviewBitmap), end - 1) << "end preview";
      main->split_begin->SetValue(m.Begin + 1);
      SimulateKey(main->split_begin, VK_LEFT);
      ASSERT_EQ(main->split_begin->Value(), m.Begin);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      EXPECT_EQ(main->label_beginframe->Caption(), "Frame " + IntToStr(m.Begin));
      EXPECT_EQ(tool.Which(main->PreviewBitmap), m.Begin) << "start preview";
      EXPECT_EQ(main->label_totalframe->Caption(), "Frame " + IntToStr(end - m.Begin) + " >>");
      if (m.Run) run(m.Begin, end - 1, c.EvenRate);
    }
    // As far as the start slider goes: the last picture.
    main->split_end->SetValue(count);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    SimulateKey(main->split_begin, VK_END);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    EXPECT_EQ(main->split_begin->Value(), count - 1);
    EXPECT_EQ(main->label_beginframe->Caption(), "Frame " + IntToStr(count - 1));
    EXPECT_EQ(tool.Which(main->PreviewBitmap), count - 1) << "start preview at the last picture";
    run(count - 1, count - 1, true);
    // The images of all the case's runs, read by the tool in one run.
    std::vector<std::string> images;
    for (const Written& w : runs) images.insert(images.end(), w.Images.begin(), w.Images.end());
    const std::vector<int> which = tool.WhichFiles(images);
    auto from = which.begin();
    for (const Written& w : runs) {
      SCOPED_TRACE("the run of " + std::to_string(w.First) + " to " + std::to_string(w.Last));
      const std::vector<int> written(from, from + std::ptrdiff_t(w.Images.size()));
      from += std::ptrdiff_t(w.Images.size());
      EXPECT_FALSE(written.empty());
      if (written.empty()) continue;
      EXPECT_EQ(written.front(), w.First);
      EXPECT_EQ(written.back(), w.Last);
      EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
      if (w.Even) {
        std::vector<int> each(size_t(w.Last - w.First + 1));
        for (size_t k = 0; k < each.size(); ++k) each[k] = w.First + int(k);
        EXPECT_EQ(written, each);
      }
    }
    testsupport::RemoveTree(dir);
  }
}

// The start slider stepped by its keys, faster than the previews come, into pictures that cannot
// be decoded: the window follows the keys, and the preview shows none at the frame reached, not
// the picture 8 s on that decodes next; stepped back out, the pictures are there again.
TEST_F(AppWindows, PicturesThatCannotBeDecodedShowNone) {
  const std::string file = undecodable::SpoiledStretchAvi();
  const std::string dir = testsupport::MakeTempDir("window-spoiled");
  const ToolPictures tool(file, dir);
  main->load_videofile(file);
  ASSERT_TRUE(MessageTexts().empty());
  ASSERT_TRUE(main->WaitForPreviews(30000));
  main->split_begin->SetValue(20);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  ASSERT_EQ(tool.Which(main->PreviewBitmap), 20);
  for (int k = 0; k < 13; ++k) SimulateKey(main->split_begin, VK_RIGHT);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(main->label_beginframe->Caption(), "Frame 33");
  EXPECT_EQ(main->PreviewBitmap->Width(), 0) << "shows picture " << tool.Which(main->PreviewBitmap);
  for (int k = 0; k < 13; ++k) SimulateKey(main->split_begin, VK_LEFT);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(tool.Which(main->PreviewBitmap), 20);
  EXPECT_TRUE(MessageTexts().empty());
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


// 8 s (200 pictures) in transport streams with sound whose video PES headers are timed only
// every tenth, key pictures among the bare ones, pictures stored in another order than they are
// shown: MPEG-2 with two B-pictures between references, and H.264 with three in open groups of
// pictures.
std::string ReorderedSparselyTimedTs(const std::string& Name, const std::string& Codec) {
  const std::string timed = testsupport::Fixture(
      "window-reordered-" + Name + ".ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -f lavfi -i "
      "sine=duration=8 " + Codec + " -g 15 -c:a aac -f mpegts {out}");
  return Rewritten("window-reordered-" + Name + "-untimed-10.ts", timed, "ts_untimed_pes.py", "10");
}

// The start slider taken to the last picture, then stepped back by keys faster than the previews
// come, shows the picture it reaches; and so does each position on the way, reached one key at a
// time backward and then forward again. A key picture without a time was timed by the packets
// after it in the order they are stored, so where pictures are reordered the previews near it
// showed a picture a few away or none at all; near the end, with no time after the key picture,
// they all showed the key picture.
TEST_F(AppWindows, SparselyTimedReorderedPicturesArePreviewedFromEitherDirection) {
  const std::string files[] = {
      ReorderedSparselyTimedTs("mpeg2", "-c:v mpeg2video -q:v 3 -bf 2"),
      ReorderedSparselyTimedTs("h264-open", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 3 -x264-params open_gop=1"),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string dir = testsupport::MakeTempDir("window-reordered");
    const ToolPictures tool(file, dir);
    main->load_videofile(file);
    ASSERT_TRUE(MessageTexts().empty());
    const Integer count = main->FrameCount;
    ASSERT_EQ(count, 200);
    ASSERT_EQ(tool.Count(), 200);
    main->split_end->SetValue(count);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    SimulateKey(main->split_begin, VK_END);
    for (int k = 0; k < 13; ++k) SimulateKey(main->split_begin, VK_LEFT);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    EXPECT_EQ(main->label_beginframe->Caption(), "Frame 186");
    EXPECT_EQ(tool.Which(main->PreviewBitmap), 186) << "shown " << main->PreviewBitmap->Width() << " wide";
    main->split_begin->SetValue(count - 1);
    for (int step : {-1, 1}) {
      for (int k = 0; k < 13; ++k) {
        SimulateKey(main->split_begin, step < 0 ? VK_LEFT : VK_RIGHT);
        ASSERT_TRUE(main->WaitForPreviews(30000));
        const Integer at = main->split_begin->Value();
        EXPECT_EQ(tool.Which(main->PreviewBitmap), at) << "at " << at << ", shown " << main->PreviewBitmap->Width() << " wide";
      }
    }
    testsupport::RemoveTree(dir);
  }
}

// 4 s of H.264 at 25 pictures a second, two B-pictures between references and a key picture every
// 40, as a raw stream that has lost its first key picture (a recording started, or cut, inside a
// group of pictures): none of the pictures before the next key picture can be decoded.
std::string RawH264FirstKeyLost() {
  const std::string whole = testsupport::Fixture(
      "window-times-raw-h264-keyed.h264",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -preset veryfast "
      "-pix_fmt yuv420p -bf 2 -g 40 -keyint_min 40 -sc_threshold 0 -f h264 {out}");
  return Rewritten("window-times-raw-h264-first-key-lost.h264", whole, "h264_drop_first_key_picture.py");
}

// When the tool, decoding File from its start, shows its first picture: microseconds.
Int64 ToolFirstPictureUs(const std::string& File) {
  const std::string sums = testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                                              " -map 0:v:0 -frames:v 1 -f framemd5 -");
  int num = 0, den = 0;
  long long pts = -1;
  const size_t tb = sums.find("#tb 0: ");
  const size_t line = sums.find("\n0,");
  if (tb == std::string::npos || line == std::string::npos ||
      std::sscanf(sums.c_str() + tb, "#tb 0: %d/%d", &num, &den) != 2 ||
      std::sscanf(sums.c_str() + line, "\n0, %*[^,], %lld,", &pts) != 1 || num <= 0 || den <= 0)
    return -1;
  return Int64(pts) * 1000000 * num / den;
}

// A raw stream whose first pictures cannot be decoded: the tool times the pictures it decodes by
// their place among all the stream's pictures, so that its first comes a second and a half on.
// The window has a position for every picture on that time line, at its time: those that cannot
// be decoded show none, each of the others shows the tool's picture of its time, whichever way a
// key moved the slider there, and a run of a stretch writes the tool's pictures of the stretch,
// from one that begins among the pictures that cannot be decoded, or the whole video, too.
TEST_F(AppWindows, ARawStreamWhoseFirstPicturesCannotBeDecodedKeepsTheirTimes) {
  const std::string file = RawH264FirstKeyLost();
  const std::string dir = testsupport::MakeTempDir("window-first-key-lost");
  const ToolPictures tool(file, dir);
  const Int64 firstUs = ToolFirstPictureUs(file);
  ASSERT_EQ(firstUs % 40000, 0);
  const Integer lead = Integer(firstUs / 40000);
  ASSERT_GT(lead, 30);
  ASSERT_GE(tool.Count(), 50);
  main->load_videofile(file);
  ASSERT_TRUE(MessageTexts().empty());
  const Integer count = main->FrameCount;
  ASSERT_EQ(count, lead + tool.Count());

  // The end's picture at the last position, reached by a key: the load shows both ends, in
  // whichever order their pictures come, so the one shown last is the end's only after a move.
  main->split_end->SetValue(count - 1);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  SimulateKey(main->split_end, VK_RIGHT);
  ASSERT_EQ(main->split_end->Value(), count);
  ASSERT_TRUE(main->WaitForPreviews(30000));
  EXPECT_EQ(tool.Which(main->PreviewBitmap), tool.Count() - 1) << "end preview";
  // The start's picture, at the positions reached by a key from either side.
  ASSERT_NO_FATAL_FAILURE(CheckStartSteps(main, tool, lead,
                                          {{lead - 17, VK_RIGHT},
                                           {lead - 1, VK_LEFT},
                                           {lead - 1, VK_RIGHT},
                                           {lead, VK_RIGHT},
                                           {lead, VK_LEFT},
                                           {lead + 1, VK_LEFT},
                                           {lead + 22, VK_RIGHT},
                                           {count - 1, VK_RIGHT}}));

  // Runs over a stretch that begins among the pictures that cannot be decoded and over the
  // whole video write the tool's pictures of the stretch, and finish.
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  const struct {
    Integer Begin, End;
  } runs[] = {{lead - 20, lead + 30}, {0, count}};
  for (const auto& r : runs) {
    SCOPED_TRACE("the run of " + std::to_string(r.Begin) + " to " + std::to_string(r.End));
    ASSERT_NO_FATAL_FAILURE(CheckRun(main, services, tool, lead, r.Begin, r.End - 1, dir));
  }
  testsupport::RemoveTree(dir);
}

// 4 s of H.264 at 25 pictures a second, a key picture every 40 and each access unit led by a
// delimiter, as a raw stream cut at its 33rd access unit: a recording started, or cut, inside a
// group of pictures. The pictures before the next key picture cannot be decoded, and come before
// the headers that the encoder repeats with each key picture.
std::string RawH264CutInsideGroup(int BFrames) {
  const std::string b = std::to_string(BFrames);
  const std::string whole = testsupport::Fixture(
      "window-times-raw-h264-delimited-bf" + b + ".h264",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -preset veryfast "
      "-pix_fmt yuv420p -bf " + b + " -g 40 -keyint_min 40 -sc_threshold 0 -bsf:v h264_metadata=aud=insert -f h264 {out}");
  return Rewritten("window-times-raw-h264-cut-inside-group-bf" + b + ".h264", whole, "h264_cut_inside_group.py",
                   "33");
}

// How many packets the tool reads from a file's video stream.
int ToolVideoPackets(const std::string& File) {
  return std::atoi(testsupport::RunOk("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 " + testsupport::ShellQuote(File))
                       .c_str());
}

// A raw stream that starts inside a group of pictures, with B-pictures or without: the window has
// a position for each of its pictures, those before the first that can be decoded showing none.
// Each preview, however a key brought the slider there, and each run (from among the pictures
// that cannot be decoded, in the middle, at the end) hold the tool's pictures that the positions
// name, decoding from the start; a run of the last positions finishes with the last pictures.
TEST_F(AppWindows, ARawStreamCutInsideAGroupIsShownAndWrittenOnOneTimeLine) {
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const int bframes : {2, 0}) {
    SCOPED_TRACE(std::to_string(bframes) + " B-pictures");
    const std::string file = RawH264CutInsideGroup(bframes);
    const std::string dir = testsupport::MakeTempDir("window-cut-inside-group");
    const ToolPictures tool(file, dir);
    const Integer packets = ToolVideoPackets(file);
    const Integer lead = packets - tool.Count();
    ASSERT_GE(lead, 4);
    ASSERT_GE(tool.Count(), 50);
    const size_t messages = MessageTexts().size();
    main->load_videofile(file);
    ASSERT_EQ(MessageTexts().size(), messages);
    const Integer count = main->FrameCount;
    ASSERT_EQ(count, packets);
    const auto shown = [&](Integer At) { return At < lead ? -1 : int(At - lead); };

    const struct {
      Integer At;
      Word Key;
    } steps[] = {{lead - 1, VK_RIGHT}, {lead, VK_LEFT}, {lead + 3, VK_RIGHT}, {count - 1, VK_RIGHT}};
    for (const auto& [at, key] : steps) {
      SCOPED_TRACE(std::to_string(at) + (key == VK_RIGHT ? " from before" : " from after"));
      SetRange(key == VK_RIGHT ? at - 1 : at + 1, count);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      SimulateKey(main->split_begin, key);
      ASSERT_EQ(main->split_begin->Value(), at);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      if (at < lead)
        EXPECT_EQ(main->PreviewBitmap->Width(), 0) << "shows picture " << tool.Which(main->PreviewBitmap);
      else
        EXPECT_EQ(tool.Which(main->PreviewBitmap), shown(at));
    }

    const struct {
      Integer First, Last;
    } runs[] = {{lead - 2, lead}, {lead + 2, lead + 4}, {count - 3, count - 1}, {count - 1, count - 1}};
    for (const auto& r : runs) {
      SCOPED_TRACE("the run of " + std::to_string(r.First) + " to " + std::to_string(r.Last));
      ASSERT_NO_FATAL_FAILURE(CheckRun(main, services, tool, lead, r.First, r.Last, dir));
    }
    testsupport::RemoveTree(dir);
  }
}

// 6 s of MPEG-2 in groups of 12 with two B-pictures between references, with MP2 sound, in a
// program stream cut so that it starts part way through a picture in the middle of a group: the
// pictures up to the next group's key picture, and the two B-pictures coded after it, refer to
// pictures the file lost.
std::string ProgramStreamCutInsideAGroup() {
  const std::string whole = testsupport::Fixture(
      "window-ps-mpeg2-whole.mpg",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -f lavfi -i sine=duration=6 "
      "-c:v mpeg2video -q:v 3 -bf 2 -g 12 -c:a mp2 -f vob {out}");
  return Rewritten("window-ps-mpeg2-cut-inside-group.mpg", whole, "ps_cut_inside_group.py");
}

// How many pictures File's video stream, 25 a second in 90 kHz ticks, shows before the first one
// the tool decodes from its start: by ffprobe's times of the stream's packets and of that picture.
Integer ToolLeadingPictures(const std::string& File) {
  const auto times = [&File](const std::string& Entries) {
    std::vector<long long> found;
    const std::string text = testsupport::RunOk("ffprobe -v error -select_streams v:0 -show_entries " + Entries +
                                                " -of csv=p=0 " + testsupport::ShellQuote(File));
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      char* stop = nullptr;
      const long long t = std::strtoll(text.c_str() + at, &stop, 10);
      if (stop != text.c_str() + at) found.push_back(t);
      at = end + 1;
    }
    return found;
  };
  const std::vector<long long> packets = times("packet=pts"), pictures = times("frame=best_effort_timestamp");
  if (packets.empty() || pictures.empty()) return -1;
  const long long before = pictures.front() - *std::min_element(packets.begin(), packets.end());
  return before >= 0 && before % 3600 == 0 ? Integer(before / 3600) : -1;
}

// A program stream that starts inside a group of pictures: its first packet is the tail of a
// picture, which takes the time of the picture that starts after it, and B-pictures coded among
// its first packets are shown before that time. The window has a position for each picture the
// stream shows, at its time: those before the first one the tool decodes from the start show
// none, the others the tool's picture of their time, to the last picture at the last position,
// whichever way a key moved the slider there (the tail was counted as a picture and the
// positions placed from the first packet's time: the pictures came three positions early and the
// last positions showed the last picture again). Runs over pictures write the tool's pictures of
// the stretch and finish, the whole video too; a run over pictures that cannot be decoded fails
// saying so.
TEST_F(AppWindows, AProgramStreamCutInsideAGroupHasAPositionForEachPictureAtItsTime) {
  const std::string file = ProgramStreamCutInsideAGroup();
  const std::string dir = testsupport::MakeTempDir("window-ps-cut");
  const ToolPictures tool(file, dir);
  const Integer lead = ToolLeadingPictures(file);
  ASSERT_GE(lead, 5);
  ASSERT_GE(tool.Count(), 100);
  main->load_videofile(file);
  ASSERT_TRUE(MessageTexts().empty());
  const Integer count = main->FrameCount;
  ASSERT_EQ(count, lead + tool.Count());

  for (const Integer end : {count - 1, count}) {
    SCOPED_TRACE("the end at " + std::to_string(end));
    main->split_end->SetValue(end - 1);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    SimulateKey(main->split_end, VK_RIGHT);
    ASSERT_EQ(main->split_end->Value(), end);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(end - 1));
    EXPECT_EQ(tool.Which(main->PreviewBitmap), end - 1 - lead) << "end preview";
  }
  ASSERT_NO_FATAL_FAILURE(CheckStartSteps(main, tool, lead,
                                          {{lead - 1, VK_RIGHT},
                                           {lead - 1, VK_LEFT},
                                           {lead, VK_RIGHT},
                                           {lead, VK_LEFT},
                                           {lead + 1, VK_LEFT},
                                           {lead + 40, VK_RIGHT},
                                           {count - 2, VK_LEFT},
                                           {count - 1, VK_RIGHT}}));

  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  const struct {
    Integer Begin, End;
  } runs[] = {{lead - 3, lead + 3}, {count - 3, count}, {0, count}, {0, 3}};
  for (const auto& r : runs) {
    SCOPED_TRACE("the run of " + std::to_string(r.Begin) + " to " + std::to_string(r.End));
    SetRange(r.Begin, r.End);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    const std::string out = dir + "/run-" + std::to_string(r.Begin) + "-" + std::to_string(r.End);
    const std::string said = ExtractInto(main, services, out);
    ASSERT_FALSE(said.empty());
    std::vector<int> each;
    for (Integer k = std::max(r.Begin, lead); k < r.End; ++k) each.push_back(int(k - lead));
    if (each.empty()) {
      EXPECT_NE(said.find("Nothing was written: no picture of \"" + file + "\""), std::string::npos) << said;
      EXPECT_TRUE(apptest::FilesIn(out).empty());
    } else {
      EXPECT_EQ(said, "Process is finished!");
      EXPECT_EQ(tool.WhichFiles(NumberedImages(out)), each);
    }
  }
  testsupport::RemoveTree(dir);
}

// RawMpeg2() cut halfway into its 20th stored picture, the last reference picture of its second
// group: the stream starts with the tail of that picture, then the two B-pictures stored after
// it, and only then the sequence header and the next group's key picture, whose own two
// B-pictures refer to the lost picture too.
std::string RawMpeg2CutInsideGroup() {
  return Rewritten("window-times-raw-mpeg2-cut-inside-group.mpg", RawMpeg2(), "m2v_cut_inside_group.py", "19 half");
}

// When each of the tool's pictures is shown, decoding a file from its start, in microseconds.
std::vector<Int64> ToolPictureTimes(const std::string& File) {
  const std::string lines = testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                                               " -map 0:v:0 -vsync passthrough -f framemd5 -");
  long long num = 0, den = 0;
  const size_t tb = lines.find("#tb 0: ");
  if (tb == std::string::npos || std::sscanf(lines.c_str() + tb, "#tb 0: %lld/%lld", &num, &den) != 2 || den <= 0)
    return {};
  std::vector<Int64> times;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = std::min(lines.find('\n', at), lines.size());
    long long stream = 0, dts = 0, pts = 0;
    if (lines[at] != '#' && std::sscanf(lines.c_str() + at, "%lld, %lld, %lld", &stream, &dts, &pts) == 3)
      times.push_back(Int64(pts * 1000000 * num / den));
    at = end + 1;
  }
  return times;
}

// A raw MPEG-2 stream cut inside a group of pictures, and the same stream whole: the demuxer
// times the packets it reads before the first sequence header two pictures apart, so that the
// tool shows the first picture it decodes later than the count of the packets before it would.
// The window has a position for each packet, those before the first picture the tool decodes
// from the start showing none, the others showing the tool's picture and labelled with its time
// (the whole stream's labels are its count of decoding times, as before), however a key brought
// the slider there, to the last picture at the last position; runs (across the first picture,
// in the middle, the last three and the last alone) write the tool's pictures the positions
// name and finish. (The positions were laid at the rate the demuxer reckoned from those packets
// and the previews timed by another reading of the same packets: the last positions showed the
// last picture, the runs wrote pictures other than the previews showed, and a run over the
// first picture failed owing the B-pictures that refer to the lost one.)
TEST_F(AppWindows, ARawMpeg2StreamCutInsideAGroupIsShownAndWrittenOnOneTimeLine) {
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const std::string& file : {RawMpeg2CutInsideGroup(), RawMpeg2()}) {
    SCOPED_TRACE(file);
    const std::string dir = testsupport::MakeTempDir("window-mpeg2-cut");
    const ToolPictures tool(file, dir);
    const std::vector<Int64> times = ToolPictureTimes(file);
    ASSERT_EQ(Integer(times.size()), tool.Count());
    ASSERT_GE(tool.Count(), 70);
    const Integer packets = ToolVideoPackets(file);
    const Integer lead = packets - tool.Count();
    const size_t messages = MessageTexts().size();
    main->load_videofile(file);
    ASSERT_EQ(MessageTexts().size(), messages);
    const Integer count = main->FrameCount;
    ASSERT_EQ(count, packets);
    const auto shown = [&](Integer At) { return At < lead ? -1 : int(At - lead); };
    // The whole stream's pictures are laid on the count of its decoding times, from 0, which the
    // tool's times follow by the decoder's reordering delay.
    const Int64 countedFrom = lead > 0 ? 0 : times[0];

    const struct {
      Integer At;
      Word Key;
    } steps[] = {{lead - 1, VK_RIGHT}, {lead, VK_LEFT},       {lead + 1, VK_RIGHT},
                 {count / 2, VK_LEFT}, {count - 2, VK_RIGHT}, {count - 1, VK_RIGHT}};
    for (const auto& [at, key] : steps) {
      if (at < 0) continue;
      SCOPED_TRACE(std::to_string(at) + (key == VK_RIGHT ? " from before" : " from after"));
      SetRange(key == VK_RIGHT ? at - 1 : at + 1, count);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      SimulateKey(main->split_begin, key);
      ASSERT_EQ(main->split_begin->Value(), at);
      ASSERT_TRUE(main->WaitForPreviews(30000));
      if (at < lead) {
        EXPECT_EQ(main->PreviewBitmap->Width(), 0) << "shows picture " << tool.Which(main->PreviewBitmap);
      } else {
        EXPECT_EQ(tool.Which(main->PreviewBitmap), shown(at));
        EXPECT_EQ(main->Label_begintime->Caption(), "Start " + format_time(times[size_t(at - lead)] - countedFrom));
      }
    }

    const struct {
      Integer First, Last;
    } runs[] = {{std::max<Integer>(lead - 1, 0), lead + 1},
                {count / 2, count / 2 + 2},
                {count - 3, count - 1},
                {count - 1, count - 1}};
    for (const auto& r : runs) {
      SCOPED_TRACE("the run of " + std::to_string(r.First) + " to " + std::to_string(r.Last));
      ASSERT_NO_FATAL_FAILURE(CheckRun(main, services, tool, lead, r.First, r.Last, dir));
    }
    testsupport::RemoveTree(dir);
  }
}

}  // namespace
