// A sound file whose header states far more than its fragments hold: the decoder measures it by
// its packets, and a run over what it measured is done.
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
