// Join mode: several inputs one after another into one output, against the ffmpeg tool's concat
// of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tests/media/engine/transcode_test_support.h"

namespace {

// Three one-second parts of different pictures and tones, lossless.
std::string Part(int Index) {
  const std::string n = std::to_string(Index);
  // The index moves both hue and tone: part 0 has hue 0 and 300 Hz, part 1 hue 90 and 500 Hz, part
  // 2 hue 180 and 700 Hz. Parts joined in the wrong order, or one taken twice, therefore change
  // the checksums.
  return testsupport::Fixture(
      "join-part" + n + ".mkv",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1,hue=h=" +
          std::to_string(Index * 90) + " -f lavfi -i sine=f=" + std::to_string(300 + 200 * Index) +
          ":sample_rate=8000:duration=1 -c:v ffv1 -c:a pcm_s16le -f matroska {out}");
}

class TranscodeJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("join");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

std::string AudioChecksums(const std::string& File) {
  // One checksum covers all the decoded sound, so it does not depend on how the samples are
  // divided into packets.
  return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(File) + " -map 0:a -f md5 -");
}

TEST_F(TranscodeJoin, ThreeInputsFollowEachOtherAsInTheToolsConcat) {
  const std::vector<std::string> parts{Part(0), Part(1), Part(2)};
  const AnsiString options = " -y -c:v ffv1 -c:a pcm_s16le -f matroska";
  const std::string ours = Dir + "/ours.mkv";
  const std::string tool = Dir + "/tool.mkv";

  TCustomFFmpeg task;
  // The order of opening is the order of joining, and the index Progress.FileIndex reports.
  for (const std::string& p : parts) ASSERT_GE(OpenInput(task, p), 0) << task.LastErrorMessage;
  {
    TScopedContext ctx(task);
    ASSERT_EQ(task.OpenOutputFile(ctx.C, options, true, UTF8Decode(ours), ""), 0) << task.LastErrorMessage;
  }
  EXPECT_TRUE(task.Joined);
  // One picture and one sound stream, counted once for the joined output and not once per input,
  // which would give 6.
  EXPECT_EQ(task.JoinStreamCount, 2);
  std::vector<int> fileIndexes;
  task.ProgressInterval = 0;
  task.ProgressProc = [&](TObject*, const TTaskProgress& Progress) {
    // Notes an index only when it differs from the last one noted, so repeated reports shrink to
    // one entry, while a return to an earlier input would still show up.
    if (fileIndexes.empty() || fileIndexes.back() != Progress.FileIndex) fileIndexes.push_back(Progress.FileIndex);
  };
  bool finished = false;
  AnsiString message;
  task.TerminateProc = [&](TObject*) {
    finished = task.Finished;
    message = task.ExceptionMessage;
  };
  task.Start(false);
  ASSERT_TRUE(finished) << message;
  // The inputs are reported in turn, and -1 follows once none of them is current any more.
  EXPECT_EQ(fileIndexes, (std::vector<int>{0, 1, 2, -1}));

  std::string list;
  // The concat demuxer reads one file line per input; -safe 0 below lets it accept the absolute
  // paths.
  for (const std::string& p : parts) list += "file " + testsupport::ShellQuote(p) + "\n";
  testsupport::RunOk("printf %s " + testsupport::ShellQuote(list) + " > " + Dir + "/list.txt");
  testsupport::RunOk("ffmpeg -nostdin -v error -f concat -safe 0 -i " + Dir + "/list.txt" + ShellWords(options) + " " +
                     testsupport::ShellQuote(tool));
  const std::string pictures = FrameChecksums(tool);
  // Three parts of one second at 10 pictures a second give 30 lines. This checks the tool's own
  // result first, so that two equally short outputs cannot pass as equal.
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), '\n'), 30);
  EXPECT_EQ(FrameChecksums(ours), pictures);
  EXPECT_EQ(AudioChecksums(ours), AudioChecksums(tool));
  // The tolerance is just over one picture, which lasts 0.1 s here.
  EXPECT_NEAR(ProbeDuration(ours), 3.0, 0.11);
}

TEST_F(TranscodeJoin, InputsWithDifferentStreamsCannotBeJoined) {
  // Same size, rate and codec as the pictures of Part(0), so the missing sound stream is the
  // difference that must cause the refusal.
  const std::string silent = testsupport::Fixture(
      "join-silent.mkv",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
      "-c:v ffv1 -f matroska {out}");
  TCustomFFmpeg task;
  ASSERT_GE(OpenInput(task, Part(0)), 0);
  ASSERT_GE(OpenInput(task, silent), 0);
  const std::string out = Dir + "/refused.mkv";
  TScopedContext ctx(task);
  EXPECT_EQ(task.OpenOutputFile(ctx.C, " -y -f matroska", true, UTF8Decode(out), ""), -1);
  EXPECT_EQ(task.LastErrorMessage, "Cannot join files with diffrent steams state");
  // A refused join must leave the task without a half-made output: no joined state, no output file
  // or stream entries, and nothing on disk.
  EXPECT_FALSE(task.Joined);
  EXPECT_TRUE(task.OutputFiles.empty());
  EXPECT_TRUE(task.OutputStreams.empty());
  EXPECT_FALSE(testsupport::Run("test -e " + testsupport::ShellQuote(out)) == 0) << "the empty output stays";
}

// A later part whose sound this build cannot decode (a Matroska track whose codec it does not
// know): the task fails before writing, naming that part's sound, not with the library's words
// for the filters it could not build.
TEST_F(TranscodeJoin, ALaterPartWhoseSoundCannotBeDecodedIsNamed) {
  // The new codec name is 13 bytes long like the one it replaces, so the sizes stored in the
  // Matroska file still hold and only the codec becomes unknown. If the old name is not found,
  // index raises an error and the script fails instead of leaving the part unspoiled.
  const std::string spoiled = testsupport::Fixture(
      "join-part-unknown-sound.mkv", "ffmpeg -hide_banner -loglevel error -y -i " + testsupport::ShellQuote(Part(1)) +
                                         " -c:v copy -c:a pcm_s16le -f matroska {out} && python3 -c '"
                                         "import sys\n"
                                         "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
                                         "i = d.index(b\"A_PCM/INT/LIT\")\n"
                                         "d[i:i + 13] = b\"A_XYZABC/0000\"\n"
                                         "open(sys.argv[1], \"wb\").write(d)' {out}");
  TCustomFFmpeg task;
  ASSERT_GE(OpenInput(task, Part(0)), 0) << task.LastErrorMessage;
  ASSERT_GE(OpenInput(task, spoiled), 0) << task.LastErrorMessage;
  const std::string out = Dir + "/joined.mkv";
  {
    TScopedContext ctx(task);
    // Opening the output succeeds because both inputs still have a picture and a sound stream; the
    // undecodable sound is reported only when the task runs.
    ASSERT_EQ(task.OpenOutputFile(ctx.C, " -y -c:v ffv1 -c:a pcm_s16le -f matroska", true, UTF8Decode(out), ""), 0)
        << task.LastErrorMessage;
  }
  const TRunResult r = RunOpenedTask(task);
  EXPECT_FALSE(r.Finished);
  // Stream 1:1 is the second stream of the second input, both counted from 0, so the message
  // points at the spoiled part and not at the first one.
  EXPECT_EQ(r.ExceptionMessage,
            "The sound of \"" + spoiled +
                "\" (stream 1:1) is coded in a format this build of FFmpeg neither knows nor can decode.");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
