// What a task's set-up adds on request: the deinterlacing step and the session description of
// RTP outputs, each against the ffmpeg tool.
#include <gtest/gtest.h>

#include "media/binding/logger.h"
#include "tests/media/engine/transcode_test_support.h"

namespace {

class TranscodeSetupSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("setup");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

// What the engine logs at the information level and above, in order.
struct TLogText {
  TLogText() {
    FFLogger()->SetOnLog([this](TObject*, DWORD, TLogLevel Level, const AnsiString& Msg) {
      if (Level <= llInfo) Text += Msg + "\n";
    });
  }
  ~TLogText() { FFLogger()->SetOnLog(nullptr); }
  std::string Text;
};

// Interlaced pictures (two fields of different moments), lossless.
std::string InterlacedClip() {
  return testsupport::Fixture("setup-interlaced.mkv",
                              "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=20:duration=1 "
                              "-vf tinterlace=interleave_top,setfield=tff -c:v ffv1 -f matroska {out}");
}

TEST_F(TranscodeSetupSteps, DeinterlaceGivesTheToolsYadifPictures) {
  const std::string input = InterlacedClip();
  const std::string ours = Dir + "/ours.mkv";
  const std::string tool = Dir + "/tool.mkv";
  TLogText log;
  const TRunResult r = RunTask(input, "", ours, " -y -deinterlace -c:v ffv1 -f matroska");
  ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
  EXPECT_NE(log.Text.find("-deinterlace is deprecated, use -filter:v yadif instead"), std::string::npos) << log.Text;
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(input) +
                     " -vf yadif -c:v ffv1 -f matroska " + testsupport::ShellQuote(tool));
  const std::string expected = FrameChecksums(tool);
  EXPECT_EQ(FrameChecksums(ours), expected);
  EXPECT_NE(FrameChecksums(input), expected) << "yadif changed nothing: the fixture is not interlaced";
}

TEST_F(TranscodeSetupSteps, RtpOutputsLogTheToolsSessionDescription) {
  const std::string input = testsupport::Fixture(
      "setup-short.mkv", "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
                         "-c:v ffv1 -f matroska {out}");
  const AnsiString options = " -c:v mpeg4 -f rtp";
  const std::string url = "rtp://127.0.0.1:45679";
  TLogText log;
  const TRunResult r = RunTask(input, "", url, options);
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  const std::string tool = testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(input) +
                                              ShellWords(options) + " " + url);
  // The tool ends its lines as the description does, with CR LF, after its own "SDP:" line.
  ASSERT_EQ(tool.rfind("SDP:\n", 0), 0u) << tool;
  std::string expected = "SDP:\r\n" + tool.substr(5);
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
  EXPECT_NE(log.Text.find(expected + "\n"), std::string::npos) << log.Text;

  // Not for a file output.
  log.Text.clear();
  const TRunResult plain = RunTask(input, "", Dir + "/plain.mkv", " -c:v mpeg4 -f matroska");
  EXPECT_TRUE(plain.Finished) << plain.ExceptionMessage;
  EXPECT_EQ(log.Text.find("SDP:"), std::string::npos);
}

// Runs on a file without the kind of stream they write (the sound of a silent video, the
// pictures of a sound file): the task fails with a sentence naming both files and what is
// missing; the tool's own words for it go to the log.
TEST_F(TranscodeSetupSteps, AnOutputWithoutAStreamOfItsKindSaysWhatTheInputLacks) {
  const std::string silent = testsupport::Fixture(
      "setup-short.mkv", "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
                         "-c:v ffv1 -f matroska {out}");
  const std::string sound = testsupport::Fixture(
      "setup-sound.mka", "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=1 -c:a flac {out}");
  const struct {
    std::string Input, Output;
    AnsiString Options;
    const char* Lacks;
  } cases[] = {
      {silent, Dir + "/sound.wav", " -y -t 1 -vn -q:a 0", "sound"},
      {silent, Dir + "/clip.mp4", " -y -t 1 -vn", "sound"},
      {sound, Dir + "/picture-%d.jpg", " -y -q:v 0 -f image2", "pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    TLogText log;
    const TRunResult r = RunTask(c.Input, "", c.Output, c.Options);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_EQ(r.ExceptionMessage,
              "Nothing can be written to \"" + c.Output + "\": \"" + c.Input + "\" holds no " + c.Lacks + ".");
    EXPECT_NE(log.Text.find("Output file #0 does not contain any stream"), std::string::npos) << log.Text;
  }
}

// An encoder that will not open for what it is given (Vorbis for sound of 352,800 Hz, as DSD
// decodes to; H.263 for pictures of a size it has no code for): the task fails naming the output, the encoder
// and what it was given; the libraries' words for it go to the log.
TEST_F(TranscodeSetupSteps, AnEncoderThatWillNotOpenIsNamedWithWhatItWasGiven) {
  const std::string silent = testsupport::Fixture(
      "setup-short.mkv", "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
                         "-c:v ffv1 -f matroska {out}");
  const std::string highRate = testsupport::Fixture(
      "setup-352800.wav",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=sample_rate=352800:duration=1 -c:a pcm_s16le {out}");
  const struct {
    std::string Input, Output;
    AnsiString Options;
    const char* Refusal;
  } cases[] = {
      {highRate, Dir + "/clip.mkv", " -y -c:a libvorbis", "the libvorbis encoder would not start for sound of 352800 Hz "
                                                          "in 1 channel."},
      {silent, Dir + "/clip.avi", " -y -c:v h263", "the h263 encoder would not start for pictures of 160x120 in yuv420p."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    TLogText log;
    const TRunResult r = RunTask(c.Input, "", c.Output, c.Options);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_EQ(r.ExceptionMessage, "\"" + c.Output + "\" cannot be written: " + c.Refusal);
    EXPECT_NE(log.Text.find("Error while opening encoder for output stream #0:0"), std::string::npos) << log.Text;
  }
}

}  // namespace
