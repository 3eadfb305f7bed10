// Runs whose input turns out to hold less than it says (it is cut short, or its pictures cannot
// be decoded): what is kept, and what the user is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/audio_run.h"
#include "app/audio_run_options.h"
#include "app/clip_run.h"
#include "app/clip_run_options.h"
#include "app/frame_run_options.h"
#include "tests/app/run_output_fixture.h"
#include "tests/media/run_check_sources.h"
#include "tests/media/short_streams.h"
#include "tests/media/undecodable_pictures.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// AvClip's 4 seconds with the index at the front, cut off after a little over half its bytes:
// the header still promises 4 seconds.
std::string CutClip() {
  return testsupport::Fixture("av_clip_cut_4s.mp4",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi "
                              "-i sine=frequency=440:sample_rate=48000 -t 4 -c:v mpeg4 -g 1 -q:v 2 -c:a aac -ac 2 "
                              "-movflags +faststart -f mp4 {out} && truncate -s $(( $(stat -c%s {out}) * 55 / 100 )) {out}");
}

// Two seconds of pictures without sound, in more bytes than AvClip(2) holds with its sound: the
// loaded clip written over with it has lost no bytes.
std::string SilentClip() {
  return testsupport::Fixture("app_silent_2s_320x180.mp4",
                              "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 2 "
                              "-c:v mpeg4 -g 1 -q:v 2 {out}");
}

// Four seconds of pictures (Codec) and PCM sound in an AVI, ending in the middle of the first
// picture chunk that starts past 62 % of its bytes: a copy that had stopped there. Its header
// still promises the four seconds.
std::string AviCutInsideAPicture(const std::string& Codec) {
  return testsupport::Fixture(
      "avi_cut_inside_a_picture_" + Codec + ".avi",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100 -t 4 -c:v " + Codec + " -q:v 5 -c:a pcm_s16le -f avi {out}.whole && "
      "head -c $(ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 {out}.whole | "
      "awk -F, -v from=$(( $(stat -c%s {out}.whole) * 62 / 100 )) '$2 >= from { print $2 + int($1 / 2); exit }') "
      "{out}.whole > {out} && rm {out}.whole");
}

// Options as shell words, each quoted (a filter chain may hold characters the shell reads).
std::string ShellWords(const std::string& Options) {
  std::istringstream in(Options);
  std::string word, out;
  while (in >> word) out += " " + testsupport::ShellQuote(word);
  return out;
}

// The pictures the ffmpeg tool finds in File.
int ToolPictures(const std::string& File) {
  return std::atoi(testsupport::RunOk("ffprobe -v error -count_frames -select_streams v -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " + testsupport::ShellQuote(File))
                       .c_str());
}

class CutInput : public runtest::RunWindows {
 protected:
  // The one message of a run over the loaded video that did not finish, after the clip, the
  // sound or the images of the marked stretch were asked for (Target names the file, or the
  // images' folder, which is made afresh).
  AnsiString Failure(decltype(Tmain::audiosheet) Page, const std::string& Target) {
    services.Calls.clear();
    if (Page == main->imagesheet) {
      std::filesystem::remove_all(Target);
      std::filesystem::create_directories(Target);
      testsupport::ScriptedAnswer folder;
      folder.Result = 1;
      folder.Folder = Target;
      services.Script("Folder", folder);
      main->pageto->SetActivePage(Page);
      main->btn_extract->Click();
      PumpUntil([&] { return !MessageTexts().empty(); }, 30000);
    } else {
      EXPECT_FALSE(Extract(Page, Target, 30000));
    }
    PumpFor(300);
    const auto texts = MessageTexts();
    EXPECT_EQ(texts.size(), 1u);
    return texts.empty() ? AnsiString() : texts[0];
  }
};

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

// A download of an MP4 with its index first, stopped a few bytes after the index (the first
// sample's place lies past the end) or a few kilobytes into the samples: the video loads with
// the length its index states, and the clip, the sound and the images of it say that the input
// is cut short and where it ended, never that it holds nothing that can be decoded.
TEST_F(CutInput, ADownloadStoppedAfterItsIndexIsCalledCutShort) {
  const std::string dir = testsupport::MakeTempDir("cutafterindex");
  for (const int extra : {16, 4000}) {
    const std::string source = shortstreams::CutAfterIndex(true, extra);
    SCOPED_TRACE(source);
    services.Calls.clear();
    Load(source, 0, 100);  // the index's 4 s, 100 pictures
    EXPECT_EQ(main->split_end->MaxValue(), 100);
    EXPECT_EQ(main->Duration, 4000000);
    SetRange(25, 75);
    for (auto [page, name] : {std::pair{main->videosheet, "clip.mp4"}, std::pair{main->audiosheet, "sound.wav"},
                              std::pair{main->imagesheet, "images"}}) {
      SCOPED_TRACE(name);
      const AnsiString text = Failure(page, dir + "/" + name);
      EXPECT_NE(text.find("Input file \"" + source + "\" ended at "), std::string::npos) << text;
      EXPECT_NE(text.find(": it is cut short or still being written."), std::string::npos) << text;
      EXPECT_EQ(text.find("nothing that can be decoded"), std::string::npos) << text;
    }
  }
  testsupport::RemoveTree(dir);
}

// Two seconds of pictures none of which can be decoded, with none between 0.5 and 1.5 s (a
// recorder dropped a second): the window counts the 25 pictures there are, and the stretch of
// the picture of 0.48 s, shown until 1.52 s, and the one after it holds no picture that can be
// decoded. The clip and the images of it fail as a stretch of pictures that cannot be decoded
// does, and name the input and the start; no clip that holds nothing is left behind.
TEST_F(CutInput, AStretchInsideAnUndecodablePictureIsNeverDone) {
  const std::string dir = testsupport::MakeTempDir("undecodable");
  const std::string source = undecodable::PicturesWithAGapMov();
  Load(source, 0, 25);
  ASSERT_EQ(main->split_end->MaxValue(), 25);
  SetRange(12, 14);
  for (auto [page, name] : {std::pair{main->videosheet, "clip.mp4"}, std::pair{main->imagesheet, "images"}}) {
    SCOPED_TRACE(name);
    const AnsiString text = Failure(page, dir + "/" + name);
    EXPECT_NE(text.find("Nothing was written: no picture of \"" + source + "\" from 0.480 s on could be decoded"),
              std::string::npos)
        << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/clip.mp4"));
  EXPECT_TRUE(apptest::FilesIn(dir + "/images").empty());
  testsupport::RemoveTree(dir);
}

// An AVI whose pictures of the first second cannot be decoded, with sound that can: the images
// and the clip of its first half second fail as they would without the sound, never with a
// picture from after the stretch written in its place. The sound of fragments whose AAC does not
// decode fails too, and leaves no file. None of them says it is finished.
TEST_F(CutInput, PicturesOrSoundThatDoNotDecodeAreNeverDone) {
  const std::string dir = testsupport::MakeTempDir("undecodable-with-sound");
  const std::string spoiled = runchecksources::SpoiledFirstSecondAvi();
  Load(spoiled, 0, 12);
  for (auto [page, name] : {std::pair{main->videosheet, "clip.avi"}, std::pair{main->imagesheet, "images"}}) {
    SCOPED_TRACE(name);
    const AnsiString text = Failure(page, dir + "/" + name);
    EXPECT_NE(text.find("Nothing was written: no picture of \"" + spoiled + "\" from 0.000 s on could be decoded"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(apptest::FilesIn(dir + "/images").empty());
  const std::string aac = runchecksources::UndecodableAacMp4();
  services.Calls.clear();
  Load(aac, 0, 50);
  const AnsiString text = Failure(main->audiosheet, dir + "/sound.mp3");
  EXPECT_NE(text.find("Nothing was written: no sound of \"" + aac + "\" from 0.000 s on could be decoded"),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(dir + "/sound.mp3"));
  testsupport::RemoveTree(dir);
}

// Runs over a file the user agreed to replace, that fail: on sound that does not decode (into a
// WAV and an MP3), on pictures that do not decode, on an input cut short after part of the clip
// was written, and while setting up, on a loaded video replaced by one without sound. The file
// that stood there is left as it was, the message says so instead of calling it the part
// written, and nothing of the run is left beside it.
TEST_F(CutInput, AFailedRunLeavesTheFileItWasToReplace) {
  const std::string dir = testsupport::MakeTempDir("failedoverold");
  const std::string silent = SilentClip();
  const struct {
    std::string Source;
    int End;
    decltype(Tmain::audiosheet) Page;
    std::string Name, Cause;
    std::string LoadedThenReplacedBy;  // when set, the video is loaded from a copy that this replaces
  } cases[] = {
      {runchecksources::UndecodableAacMp4(), 50, main->audiosheet, "sound.wav", "could be decoded", ""},
      {runchecksources::UndecodableAacMp4(), 50, main->audiosheet, "sound.mp3", "could be decoded", ""},
      {runchecksources::SpoiledFirstSecondAvi(), 12, main->videosheet, "clip.avi", "could be decoded", ""},
      {CutClip(), 100, main->videosheet, "clip.mp4", "cut short", ""},
      {runtest::AvClip(2), 25, main->audiosheet, "sound.wav", "holds no sound", silent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + " from " + c.Source);
    const std::string target = dir + "/" + c.Name;
    const std::string before = "what the user had in " + c.Name;
    std::ofstream(target, std::ios::binary) << before;
    services.Calls.clear();
    std::string loaded = c.Source;
    if (!c.LoadedThenReplacedBy.empty()) {
      loaded = testsupport::MakeTempDir("failedoverold-src") + "/loaded" + fs::path(c.Source).extension().string();
      fs::copy_file(c.Source, loaded);
    }
    Load(loaded, 0, c.End);
    if (!c.LoadedThenReplacedBy.empty()) {
      ASSERT_TRUE(apptest::ChangeWhenSettled(
          main, [&] { fs::copy_file(c.LoadedThenReplacedBy, loaded, fs::copy_options::overwrite_existing); }));
    }
    testsupport::ScriptedAnswer yes;
    yes.Result = mrYes;
    services.Script("MessageDlg", yes);
    const AnsiString text = Failure(c.Page, target);
    EXPECT_EQ(services.CallsOf("MessageDlg").size(), 1u);
    EXPECT_EQ(text.rfind("Could not extract to \"" + target + "\": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.Cause), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + target + "\" is left as it was before the run."), std::string::npos) << text;
    EXPECT_EQ(text.find("is kept with the part written"), std::string::npos) << text;
    EXPECT_TRUE(FileText(target) == before) << "\"" << target << "\" changed";
    EXPECT_EQ(apptest::FilesIn(dir), std::vector<std::string>{c.Name});
    fs::remove(target);
    if (loaded != c.Source) testsupport::RemoveTree(fs::path(loaded).parent_path().string());
  }
  testsupport::RemoveTree(dir);
}

// A loaded video replaced by one without sound while the window reads it for an end just moved
// (a machine too busy for the previews to keep up, or a quick user), and Extract clicked at once.
// These are two pieces of news, each said once: the window's, that the video it shows can no
// longer be read, comes before the run asks for its target; then the run's own, that the file
// holds no sound. The window's never comes over the run's dialogs or after the run's report.
TEST_F(CutInput, APreviewReadWhileTheFileIsReplacedIsSaidBeforeTheRun) {
  const std::string dir = testsupport::MakeTempDir("replacedwhileread");
  const std::string loaded = dir + "/loaded.mp4", target = dir + "/sound.wav";
  fs::copy_file(runtest::AvClip(2), loaded);
  Load(loaded, 0, 25);
  ASSERT_TRUE(apptest::ChangeWhenSettled(
      main, [&] { fs::copy_file(SilentClip(), loaded, fs::copy_options::overwrite_existing); }));
  services.Calls.clear();
  main->split_begin->SetValue(10);
  ClickExtract(main->audiosheet, target);
  ASSERT_GE(services.Calls.size(), 2u);
  EXPECT_EQ(services.Calls[0].Kind, "MessageBox");
  EXPECT_EQ(services.Calls[1].Kind, "SaveDialog");
  const auto beforeTheRun = MessageTexts();
  ASSERT_EQ(beforeTheRun.size(), 1u);
  EXPECT_EQ(beforeTheRun[0].rfind("Read frame failed: " + loaded + ": ", 0), 0u) << beforeTheRun[0];
  EXPECT_NE(beforeTheRun[0].find("can no longer be read"), std::string::npos) << beforeTheRun[0];
  PumpUntil([&] { return MessageTexts().size() > 1; }, 30000);
  PumpFor(300);
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].rfind("Could not extract to \"" + target + "\": ", 0), 0u) << texts[1];
  EXPECT_NE(texts[1].find("holds no sound"), std::string::npos) << texts[1];
  EXPECT_FALSE(fs::exists(target));
  testsupport::RemoveTree(dir);
}

// An AVI that a copy had cut inside a picture's chunk before it was loaded: what the window
// measured on it is what the runs of the whole video owe. Its whole clip and all its frames are
// done, and hold the pictures the ffmpeg tool writes with the options the runs build; none says
// the input is cut short.
TEST_F(CutInput, AnAviCutBeforeItWasLoadedRunsWhole) {
  const std::string dir = testsupport::MakeTempDir("cutbeforeload");
  for (const std::string codec : {"mpeg4", "mjpeg"}) {
    SCOPED_TRACE(codec);
    const std::string source = AviCutInsideAPicture(codec);
    services.Calls.clear();
    main->load_videofile(source);
    ASSERT_TRUE(MessageTexts().empty());
    const std::string ours = dir + "/ours-" + codec + ".mp4", theirs = dir + "/theirs-" + codec + ".mp4";
    EXPECT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
    testsupport::RunOk("ffmpeg -nostdin -v error" + StretchInputOptions(main->ClipRun->Choices.Stretch) + " -i " +
                       testsupport::ShellQuote(source) +
                       ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source) + " " +
                       testsupport::ShellQuote(theirs));
    EXPECT_GT(ToolPictures(theirs), 60);
    EXPECT_EQ(ToolPictures(ours), ToolPictures(theirs));

    const std::string images = dir + "/images-" + codec, toolImages = dir + "/tool-" + codec;
    fs::create_directories(images);
    fs::create_directories(toolImages);
    testsupport::ScriptedAnswer folder;
    folder.Result = 1;
    folder.Folder = images;
    services.Script("Folder", folder);
    services.Calls.clear();
    main->radio_allframes->SetChecked(true);
    main->pageto->SetActivePage(main->imagesheet);
    main->btn_extract->Click();
    PumpUntil([&] { return !MessageTexts().empty(); }, 30000);
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Process is finished!");
    testsupport::RunOk("ffmpeg -nostdin -v error" + ShellWords(FrameInputOptions(main->FrameChoices(), 1)) + " -i " +
                       testsupport::ShellQuote(source) + ShellWords(FrameOutputOptions(main->FrameChoices())) + " " +
                       testsupport::ShellQuote(toolImages + "/%d.jpg"));
    EXPECT_EQ(apptest::FilesIn(images).size(), apptest::FilesIn(toolImages).size());
  }
  testsupport::RemoveTree(dir);
}

// Eight seconds of pictures and sound in a stream file that a copy can stop on a packet's end
// (a program stream's 2048-byte packs, a transport stream's 188-byte packets) without a trace.
struct TPacketStream {
  std::string File;
  size_t Packet;
};
std::vector<TPacketStream> PacketStreams() {
  const std::string lavfi =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=8 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 ";
  return {{testsupport::Fixture("app_mpeg2_mp2_8s.vob", lavfi + "-c:v mpeg2video -q:v 5 -c:a mp2 -f vob {out}"), 2048},
          {testsupport::Fixture("app_h264_aac_8s.ts", lavfi + "-c:v libx264 -c:a aac -f mpegts {out}"), 188}};
}

// Cuts File in place to the last packet's end before 60 % of Whole bytes.
void CutOnAPacketsEnd(const std::string& File, uintmax_t Whole, size_t Packet) {
  fs::resize_file(File, Whole * 3 / 5 / Packet * Packet);
}

// A program stream and a transport stream, loaded whole, then cut on a packet's end at 60 %
// (4.8 s of their 8), where nothing in what is left shows the cut. The sound, the clip and all
// the images of the stretch from 1.6 s to 5.6 s are never said to be done: cut before Extract,
// nothing is asked, run or written, and the message names the file, its bytes then and now, and
// asks for it to be loaded again; cut while the run is being set up (before its task opens the
// file), the run fails the same way and keeps what it wrote, which holds less than the stretch.
TEST_F(CutInput, AStreamCutOnAPacketsEndSinceItWasLoadedIsNeverDone) {
  const std::string dir = testsupport::MakeTempDir("cutsinceloaded");
  for (const TPacketStream& source : PacketStreams()) {
    const uintmax_t whole = fs::file_size(source.File);
    ASSERT_EQ(whole % source.Packet, 0u) << source.File;
    const std::string copy = dir + "/copy" + fs::path(source.File).extension().string();
    const uintmax_t cut = whole * 3 / 5 / source.Packet * source.Packet;
    const std::string change = "\"" + copy + "\" has changed since it was loaded: it held " + std::to_string(whole) +
                               " bytes then and holds " + std::to_string(cut) + " now";
    for (const bool whileSetUp : {false, true}) {
      for (auto [page, name] : {std::pair{main->audiosheet, "sound.wav"}, std::pair{main->videosheet, "clip.mp4"},
                                std::pair{main->imagesheet, "images"}}) {
        SCOPED_TRACE(copy + (whileSetUp ? " cut while the run is set up, " : " cut before Extract, ") + name);
        fs::copy_file(source.File, copy, fs::copy_options::overwrite_existing);
        services.Calls.clear();
        Load(copy, 40, 140);
        ASSERT_EQ(main->split_end->MaxValue(), 200);
        main->radio_allframes->SetChecked(true);
        const auto cutCopy = [&] { CutOnAPacketsEnd(copy, whole, source.Packet); };
        if (!whileSetUp) {
          ASSERT_TRUE(apptest::ChangeWhenSettled(main, cutCopy));
        }
        const std::string target = dir + "/" + name;
        fs::remove_all(target);
        if (page == main->imagesheet) fs::create_directories(target);
        services.Calls.clear();
        if (whileSetUp) {
          // The folder or the file asked for, and the copy cut meanwhile.
          testsupport::ScriptedAnswer answer;
          answer.Result = 1;
          answer.Folder = target;
          answer.Files = {target};
          answer.WhileOpen = cutCopy;
          services.Script(page == main->imagesheet ? "Folder" : "SaveDialog", answer);
        }
        main->pageto->SetActivePage(page);
        main->btn_extract->Click();
        if (!whileSetUp) {
          // Refused at once: no folder or file is asked for, and nothing is written.
          PumpFor(300);
          EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{change + ". Please load it again."});
          EXPECT_TRUE(services.CallsOf("Folder").empty());
          EXPECT_TRUE(services.CallsOf("SaveDialog").empty());
          if (page == main->imagesheet)
            EXPECT_TRUE(apptest::FilesIn(target).empty());
          else
            EXPECT_FALSE(fs::exists(target));
          continue;
        }
        PumpUntil([&] { return !MessageTexts().empty(); }, 60000);
        PumpFor(300);
        const auto texts = MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        const AnsiString& text = texts[0];
        EXPECT_EQ(text.rfind("Could not extract to \"" + target + "\": " + change +
                                 ", so the run may have read less than it was asked to. Please load it again.\n",
                             0),
                  0u)
            << text;
        if (page == main->imagesheet) {
          // Fewer than the hundred pictures of the stretch's four seconds.
          const size_t written = apptest::FilesIn(target).size();
          EXPECT_GT(written, 40u);
          EXPECT_LT(written, 95u);
          EXPECT_NE(text.find(std::to_string(written) + " images taken before the run stopped are kept in \"" + target +
                              "\"."),
                    std::string::npos)
              << text;
        } else {
          const double held = runtest::Probe(target).Duration;
          // Less than the four seconds owed.
          EXPECT_GT(held, 2.0);
          EXPECT_LT(held, 3.9);
          EXPECT_NE(text.find("\"" + target + "\" is kept with the part written before the run stopped: "),
                    std::string::npos)
              << text;
        }
      }
    }
  }
  testsupport::RemoveTree(dir);
}

// The same streams loaded while a recorder was still writing them (60 % of them there), and
// grown to their whole since: the sound of a stretch of what was loaded is done, and is the
// tool's for the options the run builds.
TEST_F(CutInput, AStreamThatGrewSinceItWasLoadedRunsAsItIs) {
  const std::string dir = testsupport::MakeTempDir("grownsinceloaded");
  for (const TPacketStream& source : PacketStreams()) {
    SCOPED_TRACE(source.File);
    const std::string copy = dir + "/copy" + fs::path(source.File).extension().string();
    fs::copy_file(source.File, copy, fs::copy_options::overwrite_existing);
    CutOnAPacketsEnd(copy, fs::file_size(source.File), source.Packet);
    services.Calls.clear();
    Load(copy, 20, 80);
    ASSERT_TRUE(apptest::ChangeWhenSettled(
        main, [&] { fs::copy_file(source.File, copy, fs::copy_options::overwrite_existing); }));
    const std::string ours = dir + "/ours.wav", theirs = dir + "/theirs.wav";
    fs::remove(ours);
    EXPECT_TRUE(Extract(main->audiosheet, ours)) << MessageTexts().back();
    const TAudioRunChoices& choices = main->AudioRun->Choices;
    testsupport::RunOk("ffmpeg -nostdin -v error -y" + StretchInputOptions(choices.Stretch) + " -i " +
                       testsupport::ShellQuote(copy) + AudioOutputOptions(choices) + " " +
                       testsupport::ShellQuote(theirs));
    // The same sound, within a unit or two of the decoded samples' last bits.
    const std::vector<int16_t> ourSamples = runtest::MonoSamples(ours), theirSamples = runtest::MonoSamples(theirs);
    EXPECT_GT(theirSamples.size(), size_t(48000 * 2));
    ASSERT_EQ(ourSamples.size(), theirSamples.size());
    int most = 0;
    for (size_t k = 0; k < ourSamples.size(); ++k) most = std::max(most, std::abs(ourSamples[k] - theirSamples[k]));
    EXPECT_LE(most, 2);
  }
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
