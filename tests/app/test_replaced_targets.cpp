// Runs over files that already stand at the names they write, on a disk that fills up: each file
// that stood there is left as it was, never cut short or removed, and the user is told why the
// run stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/frame_run.h"
#include "tests/app/run_output_fixture.h"
#include "tests/support/full_disk.h"

namespace {

namespace fs = std::filesystem;

class ReplacedTargets : public runtest::RunWindows {};

std::string FileText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ReplacedTargets, AFullDiskLeavesEveryEarlierFileAsItWas) {
  const std::string source = runtest::AvClip(6);
  const std::string stem = fs::path(source).filename().string() + "-";
  const struct {
    const char* Run;
    std::vector<std::string> Names;  // what stands there before, as the run names its files
    std::vector<AnsiString> Said;    // the messages after the first, which names the cause
  } cases[] = {
      {"sound", {"sound.wav"}, {}},
      {"all frames", {stem + "1.jpg", stem + "2.jpg", stem + "3.jpg", stem + "4.jpg", stem + "5.jpg"}, {}},
      {"express", {stem + "1.jpg", stem + "2.jpg", stem + "3.jpg"}, {"3 of 3 tasks failed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Run);
    testsupport::TFullDisk disk;
    for (const std::string& name : c.Names) std::ofstream(disk / name, std::ios::binary) << "earlier " << name;
    disk.Fill();
    services.Calls.clear();
    Load(source, 25, 30);
    const std::string sound = disk / "sound.wav";
    if (std::string(c.Run) == "sound") {
      testsupport::ScriptedAnswer yes;
      yes.Result = mrYes;
      services.Script("MessageDlg", yes);
      EXPECT_FALSE(Extract(main->audiosheet, sound, 30000));
    } else {
      const bool express = std::string(c.Run) == "express";
      main->radio_allframes->SetChecked(!express);
      main->radio_express->SetChecked(express);
      main->edit_express->SetText("3");
      testsupport::ScriptedAnswer folder;
      folder.Result = 1;
      folder.Folder = disk.Path();
      services.Script("Folder", folder);
      main->pageto->SetActivePage(main->imagesheet);
      main->btn_extract->Click();
      PumpUntil([&] { return MessageTexts().size() > c.Said.size(); }, 30000);
    }
    PumpFor(300);
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1 + c.Said.size());
    const std::string target = std::string(c.Run) == "sound" ? sound : disk.Path();
    EXPECT_EQ(texts[0].rfind("Could not extract to \"" + target, 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(disk.Cause()), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("is left as it was before the run."), std::string::npos) << texts[0];
    // Not a file of the run is kept, and none is said to be.
    EXPECT_EQ(texts[0].find("kept"), std::string::npos) << texts[0];
    for (size_t k = 0; k < c.Said.size(); ++k) EXPECT_EQ(texts[1 + k].rfind(c.Said[k], 0), 0u) << texts[1 + k];
    EXPECT_EQ(disk.Entries(), c.Names);
    for (const std::string& name : c.Names) EXPECT_EQ(FileText(disk / name), "earlier " + name) << name;
  }
}

}  // namespace
