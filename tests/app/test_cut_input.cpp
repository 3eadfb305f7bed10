// Runs whose input turns out to be shorter than it says: what is kept, and what the user is told.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/audio_run.h"
#include "app/audio_run_options.h"
#include "tests/app/run_output_fixture.h"
#include "tests/media/short_streams.h"

namespace {

namespace fs = std::filesystem;

// AvClip's 4 seconds with the index at the front, cut off after a little over half its bytes:
// the header still promises 4 seconds.
std::string CutClip() {
  return testsupport::Fixture("av_clip_cut_4s.mp4",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi "
                              "-i sine=frequency=440:sample_rate=48000 -t 4 -c:v mpeg4 -g 1 -q:v 2 -c:a aac -ac 2 "
                              "-movflags +faststart -f mp4 {out} && truncate -s $(( $(stat -c%s {out}) * 55 / 100 )) {out}");
}

class CutInput : public runtest::RunWindows {};

// "hh:mm:ss.zzz" in seconds; -1 when Text holds none after Before.
double SecondsAfter(const std::string& Text, const std::string& Before) {
  const size_t at = Text.find(Before);
  int h = 0, m = 0, sec = 0, ms = 0;
  if (at == std::string::npos || std::sscanf(Text.c_str() + at + Before.size(), "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4)
    return -1;
  return h * 3600.0 + m * 60.0 + sec + ms / 1000.0;
}

// The clip, the sound and the images of a stretch of a file that ends half-way: the run says the
// input is cut short, keeps what it wrote and names it with how much it holds (what a peer reads
// in it), and never reports itself finished.
TEST_F(CutInput, TheRunKeepsWhatItWroteAndSaysHowMuch) {
  const std::string dir = testsupport::MakeTempDir("cutinput");
  Load(CutClip(), 0, 100);  // the header's 4 s, 100 frames
  for (auto [page, name] : {std::pair{main->videosheet, "clip.mp4"}, std::pair{main->audiosheet, "sound.wav"}}) {
    SCOPED_TRACE(name);
    services.Calls.clear();
    const std::string target = dir + "/" + name;
    EXPECT_FALSE(Extract(page, target, 30000));
    PumpFor(300);
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Could not extract to \"" + target + "\": ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("cut short"), std::string::npos) << texts[0];
    const double said = SecondsAfter(texts[0], "\"" + target + "\" is kept with the part written before the run stopped: ");
    ASSERT_TRUE(std::filesystem::exists(target));
    const double held = runtest::Probe(target).Duration;
    EXPECT_GT(held, 1.5);
    EXPECT_LT(held, 3.0);
    EXPECT_NEAR(said, held, 0.05) << texts[0];
  }

  services.Calls.clear();
  const std::string images = dir + "/images";
  fs::create_directories(images);
  testsupport::ScriptedAnswer folder;
  folder.Result = 1;
  folder.Folder = images;
  services.Script("Folder", folder);
  main->pageto->SetActivePage(main->imagesheet);
  main->btn_extract->Click();
  PumpUntil([&] { return !MessageTexts().empty(); }, 30000);
  PumpFor(300);
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("cut short"), std::string::npos) << texts[0];
  const size_t written = apptest::FilesIn(images).size();
  EXPECT_GT(written, 30u);
  EXPECT_LT(written, 80u);
  EXPECT_NE(texts[0].find(std::to_string(written) + " images taken before the run stopped are kept in \"" + images + "\"."),
            std::string::npos)
      << texts[0];
  testsupport::RemoveTree(dir);
}

// A whole AVI whose sound track stops after 0.046 s of its 2 s is not cut short: the sound run of
// the whole video finishes, and writes the tool's file for the options the run builds, byte for
// byte.
TEST_F(CutInput, AWholeFileWhoseSoundStopsEarlyIsNotCalledCutShort) {
  const std::string source = shortstreams::ShortSoundAvi();
  main->load_videofile(source);
  ASSERT_TRUE(MessageTexts().empty());
  const std::string dir = testsupport::MakeTempDir("shortsound");
  const std::string ours = dir + "/ours.wav", theirs = dir + "/theirs.wav";
  EXPECT_TRUE(Extract(main->audiosheet, ours)) << MessageTexts().back();
  const TAudioRunChoices& choices = main->AudioRun->Choices;
  testsupport::RunOk("ffmpeg -nostdin -v error" + StretchInputOptions(choices.Stretch) + " -i " +
                     testsupport::ShellQuote(source) + AudioOutputOptions(choices) + " " + testsupport::ShellQuote(theirs));
  EXPECT_NEAR(runtest::Probe(theirs).Duration, 0.046, 0.001);
  EXPECT_EQ(testsupport::Run("cmp " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs)), 0);
  testsupport::RemoveTree(dir);
}

}  // namespace
