// A run needs no main window: a host of the test's own, with one encoder, the run's timers and a
// run dialog, drives the frame run from a choices record written here, and the images it writes
// are the ones the ffmpeg tool writes for the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/composite_run.h"
#include "app/frame_run.h"
#include "app/library_loading.h"
#include "app/run_host.h"
#include "app/run_progress_dialog.h"
#include "media/components/encoder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/timers.h"
#include "platform/rtl/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_services.h"

namespace {

namespace fs = std::filesystem;

// A host that is no window: messages have no owner, and no run here lays out sheets itself.
class TTestHost : public TRunHost {
 public:
  TTestHost() : Encoder(new TFFEncoder(nullptr)), Dialog(new Tbatchaudioc(nullptr)) {
    Loaded = EncoderLibrariesLoaded(Encoder.get()) || EncoderLoadLibraries(Encoder.get(), ProgramFolder());
    Dialog->Host = this;
    for (auto& timer : Timers) {
      timer = std::make_unique<TTimer>(nullptr);
      timer->SetEnabled(false);
      timer->SetInterval(2);
    }
    Frames = std::make_unique<TFrameRun>(*this, Encoder.get());
    Timers[rtFrameSetUp]->OnTimer = [this](TObject*) { Frames->SetUp(); };
    Timers[rtFrameEnd]->OnTimer = [this](TObject*) { Frames->EndTimer(); };
    Encoder->OnProgress = [this](TObject*, PProgressInfo P) { Frames->Progress(P); };
    Encoder->OnTerminate = [this](TObject*, const TTerminateInfo& T) { Frames->Terminate(T); };
  }
  ~TTestHost() override {
    // The encoder's last events reach the run: the encoder goes first.
    Encoder.reset();
    Frames.reset();
  }

  TWinControl* MessageOwner() override { return nullptr; }
  AnsiString& ImageFolder() override { return Folder; }
  TSaveDialog* TargetDialog() override { return nullptr; }
  Tbatchaudioc* ProgressDialog() override { return Dialog.get(); }
  TRun* ServedRun() const override { return Served; }
  void Serve(TRun* Run) override { Served = Run; }
  TTimer* RunTimer(TRunTimer Which) override { return Timers[Which].get(); }
  TCompositeRun* CompositeStep() override { return nullptr; }
  TZodivErView* CompositeView() override { return nullptr; }
  AnsiString SourceChange() const override { return ""; }

  bool Loaded = false;
  std::unique_ptr<TFFEncoder> Encoder;
  std::unique_ptr<Tbatchaudioc> Dialog;
  std::unique_ptr<TTimer> Timers[rtClipEnd + 1];
  std::unique_ptr<TFrameRun> Frames;
  TRun* Served = nullptr;
  AnsiString Folder;
};

// Two seconds of testsrc2 at 25 frames per second, 160 x 90, every frame a key frame.
std::string TwoSecondClip() {
  return testsupport::Fixture("run_host_clip_2s.mp4",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 2 "
                              "-c:v mpeg4 -g 1 -q:v 2 {out}");
}

std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The tokens of an option string, each quoted for the shell.
std::string ShellOptions(const std::string& Options) {
  std::istringstream in(Options);
  std::string token, out;
  while (in >> token) out += " " + testsupport::ShellQuote(token);
  return out;
}

// The pixels ImageMagick finds different between two pictures.
std::string DifferentPixels(const std::string& A, const std::string& B) {
  std::string out;
  testsupport::Run("compare -metric AE " + testsupport::ShellQuote(A) + " " + testsupport::ShellQuote(B) +
                       " null: 2>&1",
                   &out);
  return out;
}

TEST(RunHost, AFrameRunNeedsAHostAndAChoicesRecordOnly) {
  testsupport::ScriptedServices services;
  TTestHost host;
  ASSERT_TRUE(host.Loaded);
  const std::string clip = TwoSecondClip();
  const std::string base = fs::path(clip).filename().string();
  const std::string dir = testsupport::MakeTempDir("run_host");

  // The whole clip: 50 frames over 2 seconds.
  TFrameRunChoices whole;
  whole.VideoFileName = clip;
  whole.SourceWidth = 160;
  whole.SourceHeight = 90;
  whole.End = whole.BeginMax = whole.EndMax = whole.FrameCount = 50;
  whole.Duration = 2000000;
  whole.ImageFormat = "*.PNG";

  struct Case {
    const char* Name;
    TFrameRunChoices Page;
    // Per task: the tool's input options, output options and file.
    std::vector<std::string> Inputs, Outputs, Files;
  };
  TFrameRunChoices everyTen = whole;
  everyTen.Selection = fsEveryFrames;
  everyTen.EveryFramesText = "10";
  everyTen.OpenFolder = true;
  TFrameRunChoices express = whole;
  express.Selection = fsExpress;
  express.ExpressText = "3";
  express.End = 30;
  express.VFlip = true;
  const std::string one = "-y -q:v 0 -f image2 -vframes 1 -vf vflip";
  const Case cases[] = {
      {"every 10 frames, the folder shown at the end",
       everyTen,
       {"-ss 00:00:00.000"},
       {"-y -q:v 0 -f image2 -t 00:00:02.000 -vsync vfr -vf select=not(mod(n\\,10))"},
       {base + "-%d.png"}},
      {"express 3 over the first 30 frames, flipped",
       express,
       {"-ss 00:00:00.200", "-ss 00:00:00.600", "-ss 00:00:01.000"},
       {one, one, one},
       {base + "-1.png", base + "-2.png", base + "-3.png"}},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.Name);
    services.Calls.clear();
    const std::string ours = dir + "/" + std::to_string(n) + "/ours", theirs = dir + "/" + std::to_string(n) + "/theirs";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    testsupport::ScriptedAnswer folder;
    folder.Result = 1;
    folder.Folder = ours;
    services.Script("Folder", folder);

    // Returns when the run dialog closes; the end report follows from the end timer.
    host.Frames->Start(c.Page);
    EXPECT_FALSE(host.Dialog->Visible());
    EXPECT_EQ(host.Served, host.Frames.get());
    const auto said = [&] { return !services.CallsOf("MessageBox").empty(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!said() && std::chrono::steady_clock::now() < deadline) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto boxes = services.CallsOf("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Process is finished!");
    EXPECT_EQ(host.Folder, ours);
    const auto opened = services.CallsOf("ShellOpen");
    if (c.Page.OpenFolder) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].Folder, ours);
    } else {
      EXPECT_TRUE(opened.empty());
    }

    for (size_t k = 0; k < c.Inputs.size(); ++k)
      testsupport::RunOk("ffmpeg -nostdin -loglevel error" + ShellOptions(c.Inputs[k]) + " -i " +
                         testsupport::ShellQuote(clip) + ShellOptions(c.Outputs[k]) + " " +
                         testsupport::ShellQuote(theirs + "/" + c.Files[k]));
    const std::vector<std::string> expected = FilesIn(theirs);
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(FilesIn(ours), expected);
    for (const std::string& name : expected)
      EXPECT_EQ(DifferentPixels(ours + "/" + name, theirs + "/" + name), "0") << name;
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
