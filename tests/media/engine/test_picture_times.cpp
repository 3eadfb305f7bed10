// Pictures whose packets carry no time, pictures that stand in for others and pictures that are
// still encrypted: each picture a run writes is the picture shown at its own time, and a run
// that cannot write them says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/run_check_sources.h"

namespace {

using runchecksources::Scripts;

// 4 s of H.264 at 25 pictures a second with MP2 sound in a transport stream, as a broadcast
// encoder writes it, with a key frame each second.
std::string TimedTs() {
  return testsupport::Fixture(
      "picture-times-timed.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi "
      "-i sine=f=440:sample_rate=48000:duration=4 -c:v libx264 -preset veryfast -bf 0 -g 25 "
      "-pix_fmt yuv420p -c:a mp2 -f mpegts {out}");
}

// The same stream with only every Every-th video PES header timed.
std::string SparselyTimedTs(int Every) {
  return testsupport::Fixture("picture-times-untimed-" + std::to_string(Every) + ".ts",
                              "python3 " + testsupport::ShellQuote(Scripts + "ts_untimed_pes.py") + " " +
                                  testsupport::ShellQuote(TimedTs()) + " {out} " + std::to_string(Every));
}

// 2 s of H.264 alone, encrypted with a key the reader is not given (AES-CTR, the common scheme).
std::string EncryptedMp4() {
  return testsupport::Fixture(
      "picture-times-encrypted.mp4",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset "
      "veryfast -pix_fmt yuv420p -encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff "
      "-encryption_kid 000102030405060708090a0b0c0d0e0f -f mp4 {out}");
}

// The MD5 of each picture of an input (an image sequence or a video), one a line.
std::string PictureSums(const std::string& Input) {
  return testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(Input) +
                            " -an -f framemd5 - | grep -v '^#' | cut -d, -f6");
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PictureTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("picture-times");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Folder(const std::string& Name) {
    const std::string folder = Dir + "/" + Name;
    testsupport::RunOk("mkdir -p " + testsupport::ShellQuote(folder));
    return folder;
  }
  std::string Dir;
};

// Video PES headers without times between timed ones: the timed ones alone are a half or a
// tenth of the pictures' rate, at which a run wrote only that share of the pictures, all of
// them done. Every picture follows the one before by a picture's time, as the fully timed
// stream has it: all frames writes the 100 pictures, a clip of 1.52 s from 1 s its 38, and the
// images of 0.2 s from 0.52 s (a time whose seek lands on a timed picture after the key picture
// it needs, where the next key picture is untimed) its 5, each the picture of the timed stream at
// the same place.
TEST_F(PictureTimes, PicturesOfUntimedPesKeepTheirPlace) {
  const std::string timed = TimedTs();
  for (const int every : {2, 10}) {
    SCOPED_TRACE("timed every " + std::to_string(every));
    const std::string source = SparselyTimedTs(every);

    const struct {
      const char* Start;
      const char* Name;
      const char* Options;
      int Pictures;
    } runs[] = {
        {"0", "p-%d.png", " -y -f image2 -vsync vfr", 100},
        {"1", "clip.mp4", " -y -t 1.52 -c:v libx264 -qp 0 -an", 38},
        {"0.52", "q-%d.png", " -y -f image2 -t 0.2", 5},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.Name);
      const std::string ours = Folder(std::string("ours-") + run.Start + "-" + std::to_string(every));
      const std::string tool = Folder(std::string("tool-") + run.Start + "-" + std::to_string(every));
      const TRunResult r = RunTask(source, AnsiString(" -ss ") + run.Start, ours + "/" + run.Name, run.Options);
      EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
      // The tool decoding the timed stream from its start (its own seek in it, at 0.52 s, gives
      // one picture five times).
      testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(timed) + " -ss " + run.Start +
                         run.Options + " " + testsupport::ShellQuote(tool + "/" + run.Name));
      const std::string sums = PictureSums(ours + "/" + run.Name);
      EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), run.Pictures);
      EXPECT_EQ(sums, PictureSums(tool + "/" + run.Name));
    }
  }
}

// 6 s of H.264 with B-pictures (shown out of their stored order) at 25 pictures a second and a
// key picture each second, with MP2 sound, in a transport stream; then the same with the PES
// headers Untimed (as ts_untimed_pes.py is told) left bare.
std::string ReorderedTs() {
  return testsupport::Fixture(
      "picture-times-reordered.ts",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -f lavfi "
      "-i sine=f=440:sample_rate=48000:duration=6 -c:v libx264 -preset veryfast -bf 3 -g 25 "
      "-pix_fmt yuv420p -c:a mp2 -f mpegts {out}");
}

std::string UntimedReorderedTs(const std::string& Untimed) {
  std::string name = Untimed;
  std::replace(name.begin(), name.end(), ':', '-');
  return testsupport::Fixture("picture-times-reordered-untimed-" + name + ".ts",
                              "python3 " + testsupport::ShellQuote(Scripts + "ts_untimed_pes.py") + " " +
                                  testsupport::ShellQuote(ReorderedTs()) + " {out} " + Untimed);
}

// Key pictures whose PES headers carry no time, and a stream whose first 40 headers carry none,
// with B-pictures between the references: the demuxer starts the stream at its first timed
// packet, after the pictures before it, and a seek that lands before an untimed key picture took
// it as suiting whatever its time, starting at the next one. All frames from the start wrote
// 146 and 111 of the 150 pictures, a clip of 1.52 s from 1.5 s 25 of its 38, and one from 1 s
// its first picture 15 times over, all done. Each run writes the pictures the tool gives
// decoding the same file from its start.
TEST_F(PictureTimes, UntimedPesAtKeyPicturesOrAtTheStartLoseNoPicture) {
  const struct {
    const char* Untimed;
    const char* Start;
    const char* Name;
    const char* Options;
    int Pictures;
  } runs[] = {
      {"keys", "00:00:00.000", "p-%d.png", " -y -f image2 -vsync vfr", 150},
      {"keys", "00:00:01.500", "clip.mp4", " -y -t 1.52 -c:v libx264 -qp 0 -an", 38},
      {"first:40", "00:00:00.000", "p-%d.png", " -y -f image2 -vsync vfr", 150},
      {"first:40", "00:00:01.000", "clip.mp4", " -y -t 1.52 -c:v libx264 -qp 0 -an", 38},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.Untimed) + " from " + run.Start + " to " + run.Name);
    const std::string source = UntimedReorderedTs(run.Untimed);
    const std::string ours = Folder(std::string("ours-") + run.Untimed + run.Start);
    const std::string tool = Folder(std::string("tool-") + run.Untimed + run.Start);
    const TRunResult r = RunTask(source, AnsiString(" -ss ") + run.Start, ours + "/" + run.Name, run.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(source) + " -ss " + run.Start +
                       run.Options + " " + testsupport::ShellQuote(tool + "/" + run.Name));
    const std::string sums = PictureSums(ours + "/" + run.Name);
    EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), run.Pictures);
    EXPECT_EQ(sums, PictureSums(tool + "/" + run.Name));
  }
}

// 1 s of H.264 at 30 pictures a second in Matroska, every block timed, whose track header
// states a picture every StatedUs microseconds (a muxer that writes 1 ms there is met in the
// field): the header's rate is not the pictures'.
std::string MatroskaStatingRate(int StatedUs) {
  return testsupport::Fixture(
      "picture-times-stated-" + std::to_string(StatedUs) + ".mkv",
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=1 -c:v libx264 -preset "
      "veryfast -bf 0 -g 10 -pix_fmt yuv420p {out} && mkvpropedit -q {out} --edit track:v1 --set default-duration=" +
          std::to_string(StatedUs * 1000));
}

// Where every packet carries its time, the times set the pictures' rate, whatever rate the
// header states: a stretch of 0.5 s from 0.2 s is what the tool writes at the rate the times
// give (15 pictures where the header says 1 ms, 50 where its 10 ms make the times' rate 100),
// not one for each millisecond the header's rate gives room for.
TEST_F(PictureTimes, PicturesTimedOneByOneKeepTheirRateWhateverTheHeaderStates) {
  for (const auto& [stated, pictures] : {std::pair{1000, 15}, std::pair{10000, 50}}) {
    SCOPED_TRACE("stated every " + std::to_string(stated) + " us");
    const std::string source = MatroskaStatingRate(stated);
    const std::string options = " -y -q:v 0 -f image2 -t 00:00:00.500";
    const std::string ours = Folder("ours-" + std::to_string(stated));
    const std::string tool = Folder("tool-" + std::to_string(stated));
    const TRunResult r = RunTask(source, " -ss 00:00:00.200", ours + "/p-%d.jpg", AnsiString(options.c_str()));
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    testsupport::RunOk("ffmpeg -nostdin -v error -ss 00:00:00.200 -i " + testsupport::ShellQuote(source) + options +
                       " " + testsupport::ShellQuote(tool + "/p-%d.jpg"));
    EXPECT_EQ(CountFiles(ours, "."), pictures);
    EXPECT_EQ(CountFiles(ours, "."), CountFiles(tool, "."));
    // Each side's images read as one numbered sequence: image k against the tool's image k.
    const std::vector<std::string> mine = Lines(PictureSums(ours + "/p-%d.jpg"));
    const std::vector<std::string> theirs = Lines(PictureSums(tool + "/p-%d.jpg"));
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t k = 0; k < mine.size(); ++k) EXPECT_EQ(mine[k], theirs[k]) << "p-" << k + 1 << ".jpg";
  }
}

// Pictures whose packets are still encrypted decode to grey or to nothing: a run says they are
// encrypted, naming the file and stream, and keeps nothing.
TEST_F(PictureTimes, EncryptedPicturesFailAndKeepNothing) {
  const std::string source = EncryptedMp4();
  const std::string text = "The pictures of \"" + source +
                           "\" (stream #0:0) are encrypted: they cannot be decoded without the key";
  const struct {
    const char* Name;
    const char* Options;
  } cases[] = {
      {"p-%d.jpg", " -y -q:v 0 -f image2 -vsync vfr"},
      {"clip.mp4", " -y -t 00:00:01.000 -c:v libx264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Folder(c.Name[0] == 'p' ? "frames" : "clip");
    const TRunResult r = RunTask(source, " -ss 00:00:00.000", folder + "/" + c.Name, c.Options);
    EXPECT_FALSE(r.Finished);
    EXPECT_EQ(r.ExceptionMessage, text);
    EXPECT_EQ(CountFiles(folder, "."), 0);
  }
}

}  // namespace
