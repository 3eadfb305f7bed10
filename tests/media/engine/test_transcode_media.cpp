// Audio and clip extraction tasks: what ffprobe reads from the files they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/media/early_sound.h"
#include "tests/media/late_decode_times.h"
#include "tests/media/late_times.h"
#include "tests/media/stepped_clock.h"
#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/undecodable_pictures.h"

namespace {

class TranscodeMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("media");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }

  // Every picture the engine decodes from Source, checksummed by the tool's framemd5 muxer,
  // against the tool decoding the same file.
  void CheckPicturesAgainstTheTool(const std::string& Source, const std::string& Name) {
    SCOPED_TRACE(Name);
    const std::string ours = Dir + "/" + Name + ".md5";
    const TRunResult r = RunTask(Source, "", ours, " -y -map 0:v -f framemd5");
    ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
    const std::string theirs =
        testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(Source) + " -map 0:v -f framemd5 -");
    EXPECT_EQ(testsupport::RunOk("cat " + testsupport::ShellQuote(ours)), theirs);
  }
  std::string Dir;
};

struct TAudioCase {
  const char* Ext;
  const char* Chain;  // the " -af " part, or empty
  double Expected;    // seconds
};

TEST_F(TranscodeMedia, AudioTasksLastTheCutLengthWithinOneFrame) {
  const TAudioCase cases[] = {
      {"wav", "", 2.0},
      {"mp3", " -af volume=1.5", 2.0},
      {"ogg", " -af atempo=2", 2.0},
      {"flac", " -af atempo=0.5,atempo=0.75", 2.0},
      // Five seconds are left after the start: at triple speed the input ends first.
      {"m4a", " -af atempo=2,atempo=1.5", 5.0 / 3.0},
      {"wma", "", 2.0},
      {"aac", "", 2.0},
      {"ac3", " -af volume=0.5", 2.0},
      {"mka", "", 2.0},
      {"mp2", "", 2.0},
      {"aiff", "", 2.0},
      {"au", "", 2.0},
  };
  const std::string src = TenSecondClip();
  for (const TAudioCase& c : cases) {
    SCOPED_TRACE(c.Ext);
    const std::string out = Dir + "/song." + c.Ext;
    const AnsiString options = AnsiString(" -y -t 00:00:02.000 -vn -q:a 0") + c.Chain;
    const TRunResult r = RunTask(src, " -ss 00:00:05.000", out, options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    const double duration = ProbeDuration(out);
    // One frame of the largest audio frame size among these encoders, at 44.1 kHz.
    EXPECT_NEAR(duration, c.Expected, 2048.0 / 44100 + 0.001);
  }
}

struct TClipCase {
  const char* Ext;
  const char* Options;  // between the " -t " part and the end
  const char* Codec;
  const char* Size;
  double Expected;
};

TEST_F(TranscodeMedia, ClipTasksHaveTheCodecSizeAndLengthAsked) {
  const TClipCase cases[] = {
      {"avi", " -c:v mpeg4 -q:v 0 -q:a 0 -aspect 160:120 -vf scale=160:120", "mpeg4", "160\n120", 2.0},
      {"mp4", " -c:v mpeg4 -q:v 0 -q:a 0 -aspect 240:240 -vf scale=240:240/(iw/ih),pad=240:240:0:(oh-ow/(iw/ih))/2:black",
       "mpeg4", "240\n240", 2.0},
      {"mkv", " -c:v libx264 -q:a 0 -vf crop=160:120:10:20", "h264", "160\n120", 2.0},
      {"webm", " -f webm -c:v libvpx -c:a libvorbis -q:a 0 -vf setpts=0.5*PTS", "vp8", "320\n240", 1.0},
      // This FFmpeg build carries no AMR encoder, the 3GP default.
      {"3gp", " -c:v mpeg4 -ar 8000 -ac 1 -c:a aac -q:v 0 -q:a 0", "mpeg4", "320\n240", 2.0},
      {"flv", " -c:v flv1 -q:v 0 -q:a 0 -vf hflip", "flv1", "320\n240", 2.0},
      {"wmv", " -c:v wmv2 -c:a wmav2 -q:v 0 -q:a 0 -vf vflip", "wmv2", "320\n240", 2.0},
      {"mpg", " -q:v 0 -q:a 0 -vf scale=352:288", "mpeg1video", "352\n288", 2.0},
      {"mov", " -q:v 0 -q:a 0 -vf transpose=1", "h264", "240\n320", 2.0},
  };
  const std::string src = TenSecondClip();
  for (const TClipCase& c : cases) {
    SCOPED_TRACE(c.Ext);
    const std::string out = Dir + "/clip." + c.Ext;
    const AnsiString length = std::string(c.Ext) == "webm" ? " -t 00:00:01.000" : " -t 00:00:02.000";
    const TRunResult r = RunTask(src, " -ss 00:00:03.000", out, AnsiString(" -y") + length + c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), c.Codec);
    EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), c.Size);
    EXPECT_NEAR(ProbeDuration(out), c.Expected, 0.1);
  }
}

TEST_F(TranscodeMedia, ASlowedAviClipStoresEachPictureOnceLikeTheTool) {
  // Half speed: every picture fills two slots of the 25 fps AVI. The repeat is an empty chunk,
  // not a second encoding of the same picture.
  const AnsiString options =
      " -y -t 00:00:02.000 -c:v mpeg4 -q:v 0 -q:a 0 -vf trim=duration=1,setpts=2*PTS -af atrim=duration=1";
  const std::string src = TenSecondClip();
  const std::string ours = Dir + "/slow.avi";
  const std::string theirs = Dir + "/tool-slow.avi";
  const TRunResult r = RunTask(src, " -ss 00:00:03.000", ours, options);
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  testsupport::RunOk("ffmpeg -hide_banner -loglevel error -ss 00:00:03.000 -i " + testsupport::ShellQuote(src) +
                     ShellWords(options) + " " + testsupport::ShellQuote(theirs));
  const auto pictures = [](const std::string& file) {
    std::string out;
    testsupport::Run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                         testsupport::ShellQuote(file) + " | grep -c -v '^0$'",
                     &out);
    return std::atoi(out.c_str());
  };
  EXPECT_EQ(pictures(ours), 25);
  EXPECT_EQ(pictures(ours), pictures(theirs));
  EXPECT_EQ(Probe(ours, "stream=nb_frames", "v:0"), "50");
  EXPECT_EQ(Probe(ours, "stream=nb_frames", "v:0"), Probe(theirs, "stream=nb_frames", "v:0"));
  EXPECT_NEAR(ProbeDuration(ours), 2.0, 0.05);
}

struct TDecoderCase {
  const char* Name;
  const char* Encode;  // the tool's options that make the source
  const char* Ext;
};

// The engine's decoders take their pictures from the stream's own buffer pool. Odd sizes, deep
// and palette formats and frame threads on each codec: every decoded picture must be the one
// the tool decodes with FFmpeg's own buffers.
TEST_F(TranscodeMedia, EachDecoderGivesTheToolsPicturesThroughTheEnginesBuffers) {
  const TDecoderCase cases[] = {
      {"h264-bframes", "-s 334x250 -c:v libx264 -bf 3 -pix_fmt yuv420p", "mp4"},
      {"h264-444-10bit", "-s 333x251 -c:v libx264 -pix_fmt yuv444p10le", "mkv"},
      {"hevc-422", "-s 334x250 -c:v libx265 -x265-params log-level=none -pix_fmt yuv422p", "mkv"},
      {"mpeg2-422", "-s 334x250 -c:v mpeg2video -bf 2 -pix_fmt yuv422p", "mpg"},
      {"mpeg4", "-s 334x250 -c:v mpeg4 -bf 1", "avi"},
      {"vp9-alpha", "-s 333x251 -c:v libvpx-vp9 -pix_fmt yuva420p -deadline realtime", "webm"},
      {"mjpeg-422", "-s 333x251 -c:v mjpeg -pix_fmt yuvj422p", "avi"},
      {"prores-10bit", "-s 334x250 -c:v prores_ks -pix_fmt yuv422p10le", "mov"},
      {"ffv1-rgb", "-s 333x251 -c:v ffv1 -pix_fmt bgr0", "mkv"},
      {"png-rgba", "-s 333x251 -c:v png -pix_fmt rgba", "mov"},
      {"gif-palette", "-s 333x251 -c:v gif", "gif"},
  };
  for (const TDecoderCase& c : cases) {
    const std::string src = Dir + "/" + c.Name + "." + c.Ext;
    testsupport::RunOk("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=400x300:rate=25:duration=1.2 " +
                       std::string(c.Encode) + " -an " + testsupport::ShellQuote(src));
    CheckPicturesAgainstTheTool(src, c.Name);
  }
  // A stream whose pictures change size halfway: the pool's buffers of the first size are
  // dropped and the rest decoded into buffers of the second.
  const std::string first = Dir + "/first.ts", second = Dir + "/second.ts", both = Dir + "/both.ts";
  const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=rate=25:duration=0.6:size=";
  testsupport::RunOk(make + "334x250 -c:v libx264 -bf 2 -an " + testsupport::ShellQuote(first));
  testsupport::RunOk(make + "480x272 -c:v libx264 -bf 2 -an " + testsupport::ShellQuote(second));
  testsupport::RunOk("cat " + testsupport::ShellQuote(first) + " " + testsupport::ShellQuote(second) + " > " +
                     testsupport::ShellQuote(both));
  CheckPicturesAgainstTheTool(both, "size-change");
}

// A transport stream has no index: its demuxer lands on whatever packet comes before the start in
// decoding order, often past the key frame the first picture needs, and decoding could only
// begin at the next key frame. Every stretch must hold the same pictures as the same stretch of
// the MP4 whose video the stream carries packet for packet.
TEST_F(TranscodeMedia, StretchesOfATransportStreamStartAtTheirFirstPicture) {
  const std::string mp4 = testsupport::Fixture(
      "transcode-h264-keys.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -preset veryfast "
      "-pix_fmt yuv420p -g 25 -keyint_min 25 -force_key_frames 'expr:gte(t,n_forced)' {out}");
  const std::string ts =
      testsupport::Fixture("transcode-h264-keys.ts", "ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(mp4) +
                                                         " -map 0:v -c copy -f mpegts {out}");
  const auto pictures = [&](const std::string& source, const char* start, const char* length) {
    const std::string out = Dir + "/pictures.md5";
    const TRunResult r = RunTask(source, AnsiString(" -ss ") + start, out, AnsiString(" -y -map 0:v -t ") + length + " -f framemd5");
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    // The checksums alone: the two containers count time in other units.
    std::string sums;
    std::istringstream lines(testsupport::RunOk("cat " + testsupport::ShellQuote(out)));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') sums += line.substr(line.rfind(',') + 1) + "\n";
    return sums;
  };
  for (const auto& [start, length] : {std::pair{"1.48", "0.5"}, {"1.04", "1"}, {"0.52", "0.3"}, {"2.92", "1"}}) {
    SCOPED_TRACE(start);
    const std::string expected = pictures(mp4, start, length);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(pictures(ts, start, length), expected);
  }
}

// An MP4 whose sound track's edit list starts inside its first frame, so that its first sound
// comes 67 samples after its first picture. A stretch from the start lasts the length asked,
// counted from the start, as the tool's output does decoding from the start: the sound alone to
// the sample, and the sound of a clip packet for packet. A broadcast that sends its sound ahead
// keeps that sound, its first sample the file's start.
TEST_F(TranscodeMedia, ALengthFromTheStartIsCountedFromTheStartWhereTheSoundBeginsLater) {
  const std::string late = latetimes::SoundAfterFirstPicture();
  const std::string early = earlysound::ToolBroadcastTs("160x120", 2);
  const struct {
    const std::string& Source;
    const char* Name;
    const char* Options;
    const char* Stream;
  } cases[] = {
      {late, "late.wav", " -y -t 00:00:02.217 -vn -q:a 0", "a"},
      {late, "late-1s.wav", " -y -t 00:00:01.000 -vn -q:a 0", "a"},
      {late, "late.mp4", " -y -t 00:00:02.217 -c:v mpeg4 -q:v 0 -q:a 0", "a"},
      {early, "early.wav", " -y -t 00:00:01.500 -vn -q:a 0", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string ours = Dir + "/ours-" + c.Name, theirs = Dir + "/theirs-" + c.Name;
    const TRunResult r = RunTask(c.Source, " -ss 00:00:00.000", ours, c.Options);
    ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(c.Source) + " -ss 00:00:00.000" +
                       ShellWords(c.Options) + " " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(Packets(ours, c.Stream), Packets(theirs, c.Stream));
  }
}

// A broadcast of 29.97 pictures a second stamped on a 30 Hz clock that steps to keep up, whose
// first second looks like 29.92 pictures a second, cut from its start: the clip has the picture
// rate the tool reads from its first seconds and as many pictures as the tool's clip.
TEST_F(TranscodeMedia, ABroadcastOnASteppingClockKeepsTheToolsPictureRate) {
  const std::string ts = steppedclock::Ts(), ours = Dir + "/ours.mp4", theirs = Dir + "/theirs.mp4";
  const std::string start = " -ss 00:00:00.000", options = " -y -t 00:00:08.152 -c:v libx264 -q:v 0 -q:a 0";
  const TRunResult r = RunTask(ts, AnsiString(start), ours, AnsiString(options));
  ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
  testsupport::RunOk("ffmpeg -nostdin -v error" + start + " -i " + testsupport::ShellQuote(ts) + options + " " +
                     testsupport::ShellQuote(theirs));
  EXPECT_EQ(steppedclock::PictureRate(ours), steppedclock::PictureRate(theirs));
  EXPECT_EQ(latedecodetimes::PacketFacts(ours), latedecodetimes::PacketFacts(theirs));
}

// A stretch that holds pictures either gives them or fails with a message naming the input: a
// run never ends as done with nothing written. First a start between the file's start (its
// sound, which the tool's transport streams send about 23 ms ahead) and its first picture, then
// a stretch whose pictures are all damaged.
TEST(TranscodeNothingWritten, AStretchWithPicturesThatGivesNoneIsAFailureNamingTheInput) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("nothing-written");
  const std::string ts = earlysound::ToolBroadcastTs("320x240", 10);
  const TRunResult r = RunTask(ts, " -ss 00:00:00.021", dir + "/picture-%d.jpg",
                               " -y -q:v 0 -f image2 -t 00:00:01.000");
  const int written = CountFiles(dir, "^picture-[0-9]+[.]jpg$");
  if (r.Finished) {
    EXPECT_EQ(written, 25) << "a run that ended as done wrote " << written << " of the stretch's 25 pictures";
  } else {
    EXPECT_NE(r.ExceptionMessage.find("Nothing was written"), std::string::npos) << r.ExceptionMessage;
    EXPECT_NE(r.ExceptionMessage.find(ts), std::string::npos) << r.ExceptionMessage;
  }

  // PNG pictures whose data after the first second is no zlib stream: the file is whole and its
  // packets are all there, but no picture of the stretch can be decoded (the tool writes nothing
  // and exits as if it had succeeded).
  const std::string damaged = testsupport::Fixture(
      "png-pictures-damaged-after-1s.avi",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v png -f avi {out} && "
      "python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/damage_png_pictures.py") +
          " {out} 25");
  const TRunResult broken =
      RunTask(damaged, " -ss 00:00:01.200", dir + "/broken-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:01.000");
  EXPECT_FALSE(broken.Finished);
  EXPECT_EQ(broken.ExceptionMessage,
            "Nothing was written: no picture of \"" + damaged + "\" from 1.200 s on could be decoded");
  EXPECT_EQ(CountFiles(dir, "^broken-[0-9]+[.]jpg$"), 0);
  testsupport::RemoveTree(dir);
}

// A stretch that starts inside a picture holds the picture shown then, which comes before its
// start: a camera's one-picture recording taken from 0.008 s (the start a fifth of the way
// along), and a stretch inside a second in which a recorder dropped its pictures. When those
// pictures cannot be decoded, the clip and the images fail the same way as from the start, and
// leave no file that holds nothing.
TEST(TranscodeNothingWritten, AStretchThatStartsInsideAnUndecodablePictureFailsAsFromTheStart) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("nothing-written-inside");
  const std::string one = undecodable::OnePictureMov(), gap = undecodable::PicturesWithAGapMov();
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Length;
    const char* From;
  } cases[] = {
      {one, "00:00:00.000", "00:00:00.024", "0.000"},
      {one, "00:00:00.008", "00:00:00.024", "0.008"},
      {one, "00:00:00.020", "00:00:00.020", "0.020"},
      {gap, "00:00:01.000", "00:00:00.200", "1.000"},
  };
  for (const auto& c : cases) {
    for (const bool images : {false, true}) {
      SCOPED_TRACE(c.Source + " from " + c.Start + (images ? " as images" : " as a clip"));
      const std::string out = dir + (images ? "/picture-%d.jpg" : "/clip.mp4");
      const AnsiString options = images ? AnsiString(" -y -q:v 0 -f image2 -t ") + c.Length
                                        : AnsiString(" -y -t ") + c.Length + " -c:v libx264 -q:v 0 -q:a 0";
      const TRunResult r = RunTask(c.Source, AnsiString(" -ss ") + c.Start, out, options);
      EXPECT_FALSE(r.Finished);
      EXPECT_EQ(r.ExceptionMessage,
                "Nothing was written: no picture of \"" + c.Source + "\" from " + c.From + " s on could be decoded");
      EXPECT_EQ(CountFiles(dir, ".*"), 0);
    }
  }
  testsupport::RemoveTree(dir);
}

// When the pictures decode, a stretch that lies wholly inside a picture's time (a camera's
// one-picture recording taken from 0.008 s for 0.02 s, in PNG, VP8 or H.264) holds that picture, the
// one the window shows at its start: the clip and the images hold it once, as the tool writes it
// from where the picture starts (they said done over a clip without a stream and no image). A
// stretch after the pictures stop while the sound goes on holds no picture of its own: the run
// ends as the tool's does, done, with no image, and is not told that nothing could be decoded.
TEST(TranscodeNothingWritten, AStretchInsideAPictureHoldsItAndOneAfterTheLastPictureHoldsNone) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("nothing-written-after");
  const std::string one = testsupport::Fixture(
      "one-picture.mov",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.04 -c:v png -f mov {out}");
  const std::string oneVp8 = testsupport::Fixture(
      "one-picture.webm", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 1 "
                          "-c:v libvpx -f webm {out}");
  const std::string oneH264 = testsupport::Fixture(
      "one-picture.mp4", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 1 "
                         "-c:v libx264 -f mp4 {out}");
  const std::string shortPictures = testsupport::Fixture(
      "pictures-stop-at-1s.mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=2 "
      "-c:v libx264 -preset veryfast -c:a flac -f matroska {out}");
  const struct {
    const std::string& Source;
    const char* Start;
    const char* Output;
    const char* Options;
    // Where the stretch's picture starts, for the tool to write it from; none when it holds none.
    const char* PictureFrom;
  } cases[] = {
      {one, "00:00:00.008", "clip.mp4", " -y -t 00:00:00.020 -c:v mpeg4 -q:v 0 -q:a 0", "0"},
      {one, "00:00:00.008", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:00.020", "0"},
      {oneVp8, "00:00:00.008", "clip.mp4", " -y -t 00:00:00.020 -c:v mpeg4 -q:v 0 -q:a 0", "0"},
      {oneVp8, "00:00:00.008", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:00.020", "0"},
      {oneH264, "00:00:00.008", "clip.mp4", " -y -t 00:00:00.020 -c:v mpeg4 -q:v 0 -q:a 0", "0"},
      {oneH264, "00:00:00.008", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:00.020", "0"},
      {shortPictures, "00:00:01.500", "p-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:00.300", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " from " + c.Start + " to " + c.Output);
    const std::string ours = dir + "/ours", theirs = dir + "/theirs";
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs));
    const TRunResult r = RunTask(c.Source, AnsiString(" -ss ") + c.Start, ours + "/" + c.Output, c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_EQ(testsupport::Run("ffmpeg -nostdin -v quiet -ss " + std::string(c.PictureFrom ? c.PictureFrom : c.Start) +
                               " -i " + testsupport::ShellQuote(c.Source) + std::string(c.Options) + " " +
                               testsupport::ShellQuote(theirs + "/" + c.Output)),
              0);
    EXPECT_EQ(CountFiles(ours, "."), c.PictureFrom ? 1 : 0);
    EXPECT_EQ(CountFiles(ours, "."), CountFiles(theirs, "."));
    if (CountFiles(theirs, ".") == 1) {
      const auto pictures = [&](const std::string& Folder) {
        return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(Folder + "/" + c.Output) +
                                  " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6");
      };
      const std::string sums = pictures(ours);
      EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 1);
      EXPECT_EQ(sums, pictures(theirs));
    }
    testsupport::RemoveTree(ours);
    testsupport::RemoveTree(theirs);
  }
  testsupport::RemoveTree(dir);
}

// The tool's transport streams hold one key frame in ten seconds at 25 pictures a second, and
// a seek by time lands on the packet before the time, past that key frame, even when sent to
// before the file's start. Every time inside the file still gives the picture the tool gives
// decoding the file from its start (read through a pipe, which it cannot seek in), byte for byte.
TEST(TranscodeSeek, EveryTimeInsideABroadcastWithOneKeyFrameGivesTheToolsPicture) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("one-key-frame");
  const std::string ts = earlysound::ToolBroadcastTs("320x240", 10);
  // Before the first picture, in the first second, and late in the file.
  for (const char* at : {"00:00:00.021", "00:00:02.990", "00:00:06.989", "00:00:09.900"}) {
    SCOPED_TRACE(at);
    const std::string ours = dir + "/ours.jpg", theirs = dir + "/theirs.jpg";
    const TRunResult r = RunTask(ts, AnsiString(" -ss ") + at, ours, " -y -q:v 0 -f image2 -vframes 1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("cat " + testsupport::ShellQuote(ts) + " | ffmpeg -nostdin -v error -y -ss " + at +
                       " -i - -q:v 0 -f image2 -vframes 1 " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(testsupport::RunOk("md5sum < " + testsupport::ShellQuote(ours)),
              testsupport::RunOk("md5sum < " + testsupport::ShellQuote(theirs)));
  }
  testsupport::RemoveTree(dir);
}

// A short Flash video (0.8 s, one key frame, reordered pictures) ends with the tag that closes its
// H.264 stream, which the demuxer indexes as a key frame at the last decoding time: a seek at or
// after that time lands on the tag, after every picture, and one a second further back falls
// before the first time in the index, which the demuxer refuses. Each of the last pictures is
// still the tool's, byte for byte; a time inside the last picture gives that picture, as the
// tool writes it from where it starts (it writes nothing from inside it).
TEST(TranscodeSeek, ThePicturesAfterTheLastDecodingTimeOfAShortFlashVideoAreTheTools) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("flv-end");
  const std::string flv = testsupport::Fixture(
      "short-one-key-frame-reordered.flv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.8 -c:v libx264 -g 250 "
      "-bf 2 {out}");
  const std::pair<const char*, const char*> times[] = {{"00:00:00.680", "00:00:00.680"},
                                                       {"00:00:00.700", "00:00:00.700"},
                                                       {"00:00:00.740", "00:00:00.740"},
                                                       {"00:00:00.780", "00:00:00.760"}};
  for (const auto& [at, from] : times) {
    SCOPED_TRACE(at);
    const std::string ours = dir + "/ours.jpg", theirs = dir + "/theirs.jpg";
    testsupport::RunOk("rm -f " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs));
    const TRunResult r = RunTask(flv, AnsiString(" -ss ") + at, ours, " -y -q:v 0 -f image2 -vframes 1");
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -y -ss " + std::string(from) + " -i " + testsupport::ShellQuote(flv) +
                       " -q:v 0 -f image2 -vframes 1 " + testsupport::ShellQuote(theirs));
    ASSERT_EQ(CountFiles(dir, "^ours"), 1);
    ASSERT_EQ(CountFiles(dir, "^theirs"), 1);
    EXPECT_EQ(testsupport::RunOk("md5sum < " + testsupport::ShellQuote(ours)),
              testsupport::RunOk("md5sum < " + testsupport::ShellQuote(theirs)));
  }
  testsupport::RemoveTree(dir);
}

// A broadcast whose video packets carry decoding times later than their presentation times
// (FFmpeg says "Invalid timestamps") and whose key frames are timed by their presentation alone.
// A stretch that starts before the second key frame (reached from the first byte) and one that
// starts after it give the clip the tool gives for the same stream before its decoding times
// were moved, read through a pipe (it then decodes from the start and drops what lies before
// the start): the same packets, each picture the same, never the pictures from the file's start
// or from the key frame.
TEST(TranscodeSeek, ABroadcastWithLateDecodingTimesIsClippedFromTheMarkedTime) {
  LoadFFmpegForTest();
  const std::string dir = testsupport::MakeTempDir("late-dts");
  const std::string ts = latedecodetimes::Ts(), tool = latedecodetimes::ToolTs();
  for (const char* at : {"00:00:02.110", "00:00:04.500"}) {
    SCOPED_TRACE(at);
    const std::string start = std::string(" -ss ") + at;
    const std::string options = " -y -t 00:00:03.000 -c:v libx264 -q:v 0 -q:a 0";
    const std::string ours = dir + "/ours.mp4", theirs = dir + "/theirs.mp4";
    const TRunResult r = RunTask(ts, AnsiString(start), ours, AnsiString(options));
    ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("cat " + testsupport::ShellQuote(tool) + " | ffmpeg -nostdin -v error" + start + " -i -" +
                       options + " " + testsupport::ShellQuote(theirs));
    EXPECT_EQ(latedecodetimes::PacketFacts(ours), latedecodetimes::PacketFacts(theirs));
    EXPECT_GT(latedecodetimes::LowestPsnr(ours, theirs), 35);
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
