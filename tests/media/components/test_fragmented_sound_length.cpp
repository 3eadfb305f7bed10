// Sound files whose stated or guessed length is not where their packets end: the decoder measures
// them by their packets, and a run over what it measured is done and holds the sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/run_check_sources.h"

namespace {

using namespace runchecksources;

class FragmentedSoundLength : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("fragment-sound");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

// AAC alone, an initialisation segment and one fragment of 8 s, whose headers state 3,900 s (an
// encoder that guessed the length before writing its fragment): the decoder finds its packets
// end before the stated length, the window then takes the sound the fragment holds, and the WAV
// of that whole length from 0 is done, byte for byte the tool's with the same options.
TEST_F(FragmentedSoundLength, TheWholeSoundOfOneFragmentUnderALongerHeaderIsDone) {
  const std::string source = testsupport::Fixture(
      "run-check-aac-one-fragment-header-3900s.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=8 -c:a aac -movflags "
      "frag_keyframe+empty_moov+default_base_moof -frag_duration 100000000 {out}.in.mp4 && python3 " +
          testsupport::ShellQuote(Scripts + "mp4_stated_length.py") + " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4");
  ASSERT_EQ(testsupport::RunOk("python3 -c \"import sys; print(open(sys.argv[1], 'rb').read().count(b'moof'))\" " +
                               testsupport::ShellQuote(source)),
            "1\n");
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.OpenFile(AnsiToWide(source))) << decoder.LastErrorMessage;
  EXPECT_EQ(decoder.MeasuredDuration(), 3900000000);
  const TCustomDecoder::TStatedLengthCheck stated = decoder.CheckStatedLength();
  EXPECT_EQ(stated.Verdict, TCustomDecoder::TStatedLength::EndsBefore);
  const Int64 measured = stated.PacketsEndUs;
  decoder.CloseFile();
  EXPECT_GE(measured, 8000000);
  EXPECT_LT(measured, 8100000);
  char length[32];
  std::snprintf(length, sizeof length, "00:00:%02d.%03d", int(measured / 1000000), int(measured / 1000 % 1000));
  const AnsiString options = AnsiString(" -y -t ") + length + " -vn -q:a 0";
  const std::string ours = Dir + "/sound.wav", theirs = Dir + "/tool-sound.wav";
  const TRunResult r = RunTask(source, " -ss 00:00:00.000", ours, options);
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) + " -ss 00:00:00.000" +
                     ShellWords(options) + " " + testsupport::ShellQuote(theirs));
  EXPECT_EQ(testsupport::RunOk("cmp " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs) +
                               " && echo same"),
            "same\n");
}

// ADTS whose rate rises (2 s at 44.1 or 22.05 kHz, then 2 s at 48 kHz, joined as a stream
// recorder joins them): its length is guessed from its size and first frames' bit rate, and the
// parser times the frames after the rise at the first rate, so their times run past the guess.
// The whole file's WAV, as long as the file is measured, cut 0.19 s (from 44.1 kHz) and 1 s (from
// 22.05 kHz) off the sound and was done. It holds every sample the tool decodes from the file.
using RaisedRateSoundLength = FragmentedSoundLength;

TEST_F(RaisedRateSoundLength, TheWholeSoundOfARawStreamWhoseRateRisesIsMeasuredAndWritten) {
  const std::string tone = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:duration=2:sample_rate=";
  const auto samples = [](const std::string& File) {
    return std::stoll(testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) +
                                         " -f s16le -ac 1 - | wc -c")) / 2;
  };
  for (const auto& [name, firstRate] : {std::pair<std::string, std::string>{"audio-adts-44k-then-48k.aac", "44100"},
                                        {"audio-adts-22k-then-48k.aac", "22050"}}) {
    SCOPED_TRACE(name);
    const std::string source = testsupport::Fixture(
        name, tone + firstRate + " -c:a aac -f adts {out}.a && " + tone +
                  "48000 -c:a aac -f adts {out}.b && cat {out}.a {out}.b > {out} && rm {out}.a {out}.b");
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(source))) << decoder.LastErrorMessage;
    const Int64 length = decoder.MeasuredDuration();
    decoder.CloseFile();
    ASSERT_GT(length, 0);
    char options[64];
    std::snprintf(options, sizeof options, " -y -t %.3f -vn", double(length) / 1e6);
    const std::string ours = Dir + "/whole-ours.wav", theirs = Dir + "/whole-theirs.wav";
    const TRunResult run = RunTask(source, " -ss 00:00:00.000", ours, options);
    EXPECT_TRUE(run.Finished) << run.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(source) + " " +
                       testsupport::ShellQuote(theirs));
    EXPECT_GT(samples(theirs), 4 * 22050);
    EXPECT_EQ(samples(ours), samples(theirs));
  }
}

}  // namespace
