/*
 * Opens real media files through OpenInput on a TTestOptionModel and checks what the model holds
 * afterwards: a record per file in InputFiles, a record per stream in InputStreams, the timestamp
 * offset and the longest duration. Failures arrive in two ways and both are pinned, as a negative
 * AVERROR result or as a thrown FFmpegException, together with their exact texts. The fixture
 * loads the FFmpeg libraries before each test body. The last test checks only whether a file name
 * may be written to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/binding/error_text.h"
#include "media/binding/ffmpeg_exception.h"
#include "platform/rtl/files.h"
#include "tests/media/engine/engine_test_model.h"

using ::testing::HasSubstr;

namespace {

class InputOpening : public ::testing::Test {
 protected:
  void SetUp() override { LoadFFmpegForTest(); }
};

TEST_F(InputOpening, OpensTheFileWithOneRecordPerStream) {
  TTestOptionModel model;
  ASSERT_EQ(OpenInput(model, SimpleClip()), 0) << model.LastErrorMessage;
  ASSERT_EQ(model.InputFiles.size(), 1u);
  ASSERT_EQ(model.InputStreams.size(), 2u);
  EXPECT_EQ(model.InputFiles[0]->IstIndex, 0);
  EXPECT_EQ(model.InputFiles[0]->NbStreams, 2);
  const TInputStream* video = model.InputStreams[0];
  const TInputStream* audio = model.InputStreams[1];
  // A stream starts out discarded, both in the record and in the AVStream, and stays so until an
  // output picks it.
  EXPECT_EQ(video->Discard, 1);
  EXPECT_EQ(video->St->discard, AVDISCARD_ALL);
  ASSERT_NE(video->Dec, nullptr);
  EXPECT_STREQ(video->Dec->name, "mpeg4");
  EXPECT_EQ(video->ResampleWidth, 320);
  EXPECT_EQ(video->ResampleHeight, 240);
  EXPECT_EQ(audio->ResampleSampleRate, 44100);
  EXPECT_EQ(audio->ResampleChannels, 2);
  EXPECT_EQ(audio->ResampleChannelLayout, AV_CH_LAYOUT_STEREO);
  // Durations are in microseconds, so this is 2 s with a tenth of a second of slack.
  EXPECT_NEAR(model.MaxInputDuration, 2000000, 100000);
  EXPECT_EQ(model.InputFiles[0]->TsOffset, 0);
}

TEST_F(InputOpening, StartPositionSeeksAndOffsetsTimestamps) {
  {
    TTestOptionModel model;
    ASSERT_EQ(OpenInput(model, SimpleClip(), "-ss 1"), 0) << model.LastErrorMessage;
    const AVFormatContext* ic = model.InputFiles[0]->Ctx;
    // A container may give no start time. AV_NOPTS_VALUE is the lowest 64-bit number and would
    // ruin the sum below, so it counts as 0.
    const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
    // The offset is the seek target negated: with a start time of 0, -ss 1 gives -1000000, which
    // brings the seek point to zero.
    EXPECT_EQ(model.InputFiles[0]->TsOffset, -(1000000 + start));
    EXPECT_NEAR(model.MaxInputDuration, 1000000, 100000);
  }
  TTestOptionModel model;
  ASSERT_EQ(OpenInput(model, SimpleClip(), "-copyts -itsoffset 2 -ss 1"), 0) << model.LastErrorMessage;
  // Under -copyts the seek is not subtracted, so only the 2 s of -itsoffset remain.
  EXPECT_EQ(model.InputFiles[0]->TsOffset, 2000000);
}

TEST_F(InputOpening, ReturnedFailuresCarryTheirTexts) {
  TTestOptionModel model;
  // The file is missing too, yet the format is what gets reported: -f is judged before the file is
  // looked for.
  EXPECT_EQ(OpenInput(model, "/nonexistent/x.mkv", "-f nosuchformat"), AVERROR(EINVAL));
  EXPECT_EQ(model.LastErrorMessage, "Unknown input format: \"nosuchformat\"");

  // The libraries' words for a file that is not there, or in no format, go to the log.
  EXPECT_EQ(OpenInput(model, "/nonexistent/x.mkv"), AVERROR(ENOENT));
  EXPECT_EQ(model.LastErrorMessage, "\"/nonexistent/x.mkv\" does not exist.");
  const std::string notes = testsupport::MakeTempDir("input-open") + "/notes.mkv";
  testsupport::RunOk("printf 'a shopping list, not a video' > " + testsupport::ShellQuote(notes));
  EXPECT_EQ(OpenInput(model, notes), AVERROR_INVALIDDATA);
  EXPECT_EQ(model.LastErrorMessage, "\"" + notes + "\" is in no format this program can read, or its start is damaged.");
  testsupport::RemoveTree(notes.substr(0, notes.rfind('/')));
  // None of the three failed opens may leave a record behind in the model.
  EXPECT_TRUE(model.InputFiles.empty());
  EXPECT_TRUE(model.InputStreams.empty());
}

TEST_F(InputOpening, DemuxerOptionNobodyTookIsRefusedUnderStrictOptions) {
  TTestOptionModel model;
  try {
    // -s becomes the demuxer option video_size, which the demuxer of this clip does not take. An
    // entry left over after opening is what raises the error.
    OpenInput(model, SimpleClip(), "-s 320x240");
    FAIL() << "no exception";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(e.Message, "Option video_size not found.");
  }
  TTestOptionModel lenient;
  // Without StrictOptions the same text is still stored, but the open goes through and returns 0.
  lenient.StrictOptions = false;
  EXPECT_EQ(OpenInput(lenient, SimpleClip(), "-s 320x240"), 0);
  EXPECT_EQ(lenient.LastErrorMessage, "Option video_size not found.");
}

TEST_F(InputOpening, CodecTagTextsAndNumbersAgree) {
  // The number is the text with its first letter in the lowest byte, as MKTAG packs it: 0x58 X,
  // 0x56 V, 0x49 I, 0x44 D.
  for (const char* options : {"-tag:v XVID", "-tag:v 0x44495658"}) {
    SCOPED_TRACE(options);
    TTestOptionModel model;
    ASSERT_EQ(OpenInput(model, SimpleClip(), options), 0) << model.LastErrorMessage;
    EXPECT_EQ(model.InputStreams[0]->St->codecpar->codec_tag, MKTAG('X', 'V', 'I', 'D'));
  }
  TTestOptionModel model;
  // A text shorter than four letters is filled up with zero bytes.
  ASSERT_EQ(OpenInput(model, SimpleClip(), "-tag:v ab"), 0) << model.LastErrorMessage;
  EXPECT_EQ(model.InputStreams[0]->St->codecpar->codec_tag, MKTAG('a', 'b', 0, 0));
}

TEST_F(InputOpening, SixChannelsWithoutLayoutGetTheDefaultUnlessLimited) {
  // Raw samples have no header, so format, rate and channel count must come from the options, and
  // nothing names a layout.
  const std::string raw = testsupport::Fixture(
      "engine-6ch.s16le",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=300:sample_rate=8000:duration=1 -ac 6 -f s16le {out}");
  {
    TLogCapture log;
    TTestOptionModel model;
    ASSERT_EQ(OpenInput(model, raw, "-f s16le -ar 8000 -ac 6"), 0) << model.LastErrorMessage;
    EXPECT_EQ(model.InputStreams[0]->ResampleChannels, 6);
    AVChannelLayout six{};
    ff::av_channel_layout_default(&six, 6);
    EXPECT_EQ(model.InputStreams[0]->ResampleChannelLayout, six.u.mask);
    EXPECT_TRUE(log.Has("Guessed Channel Layout for  Input Stream #0.0 : 5.1"));
  }
  TTestOptionModel model;
  // Six channels are above the limit of 2, so no layout is guessed and the mask stays 0.
  ASSERT_EQ(OpenInput(model, raw, "-f s16le -ar 8000 -ac 6 -guess_layout_max 2"), 0) << model.LastErrorMessage;
  EXPECT_EQ(model.InputStreams[0]->ResampleChannelLayout, 0u);
}

TEST_F(InputOpening, ForcedDecoderMustExistAndFitTheMediaType) {
  TTestOptionModel model;
  EXPECT_THROW(OpenInput(model, SimpleClip(), "-c:v nosuchcodec"), FFmpegException);
  EXPECT_EQ(model.LastErrorMessage, "Unknown decoder \"nosuchcodec\"");
  // The decoder mp3 exists but decodes audio, while the specifier v asks for video.
  EXPECT_THROW(OpenInput(model, SimpleClip(), "-c:v mp3"), FFmpegException);
  EXPECT_EQ(model.LastErrorMessage, "Invalid decoder type \"mp3\"");
}

TEST_F(InputOpening, RelativeNameWithColonIsALocalFile) {
  TTestOptionModel model;
  const std::string dir = testsupport::MakeTempDir("colon");
  // The name has to be relative for this test, so the process moves into the temporary folder for
  // a while.
  const AnsiString old = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir));
  {
    FILE* f = std::fopen("part:1.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_FALSE(model.CheckFileOverwrite("part:1.bin"));
  EXPECT_EQ(model.LastErrorMessage, "File \"part:1.bin\" already exists. Ignore.");
  // No such file exists, so it may be written. The URL below passes as well, although no local
  // file answers to it.
  EXPECT_TRUE(model.CheckFileOverwrite("part:2.bin"));
  EXPECT_TRUE(model.CheckFileOverwrite("http://example.invalid/x.bin"));
  SetCurrentDir(old);
  testsupport::RemoveTree(dir);
}

}  // namespace
