// The frame run driven as a user drives it: a clip is loaded, the images page set, Extract
// clicked, a folder answered; the images written are compared with what the ffmpeg tool writes
// for the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "app/clip_run.h"
#include "app/clip_run_options.h"
#include "app/engine_log.h"
#include "app/frame_run.h"
#include "app/time_text.h"
#include "app/run_progress_dialog.h"
#include "app/transform_dialogs.h"
#include "imaging/io/ie_zodiver_io.h"
#include "media/components/encoder.h"
#include "platform/gui/timers.h"
#include "platform/rtl/files.h"
#include "platform/rtl/strings.h"
#include "tests/app/app_windows_fixture.h"
#include "tests/media/asf_reordered.h"
#include "tests/media/early_sound.h"
#include "tests/media/late_decode_times.h"
#include "tests/media/field_pictures.h"
#include "tests/media/hidden_frames.h"
#include "tests/media/late_pictures.h"
#include "tests/media/late_times.h"
#include "tests/media/short_streams.h"
#include "tests/media/untold_durations.h"
#include "tests/support/tool_pictures.h"
#include "widgets/slider/slider.h"

namespace {

using apptest::AppWindows;
using apptest::Clip;
using apptest::FilesIn;
using apptest::PumpUntil;
namespace fs = std::filesystem;

const char* const Finished = "Process is finished!";

// The tokens of an option string, each quoted for the shell.
std::string ShellOptions(const std::string& Options) {
  std::istringstream in(Options);
  std::string token, out;
  while (in >> token) out += " " + testsupport::ShellQuote(token);
  return out;
}

std::string ImageSize(const std::string& File) {
  return testsupport::RunOk("identify -format '%w %h' " + testsupport::ShellQuote(File));
}

// ImageMagick's comparison: the count of differing pixels, or for lossy files the normalised
// root-mean-square error.
double Difference(const std::string& A, const std::string& B, bool Lossy) {
  std::string out;
  testsupport::Run(std::string("compare -metric ") + (Lossy ? "RMSE " : "AE ") + testsupport::ShellQuote(A) + " " +
                       testsupport::ShellQuote(B) + " null: 2>&1",
                   &out);
  if (Lossy) {
    const size_t open = out.find('(');
    return open == std::string::npos ? 1e9 : std::stod(out.substr(open + 1));
  }
  try {
    return std::stod(out);
  } catch (...) {
    ADD_FAILURE() << "compare said: " << out;
    return 1e9;
  }
}

// What ImageMagick reads in each file, one line a file, in one run: Format is identify's
// (e.g. "%w %h").
std::vector<std::string> Identify(const std::vector<std::string>& Files, const std::string& Format) {
  std::string command = "identify -format " + testsupport::ShellQuote(Format + "\\n");
  for (const std::string& file : Files) command += " " + testsupport::ShellQuote(file);
  std::istringstream lines(testsupport::RunOk(command));
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  EXPECT_EQ(read.size(), Files.size()) << command;
  return read;
}

// How far each of Ours is from the image of Theirs at the same place: the count of pixels that
// differ, or for lossy files the root-mean-square error over the colour bytes as a share of
// 255. Each side is decoded by the tool in one run; a side's images are of one size. A pair
// whose sizes differ is 1e9 apart.
std::vector<double> Differences(const std::vector<std::string>& Ours, const std::vector<std::string>& Theirs,
                                bool Lossy) {
  std::vector<double> apart(Ours.size(), 1e9);
  if (Ours.empty() || Ours.size() != Theirs.size()) {
    ADD_FAILURE() << Ours.size() << " images against " << Theirs.size();
    return apart;
  }
  const std::string a = testsupport::ToolDecodeFiles(Ours, "rgba"), b = testsupport::ToolDecodeFiles(Theirs, "rgba");
  if (a.size() != b.size() || a.size() % (Ours.size() * 4) != 0) return apart;
  const size_t each = a.size() / Ours.size();
  for (size_t k = 0; k < Ours.size(); ++k) {
    double pixels = 0, squares = 0;
    for (size_t i = k * each; i < (k + 1) * each; i += 4) {
      bool differs = false;
      for (size_t c = 0; c < 4; ++c) {
        const int d = int(static_cast<unsigned char>(a[i + c])) - int(static_cast<unsigned char>(b[i + c]));
        differs = differs || d != 0;
        if (c < 3) squares += double(d) * d;
      }
      pixels += differs;
    }
    apart[k] = Lossy ? std::sqrt(squares / (double(each) / 4 * 3)) / 255.0 : pixels;
  }
  return apart;
}

// Each of Names in the folder Ours holds the very pixels of its namesake in Theirs.
void ExpectSamePictures(const std::string& Ours, const std::string& Theirs, const std::vector<std::string>& Names) {
  std::vector<std::string> mine, tool;
  for (const std::string& name : Names) {
    mine.push_back(Ours + "/" + name);
    tool.push_back(Theirs + "/" + name);
  }
  const std::vector<double> apart = Differences(mine, tool, false);
  for (size_t k = 0; k < Names.size(); ++k) EXPECT_EQ(apart[k], 0) << Names[k];
}

class FrameRun : public AppWindows {
 protected:
  void SetUp() override {
    AppWindows::SetUp();
    outDir = testsupport::MakeTempDir("frames");
  }
  void TearDown() override {
    testsupport::RemoveTree(outDir);
    AppWindows::TearDown();
  }

  void Load(const std::string& ClipFile) {
    main->load_videofile(ClipFile);
    ASSERT_TRUE(MessageTexts().empty());
  }
  void AnswerFolder(const std::string& Folder) {
    testsupport::ScriptedAnswer answer;
    answer.Result = 1;
    answer.Folder = Folder;
    services.Script("Folder", answer);
  }
  // Empty folders, whatever an earlier case left in them.
  static void FreshFolders(const std::vector<std::string>& Folders) {
    for (const std::string& folder : Folders) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }
  bool Said(const AnsiString& Text) const {
    const auto texts = MessageTexts();
    return std::find(texts.begin(), texts.end(), Text) != texts.end();
  }
  // Clicks Extract (which returns when the progress dialog closes) and waits for the report.
  void ExtractAndWait() {
    main->btn_extract->Click();
    EXPECT_FALSE(batchaudioc->Visible());
    ASSERT_TRUE(PumpUntil([&] { return Said(Finished); })) << "no end report";
  }

  // A run of the page as a case has set it, against the tool given one task per start: the same
  // files, each the same picture. The tool's start goes before its input, or after it where its
  // seek would lose pictures.
  struct ToolCase {
    const char* Name;
    std::function<void(Tmain*)> Set;
    std::vector<std::string> Starts;  // the tool's start, one task each
    std::string Outputs;
    std::vector<std::string> Files;
    size_t Count;
  };
  enum class StartOf { Input, Output };
  void ExpectTheToolsImages(const std::string& Clip, const ToolCase& Case, StartOf Start) {
    const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
    FreshFolders({ours, theirs});
    AnswerFolder(ours);
    ExtractAndWait();
    for (size_t k = 0; k < Case.Starts.size(); ++k) {
      const std::string file = Case.Files.size() == Case.Starts.size() ? Case.Files[k] : Case.Files[0];
      const std::string input = " -i " + testsupport::ShellQuote(Clip);
      const std::string options = Start == StartOf::Input
                                      ? ShellOptions(Case.Starts[k]) + input + ShellOptions(Case.Outputs)
                                      : input + ShellOptions(Case.Starts[k] + " " + Case.Outputs);
      testsupport::RunOk("ffmpeg -nostdin -loglevel error" + options + " " + testsupport::ShellQuote(theirs + "/" + file));
    }
    const std::vector<std::string> expected = FilesIn(theirs);
    ASSERT_EQ(expected.size(), Case.Count);
    ASSERT_EQ(FilesIn(ours), expected);
    ExpectSamePictures(ours, theirs, expected);
  }

  // Express Count over the whole video as PNG, into the folder returned; the run finishes.
  std::string ExtractExpressOfTheWholeVideo(const char* Count) {
    main->radio_express->SetChecked(true);
    main->edit_express->SetText(Count);
    main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
    SetRange(0, main->split_end->MaxValue());
    const std::string ours = outDir + "/ours";
    FreshFolders({ours});
    AnswerFolder(ours);
    ExtractAndWait();
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
    return ours;
  }

  std::string outDir;
};

// Each selection mode on a 2-second, 50-frame clip, with a few file types, sizes and
// transforms; the tool is given the options the run should build.
TEST_F(FrameRun, EachSelectionWritesWhatTheToolWrites) {
  const std::string clip = Clip(2);
  struct Case {
    const char* Name;
    std::function<void(Tmain*)> Set;
    Integer Begin, End;
    const char* Format;
    // Per task: the input options; then the output options and file name.
    std::vector<std::string> Inputs;
    std::string Outputs;
    std::vector<std::string> Files;  // the output name of each task, or the one pattern
    size_t MinimumCount;
  };
  const std::string base = "app_clip_2s.mp4";
  const Case cases[] = {
      {"all frames, named by a string with a percent sign, folder opened",
       [](Tmain* m) {
         m->radio_asstring->SetChecked(true);
         m->edit_namestring->SetText("50% shot");
         m->ch_isopenfolder->SetChecked(true);
       },
       10, 25, "*.PNG", {"-ss 00:00:00.400"}, "-y -q:v 0 -f image2 -t 00:00:00.600", {"50%% shot-%d.png"}, 15},
      {"every 10 frames, mirrored",
       [](Tmain* m) {
         m->radio_everyframes->SetChecked(true);
         m->edit_everyframes->SetText("10");
         effects->ck_hflip->SetChecked(true);
       },
       0, 50, "*.BMP", {"-ss 00:00:00.000"},
       "-y -q:v 0 -f image2 -t 00:00:02.000 -vsync vfr -vf select=not(mod(n\\,10)),hflip", {base + "-%d.bmp"}, 5},
      {"total 4 images at a custom size without padding",
       [](Tmain* m) {
         m->radio_total->SetChecked(true);
         m->edit_imageamount->SetText("4");
         m->radio_customframesize->SetChecked(true);
         m->cb_proportion->SetChecked(false);
         m->cb_pad->SetChecked(false);
         m->EdCustomWidth->SetValue(80);
         m->EdCustomHeight->SetValue(46);
       },
       0, 40, "*.TIFF", {"-ss 00:00:00.000"},
       "-y -q:v 0 -f image2 -t 00:00:01.600 -vsync vfr -aspect 80:46 -vf select=lt(mod(n*4\\,40)\\,4)*lt(n\\,40),"
       "scale=80:46",
       {base + "-%d.tiff"}, 4},
      {"scene changes, padded to a custom size",
       [](Tmain* m) {
         m->radio_scene->SetChecked(true);
         m->se_scenechange->SetValue(1);
         m->radio_customframesize->SetChecked(true);
         m->cb_proportion->SetChecked(false);
         m->cb_pad->SetChecked(true);
         m->EdCustomWidth->SetValue(120);
         m->EdCustomHeight->SetValue(90);
       },
       0, 50, "*.PGM", {"-ss 00:00:00.000"},
       "-y -q:v 0 -f image2 -t 00:00:02.000 -vsync vfr -aspect 120:90"
       " -vf select=gt(scene\\,0.01),scale=120:120/(iw/ih),pad=120:90:0:(oh-ow/(iw/ih))/2:black",
       {base + "-%d.pgm"}, 1},
      {"5 frames per second",
       [](Tmain* m) {
         m->radio_fps->SetChecked(true);
         m->cb_framerate->SetItemIndex(4);
       },
       0, 25, "*.JPG", {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t 00:00:01.000 -r 5", {base + "-%d.jpg"}, 5},
      {"every second",
       [](Tmain* m) {
         m->radio_everyseconds->SetChecked(true);
         m->edit_everyseconds->SetText("1");
       },
       0, 50, "*.PNG", {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t 00:00:02.000 -r 1", {base + "-%d.png"}, 2},
      {"express 3, cropped, flipped and turned",
       [](Tmain* m) {
         m->radio_express->SetChecked(true);
         m->edit_express->SetText("3");
         m->radio_crop->SetChecked(true);
         ASSERT_TRUE(apptest::ChooseCrop(m, false, Rect(20, 10, 100, 70)));  // 80 x 60 at (20, 10)
         effects->ck_vflip->SetChecked(true);
         effects->ck_transpose1->SetChecked(true);
       },
       0, 30, "*.PNG", {"-ss 00:00:00.200", "-ss 00:00:00.600", "-ss 00:00:01.000"},
       "-y -q:v 0 -f image2 -vframes 1 -vf crop=80:60:20:10:exact=1,vflip,transpose=1",
       {base + "-1.png", base + "-2.png", base + "-3.png"}, 3},
      {"express 2 as GIF images",
       [](Tmain* m) {
         m->radio_express->SetChecked(true);
         m->edit_express->SetText("2");
       },
       0, 20, "*.GIF", {"-ss 00:00:00.200", "-ss 00:00:00.600"},
       "-y -q:v 0 -f image2 -vframes 1 -c:v gif -gifflags 0 -gifimage 1 "
       "-vf split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
       {base + "-1.gif", base + "-2.gif"}, 2},
      {"tiled sheets of all frames, name cut to 4 characters",
       [](Tmain* m) {
         m->ck_tile->SetChecked(true);
         m->se_columns->SetValue(2);
         m->se_lines->SetValue(2);
         m->ck_maxlength->SetChecked(true);
         m->ed_maxlength->SetValue(4);
       },
       0, 8, "*.JPG", {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t 00:00:00.320 -vf tile=2x2", {"app_-%d.jpg"}, 2},
  };
  Load(clip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    services.Calls.clear();
    for (TCheckBox* box : {effects->ck_hflip, effects->ck_vflip, effects->ck_transpose1, effects->ck_transpose2})
      box->SetChecked(false);
    main->radio_allframes->SetChecked(true);
    main->radio_originalframesize->SetChecked(true);
    main->radio_asvideoname->SetChecked(true);
    main->ck_maxlength->SetChecked(false);
    main->ck_tile->SetChecked(false);
    main->ch_isopenfolder->SetChecked(false);
    main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf(c.Format));
    c.Set(main);
    SetRange(c.Begin, c.End);

    const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
    FreshFolders({ours, theirs});
    AnswerFolder(ours);
    ExtractAndWait();
    EXPECT_EQ(main->OutputFolder, ours);

    if (c.Inputs.size() == 1) {
      testsupport::RunOk("ffmpeg -nostdin -loglevel error" + ShellOptions(c.Inputs[0]) + " -i " +
                         testsupport::ShellQuote(clip) + ShellOptions(c.Outputs) + " " +
                         testsupport::ShellQuote(theirs + "/" + c.Files[0]));
    } else {
      // One task for each start, all in one run of the tool: an input and an output each.
      std::string inputs, outputs;
      for (size_t k = 0; k < c.Inputs.size(); ++k) {
        const std::string file = c.Files.size() == c.Inputs.size() ? c.Files[k] : c.Files[0];
        inputs += ShellOptions(c.Inputs[k]) + " -i " + testsupport::ShellQuote(clip);
        outputs += " -map " + std::to_string(k) + ":v:0" + ShellOptions(c.Outputs) + " " +
                   testsupport::ShellQuote(theirs + "/" + file);
      }
      testsupport::RunOk("ffmpeg -nostdin -loglevel error" + inputs + outputs);
    }
    const std::vector<std::string> expected = FilesIn(theirs);
    ASSERT_GE(expected.size(), c.MinimumCount);
    ASSERT_EQ(FilesIn(ours), expected);
    const bool lossy = std::string(c.Format) == "*.JPG";
    std::vector<std::string> mine, tool;
    for (const std::string& name : expected) {
      mine.push_back(ours + "/" + name);
      tool.push_back(theirs + "/" + name);
    }
    // Both sides read in one run of ImageMagick, and each side once by the tool.
    std::vector<std::string> both = mine;
    both.insert(both.end(), tool.begin(), tool.end());
    const std::vector<std::string> sizes = Identify(both, "%w %h %m");
    const std::vector<std::string> ourSizes(sizes.begin(), sizes.begin() + std::min(sizes.size(), mine.size()));
    std::vector<std::string> toolSizes;
    for (size_t k = mine.size(); k < sizes.size(); ++k) toolSizes.push_back(sizes[k].substr(0, sizes[k].rfind(' ')));
    const std::vector<double> apart = Differences(mine, tool, lossy);
    for (size_t k = 0; k < expected.size() && k < ourSizes.size() && k < toolSizes.size(); ++k) {
      const std::string& name = expected[k];
      SCOPED_TRACE(name);
      const size_t kindAt = ourSizes[k].rfind(' ');
      EXPECT_EQ(ourSizes[k].substr(0, kindAt), toolSizes[k]);
      // The file holds what its name says.
      const std::string ext = name.substr(name.rfind('.') + 1);
      const std::string kind = ourSizes[k].substr(kindAt + 1);
      if (ext == "gif" || ext == "png" || ext == "bmp") {
        EXPECT_EQ(kind, ext == "gif" ? "GIF" : ext == "png" ? "PNG" : "BMP3");
      }
      if (lossy) {
        EXPECT_LT(apart[k], 0.02);
      } else {
        EXPECT_EQ(apart[k], 0);
      }
    }
    const auto opened = services.CallsOf("ShellOpen");
    if (main->ch_isopenfolder->Checked()) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].Folder, ours);
    } else {
      EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
    // Only the runs that compose sheets themselves keep frames in the working folder. (The
    // folder itself is shared with other copies of the program, so its presence proves nothing.)
    EXPECT_TRUE(main->FrameRun->TileSourcePrefix.empty());
  }
}

// Runs that write many GIF pictures: each file is a whole GIF of its own (not the next picture of
// an animation, which no reader opens alone) and holds exactly the tool's single-picture GIF of
// the same frame, or of the same tiled sheet.
TEST_F(FrameRun, EveryGifOfARunIsAWholeGifOfItsOwnFrame) {
  const std::string clip = Clip(2);
  const char* const palette = ",split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1";
  struct Case {
    const char* Name;
    std::function<void(Tmain*)> Set;
    Integer End;
    int Count;
    std::string Size;
    std::function<std::string(int)> Frames;  // the tool's filter giving picture k (from 1)
  };
  const Case cases[] = {
      {"every 10 frames",
       [](Tmain* m) {
         m->radio_everyframes->SetChecked(true);
         m->edit_everyframes->SetText("10");
       },
       50, 5, "160 90", [](int k) { return "select=eq(n\\," + std::to_string((k - 1) * 10) + ")"; }},
      {"sheets of 2 x 1 tiles of all frames",
       [](Tmain* m) {
         m->ck_tile->SetChecked(true);
         m->se_columns->SetValue(2);
         m->se_lines->SetValue(1);
       },
       8, 4, "320 90",
       [](int k) {
         return "select=between(n\\," + std::to_string(2 * k - 2) + "\\," + std::to_string(2 * k - 1) + "),tile=2x1";
       }},
  };
  Load(clip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    services.Calls.clear();
    main->radio_allframes->SetChecked(true);
    main->ck_tile->SetChecked(false);
    main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.GIF"));
    c.Set(main);
    SetRange(0, c.End);
    const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
    FreshFolders({ours, theirs});
    AnswerFolder(ours);
    ExtractAndWait();
    ASSERT_EQ(FilesIn(ours).size(), size_t(c.Count));
    for (int k = 1; k <= c.Count; ++k) {
      const std::string name = "app_clip_2s.mp4-" + std::to_string(k) + ".gif";
      SCOPED_TRACE(name);
      const std::string file = ours + "/" + name;
      // One picture, read by ImageMagick and by FFmpeg's own GIF reader.
      std::string kinds;
      EXPECT_EQ(testsupport::Run("identify -format '%m %w %h;' " + testsupport::ShellQuote(file) + " 2>&1", &kinds), 0);
      EXPECT_EQ(kinds, "GIF " + c.Size + ";");
      std::string probed;
      EXPECT_EQ(testsupport::Run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                     testsupport::ShellQuote(file) + " 2>&1",
                                 &probed),
                0);
      EXPECT_EQ(probed, "gif," + c.Size.substr(0, c.Size.find(' ')) + "," + c.Size.substr(c.Size.find(' ') + 1) + "\n");
      const std::string reference = theirs + "/" + name;
      testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(clip) + " -vf " +
                         testsupport::ShellQuote(c.Frames(k) + palette) + " -frames:v 1 " +
                         testsupport::ShellQuote(reference));
      EXPECT_EQ(Difference(file, reference, false), 0);
    }
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  }
}

// Every 10th frame written as TIFF: each file decodes under libtiff's tiff2rgba and under our
// own reader (through the I/O component, as the program reads frames) to the tool's frame.
TEST_F(FrameRun, FramesOfATiffRunReadBackAsTheToolsFrames) {
  const std::string clip = Clip(2);
  Load(clip);
  main->radio_everyframes->SetChecked(true);
  main->edit_everyframes->SetText("10");
  main->ck_tile->SetChecked(false);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.TIFF"));
  SetRange(0, 50);
  const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
  FreshFolders({ours, theirs});
  AnswerFolder(ours);
  ExtractAndWait();
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  ASSERT_EQ(FilesIn(ours).size(), 5u);
  for (int k = 1; k <= 5; ++k) {
    const std::string name = "app_clip_2s.mp4-" + std::to_string(k) + ".tiff";
    SCOPED_TRACE(name);
    const std::string file = ours + "/" + name, q = testsupport::ShellQuote(file);
    const std::string reference = theirs + "/" + std::to_string(k) + ".png";
    testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(clip) + " -vf " +
                       testsupport::ShellQuote("select=eq(n\\," + std::to_string((k - 1) * 10) + ")") +
                       " -frames:v 1 " + testsupport::ShellQuote(reference));
    const std::string libtiff = theirs + "/" + std::to_string(k) + "-libtiff.png";
    testsupport::RunOk("tiff2rgba -c none " + q + " " + q + ".rgba && convert " + q + ".rgba -alpha off " +
                       testsupport::ShellQuote(libtiff) + " && rm " + q + ".rgba");
    // The frames are 4:2:0 video-range YCbCr: each reader widens the chroma its own way, which
    // leaves about 0.5 % against the tool's own conversion; read as full range it was 5 %.
    EXPECT_LE(Difference(libtiff, reference, true), 0.01) << "libtiff";
    TIEBitmap picture;
    TZodivErIO io(nullptr);
    io.SetAttachedIEBitmap(&picture);
    io.LoadFromFile(AnsiToWide(file));
    ASSERT_FALSE(io.Aborting) << io.FailureReason();
    const std::string own = theirs + "/" + std::to_string(k) + "-own.ppm";
    io.SaveToFile(AnsiToWide(own));
    ASSERT_FALSE(io.Aborting) << io.FailureReason();
    EXPECT_LE(Difference(own, reference, true), 0.01) << "ours";
  }
}

// A crop typed with an odd position and size is cut exactly there: the filter's own rounding
// would give 100 x 50 pictures starting one pixel up and left.
TEST_F(FrameRun, AnOddCropIsCutExactly) {
  const std::string clip = Clip(2);
  Load(clip);
  main->radio_everyframes->SetChecked(true);
  main->edit_everyframes->SetText("25");
  main->radio_crop->SetChecked(true);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  ASSERT_TRUE(apptest::TypeCrop(main, false, 39, 27, 101, 51));
  SetRange(0, 50);
  const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
  FreshFolders({ours, theirs});
  AnswerFolder(ours);
  ExtractAndWait();
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(clip) +
                     " -vsync vfr -vf 'select=not(mod(n\\,25)),crop=101:51:39:27:exact=1' " +
                     testsupport::ShellQuote(theirs + "/app_clip_2s.mp4-%d.png"));
  const std::vector<std::string> expected = FilesIn(theirs);
  ASSERT_EQ(expected.size(), 2u);
  ASSERT_EQ(FilesIn(ours), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ImageSize(ours + "/" + name), "101 51");
    EXPECT_EQ(Difference(ours + "/" + name, theirs + "/" + name, false), 0);
  }
}

// Checks that stop the button before a folder is asked for or the dialog shown.
TEST_F(FrameRun, RefusedChoicesAskForNothingAndStartNothing) {
  main->btn_extract->Click();
  // A file that names no loaded video.
  main->label_fromvideo->SetCaption(Clip(2));
  main->btn_extract->Click();
  EXPECT_EQ(MessageTexts(),
            (std::vector<AnsiString>{"Please load video file!", "The source video file is NOT loaded!"}));
  services.Calls.clear();
  Load(Clip(2));
  // The clip has no sound for the audio page.
  main->pageto->SetActivePage(main->audiosheet);
  main->btn_extract->Click();
  main->pageto->SetActivePage(main->imagesheet);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"No audio stream!"});
  services.Calls.clear();
  struct Case {
    std::function<void(Tmain*)> Set;
    const char* Message;
  };
  const Case cases[] = {
      {[](Tmain* m) {
         m->radio_express->SetChecked(true);
         m->edit_express->SetText("101");
       },
       "The Express Total Frames can not be more than 100"},
      {[](Tmain* m) {
         m->radio_total->SetChecked(true);
         m->edit_imageamount->SetText("30");
         m->split_end->SetValue(10);
       },
       "The Total Frames can not be more than the frames in the cut range"},
      {[](Tmain* m) {
         m->radio_everyframes->SetChecked(true);
         m->edit_everyframes->SetText("0");
       },
       "The number of frames between images must be more than 0"},
      {[](Tmain* m) { m->radio_crop->SetChecked(true); }, "Please set cropping area!"},
      {[](Tmain* m) {
         m->radio_everyseconds->SetChecked(true);
         m->ck_tile->SetChecked(true);
         m->cb_imageformats->SetItemIndex(m->cb_imageformats->Items()->IndexOf("*.PAM"));
       },
       "Multiple Frames Image can not be made of *.PAM images with this selection; choose another image format (the "
       "imaging library has no codec for it)"},
      {[](Tmain* m) { m->radio_asstring->SetChecked(true); }, "Please set the image name string"},
      {[](Tmain* m) {
         m->radio_asstring->SetChecked(true);
         m->edit_namestring->SetText("../up");
       },
       "The image name string can not contain \"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    services.Calls.clear();
    main->radio_allframes->SetChecked(true);
    main->radio_originalframesize->SetChecked(true);
    main->radio_asvideoname->SetChecked(true);
    main->ck_tile->SetChecked(false);
    main->split_end->SetValue(50);
    c.Set(main);
    main->btn_extract->Click();
    ASSERT_EQ(services.CallsOf("MessageBox").size(), 1u);
    EXPECT_EQ(services.CallsOf("MessageBox")[0].Text, c.Message);
    EXPECT_EQ(services.CallsOf("MessageBox")[0].Caption, "Error");
    EXPECT_EQ(services.CallsOf("MessageBox")[0].Flags, MB_ICONHAND);
    EXPECT_TRUE(services.CallsOf("Folder").empty());
    EXPECT_EQ(main->FFtoimage->TaskCount(), 0);
  }
}

// A set-up that fails shows its messages and closes the dialog: the button returns.
TEST_F(FrameRun, FailedSetUpClosesTheDialog) {
  const std::string clip = Clip(2);
  const std::string copy = outDir + "/moved.mp4";
  fs::copy_file(clip, copy);
  Load(copy);
  // The previews have the video open, as they have once they are on screen: what the run says
  // below is the run's alone.
  ASSERT_TRUE(main->WaitForPreviews(30000));

  // A count that is no number fails inside the set-up timer.
  main->radio_everyframes->SetChecked(true);
  main->edit_everyframes->SetText("5x");
  AnswerFolder(outDir);
  main->btn_extract->Click();
  EXPECT_FALSE(batchaudioc->Visible());
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{"Process Error! Please try again!"});
  EXPECT_EQ(main->FFtoimage->TaskCount(), 0);

  // The video vanishing after the checks: the task cannot be added.
  services.Calls.clear();
  main->radio_allframes->SetChecked(true);
  testsupport::ScriptedAnswer answer;
  answer.Result = 1;
  answer.Folder = outDir;
  answer.WhileOpen = [&] { fs::remove(copy); };
  services.Script("Folder", answer);
  main->btn_extract->Click();
  EXPECT_FALSE(batchaudioc->Visible());
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Add video file error: \"" + copy + "\" does not exist.");
  EXPECT_EQ(texts[1], "Process Error! Please try again!");
  EXPECT_EQ(services.CallsOf("MessageBox")[1].Caption, "Error");
  EXPECT_EQ(main->FFtoimage->TaskCount(), 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(Said(Finished));
}

TEST_F(FrameRun, ProgressSharesTheBarAmongTasks) {
  Load(Clip(2));
  TProgressBar* bar = batchaudioc->progresstotal;
  main->FrameRun->TaskProgress.assign(2, 0);
  bar->SetPosition(7);
  TProgressInfo info;
  info.TaskIndex = 0;
  info.CurrentTime = 500000;
  info.TotalDuration = 0;  // unknown length: nothing moves
  main->FFtoimageProgress(main->FFtoimage, &info);
  EXPECT_EQ(bar->Position(), 7);
  info.TotalDuration = 1000000;
  info.TaskIndex = 2;  // no such task
  main->FFtoimageProgress(main->FFtoimage, &info);
  EXPECT_EQ(bar->Position(), 7);
  info.TaskIndex = 1;
  main->FFtoimageProgress(main->FFtoimage, &info);
  EXPECT_EQ(main->FrameRun->TaskProgress, (std::vector<Integer>{0, 50}));
  EXPECT_EQ(bar->Position(), 25);

  // Express: preparing took the first third; each started task moves the rest.
  main->FrameRun->Choices.Selection = fsExpress;
  main->FrameRun->TaskProgress.assign(4, 0);
  main->FFtoimageProgress(main->FFtoimage, &info);
  main->FFtoimageProgress(main->FFtoimage, &info);
  EXPECT_EQ(bar->Position(), 50);  // (1/4 * 2/3 + 1/3) * 100
}

TEST_F(FrameRun, FolderBrowserStartsAtTheLastFolderWhileItExists) {
  Load(Clip(2));
  main->OutputFolder = outDir + "/gone";
  main->btn_extract->Click();  // the browser is cancelled
  main->OutputFolder = outDir;
  main->btn_extract->Click();
  const auto calls = services.CallsOf("Folder");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Caption, "Select an output folder for output files");
  EXPECT_EQ(calls[0].Folder, "");
  EXPECT_EQ(calls[0].Root, "");
  EXPECT_EQ(calls[1].Folder, outDir);
  EXPECT_EQ(main->OutputFolder, outDir);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(main->FFtoimage->TaskCount(), 0);
}

// A failed task is shown with the program's title and leaves the run to the list's own end.
TEST_F(FrameRun, TaskFailureIsShownWithTheProgramTitle) {
  TTerminateInfo failed;
  failed.TaskIndex = 0;
  failed.ExceptionRaised = true;
  failed.ExceptionMessage = "Invalid data found when processing input";
  main->FFtoimageTerminate(main->FFtoimage, failed);
  const auto boxes = services.CallsOf("MessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, failed.ExceptionMessage + "\nThe engine's log is in \"" + EngineLogFile() + "\".");
  EXPECT_EQ(boxes[0].Caption, Application->Title());
  EXPECT_EQ(boxes[0].Flags, MB_ICONEXCLAMATION);
  EXPECT_FALSE(main->timer_fftoimage_end->Enabled());
}

// Cancel pressed before the set-up timer fired: the set-up starts nothing.
TEST_F(FrameRun, CancelBeforeTheSetUpStartsNothing) {
  Load(Clip(2));
  main->OutputFolder = outDir;
  main->FrameRun->Cancelled = true;
  main->timer_toimage->SetEnabled(true);
  main->timer_toimageTimer(main->timer_toimage);
  EXPECT_FALSE(main->timer_toimage->Enabled());
  EXPECT_EQ(main->FFtoimage->TaskCount(), 0);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(FilesIn(outDir).empty());
  EXPECT_TRUE(MessageTexts().empty());
}

// Cancelling relies on the progress dialog's Cancel button.
TEST_F(FrameRun, CancelDuringExpressPreparationStartsNothing) {
  Load(Clip(2));
  main->radio_express->SetChecked(true);
  main->edit_express->SetText("100");
  TTimer cancel(nullptr);
  cancel.SetInterval(1);
  cancel.OnTimer = [&](TObject*) {
    if (main->FrameRun->Kind == "fftoimage-pre" && main->FFtoimage->TaskCount() >= 2) {
      cancel.SetEnabled(false);
      batchaudioc->Button1->Click();
    }
  };
  AnswerFolder(outDir);
  main->btn_extract->Click();
  cancel.SetEnabled(false);
  EXPECT_FALSE(batchaudioc->Visible());
  EXPECT_TRUE(main->FrameRun->Cancelled);
  EXPECT_EQ(main->FFtoimage->TaskCount(), 0);
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(FilesIn(outDir).empty());
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(FrameRun, CancelDuringTheRunEndsWithoutReport) {
  Load(Clip(10));
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->ch_isopenfolder->SetChecked(true);
  TTimer cancel(nullptr);
  cancel.SetInterval(1);
  cancel.OnTimer = [&](TObject*) {
    if (main->FFtoimage->Working() && !FilesIn(outDir).empty()) {
      cancel.SetEnabled(false);
      batchaudioc->Button1->Click();
    }
  };
  AnswerFolder(outDir);
  main->btn_extract->Click();
  cancel.SetEnabled(false);
  EXPECT_FALSE(batchaudioc->Visible());
  EXPECT_TRUE(main->FrameRun->Cancelled);
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(Said(Finished));
  EXPECT_TRUE(services.CallsOf("ShellOpen").empty());
  // Stopped before the end of the 250 frames.
  EXPECT_LT(FilesIn(outDir).size(), 250u);
}

// Two seconds of a raw H.264 stream, 160 x 90 at 25 frames a second, every frame a key frame: a
// file that holds no length of its own (ffprobe says N/A).
std::string RawStream() {
  return testsupport::Fixture("app_raw_2s.h264",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=2 "
                              "-c:v libx264 -g 1 -preset ultrafast -pix_fmt yuv420p -f h264 {out}");
}

// A raw stream is measured on loading and its marked stretch taken as in any other video: all
// frames, every N frames and Express give what the tool gives for the stretch's times. The tool
// is given its start after the input: its seek in a raw stream loses every picture (with an input
// -ss, even of 0, it writes nothing), so it decodes from the start and drops what comes before.
TEST_F(FrameRun, ARawStreamWithoutAStatedLengthIsTakenWhole) {
  const std::string clip = RawStream();
  Load(clip);
  EXPECT_EQ(main->Duration, 2000000);
  EXPECT_TRUE(main->split_end->Enabled());
  EXPECT_EQ(main->split_end->MaxValue(), 50);
  const std::string base = "app_raw_2s.h264";
  const ToolCase cases[] = {
      {"all frames", [](Tmain* m) { m->radio_allframes->SetChecked(true); }, {"-ss 00:00:00.000"},
       "-y -q:v 0 -f image2 -t 00:00:02.000", {base + "-%d.png"}, 50},
      {"every 10 frames",
       [](Tmain* m) {
         m->radio_everyframes->SetChecked(true);
         m->edit_everyframes->SetText("10");
       },
       {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t 00:00:02.000 -vsync vfr -vf select=not(mod(n\\,10))",
       {base + "-%d.png"}, 5},
      {"express 3",
       [](Tmain* m) {
         m->radio_express->SetChecked(true);
         m->edit_express->SetText("3");
       },
       {"-ss 00:00:00.333", "-ss 00:00:01.000", "-ss 00:00:01.667"}, "-y -q:v 0 -f image2 -vframes 1",
       {base + "-1.png", base + "-2.png", base + "-3.png"}, 3},
  };
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.Name);
    services.Calls.clear();
    c.Set(main);
    ExpectTheToolsImages(clip, c, StartOf::Output);
  }
}
// A raw stream whose pictures are reordered (B-frames) taken whole: every picture, as the tool
// decoding from the start writes them. At a thousand pictures a second its packets carry no
// durations, and a decoder working on several pictures at once knows no rate for its first
// packets: each picture still has a time of its own, so none is written over another, and a
// stretch from the middle starts at its own picture. The tool decodes those in one thread, where
// its decoder knows the rate from the first packet on.
TEST_F(FrameRun, ARawStreamWithReorderedPicturesIsTakenToItsLastPicture) {
  struct RawCase {
    const char* Name;
    const char* Rate;
    const char* Duration;
    Integer Pictures, Begin, End;
    ToolCase Tool;
    StartOf Start;
  };
  const RawCase cases[] = {
      {"25 a second", "25", "4", 100, 0, 100,
       {"all frames", nullptr, {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t 00:00:04.000",
        {"app_raw_bframes_25.h264-%d.png"}, 100},
       StartOf::Output},
      {"1000 a second", "1000", "0.25", 250, 0, 250,
       {"all frames", nullptr, {"-threads 1"}, "-y -q:v 0 -f image2", {"app_raw_bframes_1000.h264-%d.png"}, 250},
       StartOf::Input},
      {"1000 a second, from the middle", "1000", "0.25", 250, 49, 172,
       {"all frames", nullptr, {"-threads 1"}, "-vf select=between(n\\,49\\,171) -vsync passthrough -y -q:v 0 -f image2",
        {"app_raw_bframes_1000.h264-%d.png"}, 123},
       StartOf::Input},
  };
  main->radio_allframes->SetChecked(true);
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = testsupport::Fixture(
        std::string("app_raw_bframes_") + c.Rate + ".h264",
        std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=") + c.Rate +
            ":duration=" + c.Duration + " -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p -f h264 {out}");
    services.Calls.clear();
    Load(clip);
    ASSERT_EQ(main->split_end->MaxValue(), c.Pictures);
    main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
    SetRange(c.Begin, c.End);
    ExpectTheToolsImages(clip, c.Tool, c.Start);
  }
}

// A camera's interlaced recording coded as field pictures, two packets to each picture: the
// sliders count the pictures the decoder gives; all frames of the whole recording are the tool's
// images decoding from the start, and Express over it finds a picture for every task.
TEST_F(FrameRun, ARecordingCodedAsFieldsIsCountedInPictures) {
  const std::string clip = fieldpictures::Ts();
  Load(clip);
  ASSERT_EQ(main->split_end->MaxValue(), 50);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  SetRange(0, 50);
  const ToolCase all{"all frames", nullptr, {""}, "-y -q:v 0 -f image2", {"field-pictures.ts-%d.png"}, 50};
  ExpectTheToolsImages(clip, all, StartOf::Output);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  services.Calls.clear();
  EXPECT_EQ(FilesIn(ExtractExpressOfTheWholeVideo("20")).size(), 20u);
}

// Fields that do not pair, as damaged or badly cut streams hold them: which of them the decoder
// shows depends on the fields around them and on its threads. The sliders count the pictures one
// thread decodes (as ffprobe counts them), and all frames decodes with one thread, writing the
// tool's images given the same options, without claiming pictures it was never given. Ordinary
// pairs, and pairs whose second field is a key picture, are decoded as any video is.
TEST_F(FrameRun, FieldsThatDoNotPairAreCountedAndWrittenAsOneThreadDecodesThem) {
  struct ShapeCase {
    const char* Shape;
    const char* Extension;
    bool OneThread;
    const char* Length;
    size_t Images;  // the tool's
  };
  const ShapeCase cases[] = {
      {"pairs", "ts", false, "00:00:04.000", 100},      {"pairs", "mkv", false, "00:00:04.038", 101},
      {"lone", "ts", true, "00:00:04.000", 100},        {"lone", "mkv", true, "00:00:04.019", 101},
      {"top", "ts", true, "00:00:04.000", 99},          {"top", "mkv", true, "00:00:04.019", 101},
      {"idr-second", "ts", false, "00:00:04.000", 100}, {"idr-second", "mkv", false, "00:00:04.038", 101},
      {"same-parity", "ts", true, "00:00:04.000", 99},  {"same-parity", "mkv", true, "00:00:04.019", 101},
  };
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const ShapeCase& c : cases) {
    const std::string name = std::string(c.Shape) + "." + c.Extension;
    SCOPED_TRACE(name);
    const std::string clip = fieldpictures::Shaped(c.Shape, c.Extension);
    const int decoded = std::atoi(testsupport::RunOk("ffprobe -v error -threads 1 -count_frames -select_streams v:0 "
                                                     "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                                     testsupport::ShellQuote(clip))
                                      .c_str());
    services.Calls.clear();
    Load(clip);
    EXPECT_EQ(main->split_end->MaxValue(), decoded);
    main->radio_allframes->SetChecked(true);
    SetRange(0, main->split_end->MaxValue());
    const ToolCase all{"all frames",
                       nullptr,
                       {std::string("-ss 00:00:00.000") + (c.OneThread ? " -threads 1" : "")},
                       std::string("-y -q:v 0 -f image2 -t ") + c.Length,
                       {"field-" + name + "-%d.png"},
                       c.Images};
    ExpectTheToolsImages(clip, all, StartOf::Input);
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  }
}

// Fields that do not pair, with sound that starts before the first field: the tool's constant
// rate repeats the first picture over the time before it, as it does for any video whose sound
// leads, though the decoder leaves out fields read before that picture. A middle stretch is read
// from a seek that may land on the second field of a pair, which pairs with nothing. All frames
// of the whole file and of a middle stretch writes the tool's images given the same options,
// every one, and the run is done.
TEST_F(FrameRun, FieldsThatDoNotPairAfterEarlySoundAreWrittenAsTheToolWritesThem) {
  struct ShapeCase {
    const char* Shape;
    const char* Extension;
    Integer Begin, End;  // the stretch; End -1: to the end
    size_t Images;       // the tool's
  };
  const ShapeCase cases[] = {
      {"top", "ts", 0, -1, 102}, {"top", "mkv", 0, -1, 103}, {"top", "mkv", 10, 30, 11},
      // The seek before the stretch lands on the second field of a pair.
      {"lone", "ts", 10, 30, 23},
  };
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  for (const ShapeCase& c : cases) {
    const std::string clip = fieldpictures::ShapedWithEarlySound(c.Shape, c.Extension);
    const std::string name = fs::path(clip).filename().string();
    SCOPED_TRACE(name + " from " + std::to_string(c.Begin));
    services.Calls.clear();
    Load(clip);
    ASSERT_TRUE(main->OneThread);
    SetRange(c.Begin, c.End < 0 ? main->split_end->MaxValue() : c.End);
    const TFrameRunChoices choices = main->FrameChoices();
    const ToolCase all{"all frames", nullptr, {FrameInputOptions(choices, 1)}, FrameOutputOptions(choices),
                       {name + "-%d.png"}, c.Images};
    ExpectTheToolsImages(clip, all, StartOf::Input);
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  }
}

// A video whose pictures start seconds after its sound, beyond what is probed of the file when
// it opens: all frames and Express of a stretch among the pictures write the tool's images.
TEST_F(FrameRun, PicturesThatStartLateAreTakenAsTheToolTakesThem) {
  const std::string clip = latepictures::Mkv();
  Load(clip);
  const std::string base = "late-pictures.mkv";
  const ToolCase cases[] = {
      {"all frames", [](Tmain* m) { m->radio_allframes->SetChecked(true); }, {"-ss 00:00:07.541"},
       "-y -q:v 0 -f image2 -t 00:00:02.000", {base + "-%d.png"}, 50},
      {"express 2",
       [](Tmain* m) {
         m->radio_express->SetChecked(true);
         m->edit_express->SetText("2");
       },
       {"-ss 00:00:08.041", "-ss 00:00:09.041"}, "-y -q:v 0 -f image2 -vframes 1", {base + "-1.png", base + "-2.png"},
       2},
  };
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.Name);
    services.Calls.clear();
    c.Set(main);
    // The pictures from 7.541 s (the 13th; the first is at 7.021 s) to 9.501 s: the sliders count
    // the pictures.
    SetRange(13, 63);
    ExpectTheToolsImages(clip, c, StartOf::Input);
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  }
}

// The B, G and R bytes of each pixel of a pf32bit picture, or of the tool's BGRA frame.
std::string ColourBytes(TBitmap& Picture) {
  std::string out;
  for (Integer y = 0; y < Picture.Height(); ++y) {
    const auto* row = static_cast<const char*>(Picture.ScanLine(y));
    for (Integer x = 0; x < Picture.Width(); ++x) out.append(row + x * 4, 3);
  }
  return out;
}
std::string ToolColourBytes(const std::string& Options) {
  const std::string bgra = testsupport::RunOk("ffmpeg -nostdin -v error" + Options + " -f rawvideo -pix_fmt bgra -");
  std::string out;
  for (size_t i = 0; i + 4 <= bgra.size(); i += 4) out.append(bgra, i, 3);
  return out;
}

// A broadcast stream that sends its sound a second ahead of its pictures: the sliders count from
// the first picture, as the previews do. The start preview of a stretch is the tool's picture at
// that time, decoding from the start (given the pictures alone, the tool times them from the
// first), the run's first image is that same picture, and its images are the tool's of the whole
// stretch; from the very start too.
TEST_F(FrameRun, AStretchOfABroadcastWithEarlySoundBeginsAtThePreviewsPicture) {
  const std::string clip = earlysound::Ts();
  Load(clip);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  const struct {
    Integer Begin, End;
  } cases[] = {{60, 90}, {0, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Begin);
    services.Calls.clear();
    SetRange(c.Begin, c.End);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    // The start preview asked last, so that it is the picture the window holds.
    main->split_beginChange(main->split_begin);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    const std::string preview = ColourBytes(*main->PreviewBitmap);
    const TStretch stretch = main->MarkedStretch();
    const std::string start = format_time(stretch.Start), length = format_time(stretch.Length);
    const std::string input = " -i " + testsupport::ShellQuote(clip);
    EXPECT_TRUE(preview == ToolColourBytes(input + " -ss " + start + " -an -frames:v 1"))
        << "the start preview at " << start << " is not the tool's picture there";
    // Every picture of the stretch, 25 a second.
    const ToolCase all{"all frames", nullptr, {"-ss " + start}, "-y -q:v 0 -f image2 -an -t " + length,
                       {"early-sound.ts-%d.png"}, size_t(std::ceil(stretch.Length / 40000.0))};
    ExpectTheToolsImages(clip, all, StartOf::Output);
    EXPECT_TRUE(preview == ToolColourBytes(" -i " + testsupport::ShellQuote(outDir + "/ours/early-sound.ts-1.png")))
        << "the run's first image is not the start preview's picture";
  }
}

// H.264 and AAC as the tool writes a transport stream, whose sound starts 23 ms before its first
// picture: the whole file taken as loaded (slider at 0) starts at the file's start, as the sound
// and clip runs start it, and writes every picture, as the tool given the same options does.
TEST_F(FrameRun, AWholeBroadcastWhoseSoundLeadsByTheReorderingDelayGivesEveryPicture) {
  const std::string clip = earlysound::ToolBroadcastTs("160x120", 2);
  Load(clip);
  ASSERT_GT(main->FirstPictureUs, 0);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  SetRange(0, main->split_end->MaxValue());
  const std::string length = format_time(main->MarkedStretch().Length);
  EXPECT_EQ(FrameInputOptions(main->FrameChoices(), 1), " -ss 00:00:00.000");
  const ToolCase all{"all frames", nullptr, {"-ss 00:00:00.000"}, "-y -q:v 0 -f image2 -t " + length,
                     {"tool-h264-aac-160x120-2s.ts-%d.png"}, 50};
  ExpectTheToolsImages(clip, all, StartOf::Input);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
}

// 320x180 H.264 at 25 frames a second, a key frame every 250 frames, 16 seconds, no sound.
std::string KeyframeClip() {
  return testsupport::Fixture("app_keyint250_16s.mp4",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=16 "
                              "-c:v libx264 -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p -preset ultrafast "
                              "-f mp4 {out}");
}

// The decoded picture of an image file, for comparing two files picture by picture.
std::string PictureSum(const std::string& File) {
  std::string out;
  testsupport::Run("ffmpeg -v error -i " + testsupport::ShellQuote(File) + " -f md5 - 2>/dev/null", &out);
  return out;
}

// Express with a frame for every picture of a broadcast whose sound leads by 23 ms: the last
// share's centre lies past the last picture's start, where the tool (and the engine) find no
// picture, and it takes the last picture, the one shown then. A video replaced after it was
// loaded by a shorter one (in more bytes: its pictures are coded without loss) has shares past its
// pictures: the run names the first frame it could not take, and never says it finished.
TEST_F(FrameRun, ExpressTakesAPictureForEveryShareOrNamesTheFrameItCannot) {
  const std::string clip = earlysound::ToolBroadcastTs("160x120", 2);
  Load(clip);
  const std::string ours = ExtractExpressOfTheWholeVideo("50");
  EXPECT_EQ(FilesIn(ours).size(), 50u);
  const std::string last = outDir + "/last.png";
  testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(clip) +
                     " -vf 'select=eq(n\\,49)' -vsync vfr -frames:v 1 " + testsupport::ShellQuote(last));
  EXPECT_EQ(PictureSum(ours + "/tool-h264-aac-160x120-2s.ts-50.png"), PictureSum(last));

  const std::string changing = outDir + "/changing.ts";
  fs::copy_file(clip, changing);
  services.Calls.clear();
  Load(changing);
  testsupport::RunOk("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i "
                     "sine=f=440:duration=1 -c:v libx264 -qp 0 -c:a aac " + testsupport::ShellQuote(outDir + "/short.ts"));
  ASSERT_GT(fs::file_size(outDir + "/short.ts"), fs::file_size(changing));
  ASSERT_TRUE(apptest::ChangeWhenSettled(main, [&] { fs::rename(outDir + "/short.ts", changing); }));
  main->edit_express->SetText("4");
  const std::string after = outDir + "/after";
  FreshFolders({after});
  AnswerFolder(after);
  main->btn_extract->Click();
  const AnsiString missing = "2 of the 4 frames could not be extracted: \"" + changing + "\" holds no picture from " +
                             FrameInputOptions(main->FrameChoices(), 3).substr(5) + " on, the time of frame 3 (\"" +
                             after + "/changing.ts-3.png\").";
  ASSERT_TRUE(PumpUntil([&] { return Said(missing) || Said(Finished); }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{missing});
  EXPECT_EQ(FilesIn(after), (std::vector<std::string>{"changing.ts-1.png", "changing.ts-2.png"}));
}

// A broadcast whose video packets carry decoding times later than their presentation times
// (FFmpeg says "Invalid timestamps"): all frames of a stretch inside it, before its second key
// frame and after it, are the tool's pictures of that stretch for the options the run builds,
// from the same stream before its decoding times were moved, read through a pipe (the tool then
// decodes from the start and drops what lies before the start), never the file's first pictures.
TEST_F(FrameRun, AllFramesOfABroadcastWithLateDecodingTimesStartAtTheMarkedTime) {
  const std::string clip = latedecodetimes::Ts(), tool = latedecodetimes::ToolTs();
  Load(clip);
  main->radio_allframes->SetChecked(true);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const auto& [begin, end] : {std::pair<Integer, Integer>{63, 72}, {140, 149}}) {
    SCOPED_TRACE(begin);
    SetRange(begin, end);
    const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
    FreshFolders({ours, theirs});
    AnswerFolder(ours);
    ExtractAndWait();
    testsupport::RunOk("cat " + testsupport::ShellQuote(tool) + " | ffmpeg -nostdin -loglevel error" +
                       ShellOptions(FrameInputOptions(main->FrameChoices(), 1)) + " -i -" +
                       ShellOptions(FrameOutputOptions(main->FrameChoices())) + " " +
                       testsupport::ShellQuote(theirs + "/late-dts.ts-%d.png"));
    const std::vector<std::string> expected = FilesIn(theirs);
    // The stretch holds the pictures of its two marks and those between.
    ASSERT_EQ(expected.size(), size_t(end - begin));
    ASSERT_EQ(FilesIn(ours), expected);
    ExpectSamePictures(ours, theirs, expected);
  }
}

// H.264 with B-frames in a WMV, whose packets carry decoding times only: the sliders count its
// 75 pictures, and all frames of the whole video, of its first three pictures and of a stretch
// inside it are done and are the tool's pictures for the options the run builds, its start given
// after the input (the tool then decodes from the start and drops what lies before the start; it
// cannot read ASF through a pipe). Timed at the decoding times in turn, the first picture fell
// before the streams' start and was lost, and a stretch began two pictures late; counted at their
// packets' decoding times, the first pictures seemed owed before they were shown ("Wrote 3 of the
// 4 pictures").
TEST_F(FrameRun, AllFramesOfAWmvWithBFramesAreTheToolsPictures) {
  const std::string clip = asfreordered::Wmv();
  Load(clip);
  ASSERT_EQ(main->split_end->MaxValue(), 75);
  main->radio_allframes->SetChecked(true);
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  for (const auto& [begin, end] : {std::pair<Integer, Integer>{0, 75}, {0, 3}, {30, 45}}) {
    SCOPED_TRACE(std::to_string(begin) + " to " + std::to_string(end));
    services.Calls.clear();
    SetRange(begin, end);
    const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
    FreshFolders({ours, theirs});
    AnswerFolder(ours);
    ExtractAndWait();
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
    testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(clip) +
                       ShellOptions(FrameInputOptions(main->FrameChoices(), 1)) +
                       ShellOptions(FrameOutputOptions(main->FrameChoices())) + " " +
                       testsupport::ShellQuote(theirs + "/asf-reordered.wmv-%d.png"));
    const std::vector<std::string> expected = FilesIn(theirs);
    ASSERT_GE(expected.size(), size_t(end - begin));
    ASSERT_EQ(FilesIn(ours), expected);
    ExpectSamePictures(ours, theirs, expected);
  }
}

// A Matroska download cut short states 16.02 s and holds about 9.6 s: the sliders count the
// pictures it holds (as ffprobe counts them) and end where its last picture ends (the cut may
// leave out some before it, of a group of B-pictures). All frames of the whole
// video are then the tool's for the options the run builds, and the run finishes. The whole file
// keeps the count it states, that of the pictures the tool writes of it.
TEST_F(FrameRun, ADownloadCutShortIsCountedByThePicturesItHolds) {
  const std::string whole = shortstreams::WholeMkv(), cut = shortstreams::CutMkv();
  const std::string count = outDir + "/count";
  FreshFolders({count});
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -i " + testsupport::ShellQuote(whole) + " -f image2 " +
                     testsupport::ShellQuote(count + "/%04d.pgm"));
  Load(whole);
  EXPECT_EQ(main->split_end->MaxValue(), Integer(FilesIn(count).size()));

  Load(cut);
  const Integer held = std::stoi(testsupport::RunOk(
      "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 " +
      testsupport::ShellQuote(cut)));
  ASSERT_GT(held, 200);
  ASSERT_LT(held, 300);
  EXPECT_EQ(main->FrameCount, held);
  EXPECT_EQ(main->split_end->MaxValue(), held);
  EXPECT_EQ(main->split_end->Value(), held);
  const double lastShown = std::stod(testsupport::RunOk(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " + testsupport::ShellQuote(cut) +
      " | sort -g | tail -n 1"));
  EXPECT_EQ(main->Duration, std::llround(lastShown * 1e6) + 40000);
  EXPECT_EQ(main->label_endframe->Caption(), "Frame " + IntToStr(held - 1));

  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  const std::string ours = outDir + "/ours", theirs = outDir + "/theirs";
  FreshFolders({ours, theirs});
  AnswerFolder(ours);
  ExtractAndWait();
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -ss 00:00:00.000 -i " + testsupport::ShellQuote(cut) +
                     " -y -q:v 0 -f image2 -t " + format_time(main->Duration) + " " +
                     testsupport::ShellQuote(theirs + "/download-cut.mkv-%d.png"));
  const std::vector<std::string> expected = FilesIn(theirs);
  EXPECT_GE(Integer(expected.size()), held - 1);
  ASSERT_EQ(FilesIn(ours), expected);
  std::vector<std::string> mine, tool;
  for (const size_t k : {size_t(1), expected.size() / 2, expected.size()}) {
    const std::string name = "/download-cut.mkv-" + std::to_string(k) + ".png";
    mine.push_back(ours + name);
    tool.push_back(theirs + name);
  }
  EXPECT_EQ(testsupport::PictureSumsOf(mine), testsupport::PictureSumsOf(tool));
}

// An MP4 written with its times an hour late (ffprobe: it starts at 3599.976 s and lasts 3616 s,
// its pictures 16 s from 3600 s): the sliders span its 16 s, and Express 100 over the whole video
// takes a hundred different pictures, each the one the tool takes at its time.
TEST_F(FrameRun, AVideoWhoseTimesStartAnHourLateSpansItsPictures) {
  const std::string clip = latetimes::HourLateMp4();
  Load(clip);
  EXPECT_EQ(main->FrameCount, 400);
  EXPECT_GE(main->Duration, 16000000);
  EXPECT_LT(main->Duration, 16100000);
  const std::string ours = ExtractExpressOfTheWholeVideo("100");
  ASSERT_EQ(FilesIn(ours).size(), 100u);
  // Each picture's checksum, the hundred read as one numbered sequence.
  std::istringstream sums(testsupport::RunOk("ffmpeg -nostdin -v error -i " +
                                             testsupport::ShellQuote(ours + "/hour-late.mp4-%d.png") +
                                             " -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'"));
  std::set<std::string> pictures;
  for (std::string sum; std::getline(sums, sum);) pictures.insert(sum);
  EXPECT_EQ(pictures.size(), 100u);
  // The tool's picture at each of three frames' starts, the three taken in one run of the tool.
  const Integer frames[] = {1, 50, 100};
  std::string inputs, outputs;
  std::vector<std::string> mine, theirs;
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Integer k = frames[i];
    theirs.push_back(outDir + "/theirs-" + std::to_string(k) + ".png");
    mine.push_back(ours + "/hour-late.mp4-" + std::to_string(k) + ".png");
    inputs += ShellOptions(FrameInputOptions(main->FrameChoices(), k)) + " -i " + testsupport::ShellQuote(clip);
    outputs += " -map " + std::to_string(i) + ":v:0 -frames:v 1 " + testsupport::ShellQuote(theirs.back());
  }
  testsupport::RunOk("ffmpeg -nostdin -v error -y" + inputs + outputs);
  EXPECT_EQ(testsupport::PictureSumsOf(mine), testsupport::PictureSumsOf(theirs));
}

// Five single frames between two key frames (250..312), run together: each one the picture the
// tool writes at the same start, and no error on the way.
TEST_F(FrameRun, ExpressBetweenKeyFramesWritesOnePictureEachWithoutError) {
  const std::string clip = KeyframeClip();
  Load(clip);
  SetRange(250, 312);
  main->radio_express->SetChecked(true);
  main->edit_express->SetText("5");
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.JPG"));
  AnswerFolder(outDir);
  ExtractAndWait();
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
  const std::string name = "app_keyint250_16s.mp4";
  ASSERT_EQ(FilesIn(outDir).size(), 5u);
  const Integer max = main->split_begin->MaxValue();
  // The tool's picture at each of the five starts, the five taken in one run of the tool.
  const std::string tools = outDir + "/tool";
  FreshFolders({tools});
  std::string inputs, outputs;
  std::vector<std::string> ours, theirs;
  for (int k = 1; k <= 5; ++k) {
    const double position = (k - 0.5) / 5 * (312 - 250) + 250;
    const AnsiString start = format_time(std::llrint(position / max * double(main->Duration)));
    inputs += " -ss " + start + " -i " + testsupport::ShellQuote(clip);
    theirs.push_back(tools + "/" + std::to_string(k) + ".jpg");
    outputs += " -map " + std::to_string(k - 1) + ":v:0 -q:v 0 -f image2 -vframes 1 " + testsupport::ShellQuote(theirs.back());
    ours.push_back(outDir + "/" + name + "-" + std::to_string(k) + ".jpg");
  }
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -y" + inputs + outputs);
  EXPECT_EQ(testsupport::PictureSumsOf(ours), testsupport::PictureSumsOf(theirs));
}

// "Total 10" over a 62-frame range: exactly ten images, the tool agreeing for the same chain.
TEST_F(FrameRun, TotalWritesExactlyTheAskedCount) {
  const std::string clip = Clip(10);
  Load(clip);
  SetRange(100, 162);
  main->radio_total->SetChecked(true);
  main->edit_imageamount->SetText("10");
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  AnswerFolder(outDir);
  ExtractAndWait();
  EXPECT_EQ(FilesIn(outDir).size(), 10u);
  const std::string theirs = outDir + "/tool";
  fs::create_directories(theirs);
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -ss 00:00:04.000 -i " + testsupport::ShellQuote(clip) +
                     " -t 00:00:02.480 -vsync vfr -vf 'select=lt(mod(n*10\\,62)\\,10)*lt(n\\,62)' " +
                     testsupport::ShellQuote(theirs + "/f-%d.png"));
  ASSERT_EQ(FilesIn(theirs).size(), 10u);
  std::vector<std::string> mine, tool;
  for (int k = 1; k <= 10; ++k) {
    mine.push_back(outDir + "/app_clip_10s.mp4-" + std::to_string(k) + ".png");
    tool.push_back(theirs + "/f-" + std::to_string(k) + ".png");
  }
  const std::vector<double> apart = Differences(mine, tool, false);
  for (size_t k = 0; k < apart.size(); ++k) EXPECT_EQ(apart[k], 0) << k + 1;
}

// Selections that find nothing say so instead of reporting a finished run.
TEST_F(FrameRun, ARunThatWritesNothingSaysNoFrameWasExtracted) {
  Load(Clip(2));
  const char* const nothing = "No frame was extracted: the selection found no frame in the marked range.";
  // A zero-length range.
  SetRange(20, 20);
  AnswerFolder(outDir);
  main->btn_extract->Click();
  ASSERT_TRUE(PumpUntil([&] { return Said(nothing); }));
  // No picture changes that much.
  services.Calls.clear();
  SetRange(0, 50);
  main->radio_scene->SetChecked(true);
  main->se_scenechange->SetValue(100);
  AnswerFolder(outDir);
  main->btn_extract->Click();
  ASSERT_TRUE(PumpUntil([&] { return Said(nothing); }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{nothing});
  EXPECT_TRUE(FilesIn(outDir).empty());
}

// Faults met before and while writing: the folder removed before the tasks open their files, and
// a file size limit standing for a full disk. The run ends with its errors (naming the files and the
// engine's log) and never with the finished report; a cut image is removed, whole ones stay.
TEST_F(FrameRun, FailedRunsEndWithTheirErrorsNeverAsFinished) {
  Load(Clip(2));
  const std::string gone = outDir + "/gone";
  fs::create_directories(gone);
  main->radio_express->SetChecked(true);
  main->edit_express->SetText("3");
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  testsupport::ScriptedAnswer answer;
  answer.Result = 1;
  answer.Folder = gone;
  answer.WhileOpen = [&] { fs::remove_all(gone); };
  services.Script("Folder", answer);
  main->btn_extract->Click();
  // The engine looks for the folder when the first task's output is set, so the run is refused
  // at once, naming the folder and the file, and nothing is reported as finished.
  const AnsiString refused = "Cannot do convert, error: Output folder \"" + gone + "\" of \"" + gone +
                             "/app_clip_2s.mp4-1.png\" does not exist.";
  ASSERT_TRUE(PumpUntil([&] { return Said(refused); })) << (MessageTexts().empty() ? "" : MessageTexts()[0]);
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{refused, "Process Error! Please try again!"}));
  EXPECT_FALSE(fs::exists(gone));

  // All frames under a file size limit of 4000 bytes, below one PNG of this clip: the first
  // image is cut and removed, and the run stops there.
  services.Calls.clear();
  main->radio_allframes->SetChecked(true);
  SetRange(0, 50);
  const std::string full = outDir + "/full";
  fs::create_directories(full);
  AnswerFolder(full);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4000;
  setrlimit(RLIMIT_FSIZE, &small);
  main->btn_extract->Click();
  PumpUntil([] { return false; }, 300);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Could not extract to \"" + full + "\": ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("File too large"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("was removed."), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(full + "/app_clip_2s.mp4-1.png"), std::string::npos) << texts[0];
  EXPECT_TRUE(FilesIn(full).empty());
  EXPECT_FALSE(Said(Finished));
}

// A folder that cannot be written (a read-only mount): the muxer makes each image itself and
// turns the refusal into a bare I/O error, yet the run names the first image and the system's
// cause, as the other runs name their file, with no call of the engine in the words.
TEST_F(FrameRun, AFolderThatCannotBeWrittenIsNamedByItsFirstFileAndTheCause) {
  Load(Clip(2));
  const std::string locked = outDir + "/locked";
  fs::create_directories(locked);
  // Tests run as root, where permission bits refuse nothing: the folder is a read-only mount.
  std::string cause = "Read-only file system";
  const bool mounted = ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (!mounted) {
    ASSERT_NE(::geteuid(), 0u) << "a read-only tmpfs cannot be mounted";
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    cause = "Permission denied";
  }
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  main->radio_allframes->SetChecked(true);
  SetRange(0, 50);
  AnswerFolder(locked);
  main->btn_extract->Click();
  PumpUntil([] { return false; }, 300);
  const auto texts = MessageTexts();
  if (mounted) {
    EXPECT_EQ(::umount2(locked.c_str(), MNT_DETACH), 0);
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Could not extract to \"" + locked + "\": " + locked + "/app_clip_2s.mp4-1.png: " + cause +
                          "\nThe engine's log is in \"" + EngineLogFile() + "\".");
  EXPECT_FALSE(Said(Finished));
  EXPECT_FALSE(batchaudioc->Visible());
}

}  // namespace

namespace {

std::string MediaScript(const std::string& Name) {
  return "/usr/bin/python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/" + Name);
}

// The sum of each picture in a framemd5 report of the tool, in order.
std::vector<std::string> FrameSums(const std::string& Report) {
  std::vector<std::string> sums;
  std::istringstream lines(Report);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::string sum = line.substr(line.rfind(',') + 1);
    sum.erase(0, sum.find_first_not_of(' '));
    sums.push_back(sum);
  }
  return sums;
}

}  // namespace

// Files whose header's length or rate does not describe the pictures they hold: a raw MPEG-2
// stream whose key pictures carry no time (ahead of timed B-pictures), a Matroska file whose
// Duration says 1 s of its 4 s, an MP4 whose edit list shows its first second twice, a
// fragmented MP4 whose header says 3,900 s over 8 s of fragments, one whose header leaves the
// length unset (a live recording), one whose header counts a 2.4 s empty edit its
// pictures do not fill, one whose pictures' durations add up to less than the pictures span,
// one whose first pictures come without a duration, a transport stream
// whose first PES headers carry no time (the window counted its pictures from the first timed
// one, and all frames wrote 111 of 150 and was done), a raw H.264 stream that
// ends on an access unit delimiter alone (the window counted it as a picture, and all frames
// lost the two pictures the decoder still held to its failure on it), a WebM whose Duration
// stops where its last picture starts, and one whose pictures come at 10 a second after a first
// 2 s at 30 (its rate reads 30), and a VP8 and a VP9 stream whose hidden frames come as packets
// of their own (the window counted them as pictures, and all frames wrote 100 of 106 and
// failed). The window counts the pictures the stream holds, as the tool
// decodes them from the whole file, and all frames of the whole video writes what the tool
// writes of it, and finishes; the raw stream's run writes each picture once, at its own place.
// The clip page works no bit rate out over a length the pictures do not fill.
TEST_F(FrameRun, TheWholeVideoHoldsThePicturesItsPacketsHoldWhateverItsHeaderSays) {
  const std::string pictures = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=";
  const std::string fragmented = " -c:v libx264 -g 30 -movflags frag_keyframe+empty_moov+default_base_moof ";
  const struct {
    const char* Name;
    std::string Make;
    // The tool times a raw stream's pictures a reordering delay late, from 0.04 s to 4 s,
    // and its run of the stretch 0 to 4 s loses the last one (its files are ToolFilesShort
    // fewer, or the one before repeats in its place): all frames is compared picture for
    // picture with the tool decoding the whole file instead.
    bool ToolTimesLate = false;
    Integer ToolFilesShort = 0;
  } cases[] = {
      // Named as a video (".M2V" is not in the list); the format is told by its bytes.
      {"app_raw_reordered.mpg", pictures + "25 -t 4 -c:v mpeg2video -g 12 -bf 2 -f mpeg2video {out}", true, 1},
      {"app_duration_1s_of_4s.mkv",
       pictures + "25 -f lavfi -i sine=duration=4 -t 4 -c:v libx264 -g 25 -c:a libvorbis {out} && " +
           MediaScript("mkv_stated_duration.py") + " {out} 3990 4100 1000"},
      {"app_first_second_twice.mp4",
       pictures + "25 -t 4 -c:v libx264 -bf 0 -g 25 {out}.in.mp4 && " + MediaScript("mp4_repeat_start.py") +
           " {out}.in.mp4 {out} 1 && rm {out}.in.mp4"},
      {"app_fragments_8s_header_3900s.mp4",
       pictures + "30 -t 8" + fragmented + "{out}.in.mp4 && " + MediaScript("mp4_stated_length.py") +
           " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4"},
      // A live recording's header, which leaves the length unset (all ones): at a time scale of
      // 30,000 it reads as 39:46:05.
      {"app_fragments_8s_header_unset.mp4",
       pictures + "30 -t 8 -video_track_timescale 30000" + fragmented + "{out}.in.mp4 && " +
           MediaScript("mp4_stated_length.py") + " {out}.in.mp4 {out} unset && rm {out}.in.mp4"},
      // The sound starts two pictures before the pictures (B-pictures held back), so the length
      // the pictures last is not where they end on the file's time line.
      {"app_late_pictures_fragments_4s_header_3900s.mp4",
       pictures + "25 -f lavfi -i sine=duration=4 -t 4 -c:a aac -bf 2" + fragmented + "{out}.in.mp4 && " +
           MediaScript("mp4_stated_length.py") + " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4"},
      // At a time scale of a thousandth the demuxer gives each picture 66 ms of the 66.7 it
      // lasts: over 30 s the durations add up to 0.3 s less than the pictures span.
      {"app_rounded_durations_fragments_30s_header_3900s.mp4",
       pictures + "15 -t 30 -video_track_timescale 1000" + fragmented + "{out}.in.mp4 && " +
           MediaScript("mp4_stated_length.py") + " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4"},
      // A Duration that ends where the last picture starts, not where it ends.
      {"app_duration_to_last_picture_start.webm",
       pictures + "30 -t 3 -c:v libvpx -b:v 200k {out} && " + MediaScript("mkv_stated_duration.py") +
           " {out} 3000 3000 2966.666"},
      // The demuxer gives the pictures it read while the stream's rate was not known yet no
      // duration: over 8 s the durations add up to 21 pictures less than the pictures last.
      {untolddurations::Name, untolddurations::Recipe()},
      // A raw H.264 stream written with access unit delimiters that ends on a delimiter alone:
      // the demuxer gives it a packet of its own, which holds no picture.
      {"app_raw_ends_in_delimiter.h264",
       pictures + "25 -t 2 -c:v libx264 -x264-params aud=1 -f h264 {out} && /usr/bin/python3 -c \"import sys; "
                  "open(sys.argv[1], 'ab').write(bytes([0, 0, 0, 1, 9, 0x30]))\" {out}",
       true},
      // A broadcast whose first 40 PES headers carry no time, B-pictures between references:
      // the demuxer starts the pictures at the first timed packet, 1.6 s in.
      {"app_first_pes_untimed.ts",
       pictures + "25 -t 6 -c:v libx264 -bf 3 -g 25 -f mpegts {out}.in.ts && " + MediaScript("ts_untimed_pes.py") +
           " {out}.in.ts {out} first:40 && rm {out}.in.ts"},
      {"app_empty_edit_header.mp4",
       pictures + "15 -t 6" + fragmented + "{out}.in.mp4 && " + MediaScript("mp4_empty_edit.py") +
           " {out}.in.mp4 {out} 2.4 6 && rm {out}.in.mp4"},
      {"app_rate_falls.webm",
       "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=size=160x90:rate=30:duration=2[a];"
       "testsrc2=size=160x90:rate=10:duration=8[b];[a][b]concat=n=2:v=1:a=0' -f lavfi -i sine=duration=10 "
       "-c:v libvpx -b:v 200k -c:a libvorbis -fps_mode vfr {out}"},
      // VP8 and VP9 whose hidden frames (never shown) come as packets of their own.
      {hiddenframes::Vp8Name, hiddenframes::Vp8Recipe()},
      {hiddenframes::Vp9Name, hiddenframes::Vp9Recipe()},
  };
  main->cb_imageformats->SetItemIndex(main->cb_imageformats->Items()->IndexOf("*.PNG"));
  // What the window made of each file, and the run it wrote; the tool's side of every file is
  // made in one run afterwards, and all the images are read in one more.
  struct Seen {
    Integer Counted, Slider;
    std::string Ours, Theirs;
    std::vector<std::string> Decoded;  // the sums of the tool's pictures
  };
  std::vector<Seen> seen;
  std::string inputs, outputs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = testsupport::Fixture(c.Name, c.Make);
    const std::string dir = outDir + "/" + std::to_string(seen.size());
    Seen s;
    s.Ours = dir + "/ours";
    s.Theirs = dir + "/theirs";
    FreshFolders({s.Ours, s.Theirs});
    services.Calls.clear();
    Load(clip);
    s.Counted = main->FrameCount;
    s.Slider = main->split_end->MaxValue();

    TClipRunChoices choices;
    choices.Target = outDir + "/clip." + AnsiString(fs::path(c.Name).extension().string().substr(1));
    const AnsiString options = ClipOutputOptions(choices, ClipSourceOf(main->FFtoimage, clip, main->Duration));
    const size_t rate = options.find(" -b:v ");
    if (rate != AnsiString::npos) {
      EXPECT_GE(std::stoll(options.substr(rate + 6)), 10000) << options;
    }

    // The tool is to decode the whole file once for both of its outputs: every picture it
    // holds, as the sum of its RGB bytes (what a PNG of it holds), and the images the run's own
    // options make of them.
    main->radio_allframes->SetChecked(true);
    SetRange(0, main->split_end->MaxValue());
    const std::string input = std::to_string(seen.size()) + ":v:0";
    inputs += " -i " + testsupport::ShellQuote(clip);
    outputs += " -map " + input + " -fps_mode passthrough -pix_fmt rgb24 -f framemd5 " +
               testsupport::ShellQuote(dir + "/decoded.md5") + " -map " + input +
               ShellOptions(FrameOutputOptions(main->FrameChoices())) + " " +
               testsupport::ShellQuote(s.Theirs + "/" + c.Name + "-%d.png");
    services.Calls.clear();
    AnswerFolder(s.Ours);
    ExtractAndWait();
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Finished});
    seen.push_back(s);
  }
  testsupport::RunOk("ffmpeg -nostdin -loglevel error" + inputs + outputs);

  std::vector<std::vector<std::string>> expectations(seen.size());
  std::vector<std::string> images;
  for (size_t i = 0; i < seen.size(); ++i) {
    const auto& c = cases[i];
    Seen& s = seen[i];
    SCOPED_TRACE(c.Name);
    std::ifstream report(outDir + "/" + std::to_string(i) + "/decoded.md5");
    s.Decoded = FrameSums(std::string(std::istreambuf_iterator<char>(report), {}));
    const Integer held = Integer(s.Decoded.size());
    EXPECT_EQ(s.Counted, held);
    EXPECT_EQ(s.Slider, held);
    std::vector<std::string>& expected = expectations[i];
    expected = FilesIn(s.Theirs);
    if (c.ToolTimesLate) {
      EXPECT_EQ(Integer(expected.size()), held - c.ToolFilesShort);
      expected.clear();
      for (Integer k = 1; k <= held; ++k) expected.push_back(std::string(c.Name) + "-" + std::to_string(k) + ".png");
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_GE(Integer(expected.size()), held);
    ASSERT_EQ(FilesIn(s.Ours), expected);
    if (c.ToolTimesLate) {
      // Each of our images in the order of its number: picture k is to be the tool's k-th.
      for (Integer k = 1; k <= held; ++k) images.push_back(s.Ours + "/" + c.Name + "-" + std::to_string(k) + ".png");
      continue;
    }
    // The first, middle and last images of both sides.
    for (const std::string& folder : {s.Ours, s.Theirs}) {
      for (const size_t k : {size_t(1), expected.size() / 2, expected.size()})
        images.push_back(folder + "/" + c.Name + "-" + std::to_string(k) + ".png");
    }
  }
  // All the images read in one run of the tool.
  const std::vector<std::string> sums = testsupport::PictureSumsOf(images);
  ASSERT_EQ(sums.size(), images.size());
  auto next = sums.begin();
  for (size_t i = 0; i < seen.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::vector<std::string>& decoded = seen[i].Decoded;
    if (c.ToolTimesLate) {
      // Each picture once, in the order shown.
      const std::vector<std::string> mine(next, next + std::ptrdiff_t(decoded.size()));
      next += std::ptrdiff_t(decoded.size());
      EXPECT_EQ(mine, decoded);
      continue;
    }
    // The first, middle and last images against the tool's; and the whole video ends on its
    // last picture.
    std::vector<std::string> mine(next, next + 3), tool(next + 3, next + 6);
    next += 6;
    mine.push_back(mine.back());
    tool.push_back(decoded.empty() ? std::string() : decoded.back());
    EXPECT_EQ(mine, tool);
  }
}

// Express 100 over the whole of a fragmented MP4 whose header counts a 2.4 s empty edit its
// pictures do not fill: a hundred pictures, each from where pictures are, and it finishes.
TEST_F(FrameRun, ExpressOverAHeaderLongerThanThePicturesTakesEveryPictureFromThePictures) {
  const std::string clip = testsupport::Fixture(
      "app_express_empty_edit.mp4",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=15 -t 6 -c:v libx264 -g 30 "
      "-movflags frag_keyframe+empty_moov+default_base_moof {out}.in.mp4 && " +
          MediaScript("mp4_empty_edit.py") + " {out}.in.mp4 {out} 2.4 6 && rm {out}.in.mp4");
  Load(clip);
  const std::string ours = ExtractExpressOfTheWholeVideo("100");
  EXPECT_EQ(FilesIn(ours).size(), 100u);
}
