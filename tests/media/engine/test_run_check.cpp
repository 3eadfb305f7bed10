// Every run compares what it read of its stretch with what reached its output: a run that loses
// pictures or sound fails and says how much it wrote, and complete runs of odd files stay quiet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "platform/rtl/strings.h"
#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/run_check_sources.h"
#include "tests/media/short_streams.h"
#include "tests/media/stepped_clock.h"

namespace {

using namespace runchecksources;

int CountPictures(const std::string& File) {
  if (testsupport::Run("test -s " + testsupport::ShellQuote(File)) != 0) return 0;
  std::string out;
  testsupport::Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
                   "default=nw=1:nk=1 " +
                       testsupport::ShellQuote(File),
                   &out);
  return std::atoi(out.c_str());
}

class RunCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("run-check");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

// Pictures the window counts in the stretch (the tool decoding the file counts the same) that do
// not reach the output: the run writes them all, or fails with how many of them it wrote and
// keeps those. On the AVI the decoder gives its last two pictures no time, and the raw stream's
// one picture has none at all.
TEST_F(RunCheck, PicturesLostOnTheWayAreWrittenOrNamed) {
  const std::string avi = BFramesAvi(), raw = OnePictureH264();
  const struct {
    const std::string& Source;
    const char* Length;
    bool Images;
    int Pictures;
  } cases[] = {
      {avi, "00:00:01.200", true, 30},
      {avi, "00:00:01.200", false, 30},
      {raw, "00:00:00.040", true, 1},
      {raw, "00:00:00.040", false, 1},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + (c.Images ? " as images" : " as a clip"));
    ASSERT_EQ(CountPictures(c.Source), c.Pictures);
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const std::string out = folder + (c.Images ? "/picture-%d.jpg" : "/clip.mkv");
    const AnsiString options = c.Images ? AnsiString(" -y -q:v 0 -f image2 -t ") + c.Length
                                        : AnsiString(" -y -t ") + c.Length + " -c:v libx264 -q:v 0 -q:a 0";
    const TRunResult r = RunTask(c.Source, " -ss 00:00:00.000", out, options);
    const int written = c.Images ? CountFiles(folder, "jpg$") : CountPictures(folder + "/clip.mkv");
    if (r.Finished) {
      EXPECT_EQ(written, c.Pictures);
    } else {
      EXPECT_EQ(r.ExceptionMessage, "Wrote " + std::to_string(written) + " of the " + std::to_string(c.Pictures) +
                                        " pictures of \"" + c.Source + "\" between 00:00:00.000 and " + c.Length +
                                        ".");
      EXPECT_LT(written, c.Pictures);
    }
  }
}

// A stretch of a raw stream, which is read from its start (no seek in it finds a picture by
// time), is named in the message by the times asked for, as any other input's.
TEST_F(RunCheck, AStretchOfARawStreamIsNamedByItsOwnTimes) {
  const std::string source = SpoiledFourthRawMjpeg();
  const TRunResult r =
      RunTask(source, " -ss 00:00:00.040", Dir + "/picture-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:00.160");
  EXPECT_FALSE(r.Finished);
  EXPECT_EQ(r.ExceptionMessage,
            "Wrote 3 of the 4 pictures of \"" + source + "\" between 00:00:00.040 and 00:00:00.200.");
  EXPECT_EQ(CountFiles(Dir, "jpg$"), 3);
}

// The first second of the pictures does not decode and the file has sound. A stretch inside
// that second fails as it does without the sound, and the picture at 1 s, after the stretch,
// stands in for none of it; a stretch reaching past that second says how many of its pictures
// it wrote, and keeps those and nothing else: the picture at 1 s is not written again for each
// of the lost pictures before it. Pictures lost in the middle are not stood in for by the one
// before them either.
TEST_F(RunCheck, UndecodablePicturesAreNotHiddenBySound) {
  const std::string first = SpoiledFirstSecondAvi(), middle = SpoiledMiddleAvi();
  const std::string nothing = "Nothing was written: no picture of \"" + first + "\" from 0.000 s on could be decoded";
  const struct {
    const std::string& Source;
    const char* Length;
    bool Images;
    std::string Message;
    int Kept;
  } cases[] = {
      {first, "00:00:00.500", true, nothing, 0},
      {first, "00:00:00.500", false, nothing, -1},
      {first, "00:00:01.500", true,
       "Wrote 13 of the 38 pictures of \"" + first + "\" between 00:00:00.000 and 00:00:01.500.", 13},
      {middle, "00:00:02.000", true,
       "Wrote 40 of the 50 pictures of \"" + middle + "\" between 00:00:00.000 and 00:00:02.000.", 40},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " " + c.Length + (c.Images ? " as images" : " as a clip"));
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const std::string out = folder + (c.Images ? "/picture-%d.jpg" : "/clip.mkv");
    const AnsiString options = c.Images ? AnsiString(" -y -q:v 0 -f image2 -t ") + c.Length
                                        : AnsiString(" -y -t ") + c.Length + " -c:v libx264 -q:v 0 -q:a 0";
    const TRunResult r = RunTask(c.Source, " -ss 00:00:00.000", out, options);
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage, c.Message);
    if (c.Images) {
      EXPECT_EQ(CountFiles(folder, "jpg$"), c.Kept);
      if (c.Kept > 0) {
        EXPECT_EQ(testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(folder + "/picture-%d.jpg") +
                                     " -f framemd5 - | grep -v '^#' | cut -d, -f6 | sort | uniq -d"),
                  "")
            << "a picture is kept more than once";
      }
    } else {
      EXPECT_EQ(CountPictures(out), 0);
    }
  }
}

// A picture near the end that the decoder fails on. A decoder working on several pictures at
// once tells of the failure only when that packet's turn comes, which there is while it is
// drained, with the pictures shown after it still in hand. In one thread or in several, the run
// loses that picture alone and says so: it keeps the pictures the tool decodes, each once, and
// writes none of them again in the lost one's place.
TEST_F(RunCheck, APictureThatFailsNearTheEndIsTheOnlyOneLost) {
  const std::string source = SpoiledNearTheEndMp4();
  const AnsiString options = " -y -q:v 0 -f image2 -t 00:00:01.200";
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string(threads) + " decoder threads");
    const std::string ours = Dir + "/ours" + threads, theirs = Dir + "/theirs" + threads;
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs));
    const TRunResult r =
        RunTask(source, AnsiString(" -ss 00:00:00.000 -threads ") + threads, ours + "/picture-%d.jpg", options);
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage,
              "Wrote 29 of the 30 pictures of \"" + source + "\" between 00:00:00.000 and 00:00:01.200.");
    testsupport::RunOk("ffmpeg -nostdin -v quiet -threads " + std::string(threads) + " -i " +
                       testsupport::ShellQuote(source) + ShellWords(options) + " -fps_mode passthrough " +
                       testsupport::ShellQuote(theirs + "/picture-%d.jpg"));
    ASSERT_EQ(CountFiles(theirs, "jpg$"), 29);
    EXPECT_EQ(CountFiles(ours, "jpg$"), 29);
    for (int k = 1; k <= 29; ++k) {
      const std::string name = "/picture-" + std::to_string(k) + ".jpg";
      EXPECT_TRUE(SameBytes(ours + name, theirs + name)) << name;
    }
  }
}

// Sound runs of files whose sound decodes to nothing (the tool decodes no sample of them
// either): fragments whose AAC does not decode, an initialisation segment without fragments,
// FLAC of 32-bit samples. Each fails naming the input and the cause, and leaves no file.
TEST_F(RunCheck, ASoundRunThatGetsNoSampleFailsAndKeepsNoFile) {
  const struct {
    std::string Source;
    const char* Cause;
  } cases[] = {
      {UndecodableAacMp4(), "decoded"},
      {InitSegment(), "read"},
      {shortstreams::Flac32(), "read"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(c.Source) +
                                 " -vn -f s16le - | wc -c"),
              "0\n");
    for (const char* name : {"sound.wav", "sound.mp3"}) {
      SCOPED_TRACE(c.Source + " to " + name);
      const std::string out = Dir + "/" + name;
      const TRunResult r = RunTask(c.Source, " -ss 00:00:00.000", out, " -y -t 00:00:01.000 -vn -q:a 0");
      EXPECT_FALSE(r.Finished);
      EXPECT_EQ(r.ExceptionMessage, "Nothing was written: no sound of \"" + c.Source + "\" from 0.000 s on could be " +
                                        c.Cause);
      EXPECT_EQ(CountFiles(Dir, "."), 0);
    }
  }
}

// A Matroska video whose sound track (FLAC of 32-bit samples, copied in) holds no packet this
// FFmpeg can read. The clip is its pictures alone, as the tool writes it, and the run is done;
// it had failed with "Nothing was written" and kept the clip. A sound run of it still fails and
// keeps no file.
TEST_F(RunCheck, AClipWhoseSoundGivesNoPacketHoldsItsPicturesAndIsDone) {
  const std::string source = testsupport::Fixture(
      "run-check-video-flac32.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.52 -i " +
          testsupport::ShellQuote(shortstreams::Flac32()) +
          " -map 0 -map 1 -c:v libx264 -preset veryfast -c:a copy {out}");
  for (const char* name : {"clip.mp4", "clip.mkv"}) {
    SCOPED_TRACE(name);
    const std::string ours = Dir + "/" + name, theirs = Dir + "/tool-" + name;
    const AnsiString options = " -y -t 00:00:00.520 -c:v mpeg4 -q:v 0 -c:a aac";
    const TRunResult r = RunTask(source, " -ss 00:00:00.000", ours, options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -y -ss 00:00:00.000 -i " + testsupport::ShellQuote(source) +
                       ShellWords(options) + " " + testsupport::ShellQuote(theirs));
    // Matroska declares the sound track all the same, without a packet in it.
    EXPECT_EQ(Probe(ours, "stream=codec_type"), Probe(theirs, "stream=codec_type"));
    const auto soundPackets = [](const std::string& File) {
      return testsupport::RunOk("ffprobe -v error -count_packets -select_streams a -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " +
                                testsupport::ShellQuote(File));
    };
    EXPECT_EQ(soundPackets(ours), soundPackets(theirs));
    EXPECT_EQ(CountPictures(ours), 13);
    EXPECT_EQ(Packets(ours, "v"), Packets(theirs, "v"));
  }
  testsupport::RunOk("rm -f " + testsupport::ShellQuote(Dir) + "/*");
  const TRunResult r = RunTask(source, " -ss 00:00:00.000", Dir + "/sound.wav", " -y -t 00:00:00.520 -vn");
  EXPECT_FALSE(r.Finished);
  EXPECT_EQ(r.ExceptionMessage, "Nothing was written: no sound of \"" + source + "\" from 0.000 s on could be read");
  EXPECT_EQ(CountFiles(Dir, "."), 0);
}

// Complete runs of files whose times are uneven or whose streams are odd, and of the selections
// that write fewer pictures than the stretch holds: none of them is called short.
TEST_F(RunCheck, CompleteRunsOfOddFilesStayQuiet) {
  const std::string vfr = testsupport::Fixture(
      "run-check-vfr.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 "
      "-vf \"settb=1/1000,setpts=(N+0.4*random(1))/25/TB\" -fps_mode vfr -c:v libx264 -preset veryfast -c:a aac "
      "-f mp4 {out}");
  // B-frames referring to B-frames, in an MP4 whose edit list hides the decoder's delay.
  const std::string pyramid = testsupport::Fixture(
      "run-check-pyramid.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 "
      "-c:v libx264 -preset veryfast -x264-params bframes=3:b-pyramid=2 -c:a aac -f mp4 {out}");
  const std::string openMpeg2 = testsupport::Fixture(
      "run-check-open-gop.mpg",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 "
      "-c:v mpeg2video -g 15 -bf 2 -q:v 4 -c:a mp2 -f mpeg {out}");
  const std::string openH264 = testsupport::Fixture(
      "run-check-open-gop.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 -preset "
      "veryfast -x264-params open-gop=1:keyint=30:min-keyint=30:scenecut=0 -f matroska {out}");
  const std::string raw = testsupport::Fixture(
      "run-check-raw.h264",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset "
      "veryfast -bf 2 -f h264 {out}");
  // Sound that starts half a second after the pictures.
  const std::string lateSound = testsupport::Fixture(
      "run-check-late-sound.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -itsoffset 0.5 -f lavfi "
      "-i sine=duration=1.5 -c:v libx264 -preset veryfast -c:a flac -f matroska {out}");
  const std::string broadcast = steppedclock::Ts(), shortSound = shortstreams::ShortSoundAvi();
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Output;
    const char* Options;
  } cases[] = {
      {vfr, "00:00:00.400", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.200"},
      {vfr, "00:00:00.000", "clip.mp4", " -y -t 00:00:03.000 -c:v libx264 -q:v 0 -q:a 0"},
      {vfr, "00:00:00.400", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:02.000 -vsync vfr -vf select=not(mod(n\\,5))"},
      {pyramid, "00:00:00.520", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.200"},
      {pyramid, "00:00:00.000", "clip.mkv", " -y -t 00:00:03.000 -c:v libx264 -q:v 0 -q:a 0"},
      {pyramid, "00:00:00.500", "sound.mp3", " -y -t 00:00:02.000 -vn -q:a 0"},
      {openMpeg2, "00:00:01.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.000"},
      {openMpeg2, "00:00:00.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:03.000"},
      {openH264, "00:00:01.100", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.000"},
      {raw, "00:00:00.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:02.000"},
      {raw, "00:00:00.000", "clip.mkv", " -y -t 00:00:02.000 -c:v libx264 -q:v 0 -q:a 0"},
      {broadcast, "00:00:02.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.000"},
      {broadcast, "00:00:02.000", "clip.mp4", " -y -t 00:00:02.000 -c:v libx264 -q:v 0 -q:a 0"},
      {lateSound, "00:00:00.000", "sound.wav", " -y -t 00:00:02.000 -vn -q:a 0"},
      {lateSound, "00:00:00.000", "clip.mkv", " -y -t 00:00:02.000 -c:v libx264 -q:v 0 -q:a 0"},
      {shortSound, "00:00:00.000", "sound.wav", " -y -t 00:00:01.970 -vn -q:a 0"},
      {shortSound, "00:00:01.000", "sound.wav", " -y -t 00:00:00.500 -vn -q:a 0"},
      // Express, sheets, a picture every second, twice the tempo, twice the speed.
      {pyramid, "00:00:00.520", "x-1.jpg", " -y -q:v 0 -f image2 -vframes 1"},
      {pyramid, "00:00:00.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:03.000 -vf tile=3x2"},
      {vfr, "00:00:00.000", "p-%d.jpg",
       " -y -q:v 0 -f image2 -t 00:00:03.000 -vsync vfr -vf select=not(mod(n\\,4)),tile=2x2"},
      {broadcast, "00:00:01.000", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:04.000 -r 1"},
      {pyramid, "00:00:00.000", "sound.wav", " -y -t 00:00:01.000 -vn -q:a 0 -af atempo=2"},
      {vfr, "00:00:00.000", "clip.avi", " -y -t 00:00:01.000 -c:v mpeg4 -q:v 0 -q:a 0 -vf setpts=0.5*PTS"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start + " to " + c.Output + c.Options);
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const TRunResult r = RunTask(c.Source, AnsiString(" -ss ") + c.Start, folder + "/" + c.Output, c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_GT(CountFiles(folder, "."), 0);
  }
}

// A stream that starts at a key picture of an open group (a segment of a stream cut apart)
// holds leading pictures that refer to pictures before the file: the decoder drops them, as the
// tool's does, whatever times the muxer gave them. The whole file's pictures, as the window
// marks them on loading it, are done, and are the tool's files byte for byte.
TEST_F(RunCheck, LeadingPicturesOfTheFirstKeyPictureAreNotOwed) {
  const std::string source = OpenGroupHevcSegment();
  const std::string ours = Dir + "/ours", theirs = Dir + "/theirs";
  testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs));
  const char* options = " -y -q:v 0 -f image2 -t 00:00:01.916";
  const TRunResult r = RunTask(source, " -ss 00:00:00.000", ours + "/p-%d.jpg", options);
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  testsupport::RunOk("ffmpeg -nostdin -v error -ss 0 -i " + testsupport::ShellQuote(source) + options + " " +
                     testsupport::ShellQuote(theirs + "/p-%d.jpg"));
  // Two of the segment's 24 pictures cannot be decoded from it.
  ASSERT_EQ(testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) +
                               " -f framemd5 - | grep -vc '^#'"),
            "22\n");
  EXPECT_EQ(CountFiles(ours, "jpg$"), CountFiles(theirs, "jpg$"));
  EXPECT_EQ(testsupport::Run("diff -r " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs)), 0);
}

// A second of sound that does not decode in the middle of the stretch is lost, not absent: a
// run that plays the sound after it early, in its place, or leaves a hole in a clip, fails
// saying how much it wrote. A file of sound alone is not kept; a clip keeps its pictures.
TEST_F(RunCheck, SoundThatDoesNotDecodeInsideTheStretchIsOwed) {
  const std::string source = ZeroedSoundSecondAvi();
  const struct {
    const char* Output;
    const char* Options;
    bool Kept;
  } cases[] = {
      {"sound.wav", " -y -t 00:00:01.500 -vn -q:a 0", false},
      {"sound.mp3", " -y -t 00:00:01.500 -vn -q:a 0", false},
      {"clip.mkv", " -y -t 00:00:01.500 -c:v libx264 -q:v 0 -q:a 0", true},
  };
  // The tool decoding the file from the start holds half a second of the stretch's sound.
  ASSERT_LT(std::atoi(testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(source) +
                                         " -ss 1 -t 1.5 -vn -f s16le - | wc -c")
                          .c_str()),
            2 * 44100);
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const std::string out = folder + "/" + c.Output;
    const TRunResult r = RunTask(source, " -ss 00:00:01.000", out, c.Options);
    EXPECT_FALSE(r.Finished);
    const std::regex said("Wrote 0\\.(4[6-9]|5[0-4])[0-9] s of the 1\\.500 s of sound of \"" + source +
                          "\" between 00:00:01\\.000 and 00:00:02\\.500\\.(\n.*)?");
    EXPECT_TRUE(std::regex_match(r.ExceptionMessage, said)) << r.ExceptionMessage;
    EXPECT_EQ(CountFiles(folder, "."), c.Kept ? 1 : 0);
  }
}

// Samples the decoder drops on purpose (Opus's priming samples, which the fragments do not cut
// off by an edit list) were never in the stretch: the sound run is done, and its sound is the
// tool's, sample for sample.
TEST_F(RunCheck, SamplesTheDecoderDropsAreNotOwed) {
  const std::string source = OpusFragmentedMp4();
  const std::string out = Dir + "/sound.wav";
  const TRunResult r = RunTask(source, " -ss 00:00:00.000", out, " -y -t 00:00:01.200 -vn -q:a 0");
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  const std::string pcm = " -vn -f s16le -c:a pcm_s16le - | md5sum";
  EXPECT_EQ(testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(out) + pcm),
            testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(source) + " -t 1.2" + pcm));
}

// A slow-motion clip cuts its pictures to the stretch before slowing them down, as the clip page
// writes it: the pictures of the stretch that did not decode are counted all the same.
TEST_F(RunCheck, PicturesOfASlowMotionClipAreCounted) {
  const std::string source = SpoiledFirstSecondAvi();
  const struct {
    const char* Length;
    const char* Motion;
  } cases[] = {
      {"00:00:03.000", "2"},
      {"00:00:06.000", "4"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Motion);
    const std::string out = Dir + "/" + std::to_string(++run) + ".mkv";
    const TRunResult r =
        RunTask(source, " -ss 00:00:00.000", out,
                AnsiString(" -y -t ") + c.Length + " -c:v libx264 -q:v 0 -q:a 0 -vf trim=duration=1.5,setpts=" +
                    c.Motion + "*PTS -af atrim=duration=1.5");
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage,
              "Wrote 13 of the 38 pictures of \"" + source + "\" between 00:00:00.000 and 00:00:01.500.");
  }
}

// Edit lists that show less than the tracks hold: a sound track whose edit points past its
// sound holds no sound, and pictures that the edit ends at 0.5 s hold none after it. A clip of
// either is done with what the other track gives, as the tool's is, and no sound run of a
// stretch of the edited pictures is refused.
TEST_F(RunCheck, WhatAnEditListLeavesOutIsNotOwed) {
  const std::string noSound = EditedMp4("run-check-edit-past-sound.mp4", "1", "-", "441000");
  const std::string halfSecond = EditedMp4("run-check-edit-half-second.mp4", "0", "500", "-");
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Output;
    const char* Options;
    int Pictures;
  } cases[] = {
      {noSound, "00:00:01.000", "clip.mp4", " -y -t 00:00:01.500 -c:v libx264 -q:v 0 -q:a 0", 38},
      {noSound, "00:00:00.000", "clip.avi", " -y -t 00:00:04.000 -c:v mpeg4 -q:v 0 -q:a 0", 100},
      {halfSecond, "00:00:01.000", "clip.mp4", " -y -t 00:00:01.500 -c:v libx264 -q:v 0 -q:a 0", 0},
      {halfSecond, "00:00:00.000", "clip.mp4", " -y -t 00:00:04.000 -c:v libx264 -q:v 0 -q:a 0", 13},
      {halfSecond, "00:00:01.000", "sound.wav", " -y -t 00:00:01.500 -vn -q:a 0", 0},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start + " to " + c.Output);
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const std::string out = folder + "/" + c.Output;
    const TRunResult r = RunTask(c.Source, AnsiString(" -ss ") + c.Start, out, c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_EQ(CountPictures(out), c.Pictures);
  }
}

// A sound stream of which nothing decodes, and whose broken time scale puts its only packet
// before the stretch: its times tell nothing of where its sound lies, and a run that writes
// none of it is not done (the tool fails too).
TEST_F(RunCheck, SoundOfWhichNothingDecodesFailsWhateverItsTimes) {
  const std::string source = BrokenTimeScaleMp4();
  ASSERT_EQ(testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(source) +
                               " -f s16le - | wc -c"),
            "0\n");
  const std::string out = Dir + "/sound.wav";
  const TRunResult r = RunTask(source, " -ss 00:00:00.500", out, " -y -t 00:00:00.500 -vn -q:a 0");
  EXPECT_FALSE(r.Finished);
  EXPECT_EQ(r.ExceptionMessage,
            "Nothing was written: no sound of \"" + source + "\" from 0.500 s on could be decoded");
  EXPECT_EQ(CountFiles(Dir, "."), 0);
}

}  // namespace

namespace {

// The sound of a file as the tool decodes it, one channel at Rate, in samples.
long SoundSamples(const std::string& File, int Rate) {
  return std::atol(testsupport::RunOk("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(File) +
                                      " -vn -ac 1 -ar " + std::to_string(Rate) + " -f s16le - | wc -c")
                       .c_str()) /
         2;
}

}  // namespace

// Sound whose expected length came from what no decoder delivers. Fragments written after an
// empty index time the first AAC packet at 0 and the next at the pictures' delay, or a track's
// second packet 0.18 s after its first: the hole between was counted as sound owed, for the
// whole file and for a stretch from its start. An Ogg Opus stream's length counts its
// 65,535-sample pre-skip: the whole file was called cut short. ADTS whose rate changes every 50
// frames is timed at its first rate throughout: the sound of a stretch lasts longer than its
// times, as the tool plays it. An AVI whose sound header times each MP3 packet a hundredth of
// what it holds after the one before: the whole file's 2 s were owed as the 46 ms its times
// span. And a stretch starting within the Opus pre-skip of the file's
// start: the seek skipped the first page, the decoder dropped its pre-skip from the second, and
// the run said done without the stretch's first 0.2 s. Each run is done, and holds what the tool
// gives decoding the file from its start and cutting the stretch after, within a codec frame. A
// second of sound that does not decode, whose bytes the parser glues to the frame before it so
// that its times show a hole, is still owed: that run fails.
TEST_F(RunCheck, SoundIsOwedAsTheDecoderDeliversIt) {
  const std::string fragmented = FragmentedMp4(), hole = AacHoleAfterFirstPacket(), opus = OpusOggLongPreSkip(),
                    adts = AdtsRateChangeEvery50(), zeroed = ZeroedSoundSecondAvi(),
                    sliverTimes = Mp3AviRateTimesHundred();
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Length;
    const char* Output;
    const char* Options;
    int Rate;   // of the sound compared
    int Frame;  // the codec's frame at that rate
    bool Done;
  } cases[] = {
      {fragmented, "0", "2.160", "sound.wav", " -vn -q:a 0", 44100, 1024, true},
      {fragmented, "0", "1.120", "sound.wav", " -vn -q:a 0", 44100, 1024, true},
      {fragmented, "0", "1.500", "clip.mp4", " -c:v mpeg4 -q:v 0 -c:a aac", 44100, 1024, true},
      {hole, "0", "1.201", "sound.wav", " -vn -q:a 0", 44100, 1024, true},
      {opus, "0", "4.006", "sound.wav", " -vn -q:a 0", 48000, 960, true},
      {opus, "0.801", "2.003", "sound.wav", " -vn -q:a 0", 48000, 960, true},
      {adts, "2", "3", "sound.wav", " -vn -q:a 0", 44100, 2048, true},
      {sliverTimes, "0", "2.033", "sound.wav", " -vn -q:a 0", 44100, 1152, true},
      {zeroed, "0", "3", "sound.wav", " -vn -q:a 0", 44100, 1152, false},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start + " for " + c.Length + " to " + c.Output);
    const std::string folder = Dir + "/" + std::to_string(++run);
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    const std::string ours = folder + "/" + c.Output, reference = folder + "/reference.wav";
    const TRunResult r = RunTask(c.Source, AnsiString(" -ss ") + c.Start, ours,
                                 AnsiString(" -y -t ") + c.Length + c.Options);
    if (!c.Done) {
      EXPECT_FALSE(r.Finished);
      EXPECT_EQ(r.ExceptionMessage.compare(0, 6, "Wrote "), 0) << r.ExceptionMessage;
      continue;
    }
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(c.Source) + " -ss " + c.Start +
                       " -t " + c.Length + " -vn " + testsupport::ShellQuote(reference));
    EXPECT_NEAR(SoundSamples(ours, c.Rate), SoundSamples(reference, c.Rate), c.Frame);
  }
}
