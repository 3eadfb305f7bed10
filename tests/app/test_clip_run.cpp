#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/audio_run_options.h"
#include "app/clip_run.h"
#include "app/clip_run_options.h"
#include "app/engine_log.h"
#include "app/transform_dialogs.h"
#include "media/components/decoder.h"
#include "tests/app/run_output_fixture.h"
#include "tests/media/asf_reordered.h"
#include "tests/media/field_pictures.h"
#include "tests/media/hidden_frames.h"
#include "tests/media/late_decode_times.h"
#include "tests/media/late_pictures.h"
#include "tests/media/late_times.h"
#include "tests/media/several_streams.h"
#include "tests/media/sideways_clips.h"
#include "tests/media/stepped_clock.h"
#include "tests/media/untold_durations.h"

namespace {

using runtest::Probe;
using runtest::ProbeStreams;
using runtest::Probed;

// The first picture of Input through the filter Filter ("" for none), written as Png.
void FirstPicture(const std::string& Input, const std::string& Filter, const std::string& Png) {
  testsupport::RunOk("ffmpeg -nostdin -loglevel error -y -i " + testsupport::ShellQuote(Input) +
                     (Filter.empty() ? "" : " -vf " + Filter) + " -frames:v 1 " + testsupport::ShellQuote(Png));
}

// Mean absolute difference per sample between two pictures of the same size, 0 .. 1.
double PictureDifference(const std::string& A, const std::string& B) {
  std::string out;
  testsupport::Run("compare -metric MAE " + testsupport::ShellQuote(A) + " " + testsupport::ShellQuote(B) +
                       " null: 2>&1 | sed -n 's/.*(\\(.*\\))/\\1/p'",
                   &out);
  return runtest::ToNumber(out);
}

// Each stream's codec, size, packet count, start and length, a line each.
std::string StreamFacts(const std::string& File) {
  return testsupport::RunOk("ffprobe -v error -count_packets -show_entries stream=codec_name,width,height,"
                            "nb_read_packets,start_time,duration,sample_rate -of csv=p=0 " +
                            testsupport::ShellQuote(File));
}

// The picture the tool decodes with Options (its input among them), as B, G, R, A bytes.
std::string ToolBgra(const std::string& Options) {
  return testsupport::RunOk("ffmpeg -nostdin -v error" + Options + " -frames:v 1 -f rawvideo -pix_fmt bgra -");
}

// Mean absolute difference per colour sample between a pf32bit picture and one of the tool's
// B, G, R, A pictures; far above any real difference when their sizes differ.
double DifferenceFrom(TBitmap& Picture, const std::string& Bgra) {
  const Integer w = Picture.Width(), h = Picture.Height();
  if (w <= 0 || h <= 0 || Int64(Bgra.size()) != Int64(w) * h * 4) return 1e9;
  double sum = 0;
  for (Integer y = 0; y < h; ++y) {
    const auto* row = static_cast<const unsigned char*>(Picture.ScanLine(y));
    for (Integer x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(row[x * 4 + c]) - int(static_cast<unsigned char>(Bgra[(size_t(y) * w + x) * 4 + c])));
  }
  return sum / (double(w) * h * 3);
}

class ClipRun : public runtest::RunWindows {
 protected:
  // Extracts the crop chosen on the video page into Dir/crop.mkv; the clip is Width x Height and
  // its first picture is the source's through the filter Right, clearly closer to it than to
  // the source's through Wrong (the same size of area taken elsewhere).
  void ExpectCroppedClip(const std::string& Source, const std::string& Dir, int Width, int Height,
                         const std::string& Right, const std::string& Wrong, double Margin) {
    const std::string target = Dir + "/crop.mkv";
    ASSERT_TRUE(Extract(main->videosheet, target));
    const Probed p = Probe(target);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->Width, Width);
    EXPECT_EQ(p.First("video")->Height, Height);
    FirstPicture(target, "", Dir + "/ours.png");
    FirstPicture(Source, Right, Dir + "/right.png");
    FirstPicture(Source, Wrong, Dir + "/wrong.png");
    const double right = PictureDifference(Dir + "/ours.png", Dir + "/right.png");
    const double wrong = PictureDifference(Dir + "/ours.png", Dir + "/wrong.png");
    EXPECT_LT(right, 0.03);
    EXPECT_GT(wrong, right * Margin);
  }

  // Extracts the chosen stretch into Ours, and has the tool write Theirs from Source with the
  // options the run built: through a pipe where Piped (the tool cannot seek in it, and decodes
  // from the start), from the file itself otherwise.
  void ClipBesideTheTools(const std::string& Source, const std::string& Ours, const std::string& Theirs, bool Piped) {
    ASSERT_TRUE(Extract(main->videosheet, Ours)) << MessageTexts().back();
    const AnsiString inputs = StretchInputOptions(main->ClipRun->Choices.Stretch);
    const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
    if (Piped)
      testsupport::RunOk("cat " + testsupport::ShellQuote(Source) + " | ffmpeg -nostdin -v error" + inputs + " -i -" +
                         outputs + " " + testsupport::ShellQuote(Theirs));
    else
      testsupport::RunOk("ffmpeg -nostdin -v error" + inputs + " -i " + testsupport::ShellQuote(Source) + outputs + " " +
                         testsupport::ShellQuote(Theirs));
  }
};

TEST_F(ClipRun, TheFirstSaveTypeFollowsTheSourceAndTheStart) {
  const std::string dir = testsupport::MakeTempDir("cliptypes");
  std::filesystem::copy_file(runtest::AvClip(6), dir + "/movie.avi");
  const struct {
    std::string source;
    int begin;
    const char* first;
    const char* defaultExt;
  } cases[] = {
      {runtest::AvClip(6), 0, "*.MP4|*.mp4|*.AVI|*.avi|", "mp4"},
      {runtest::AvClip(6), 25, "*.MP4|*.mp4|*.AVI|*.avi|", "mp4"},
      {dir + "/movie.avi", 0, "*.AVI|*.avi|*.MPG|*.mpg|", "avi"},
      {dir + "/movie.avi", 25, "*.MPG|*.mpg|*.AVI|*.avi|", "mpg"},
  };
  for (const auto& c : cases) {
    services.Calls.clear();
    Load(c.source, c.begin, 150);
    main->pageto->SetActivePage(main->videosheet);
    main->btn_extract->Click();  // the dialog is cancelled: nothing else happens
    PumpFor(50);
    const auto saves = services.CallsOf("SaveDialog");
    ASSERT_EQ(saves.size(), 1u) << c.source;
    EXPECT_EQ(saves[0].File.Filter.rfind(c.first, 0), 0u) << saves[0].File.Filter;
    EXPECT_EQ(saves[0].File.DefaultExt, c.defaultExt);
    EXPECT_EQ(saves[0].File.FilterIndex, 1);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(main->timer_tovideo->Enabled());
  }
  testsupport::RemoveTree(dir);
}

TEST_F(ClipRun, CodecAndSizeComeFromTheLoadedSource) {
  Load(runtest::AvClip(6), 0, 150);  // MPEG-4 pictures, 48000 Hz stereo sound
  const struct {
    const char* target;
    const char* codec;
  } codecs[] = {
      {"/o/c.flv", " -ar 44100 -c:v flv1"},
      {"/o/c.avi", " -c:v mpeg4"},
      {"/o/c.mp4", " -c:v mpeg4"},
      {"/o/c.3gp", " -c:v mpeg4 -c:a aac -ar 8000 -ac 1"},
  };
  for (const auto& c : codecs) {
    AnsiString codec = "stale";
    main->ffcodec(c.target, main->FFtoimage, main->FFtovideo, codec);
    EXPECT_EQ(codec, c.codec) << c.target;
  }
  const struct {
    const char* target;
    const char* size;
  } sizes[] = {{"/o/c.rm", "164:92"}, {"/o/c.avi", "161:91"}, {"/o/c.mkv", "162:92"}};
  for (const auto& c : sizes) {
    AnsiString size;
    main->ffframesize("161", "91", c.target, main->FFtoimage, main->FFtovideo, size);
    EXPECT_EQ(size, c.size) << c.target;
  }
}

TEST_F(ClipRun, EveryTargetFormatGetsCodecsTheToolReads) {
  Load(runtest::AvClip(6), 25, 75);  // 1 s .. 3 s
  const AnsiString info = LowerCase(main->FFtoimageDecoder()->GetMediaInfoText());
  ASSERT_EQ(info.find("264"), AnsiString::npos) << info;
  const std::string dir = testsupport::MakeTempDir("clipformats");
  const struct {
    const char* ext;
    const char* video;
    const char* audio;
    int width, height, sampleRate, channels;
  } targets[] = {
      {"avi", "mpeg4", "mp3", 160, 90, 48000, 2},
      {"mp4", "mpeg4", "aac", 160, 90, 48000, 2},
      {"mkv", "h264", "vorbis", 160, 90, 48000, 2},
      {"webm", "vp8", "vorbis", 160, 90, 48000, 2},
      {"3gp", "mpeg4", "aac", 160, 90, 8000, 1},
      {"flv", "flv1", "mp3", 160, 90, 44100, 2},
      {"wmv", "mpeg4", "wmav2", 160, 90, 48000, 2},
      {"mpg", "mpeg1video", "mp2", 160, 90, 48000, 2},
      {"mov", "h264", "aac", 160, 90, 48000, 2},
      {"rm", "rv20", "ac3", 160, 92, 48000, 2},  // RealVideo sides are multiples of 4
  };
  for (const auto& t : targets) {
    const std::string target = dir + "/clip." + t.ext;
    ASSERT_TRUE(Extract(main->videosheet, target)) << t.ext << ": " << MessageTexts().back();
    const Probed p = Probe(target);
    const auto* video = p.First("video");
    const auto* audio = p.First("audio");
    ASSERT_TRUE(video && audio) << t.ext;
    EXPECT_EQ(video->Codec, t.video) << t.ext;
    EXPECT_EQ(video->Width, t.width) << t.ext;
    EXPECT_EQ(video->Height, t.height) << t.ext;
    EXPECT_EQ(audio->Codec, t.audio) << t.ext;
    EXPECT_EQ(audio->SampleRate, t.sampleRate) << t.ext;
    EXPECT_EQ(audio->Channels, t.channels) << t.ext;
    // The stretch: within a frame, and within an audio packet or two (encoders pad their last).
    EXPECT_NEAR(video->Duration, 2.0, 0.041) << t.ext;
    EXPECT_NEAR(audio->Duration, 2.0, 0.07) << t.ext;
  }
  testsupport::RemoveTree(dir);
}

TEST_F(ClipRun, ChangedSpeedsKeepTheWholeStretchWithItsSound) {
  Load(runtest::AvClip(6), 25, 75);  // a 2 s stretch
  const std::string dir = testsupport::MakeTempDir("clipspeed");
  const struct {
    bool motion;
    int motionPercent;
    bool tempo;
    int tempoPercent;
    double videoSeconds, audioSeconds;
  } cases[] = {
      // The file lasts the stretch at the motion speed; the sound ends there or where the
      // stretch's own sound ends, whichever comes first.
      {true, 200, false, 100, 1.0, 1.0},
      {true, 200, true, 200, 1.0, 1.0},
      {false, 100, true, 50, 2.0, 2.0},
      {true, 50, true, 400, 4.0, 0.5},
      {false, 100, true, 20, 2.0, 2.0},
  };
  for (const auto& c : cases) {
    (c.motion ? main->radio_changemotion : main->radio_originalmotion)->SetChecked(true);
    main->spin_motion->SetValue(c.motionPercent);
    (c.tempo ? main->radio_changetempo2 : main->radio_originaltempo2)->SetChecked(true);
    main->spin_tempo2->SetValue(c.tempoPercent);
    const std::string target =
        dir + "/speed" + std::to_string(c.motionPercent) + "_" + std::to_string(c.tempoPercent) + ".mp4";
    ASSERT_TRUE(Extract(main->videosheet, target)) << target;
    const Probed p = Probe(target);
    ASSERT_TRUE(p.First("video") && p.First("audio")) << target;
    EXPECT_NEAR(p.First("video")->Duration, c.videoSeconds, 0.041) << target;
    EXPECT_NEAR(p.First("audio")->Duration, c.audioSeconds, 0.07) << target;
  }
  testsupport::RemoveTree(dir);
}

// A video whose pictures start seconds after its sound, beyond what is probed of the file when
// it opens: the clip of a stretch among the pictures holds what the tool's holds for the options
// the run builds (a second H.264 encoding may place its bits differently, so the streams are
// compared by their facts).
TEST_F(ClipRun, AClipOfPicturesThatStartLateHoldsWhatTheToolsHolds) {
  const std::string source = latepictures::Mkv();
  Load(source, 188, 238);  // about 7.5 s .. 9.5 s
  const std::string dir = testsupport::MakeTempDir("cliplate");
  const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
  ASSERT_NO_FATAL_FAILURE(ClipBesideTheTools(source, ours, theirs, false));
  EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
  EXPECT_EQ(Probe(theirs).First("video")->Width, 320);
  testsupport::RemoveTree(dir);
}

// A broadcast whose video packets carry decoding times later than their presentation times
// (FFmpeg says "Invalid timestamps"), cut from a fifth to four fifths: the clip holds what the
// tool's holds for the options the run builds, from the same stream before its decoding times
// were moved, read through a pipe (the tool then decodes from the start and drops what lies
// before the start): the same packets, each picture the same, not the file's first pictures.
TEST_F(ClipRun, AClipOfABroadcastWithLateDecodingTimesStartsAtTheMarkedTime) {
  const std::string source = latedecodetimes::Ts();
  Load(source, 60, 240);
  const std::string dir = testsupport::MakeTempDir("cliplatedts");
  const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
  ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
  const AnsiString inputs = StretchInputOptions(main->ClipRun->Choices.Stretch);
  const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
  testsupport::RunOk("cat " + testsupport::ShellQuote(latedecodetimes::ToolTs()) + " | ffmpeg -nostdin -v error" +
                     inputs + " -i -" + outputs + " " + testsupport::ShellQuote(theirs));
  EXPECT_EQ(latedecodetimes::PacketFacts(ours), latedecodetimes::PacketFacts(theirs));
  EXPECT_GT(latedecodetimes::LowestPsnr(ours, theirs), 35);
  testsupport::RemoveTree(dir);
}

// A broadcast of 29.97 pictures a second stamped on a 30 Hz clock that steps to keep up, whose
// first second looks like 29.92 pictures a second, cut from its start to four fifths: the clip
// has the tool's picture rate and as many pictures as the tool's for the options the run builds
// (a rate read from the first second alone fits one picture fewer into the stretch), whether the
// stream's decoding times are in place or one picture late (then compared with the tool's clip
// of the stream with them in place).
TEST_F(ClipRun, AClipOfABroadcastOnASteppingClockHasTheToolsPictureRate) {
  const std::string dir = testsupport::MakeTempDir("clipstepped");
  const std::string theirs = dir + "/theirs.mp4";
  for (const std::string& source : {steppedclock::Ts(), steppedclock::LateTs()}) {
    SCOPED_TRACE(source);
    services.Calls.clear();
    main->load_videofile(source);
    ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
    SetRange(0, main->FrameCount * 8 / 10);
    const std::string ours = dir + "/ours.mp4";
    ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
    if (source == steppedclock::Ts()) {
      const AnsiString inputs = StretchInputOptions(main->ClipRun->Choices.Stretch);
      const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
      testsupport::RunOk("ffmpeg -nostdin -v error" + inputs + " -i " + testsupport::ShellQuote(source) + outputs +
                         " " + testsupport::ShellQuote(theirs));
    }
    EXPECT_EQ(steppedclock::PictureRate(ours), steppedclock::PictureRate(theirs));
    EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
  }
  testsupport::RemoveTree(dir);
}

// A camera's interlaced recording coded as field pictures, two packets to each picture: the
// sliders count the pictures the decoder gives, and clips of a middle stretch and of the whole
// recording are done and hold what the tool's holds for the options the run builds, read through
// a pipe (the tool then decodes from the start and drops what lies before the start).
TEST_F(ClipRun, AClipOfARecordingCodedAsFieldsHoldsEveryPicture) {
  const std::string source = fieldpictures::Ts();
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  ASSERT_EQ(main->split_end->MaxValue(), 50);
  const std::string dir = testsupport::MakeTempDir("clipfields");
  const struct {
    Integer Begin, End;
  } stretches[] = {{12, 38}, {0, 50}};
  for (const auto& s : stretches) {
    SCOPED_TRACE(s.Begin);
    services.Calls.clear();
    SetRange(s.Begin, s.End);
    const std::string ours = dir + "/ours" + std::to_string(s.Begin) + ".mp4",
                      theirs = dir + "/theirs" + std::to_string(s.Begin) + ".mp4";
    ASSERT_NO_FATAL_FAILURE(ClipBesideTheTools(source, ours, theirs, true));
    EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
  }
  testsupport::RemoveTree(dir);
}

// VP8 and VP9 whose hidden frames (never shown) come as packets of their own: the sliders count
// the 100 pictures the decoder gives, and clips of a middle stretch and of the whole video are
// done (they failed, short of the hidden frames' pictures) and hold what the tool's hold for the
// options the run builds (the videos' one key picture is their first: the tool decodes from the
// start).
TEST_F(ClipRun, AClipOfAVideoWithHiddenFramesHoldsEveryPicture) {
  const std::string dir = testsupport::MakeTempDir("cliphidden");
  for (const std::string& source : {hiddenframes::Vp8Webm(), hiddenframes::Vp9Nut()}) {
    SCOPED_TRACE(source);
    services.Calls.clear();
    main->load_videofile(source);
    ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
    ASSERT_EQ(main->split_end->MaxValue(), 100);
    const struct {
      Integer Begin, End;
    } stretches[] = {{30, 70}, {0, 100}};
    for (const auto& s : stretches) {
      SCOPED_TRACE(s.Begin);
      services.Calls.clear();
      SetRange(s.Begin, s.End);
      const std::string ours = dir + "/ours" + std::to_string(s.Begin) + ".mp4",
                        theirs = dir + "/theirs" + std::to_string(s.Begin) + ".mp4";
      ASSERT_NO_FATAL_FAILURE(ClipBesideTheTools(source, ours, theirs, false));
      EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
    }
  }
  testsupport::RemoveTree(dir);
}

// H.264 with B-frames in a WMV, whose packets carry decoding times only, cut from frame 30 to
// frame 50: the clip holds what the tool's holds for the options the run builds, its start given
// after the input (the tool then decodes from the start and drops what lies before the start; it
// cannot read ASF through a pipe): the same packets, each picture the same, not pictures two
// later.
TEST_F(ClipRun, AClipOfAWmvWithBFramesStartsAtTheMarkedPicture) {
  const std::string source = asfreordered::Wmv();
  Load(source, 30, 50);
  const std::string dir = testsupport::MakeTempDir("clipasf");
  const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
  ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
  const AnsiString inputs = StretchInputOptions(main->ClipRun->Choices.Stretch);
  const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) + inputs + outputs + " " +
                     testsupport::ShellQuote(theirs));
  EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
  EXPECT_GT(latedecodetimes::LowestPsnr(ours, theirs), 35);
  testsupport::RemoveTree(dir);
}

// Short Flash videos cut from their start to 80 % of their length: the clip holds the pictures
// and the sound the tool's holds for the options the run builds, read from the start.
TEST_F(ClipRun, AClipOfAFlashVideoFromItsStartHoldsWhatTheToolsHolds) {
  const std::string base =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=30:duration=1.08 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100:duration=1.08";
  const std::string sources[] = {
      testsupport::Fixture("clip_short_flv1_mp3.flv", base + " -c:v flv1 -c:a libmp3lame {out}"),
      testsupport::Fixture("clip_short_h264_aac.flv", base + " -c:v libx264 -c:a aac {out}"),
  };
  const std::string dir = testsupport::MakeTempDir("clipflv");
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    services.Calls.clear();
    main->load_videofile(source);
    ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
    SetRange(0, main->FrameCount * 8 / 10);
    const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
    ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
    // The tool is given no seek: its own seek to 0 in these files writes no packet at all.
    ASSERT_EQ(StretchInputOptions(main->ClipRun->Choices.Stretch), " -ss 00:00:00.000");
    const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(source) + outputs +
                       " " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(StreamFacts(ours), StreamFacts(theirs));
  }
  testsupport::RemoveTree(dir);
}

// A broadcast stream that sends its sound a second ahead of its pictures: the sliders count from
// the first picture, as the previews do. A clip of a stretch that does not begin at the start
// begins with the start preview's picture (the tool's at that time, decoding from the start and
// given the pictures alone) and with the sound heard with it, and lasts the stretch; one from the
// very start keeps the sound sent ahead and ends at the end mark's picture.
TEST_F(ClipRun, AClipOfABroadcastWithEarlySoundBeginsAtThePreviewsPictureWithItsSound) {
  TEarlySound source;
  ASSERT_NO_FATAL_FAILURE(LoadEarlySound(source));
  const double ahead = source.Ahead;
  const std::string dir = testsupport::MakeTempDir("clipearly");
  for (const auto& [begin, end] : {std::pair<Integer, Integer>{60, 90}, {0, 20}}) {
    SCOPED_TRACE(begin);
    SetRange(begin, end);
    const TStretch stretch = main->MarkedStretch();
    const double start = stretch.Start / 1e6, length = stretch.Length / 1e6;
    const std::string target = dir + "/clip" + std::to_string(begin) + ".mp4";
    ASSERT_TRUE(Extract(main->videosheet, target)) << MessageTexts().back();
    const Probed p = Probe(target);
    ASSERT_TRUE(p.First("video") && p.First("audio"));
    // The pictures: the first is the tool's at the start, clearly not the one a second away.
    FirstPicture(target, "", dir + "/ours.png");
    const auto toolPicture = [&](double Seconds, const std::string& Png) {
      testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(source.File) + " -ss " +
                         std::to_string(Seconds) + " -an -frames:v 1 " + testsupport::ShellQuote(Png));
      return PictureDifference(dir + "/ours.png", Png);
    };
    const double right = toolPicture(start, dir + "/right.png");
    EXPECT_LT(right, 0.03);
    EXPECT_GT(toolPicture(start + 1, dir + "/later.png"), right * 3);
    EXPECT_NEAR(p.First("video")->Duration, begin > 0 ? length : length + ahead, 0.041);
    // The sound: from the moment of the first picture, or from the file's start.
    EXPECT_NEAR(runtest::SoundOffset(runtest::MonoSamples(target), source.Sound), begin > 0 ? start + ahead : 0, 0.003);
    EXPECT_NEAR(p.First("audio")->Duration, begin > 0 ? length : length + ahead, 0.07);
  }
  testsupport::RemoveTree(dir);
}

// A broadcast whose pictures start 1.5 s into its sound, whose length counts from its start: a
// stretch from its middle picture to its end was asked for the length to the file's end again
// past the start's picture, more than the file holds, and the clip and sound runs said the file
// was cut short. Both are done, and the clip holds the second of pictures the stretch marks.
TEST_F(ClipRun, AStretchFromTheMiddleToTheEndOfAFileWithALeadIsDone) {
  const std::string source = earlysound::LongLeadTs();
  Load(source, 0, 1);
  ASSERT_EQ(main->FrameCount, 50);
  SetRange(25, 50);
  const std::string dir = testsupport::MakeTempDir("cliptail");
  ASSERT_TRUE(Extract(main->videosheet, dir + "/clip.mp4")) << MessageTexts().back();
  const Probed p = Probe(dir + "/clip.mp4");
  ASSERT_TRUE(p.First("video"));
  EXPECT_NEAR(p.First("video")->Duration, 1.0, 0.041);
  EXPECT_TRUE(Extract(main->audiosheet, dir + "/sound.wav")) << MessageTexts().back();
  testsupport::RemoveTree(dir);
}

TEST_F(ClipRun, ACropChosenOnThePictureSelectsTheSameAreaWhenFlipped) {
  const std::string source = runtest::AvClip(6);
  Load(source, 0, 25);
  const std::string dir = testsupport::MakeTempDir("clipcrop");
  main->radio_crop2->SetChecked(true);
  ASSERT_TRUE(apptest::ChooseCrop(main, true, Rect(8, 10, 88, 60)));  // 80 x 50 at (8, 10)
  effects2->ck_hflip->SetChecked(true);
  ExpectCroppedClip(source, dir, 80, 50, "crop=80:50:8:10,hflip", "hflip,crop=80:50:8:10", 3);
  testsupport::RemoveTree(dir);
}

// An odd crop typed into the clip's dialog: the dialog shows the even size the encoder needs,
// and the clip holds exactly that area from exactly the typed position (the crop filter's own
// rounding would start it one pixel up and left).
TEST_F(ClipRun, AnOddCropKeepsItsPositionAndGetsTheSizeTheDialogShows) {
  const std::string source = runtest::AvClip(6);
  Load(source, 0, 25);
  const std::string dir = testsupport::MakeTempDir("clipoddcrop");
  main->radio_crop2->SetChecked(true);
  TCropFields shown;
  ASSERT_TRUE(apptest::TypeCrop(main, true, 39, 27, 101, 51, &shown));
  EXPECT_EQ(shown, (TCropFields{39, 27, 102, 52}));
  ExpectCroppedClip(source, dir, 102, 52, "crop=102:52:39:27:exact=1", "crop=102:52:38:26:exact=1", 2);
  testsupport::RemoveTree(dir);
}

// A phone's video filmed sideways is shown upright: the crop drawn on the lower half of the
// upright picture takes that area, and a custom size with bars keeps the upright proportions
// (bars left and right of a tall picture), where the stored size would have chosen bars above
// and below and failed for want of room.
TEST_F(ClipRun, ASidewaysPhoneVideoIsCroppedAndSizedUpright) {
  const std::string source = sideways::Turned(90);
  Load(source, 0, 25);
  EXPECT_EQ(main->EdCustomWidth2->Value(), 180);
  EXPECT_EQ(main->EdCustomHeight2->Value(), 320);
  const std::string dir = testsupport::MakeTempDir("clipsideways");
  main->radio_crop2->SetChecked(true);
  ASSERT_TRUE(apptest::ChooseCrop(main, true, Rect(20, 200, 120, 280)));  // 100 x 80 at (20, 200)
  ExpectCroppedClip(source, dir, 100, 80, "crop=100:80:20:200", "crop=100:80:20:20", 3);

  main->radio_customframesize2->SetChecked(true);
  main->cb_proportion2->SetChecked(false);
  main->cb_pad2->SetChecked(true);
  main->EdCustomWidth2->SetText("200");
  main->EdCustomHeight2->SetText("200");
  ExpectCroppedClip(source, dir, 200, 200, "scale=112:200,pad=200:200:43:0:black", "crop=100:80:20:200,scale=200:200", 3);
  testsupport::RemoveTree(dir);
}

TEST_F(ClipRun, RefusalsAndAFailedSetUpLeaveNothingRunning) {
  const std::string dir = testsupport::MakeTempDir("clipfail");
  std::filesystem::copy_file(runtest::AvClip(6), dir + "/src.mp4");
  std::filesystem::create_symlink(dir + "/src.mp4", dir + "/link.mp4");
  Load(dir + "/src.mp4", 0, 50);

  // A crop with nothing selected.
  main->radio_crop2->SetChecked(true);
  main->pageto->SetActivePage(main->videosheet);
  main->btn_extract->Click();
  main->radio_originalframesize2->SetChecked(true);
  // The source under another name.
  ClickExtract(main->videosheet, dir + "/link.mp4");
  PumpFor(50);
  // An existing target: the question, answered No.
  std::filesystem::copy_file(dir + "/src.mp4", dir + "/old.mp4");
  testsupport::ScriptedAnswer no;
  no.Result = mrNo;
  services.Script("MessageDlg", no);
  ClickExtract(main->videosheet, dir + "/old.mp4");
  PumpFor(50);
  // A target that cannot be written.
  ClickExtract(main->videosheet, "/nonexistent-folder-h6/out.mp4");
  PumpUntil([&] { return MessageTexts().size() >= 3; }, 10000);
  PumpFor(100);

  const auto boxes = services.CallsOf("MessageBox");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].Text, "Please set cropping area!");
  EXPECT_EQ(boxes[1].Text, "The target file name is as same as source file");
  // The target and the cause, and nothing more.
  EXPECT_EQ(boxes[2].Text,
            "Cannot do convert, error: Output folder \"/nonexistent-folder-h6\" of \"/nonexistent-folder-h6/out.mp4\" "
            "does not exist.");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.Caption, "Error");
    EXPECT_EQ(box.Flags, MB_ICONHAND);
  }
  const auto questions = services.CallsOf("MessageDlg");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Text, dir + "/old.mp4 already exists. Do you want to replace it?");
  EXPECT_EQ(services.CallsOf("SaveDialog").size(), 3u);
  EXPECT_EQ(main->FFtovideo->TaskCount(), 0);
  EXPECT_FALSE(batchaudioc->Modal());
  EXPECT_FALSE(batchaudioc->Visible());
  testsupport::RemoveTree(dir);
}

TEST_F(ClipRun, ZCancelEndsTheRunWithoutAReport) {
  Load(runtest::LongAvClip(true), 0, 3000);
  const std::string dir = testsupport::MakeTempDir("clipcancel");
  const std::string target = dir + "/long.avi";
  // Once the run is well under way: a cancel in its first moments can leave a clip whose
  // picture stream is still empty.
  ExtractAndCancel(main->videosheet, target, main->FFtovideo, 5);
  EXPECT_TRUE(FCancelled);
  EXPECT_TRUE(main->ClipRun->Cancelled);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_FALSE(batchaudioc->Modal());
  EXPECT_FALSE(main->timer_fftovideo_end->Enabled());
  // The part written so far decodes without an error, and ends well before the stretch.
  if (std::filesystem::exists(target)) {
    const Probed p = Probe(target);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->Codec, "mpeg4");
    EXPECT_EQ(runtest::DecodeErrors(target), "");
    EXPECT_LT(p.Duration, 100.0);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) EXPECT_EQ(entry.path().string(), target);
  testsupport::RemoveTree(dir);
}

// A broadcast of three programs, and Matroska files of two video streams of different sizes and
// two sound streams: the window measures and previews the streams the tool takes when it is not
// told which, and the clip of a stretch holds them. The sizes, the rate list and the number of
// pictures are those of that picture stream; the start preview is the tool's picture at the
// stretch's start, and the clip's first picture is that preview's, with that sound stream's
// channels.
TEST_F(ClipRun, ThePreviewsAndTheClipHoldTheStreamsTheToolTakes) {
  const struct {
    std::string File;
    Integer Width, Height, Rate, Channels;
  } cases[] = {{severalstreams::ThreeProgramTs(), 640, 480, 30, 2},
               {severalstreams::TwoVideosMkv(false), 320, 240, 25, 1},
               {severalstreams::TwoVideosMkv(true), 640, 480, 30, 2}};
  const std::string dir = testsupport::MakeTempDir("clipstreams");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    services.Calls.clear();
    main->load_videofile(c.File);
    ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
    EXPECT_EQ(main->EdCustomWidth->Value(), c.Width);
    EXPECT_EQ(main->EdCustomHeight->Value(), c.Height);
    EXPECT_EQ(main->cb_framerate->Items()->Count(), c.Rate);
    EXPECT_NEAR(main->FrameCount, 4 * c.Rate, 1);
    const Integer max = main->split_end->MaxValue();
    SetRange(max * 3 / 8, max * 3 / 4);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    // The start preview asked last, so that it is the picture the window holds.
    main->split_beginChange(main->split_begin);
    ASSERT_TRUE(main->WaitForPreviews(30000));
    TBitmap& preview = *main->PreviewBitmap;
    EXPECT_EQ(preview.Width(), c.Width);
    EXPECT_EQ(preview.Height(), c.Height);
    // The stretch's first picture, as the tool decoding the file from its start gives it: the
    // sliders count the pictures of the stream the tool takes.
    const Integer begin = main->split_begin->Value();
    // The tool's pictures there and a second on, in one run: each B, G, R, A.
    const std::string pictures = testsupport::RunOk(
        "ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(c.File) + " -an -vf 'select=eq(n\\," +
        std::to_string(begin) + ")+eq(n\\," + std::to_string(begin + c.Rate) +
        ")' -fps_mode passthrough -frames:v 2 -f rawvideo -pix_fmt bgra -");
    const std::string atBegin = pictures.substr(0, pictures.size() / 2), aSecondOn = pictures.substr(pictures.size() / 2);
    EXPECT_EQ(DifferenceFrom(preview, atBegin), 0) << "the start preview is not the tool's picture " << begin;

    const std::string target = dir + "/clip.mp4";
    ASSERT_TRUE(Extract(main->videosheet, target)) << MessageTexts().back();
    const Probed p = ProbeStreams(target);
    ASSERT_TRUE(p.First("video") && p.First("audio"));
    EXPECT_EQ(p.First("video")->Width, c.Width);
    EXPECT_EQ(p.First("video")->Height, c.Height);
    EXPECT_EQ(p.First("audio")->Channels, c.Channels);
    // Encoded, so near the preview; clearly nearer than the picture a second on.
    const double first = DifferenceFrom(preview, ToolBgra(" -i " + testsupport::ShellQuote(target)));
    EXPECT_LT(first, 4.0);
    EXPECT_GT(DifferenceFrom(preview, aSecondOn), 3 * first);
  }
  testsupport::RemoveTree(dir);
}

// A video whose first sound comes 67 samples after its first picture (its sound track's edit
// list starts inside its first frame), clipped from its start to 80 % of its length: the clip's
// sound ends where the stretch ends, packet for packet the tool's decoding from the start with
// the run's own options, its pictures too.
TEST_F(ClipRun, SoundThatBeginsAfterTheFirstPictureEndsWithTheStretch) {
  const std::string source = latetimes::SoundAfterFirstPicture();
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  SetRange(0, main->FrameCount * 8 / 10);
  const std::string dir = testsupport::MakeTempDir("cliplatesound");
  const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
  ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
  const AnsiString inputs = StretchInputOptions(main->ClipRun->Choices.Stretch);
  ASSERT_EQ(inputs, " -ss 00:00:00.000");
  const AnsiString outputs = ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source);
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) + inputs + outputs + " " +
                     testsupport::ShellQuote(theirs));
  const auto packets = [](const std::string& File, const char* Stream) {
    return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) + " -map 0:" + Stream +
                              " -c copy -f framemd5 - | grep -v '^#'");
  };
  EXPECT_EQ(packets(ours, "a"), packets(theirs, "a"));
  EXPECT_EQ(packets(ours, "v"), packets(theirs, "v"));
  testsupport::RemoveTree(dir);
}

// A fragmented MP4 whose first 21 pictures come without a duration, clipped whole: the clip
// holds every picture the tool decodes from the whole file, and ends on the last (the window's
// length counted nothing for the untold pictures, and the run said done with 219 of 240).
TEST_F(ClipRun, AClipOfAWholeVideoWhoseFirstPicturesTellNoDurationHoldsEveryPicture) {
  const std::string source = untolddurations::FragmentedMp4();
  const auto sums = [](const std::string& File) {
    return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                              " -map 0:v -fps_mode passthrough -f framemd5 - | grep -v '^#' | cut -d, -f6");
  };
  const std::string whole = sums(source);
  const auto held = std::count(whole.begin(), whole.end(), '\n');
  ASSERT_EQ(held, 240);
  main->load_videofile(source);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{});
  SetRange(0, main->split_end->MaxValue());
  const std::string dir = testsupport::MakeTempDir("clipuntold");
  const std::string ours = dir + "/ours.mp4";
  ASSERT_TRUE(Extract(main->videosheet, ours)) << MessageTexts().back();
  EXPECT_EQ(testsupport::RunOk("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " + testsupport::ShellQuote(ours)),
            std::to_string(held) + "\n");
  const auto last = [&](const std::string& File, const std::string& Png) {
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(File) +
                       " -map 0:v -fps_mode passthrough -update 1 " + testsupport::ShellQuote(Png));
    return Png;
  };
  EXPECT_LT(PictureDifference(last(ours, dir + "/ours.png"), last(source, dir + "/last.png")), 0.03);
  testsupport::RemoveTree(dir);
}

// A song with its cover picture, clipped to MP4 with the options the clip run builds from what
// the decoder reads of it: they code pictures as MPEG-4 video, and an MP4 keeps a cover only as a
// JPEG, PNG or BMP image. (The window itself takes such a file for sound alone and offers no clip
// of it; the clip run is given the file's facts here as the window gives those of a video.) The
// run fails, as the tool does on the same options, in words that name the song and what of it
// the clip cannot take; the library's own words go to the log, and the clip that stood at the
// target stays as it was.
TEST_F(ClipRun, ASongsCoverThatAnMp4CannotKeepIsToldAsTheCause) {
  // Named as a video (".DAT" is in the list), so that the window's decoder reads it.
  const std::string song = testsupport::Fixture(
      "clip_song_cover.dat",
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -f lavfi "
      "-i testsrc2=size=64x64:duration=0.04 -map 0:a -map 1:v -c:v mjpeg -frames:v 1 -disposition:v attached_pic "
      "-c:a libmp3lame -f mp3 {out}");
  main->load_videofile(song);
  ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{"***No video stream " + song});
  services.Calls.clear();
  const std::string dir = testsupport::MakeTempDir("clipcover");
  const std::string target = dir + "/clip.mp4";
  const std::string before = "the clip made before";
  std::ofstream(target, std::ios::binary) << before;
  const auto logStart = std::filesystem::exists(EngineLogFile()) ? std::filesystem::file_size(EngineLogFile()) : 0;

  TClipRunChoices choices;
  choices.Stretch = StretchOfRange(1, 5, 7, 10, 3000000);
  testsupport::ScriptedAnswer save;
  save.Result = 1;
  save.Files = {target};
  services.Script("SaveDialog", save);
  testsupport::ScriptedAnswer yes;
  yes.Result = mrYes;
  services.Script("MessageDlg", yes);
  main->ClipRun->Start(choices, ClipSourceOf(main->FFtoimage, song, 3000000));
  PumpUntil([&] { return !MessageTexts().empty(); }, 30000);
  PumpFor(300);
  ASSERT_EQ(main->ClipRun->Choices.Target, target);
  ASSERT_NE(ClipOutputOptions(main->ClipRun->Choices, main->ClipRun->Source).find(" -c:v mpeg4"), std::string::npos);

  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  const std::string text = texts[0];
  EXPECT_EQ(text.rfind("Could not extract to \"" + target + "\": \"" + target + "\" cannot be written: the cover "
                       "picture of \"" + song + "\" (stream 0:1) would go into it as MPEG-4 part 2 (mpeg4), and a "
                       "file of the MP4 (MPEG-4 Part 14) format keeps a cover picture only as a JPEG, PNG or BMP "
                       "image.\n\"" + target + "\" is left as it was before the run.",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("transcode_init() error"), std::string::npos) << text;
  std::ifstream log(EngineLogFile(), std::ios::binary);
  log.seekg(std::streamoff(logStart));
  const std::string logged(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(logged.find("Could not write header for output file #0"), std::string::npos) << logged;
  std::ifstream kept(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), before);
  EXPECT_EQ(testsupport::RunOk("ls -A " + testsupport::ShellQuote(dir)), "clip.mp4\n");
  testsupport::RemoveTree(dir);
}

}  // namespace
