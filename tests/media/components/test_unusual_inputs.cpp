// Inputs that are whole but unusual, or hostile: pictures without presentation times, headers
// whose length counts from the time line's 0, transport streams whose tables or times lie, and
// files that give no frame at all. What a run writes of them, and what it says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "media/components/decoder.h"
#include "platform/rtl/strings.h"
#include "tests/media/engine/transcode_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

class UnusualInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("unusual");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

std::string Script(const std::string& Name) {
  return "python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/" + Name);
}

// The pictures of Input as JPEG files in Folder, written by the ffmpeg tool decoding from the
// start with Options.
int ToolPictures(const std::string& Input, const std::string& Folder, const std::string& Options) {
  testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(Folder) + " && ffmpeg -nostdin -v error -i " +
                     testsupport::ShellQuote(Input) + " -y -q:v 0 -f image2" + Options + " " +
                     testsupport::ShellQuote(Folder + "/%d.jpg"));
  return CountFiles(Folder, "\\.jpg$");
}

bool SamePictures(const std::string& Ours, const std::string& Theirs, int Count) {
  for (int i = 1; i <= Count; ++i)
    if (!SameBytes(Ours + "/" + std::to_string(i) + ".jpg", Theirs + "/" + std::to_string(i) + ".jpg")) return false;
  return true;
}

// A transport stream as the tool writes it: 4 s of 160x120 H.264 with reordered pictures and
// MP2 sound, its one program's table on its own PID.
std::string ToolTs() {
  return testsupport::Fixture("unusual-tool.ts",
                              "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 "
                              "-f lavfi -i sine=f=440:sample_rate=48000:duration=4 -c:v libx264 -bf 2 -g 50 "
                              "-c:a mp2 -b:a 64k -f mpegts {out}");
}

std::string HostileTs(const std::string& Name, const std::string& Mode) {
  return testsupport::Fixture("unusual-" + Name + ".ts", Script("ts_hostile_tables.py") + " " +
                                                             testsupport::ShellQuote(ToolTs()) + " {out} " + Mode);
}

// An AVI of H.264 with B-frames stores decoding times only; a raw stream stores none. The
// decoder times each picture by the packet sent last, which lies its reordering delay later,
// and gives the last ones no time: every picture the file holds is written all the same, each
// the tool's own picture decoding from the start (the same packets with generated presentation
// times give the same).
TEST_F(UnusualInputs, PicturesWithoutPresentationTimesAreAllWritten) {
  const struct {
    const char* Name;
    const char* Make;
    const char* Length;
    int Pictures;
  } cases[] = {
      {"bframes.avi", "-frames:v 30 -c:v libx264 -bf 2", "00:00:01.200", 30},
      {"one.h264", "-frames:v 1 -c:v libx264", "00:00:00.040", 1},
      {"two.h264", "-frames:v 2 -c:v libx264", "00:00:00.080", 2},
      {"two.hevc", "-frames:v 2 -c:v libx265 -x265-params log-level=error", "00:00:00.080", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = testsupport::Fixture(
        std::string("unusual-") + c.Name,
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 ") + c.Make + " {out}");
    const std::string ours = Dir + "/ours-" + c.Name, theirs = Dir + "/theirs-" + c.Name;
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours));
    const TRunResult r = RunTask(input, " -ss 00:00:00.000", ours + "/%d.jpg",
                                 AnsiString(" -y -q:v 0 -f image2 -t ") + c.Length);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_EQ(ToolPictures(input, theirs, ""), c.Pictures);
    EXPECT_EQ(CountFiles(ours, "\\.jpg$"), c.Pictures);
    EXPECT_TRUE(SamePictures(ours, theirs, c.Pictures));
  }
}

// An icon is one picture that carries no time and states no rate: FFmpeg counts its stream at
// the rate of its time base (90 kHz), a rate no picture comes at. The decoder measures no length
// for it from that rate (one tick would be 11 us, a length that a run's millisecond option
// rounds to nothing), so a run over the whole file, limited to the length the decoder measures
// where it measures one, writes the picture, the tool's own.
TEST_F(UnusualInputs, AStillThatStatesNoRateIsWrittenByAWholeFileRun) {
  const struct {
    const char* Name;
    const char* Make;
  } cases[] = {
      {"bmp.ico", "-c:v bmp -pix_fmt bgr24"},
      {"png.ico", "-c:v png -pix_fmt rgba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = testsupport::Fixture(
        std::string("unusual-still-") + c.Name,
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x32 -frames:v 1 ") + c.Make + " {out}");
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.OpenFile(AnsiToWide(input))) << decoder.LastErrorMessage;
    const TCustomDecoder::TPictureTimeList& pictures = decoder.PictureTimes();
    const Int64 length = pictures.ShownUs.empty() ? decoder.MeasuredDuration() : pictures.EndUs;
    decoder.CloseFile();
    AnsiString options = " -y -q:v 0 -f image2";
    if (length > 0) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, " -t %.3f", double(length) / 1e6);
      options += seconds;
    }
    const std::string ours = Dir + "/ours-" + c.Name, theirs = Dir + "/theirs-" + c.Name;
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours));
    const TRunResult r = RunTask(input, " -ss 00:00:00.000", ours + "/%d.jpg", options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    ASSERT_EQ(ToolPictures(input, theirs, ""), 1);
    EXPECT_EQ(CountFiles(ours, "\\.jpg$"), 1) << "options:" << options;
    EXPECT_TRUE(SamePictures(ours, theirs, 1));
  }
}

// Headers that state where the presentation ends rather than how long it lasts: a fragmented
// MP4 whose tracks open with a 2.4 s empty edit and state 2.4 s plus their pictures' length, a
// Matroska file whose times start 10 s late and states 14 s. Runs over the whole of them, or
// over their last picture, write every picture the tool writes and are done; the same Matroska
// file cut short is still called so.
TEST_F(UnusualInputs, AHeaderLengthCountedFromTimeZeroIsNotCutShort) {
  const std::string fragmented = testsupport::Fixture(
      "unusual-fragmented.mp4", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=15:duration=6 "
                                "-f lavfi -i sine=duration=6 -c:v libx264 -c:a aac "
                                "-movflags frag_keyframe+empty_moov+default_base_moof {out}");
  const std::string edited = testsupport::Fixture(
      "unusual-empty-edit.mp4",
      Script("mp4_empty_edit.py") + " " + testsupport::ShellQuote(fragmented) + " {out} 2.4 6");
  const std::string late = testsupport::Fixture(
      "unusual-late.mkv", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 "
                          "-c:v libx264 -output_ts_offset 10 {out}");
  const std::string length = Probe(edited, "format=duration");
  ASSERT_EQ(length, "8.533333");  // the empty edit, its pictures' 6 s and their first one's delay
  const struct {
    std::string Input, Start, Options;
  } cases[] = {
      {edited, " -ss 00:00:00.000", " -y -q:v 0 -f image2 -t 00:00:08.533"},
      {late, " -ss 00:00:03.960", " -y -q:v 0 -f image2 -vframes 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    const std::string ours = Dir + "/ours", theirs = Dir + "/theirs";
    testsupport::RunOk("rm -rf " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs) +
                       " && mkdir -p " + testsupport::ShellQuote(ours));
    const TRunResult r = RunTask(c.Input, c.Start, ours + "/%d.jpg", c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_THAT(r.ExceptionMessage, Not(HasSubstr("cut short")));
    if (c.Input == edited) {
      const int pictures = ToolPictures(c.Input, theirs, " -t 8.533");
      EXPECT_GE(pictures, 90);
      EXPECT_EQ(CountFiles(ours, "\\.jpg$"), pictures);
    } else {
      EXPECT_EQ(CountFiles(ours, "\\.jpg$"), 1);
    }
  }

  const std::string cut = testsupport::Fixture(
      "unusual-late-cut.mkv", "cp " + testsupport::ShellQuote(late) +
                                  " {out} && truncate -s $(( $(stat -c%s {out}) / 2 )) {out}");
  const TRunResult r = RunTask(cut, " -ss 00:00:00.000", Dir + "/cut.mp4", " -y -c:v libx264");
  EXPECT_FALSE(r.Finished);
  EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + cut + "\" ended at 00:00:0"));
  EXPECT_THAT(r.ExceptionMessage, HasSubstr(": it is cut short or still being written."));
}

// Transport streams whose tables or times lie. Tables that list each other's PIDs as streams, the
// video's PID also a table's: no crash (the set-up read streams the demuxer added later), the
// clip holds the sound FFmpeg finds, and the images, of which FFmpeg finds none, fail instead of
// being done with nothing. 250 programs whose tables all list the same streams, repeated halfway:
// each failed seek read the tables again and added streams, to the demuxer's limit and hundreds of
// megabytes, until the run failed out of memory; now it ends as the tool's does, with nothing
// written, and says so. Video whose decoding times lie an hour past its presentation times (the
// first packet has a presentation time alone): the stretch has every picture the tool writes
// from the same packets with true times.
TEST_F(UnusualInputs, HostileTransportStreamsNeitherCrashNorSucceedEmpty) {
  const std::string crossed = HostileTs("crossed", "crossed");
  TRunResult r = RunTask(crossed, " -ss 00:00:00.800", Dir + "/crossed.mp4", " -y -t 00:00:02.000 -c:v libx264");
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  EXPECT_EQ(Probe(Dir + "/crossed.mp4", "stream=codec_type"), "audio");

  const std::string programs = HostileTs("programs", "programs 250");
  for (const std::string& input : {crossed, programs}) {
    SCOPED_TRACE(input);
    const std::string folder = Dir + "/" + (input == crossed ? "crossed" : "programs");
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    r = RunTask(input, " -ss 00:00:00.800", folder + "/%d.jpg", " -y -q:v 0 -f image2 -t 00:00:02.000");
    EXPECT_FALSE(r.Finished);
    EXPECT_THAT(r.ExceptionMessage, StartsWith("Nothing was written: no picture of \"" + input + "\" from 0.800 s"));
    EXPECT_EQ(CountFiles(folder, "\\.jpg$"), 0);
  }

  const std::string early = HostileTs("hour-early", "hour-early");
  const std::string ours = Dir + "/early", theirs = Dir + "/true";
  testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(ours));
  r = RunTask(early, " -ss 00:00:00.000", ours + "/%d.jpg", " -y -q:v 0 -f image2 -t 00:00:04.000");
  EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
  const int pictures = ToolPictures(ToolTs(), theirs, " -t 4");
  EXPECT_EQ(pictures, 100);
  EXPECT_EQ(CountFiles(ours, "\\.jpg$"), pictures);
}

// Files that give no frame of their pictures: an MP4 of MPEG-4 Visual and a 3GP of H.263 cut
// right after their index (the probe finds no picture size, so the images' output gets no
// stream) are cut short; an initialisation segment holds nothing that can be decoded. Each says
// so in one sentence, which FFmpeg's words about the stream it could not set up do not follow.
TEST_F(UnusualInputs, InputsThatGiveNoPictureSayWhy) {
  for (const std::string kind : {"mpeg4 mp4", "h263 3gp"}) {
    const std::string codec = kind.substr(0, kind.find(' ')), ext = kind.substr(kind.find(' ') + 1);
    SCOPED_TRACE(codec);
    const std::string whole = testsupport::Fixture(
        "unusual-whole-" + codec + "." + ext,
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25:duration=4 -f lavfi -i sine=duration=4 "
        "-c:v " + codec + " -c:a aac -ar 44100 -movflags +faststart {out}");
    const std::string cut = testsupport::Fixture("unusual-cut-" + codec + "." + ext,
                                                 Script("cut_mp4_after_moov.py") + " " +
                                                     testsupport::ShellQuote(whole) + " {out} 0");
    const TRunResult r = RunTask(cut, " -ss 00:00:00.000", Dir + "/%d.jpg", " -y -q:v 0 -f image2 -t 00:00:04.000");
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage, "Input file \"" + cut +
                                      "\" ended at 00:00:00.000 of the expected 00:00:04.000: it is cut "
                                      "short or still being written.");
  }

  const std::string fragmented = testsupport::Fixture(
      "unusual-fragmented-av.mp4", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25:duration=4 "
                                   "-f lavfi -i sine=duration=4 -c:v libx264 -c:a aac "
                                   "-movflags frag_keyframe+empty_moov {out}");
  const std::string init = testsupport::Fixture(
      "unusual-init.mp4", Script("cut_mp4_after_moov.py") + " " + testsupport::ShellQuote(fragmented) + " {out} 0");
  for (const char* options : {" -y -q:v 0 -f image2", " -y -c:v libx264"}) {
    SCOPED_TRACE(options);
    const std::string output = Dir + (options[5] == 'q' ? "/%d.jpg" : "/clip.mp4");
    const TRunResult r = RunTask(init, " -ss 00:00:00.000", output, options);
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage, "Input file \"" + init +
                                      "\" holds nothing that can be decoded: FFmpeg finds none of the frames its "
                                      "header announces in it (a coding it cannot read, or damaged data).");
  }
}

}  // namespace
