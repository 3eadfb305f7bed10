#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <sys/mount.h>
#include <unistd.h>

#include "app/audio_run.h"
#include "app/audio_run_options.h"
#include "tests/app/run_output_fixture.h"
#include "tests/media/late_times.h"
#include "tests/media/run_check_sources.h"

namespace {

using runtest::Probe;
using runtest::Probed;

class AudioRun : public runtest::RunWindows {};

std::string FileText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mean loudness in dB that ffmpeg's volumedetect measures.
double MeanVolume(const std::string& File) {
  const std::string out = testsupport::RunOk("ffmpeg -nostdin -hide_banner -i " + testsupport::ShellQuote(File) +
                                             " -af volumedetect -f null - 2>&1 | sed -n 's/.*mean_volume: //p'");
  return runtest::ToNumber(out);
}

TEST_F(AudioRun, EveryTypeOfTheDialogWritesItsCodec) {
  Load(runtest::AvClip(6), 25, 75);  // 1 s .. 3 s
  const std::string dir = testsupport::MakeTempDir("audiotypes");
  const struct {
    const char* ext;
    const char* codec;
  } types[] = {
      {"wav", "pcm_s16le"}, {"mp3", "mp3"},    {"wma", "wmav2"},   {"aac", "aac"},       {"ac3", "ac3"},
      {"flac", "flac"},     {"m4a", "aac"},    {"mka", "vorbis"},  {"mp2", "mp2"},       {"ogg", "vorbis"},
      {"ra", "ac3"},        {"aif", "pcm_s16be"}, {"aiff", "pcm_s16be"}, {"aifc", "pcm_s16be"}, {"au", "pcm_s16be"},
  };
  for (const auto& t : types) {
    const std::string target = dir + "/out." + t.ext;
    ASSERT_TRUE(Extract(main->audiosheet, target)) << t.ext << ": " << MessageTexts().back();
    const Probed p = Probe(target);
    ASSERT_EQ(p.Streams.size(), 1u) << t.ext;
    EXPECT_EQ(p.Streams[0].Type, "audio") << t.ext;
    EXPECT_EQ(p.Streams[0].Codec, t.codec) << t.ext;
    EXPECT_NEAR(p.Streams[0].Duration, 2.0, 0.06) << t.ext;
  }
  // The dialog offered the fifteen types, WAV first and chosen.
  const auto saves = services.CallsOf("SaveDialog");
  ASSERT_FALSE(saves.empty());
  EXPECT_EQ(saves[0].File.Filter.rfind("*.WAV|*.wav|*.MP3|*.mp3|", 0), 0u);
  EXPECT_EQ(saves[0].File.FilterIndex, 1);
  EXPECT_EQ(saves[0].File.DefaultExt, "wav");
  EXPECT_EQ(saves[0].File.FileName, "");
  EXPECT_EQ(main->AudioRun->Kind, "fftoaudio");
  EXPECT_FALSE(batchaudioc->Modal());
  testsupport::RemoveTree(dir);
}

TEST_F(AudioRun, VolumeAndTempoChangeTheMarkedStretchOnly) {
  Load(runtest::AvClip(6), 25, 75);  // a 2 s stretch
  const std::string dir = testsupport::MakeTempDir("audiotempo");
  ASSERT_TRUE(Extract(main->audiosheet, dir + "/plain.wav"));
  main->radio_changevolume->SetChecked(true);
  main->spin_volume->SetValue(150);
  ASSERT_TRUE(Extract(main->audiosheet, dir + "/loud.wav"));
  // 150 % is 20 log10(1.5) = 3.52 dB louder.
  EXPECT_NEAR(MeanVolume(dir + "/loud.wav") - MeanVolume(dir + "/plain.wav"), 3.52, 0.1);

  main->radio_originalvolume->SetChecked(true);
  main->radio_changetempo->SetChecked(true);
  const struct {
    int tempo;
    double seconds;
  } tempos[] = {{300, 2.0 / 3}, {20, 10.0}, {75, 2.0 / 0.75}};
  for (const auto& t : tempos) {
    main->spin_tempo->SetValue(t.tempo);
    const std::string target = dir + "/tempo" + std::to_string(t.tempo) + ".wav";
    ASSERT_TRUE(Extract(main->audiosheet, target)) << t.tempo;
    // The whole stretch, played at the chosen speed: no more and no less.
    EXPECT_NEAR(Probe(target).Streams.at(0).Duration, t.seconds, 0.03) << t.tempo;
  }
  testsupport::RemoveTree(dir);
}

TEST_F(AudioRun, TheSourceIsNeverATargetAndReplacingAsks) {
  const std::string dir = testsupport::MakeTempDir("audiotarget");
  namespace fs = std::filesystem;
  fs::copy_file(runtest::AvClip(6), dir + "/src.mp4");
  fs::create_directory(dir + "/sub");
  fs::create_symlink(dir + "/src.mp4", dir + "/link.mp4");
  Load(dir + "/src.mp4", 25, 50);
  const std::string original = FileText(dir + "/src.mp4");

  for (const std::string& spelling : {dir + "/link.mp4", dir + "/sub/../src.mp4", dir + "/./src.mp4"}) {
    services.Calls.clear();
    ClickExtract(main->audiosheet, spelling);
    PumpFor(100);
    ASSERT_EQ(MessageTexts().size(), 1u) << spelling;
    const auto box = services.CallsOf("MessageBox")[0];
    EXPECT_EQ(box.Text, "The target file name is as same as source file");
    EXPECT_EQ(box.Caption, "Error");
    EXPECT_EQ(box.Flags, MB_ICONHAND);
    EXPECT_TRUE(services.CallsOf("MessageDlg").empty()) << "refused before any question";
  }
  EXPECT_EQ(FileText(dir + "/src.mp4"), original);
  EXPECT_FALSE(main->timer_toaudio->Enabled());

  // An existing target: No keeps it, Yes replaces it.
  const std::string target = dir + "/old.wav";
  std::ofstream(target) << "old";
  services.Calls.clear();
  testsupport::ScriptedAnswer no;
  no.Result = mrNo;
  services.Script("MessageDlg", no);
  ClickExtract(main->audiosheet, target);
  PumpFor(100);
  const auto questions = services.CallsOf("MessageDlg");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Text, target + " already exists.\rDo you want to replace it?");
  EXPECT_EQ(questions[0].DlgType, mtConfirmation);
  EXPECT_EQ(questions[0].Buttons, mbYesNo);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(FileText(target), "old");

  testsupport::ScriptedAnswer yes;
  yes.Result = mrYes;
  services.Script("MessageDlg", yes);
  ASSERT_TRUE(Extract(main->audiosheet, target));
  EXPECT_EQ(Probe(target).Streams.at(0).Codec, "pcm_s16le");
  testsupport::RemoveTree(dir);
}

// A target that cannot be written, in a folder that does not exist or cannot be written (a
// read-only mount): the set-up names the target and the cause, then says "Process Error! Please
// try again!", and leaves no task and no dialog.
TEST_F(AudioRun, AFailedSetUpLeavesNoDialogAndNoTask) {
  Load(runtest::AvClip(6), 25, 50);
  const std::string dir = testsupport::MakeTempDir("audiosetup");
  const std::string locked = dir + "/locked";
  std::filesystem::create_directories(locked);
  // Tests run as root, where permission bits refuse nothing: the folder is a read-only mount.
  std::string cause = "Read-only file system";
  const bool mounted = ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (!mounted) {
    ASSERT_NE(::geteuid(), 0u) << "a read-only tmpfs cannot be mounted";
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cause = "Permission denied";
  }
  const std::string missing = "/nonexistent-folder-h6/out.wav";
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Cannot do convert, error: Output folder \"/nonexistent-folder-h6\" of \"" + missing +
                    "\" does not exist."},
      {locked + "/sound.mp3", "Cannot do convert, error: " + locked + "/sound.mp3: " + cause}};
  for (const auto& [target, said] : cases) {
    SCOPED_TRACE(target);
    services.Calls.clear();
    ClickExtract(main->audiosheet, target);
    PumpUntil([&] { return MessageTexts().size() >= 2; }, 10000);
    EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{said, "Process Error! Please try again!"}));
    EXPECT_EQ(main->FFtoaudio->TaskCount(), 0);
    EXPECT_FALSE(batchaudioc->Modal());
    EXPECT_FALSE(batchaudioc->Visible());
  }
  if (mounted) {
    EXPECT_EQ(::umount2(locked.c_str(), MNT_DETACH), 0);
  }
  testsupport::RemoveTree(dir);
}

TEST_F(AudioRun, ZProgressIsSafeWithUnknownLengthsAndStrayTasks) {
  main->AudioRun->TaskProgress.assign(1, 0);
  batchaudioc->progresstotal->SetPosition(7);
  TProgressInfo info;
  info.TaskIndex = 0;
  info.CurrentTime = 5000000;
  info.TotalDuration = 0;
  main->FFtoaudioProgress(main->FFtoaudio, &info);  // no division by zero
  EXPECT_EQ(batchaudioc->progresstotal->Position(), 7);
  info.TaskIndex = 3;
  info.TotalDuration = 10000000;
  main->FFtoaudioProgress(main->FFtoaudio, &info);  // not a task of this run
  info.TaskIndex = -1;
  main->FFtovideoProgress(main->FFtovideo, &info);
  EXPECT_EQ(batchaudioc->progresstotal->Position(), 7);
  EXPECT_EQ(main->AudioRun->TaskProgress, std::vector<Integer>{0});
  info.TaskIndex = 0;
  main->FFtoaudioProgress(main->FFtoaudio, &info);
  EXPECT_EQ(batchaudioc->progresstotal->Position(), 50);
}

TEST_F(AudioRun, ZCancelEndsTheRunWithoutAReport) {
  Load(runtest::LongAvClip(false), 0, 600);
  const std::string dir = testsupport::MakeTempDir("audiocancel");
  main->radio_changetempo->SetChecked(true);
  main->spin_tempo->SetValue(50);
  const std::string target = dir + "/long.mp3";
  ExtractAndCancel(main->audiosheet, target, main->FFtoaudio);
  EXPECT_TRUE(FCancelled);
  EXPECT_TRUE(main->AudioRun->Cancelled);
  EXPECT_FALSE(HasMessage("Process is finished!"));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_FALSE(batchaudioc->Modal());
  EXPECT_FALSE(main->timer_fftoaudio_end->Enabled());
  // What was written so far is a playable file, and shorter than the whole run would be.
  if (std::filesystem::exists(target)) {
    const Probed p = Probe(target);
    ASSERT_EQ(p.Streams.size(), 1u);
    EXPECT_EQ(p.Streams[0].Codec, "mp3");
    EXPECT_LT(p.Streams[0].Duration, 1199.0);
    EXPECT_EQ(runtest::DecodeErrors(target), "");
  }
  // Nothing else is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) EXPECT_EQ(entry.path().string(), target);
  testsupport::RemoveTree(dir);
}

}  // namespace

namespace {

// A full disk under the target (a name that leads to /dev/full): the run ends with the error,
// naming the target, the cause and the engine's log, and never reports itself finished.
TEST_F(AudioRun, AFullDiskEndsWithTheErrorNotTheFinishedReport) {
  const std::string dir = testsupport::MakeTempDir("audiofull");
  const std::string target = dir + "/out.wav";
  std::filesystem::create_symlink("/dev/full", target);
  Load(runtest::AvClip(6), 25, 100);
  testsupport::ScriptedAnswer yes;
  yes.Result = mrYes;
  services.Script("MessageDlg", yes);
  EXPECT_FALSE(Extract(main->audiosheet, target, 30000));
  PumpFor(300);
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  // In the program's words, naming the file; the library's are in the log.
  EXPECT_EQ(texts[0].rfind("Could not extract to \"" + target + "\": Cannot write \"" + target +
                               "\": No space left on device.\n",
                           0),
            0u)
      << texts[0];
  EXPECT_EQ(texts[0].find("av_"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("engine.log"), std::string::npos) << texts[0];
  EXPECT_FALSE(batchaudioc->Visible());
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  testsupport::RemoveTree(dir);
}

// A broadcast stream that sends its sound a second ahead of its pictures: the sliders count from
// the first picture, as the previews do, and the sound of a stretch is what is heard from the
// start preview's picture on, for the stretch's length; from the very start, the sound sent
// ahead as well.
TEST_F(AudioRun, TheSoundOfABroadcastWithEarlySoundIsHeardWithThePreviewsPicture) {
  TEarlySound source;
  ASSERT_NO_FATAL_FAILURE(LoadEarlySound(source));
  const double ahead = source.Ahead;
  const std::string dir = testsupport::MakeTempDir("audioearly");
  for (const auto& [begin, end] : {std::pair<Integer, Integer>{60, 90}, {0, 20}}) {
    SCOPED_TRACE(begin);
    SetRange(begin, end);
    const TStretch stretch = main->MarkedStretch();
    const double start = stretch.Start / 1e6, length = stretch.Length / 1e6;
    const std::string target = dir + "/sound" + std::to_string(begin) + ".wav";
    ASSERT_TRUE(Extract(main->audiosheet, target)) << MessageTexts().back();
    const std::vector<int16_t> ours = runtest::MonoSamples(target);
    EXPECT_NEAR(runtest::SoundOffset(ours, source.Sound), begin > 0 ? start + ahead : 0, 0.001);
    EXPECT_NEAR(ours.size() / 48000.0, begin > 0 ? length : length + ahead, 0.001);
  }
  testsupport::RemoveTree(dir);
}

// A broadcast whose sound starts 1.5 s before its pictures, whose stated length counts from the
// file's start: the sound of the whole video as loaded is done and holds all of the file's
// sound, as the tool decodes it. It asked for the lead twice over, 1.5 s more than the file
// holds, and failed as cut short after writing all of it.
TEST_F(AudioRun, TheWholeSoundOfABroadcastWhoseSoundLeadsLongIsDone) {
  const std::string source = earlysound::LongLeadTs();
  ASSERT_GT(earlysound::FirstPictureDelay(source), 1.0);
  const std::string dir = testsupport::MakeTempDir("audiolead");
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  SetRange(0, main->split_end->MaxValue());
  const std::string ours = dir + "/ours.wav";
  ASSERT_TRUE(Extract(main->audiosheet, ours)) << MessageTexts().back();
  const std::vector<int16_t> theirs = runtest::MonoSamples(source);
  EXPECT_GT(theirs.size(), size_t(48000 * 3));
  EXPECT_TRUE(runtest::MonoSamples(ours) == theirs);
  testsupport::RemoveTree(dir);
}

// Transport streams whose AAC sound goes on a second after their 3 s of pictures: at one rate,
// and rising from 44.1 to 48 kHz after 2 s (two ADTS streams joined end to end, as a stream
// recorder joins them, carried over as they are).
std::string SoundAfterThePicturesTs(const std::string& Name, bool RateRises) {
  const std::string pictures = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 ";
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=";
  if (!RateRises)
    return testsupport::Fixture(Name, pictures + "-f lavfi -i sine=f=440:duration=4 -c:v libx264 -c:a aac -f mpegts {out}");
  return testsupport::Fixture(Name, tone + "2:sample_rate=44100 -c:a aac -f adts {out}.a && " + tone +
                                        "2:sample_rate=48000 -c:a aac -f adts {out}.b && cat {out}.a {out}.b > {out}.aac && " +
                                        pictures + "-i {out}.aac -c:v libx264 -c:a copy -f mpegts {out} && "
                                        "rm {out}.a {out}.b {out}.aac");
}

// The length a transport stream states ends where the last PES of its sound starts, leaving out
// the dozen frames that PES carries. Where the sound outlasts the pictures, the whole video's WAV
// as loaded stopped that much short and was done: 3.90 s of the 4.04 s the tool decodes from the
// whole file, and, where the rate rises (the frames after the rise are timed at the first rate,
// so the time cut off holds less sound), 3.86 s of 4.07 s. It now holds every sample the tool
// decodes from the whole file.
TEST_F(AudioRun, TheWholeSoundOfATransportStreamWhoseSoundOutlastsItsPicturesIsWritten) {
  const std::string dir = testsupport::MakeTempDir("audiotail");
  for (const auto& [name, rises] : {std::pair<const char*, bool>{"sound-after-pictures.ts", false},
                                    {"sound-after-pictures-rate-rises.ts", true}}) {
    SCOPED_TRACE(name);
    const std::string source = SoundAfterThePicturesTs(name, rises);
    const size_t shown = MessageTexts().size();
    main->load_videofile(source);
    ASSERT_EQ(MessageTexts().size(), shown) << MessageTexts().back();
    SetRange(0, main->split_end->MaxValue());
    const std::string ours = dir + "/ours.wav", theirs = dir + "/theirs.wav";
    ASSERT_TRUE(Extract(main->audiosheet, ours)) << MessageTexts().back();
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(source) + " -vn " +
                       testsupport::ShellQuote(theirs));
    const std::vector<int16_t> tool = runtest::MonoSamples(theirs), written = runtest::MonoSamples(ours);
    EXPECT_GT(tool.size(), size_t(48000 * 4));
    EXPECT_EQ(written.size(), tool.size());
    EXPECT_TRUE(written == tool);
  }
  testsupport::RemoveTree(dir);
}

// A video whose first sound comes 67 samples after its first picture (its sound track's edit
// list starts inside its first frame): the sound of a stretch from the start ends where the
// stretch ends, as the tool's does decoding from the start with the run's own options, to the
// sample; the stretch does not grow, since no sound comes before the first picture.
TEST_F(AudioRun, SoundThatBeginsAfterTheFirstPictureEndsWithTheStretch) {
  const std::string source = latetimes::SoundAfterFirstPicture();
  const std::string dir = testsupport::MakeTempDir("audiolate");
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  EXPECT_EQ(main->FirstPictureUs, 0);
  for (const Integer end : {main->FrameCount * 8 / 10, main->FrameCount / 3}) {
    SCOPED_TRACE(end);
    SetRange(0, end);
    const std::string ours = dir + "/ours.wav", theirs = dir + "/theirs.wav";
    ASSERT_TRUE(Extract(main->audiosheet, ours)) << MessageTexts().back();
    const AnsiString inputs = StretchInputOptions(main->AudioRun->Choices.Stretch);
    ASSERT_EQ(inputs, " -ss 00:00:00.000");
    testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) + inputs +
                       AudioOutputOptions(main->AudioRun->Choices) + " " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(FileText(ours).size(), FileText(theirs).size());
    EXPECT_TRUE(FileText(ours) == FileText(theirs));
  }
  testsupport::RemoveTree(dir);
}

// The fragments the tool writes after an empty index time the first AAC packet at 0 and the
// next at the pictures' delay, a hole that no packet covers. A player, and the tool, play on
// across it, and so does the run: the WAV of the whole video as loaded, and of a stretch from its
// start, is done, and is the tool's decoding from the start with the run's options, byte for
// byte. It failed as short of the hole, and was removed.
TEST_F(AudioRun, SoundAcrossAHoleInItsTimesIsDone) {
  const std::string source = runchecksources::FragmentedMp4();
  const std::string dir = testsupport::MakeTempDir("audiohole");
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  const Integer max = main->split_end->MaxValue();
  int run = 0;
  for (const Integer end : {max, max / 2}) {
    SCOPED_TRACE(std::to_string(end) + " of " + std::to_string(max));
    SetRange(0, end);
    const std::string ours = dir + "/ours" + std::to_string(++run) + ".wav", theirs = dir + "/theirs.wav";
    if (!Extract(main->audiosheet, ours)) {
      ADD_FAILURE() << MessageTexts().back();
      continue;
    }
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(source) +
                       StretchInputOptions(main->AudioRun->Choices.Stretch) +
                       AudioOutputOptions(main->AudioRun->Choices) + " " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(FileText(ours).size(), FileText(theirs).size());
    EXPECT_TRUE(FileText(ours) == FileText(theirs));
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
