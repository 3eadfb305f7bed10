// Faults users meet while a task runs: an input that is a FIFO, an input cut short, an output
// folder removed in the middle of a run or never there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "media/components/encoder.h"
#include "tests/media/engine/transcode_test_support.h"
#include "tests/media/short_streams.h"
#include "tests/support/open_files.h"
#include "tests/support/ordinary_user.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TranscodeFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("faults");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

// Ten seconds in a stream format, which a pipe can carry.
std::string TenSecondTs() {
  return testsupport::Fixture(
      "faults-10s.ts",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
      "-f lavfi -i sine=f=440:sample_rate=44100:duration=10 -c:v mpeg4 -q:v 5 -c:a mp2 -f mpegts {out}");
}

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& File, const std::string& Bytes) {
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A FIFO held open for writing by the test itself, so a reader sees neither data nor an end.
struct TSilentFifo {
  explicit TSilentFifo(const std::string& Path) : Path(Path) {
    EXPECT_EQ(mkfifo(Path.c_str(), 0600), 0);
    Writer = open(Path.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(Writer, 0);
  }
  ~TSilentFifo() {
    if (Writer >= 0) close(Writer);
  }
  std::string Path;
  int Writer = -1;
};

TEST_F(TranscodeFaults, FifoThatNeverDeliversEndsInTheReadTimeOutAndSaysSo) {
  // Nobody ever opens it for writing; or a writer holds it open and writes nothing.
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "silent writer" : "no writer");
    const std::string path = Dir + (writer ? "/silent.ts" : "/unopened.ts");
    std::unique_ptr<TSilentFifo> silent;
    if (writer) silent = std::make_unique<TSilentFifo>(path);
    else ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string expected = "No data arrived from \"" + path + "\" within the read time-out of 300 ms.";

    TCustomFFmpeg task;
    task.ReadTimeout = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(OpenInput(task, path), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LT(elapsed, std::chrono::seconds(10));  // a hang guard over the 300 ms time-out
    EXPECT_EQ(task.LastErrorMessage, expected);
    EXPECT_TRUE(task.InputFiles.empty());

    // The component's AddTask, as the application calls it on its main thread.
    TFFEncoder encoder(nullptr);
    encoder.ReadTimeout = 300;
    const auto added = std::chrono::steady_clock::now();
    EXPECT_LT(encoder.AddTask(UTF8Decode(path), nullptr), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - added, std::chrono::seconds(10));  // the same hang guard
    EXPECT_EQ(encoder.LastErrorMessage, expected);
  }
}

TEST_F(TranscodeFaults, FifoWhoseWriterFallsSilentEndsTheRunInTheReadTimeOutAndSaysSo) {
  const std::string fifo = Dir + "/stalled.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = ReadAll(TenSecondTs());
  // The writer sends the first half and then keeps the FIFO open without a further byte, as a
  // stalled recorder or download does.
  std::atomic<bool> release{false};
  std::atomic<bool> halfSent{false};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < bytes.size() / 2;) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() / 2 - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    halfSent = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fd >= 0) close(fd);
  });
  const auto previousPipeHandler = signal(SIGPIPE, SIG_IGN);

  TFFEncoder encoder(nullptr);
  encoder.ReadTimeout = 1000;
  const int index = encoder.AddTask(UTF8Decode(fifo), nullptr);
  EXPECT_GE(index, 0) << encoder.LastErrorMessage;
  const std::string out = Dir + "/stalled.mkv";
  TOutputOptions options;
  InitOutputOptions(options);
  options.Options = "-y -c:v mpeg4 -c:a mp2";
  if (index >= 0) {
    EXPECT_GE(encoder.SetOutput(index, UTF8Decode(out), &options), 0) << encoder.LastErrorMessage;
  }
  std::vector<TTerminateInfo> ends;
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) { ends.push_back(Info); };
  const auto start = std::chrono::steady_clock::now();
  if (index >= 0) encoder.StartTask(0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  release = true;
  writer.join();
  signal(SIGPIPE, previousPipeHandler);

  EXPECT_TRUE(halfSent);
  // A hang guard: the five seconds sent and the 1 s time-out take about two seconds here; a run
  // that missed the time-out would wait for good, the writer being let go only after it.
  EXPECT_LT(elapsed, std::chrono::seconds(60));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].TaskIndex, 0);
  EXPECT_FALSE(ends[0].Finished);
  EXPECT_TRUE(ends[0].ExceptionRaised);
  EXPECT_THAT(ends[0].ExceptionMessage,
              HasSubstr("No data arrived from \"" + fifo + "\" within the read time-out of 1 s."));
  EXPECT_THAT(ends[0].ExceptionMessage, Not(HasSubstr("Immediate exit requested")));
  // What came before the writer stalled is kept, readable.
  EXPECT_GT(ProbeDuration(out), 1.0);
}

TEST_F(TranscodeFaults, StopAtARandomMomentEndsTheWaitOnAFifo) {
  TSilentFifo fifo(Dir + "/stopped.ts");
  std::random_device seed;
  const unsigned delayMs = 20 + seed() % 400;
  TCustomFFmpeg task;
  task.ReadTimeout = 600000;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    task.Stop(false);
  });
  const auto start = std::chrono::steady_clock::now();
  const int ret = OpenInput(task, fifo.Path);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_LT(ret, 0) << "stop after " << delayMs << " ms";
  // A hang guard: the open ends within milliseconds of the stop; without it, after ten minutes.
  EXPECT_LT(elapsed, std::chrono::milliseconds(delayMs + 3000)) << "stop after " << delayMs << " ms";
  EXPECT_THAT(task.LastErrorMessage, HasSubstr(fifo.Path));
}

TEST_F(TranscodeFaults, FifoThatDeliversIsTranscodedToTheEnd) {
  const std::string fifo = Dir + "/fed.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = ReadAll(TenSecondTs());
  const auto previousPipeHandler = signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  const std::string out = Dir + "/fed.mkv";
  TCustomFFmpeg task;
  task.ReadTimeout = 20000;
  OpenTask(task, fifo, "", out, " -y -c:v mpeg4 -c:a mp2");
  bool finished = false;
  AnsiString message;
  task.TerminateProc = [&](TObject*) {
    finished = task.Finished;
    message = task.ExceptionMessage;
  };
  task.Start(false);
  feeder.join();
  signal(SIGPIPE, previousPipeHandler);
  EXPECT_TRUE(finished) << message;
  EXPECT_NEAR(ProbeDuration(out), 10.0, 0.2);
}

// The first Percent of File, as a download cut off or still in progress leaves it.
std::string CutShort(const std::string& File, const std::string& Folder, int Percent) {
  const std::string bytes = ReadAll(File);
  const std::string name = File.substr(File.find_last_of('/') + 1);
  const std::string cut = Folder + "/cut-" + name;
  WriteAll(cut, bytes.substr(0, bytes.size() * static_cast<size_t>(Percent) / 100));
  return cut;
}

struct TCutCase {
  const char* Source;     // fixture recipe name
  const char* Recipe;     // how the fixture is made
  int Percent;            // how much of it is left
  const char* Output;     // output file name
  const char* Options;    // output options
  bool Fails;
};

// Ten seconds of pictures and sound with the index at the front, so that a cut copy still states
// the whole length.
const char* const FastStartMp4 =
    "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
    "-f lavfi -i sine=f=440:sample_rate=44100:duration=10 -ac 2 -c:v mpeg4 -q:v 5 -c:a aac "
    "-movflags +faststart -f mp4 {out}";

TEST_F(TranscodeFaults, InputCutShortFailsAndSaysWhereItEndedButKeepsWhatWasWritten) {
  const char* const mp4 = FastStartMp4;
  const char* const mkv =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
      "-c:v mpeg4 -q:v 5 -f matroska {out}";
  const char* const mp3 =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=10 "
      "-c:a libmp3lame -f mp3 {out}";
  const TCutCase cases[] = {
      {"faults-faststart.mp4", mp4, 30, "clip.mp4", " -y -c:v mpeg4 -c:a aac", true},
      {"faults-faststart.mp4", mp4, 30, "frames_%03d.jpg", " -y -q:v 5 -f image2", true},
      {"faults-video.mkv", mkv, 40, "clip.avi", " -y -c:v mpeg4", true},
      {"faults-sine.mp3", mp3, 50, "sound.wav", " -y", true},
      // The outputs need only the first two seconds, which the cut input still holds.
      {"faults-faststart.mp4", mp4, 50, "short.mp4", " -y -t 00:00:02.000 -c:v mpeg4 -c:a aac", false},
      // The whole input.
      {"faults-faststart.mp4", mp4, 100, "whole.mp4", " -y -c:v mpeg4 -c:a aac", false},
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " " + std::to_string(c.Percent) + "% -> " + c.Output);
    const std::string folder = testsupport::MakeTempDir("cut");
    const std::string input = CutShort(testsupport::Fixture(c.Source, c.Recipe), folder, c.Percent);
    const std::string output = folder + "/" + c.Output;
    const TRunResult r = RunTask(input, "", output, c.Options);
    EXPECT_TRUE(r.Started);
    EXPECT_EQ(r.Finished, !c.Fails) << r.ExceptionMessage;
    EXPECT_EQ(r.ExceptionRaised, c.Fails) << r.ExceptionMessage;
    if (c.Fails) {
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("of the expected 00:00:10.0"));
    }
    // What was read is written out all the same.
    if (std::string(c.Output).find('%') != std::string::npos)
      EXPECT_GT(CountFiles(folder, "^frames_[0-9]{3}\\.jpg$"), 20);
    else
      EXPECT_GT(ProbeDuration(output), 1.5);
    testsupport::RemoveTree(folder);
  }
}

// Files whose length is read from what they hold (a camera's MJPEG+PCM AVI, an MPEG program
// stream, a transport stream), shrunk after their tasks were made: a download or a copy still
// running. The tasks ask for the length measured on the whole file; over the first 60 % the run
// fails, naming the file and where it ended against the length expected, and keeps what it wrote,
// as for any input cut short. Over the whole file the same tasks are done. A camera's short clip
// loses less than a second that way, and is cut short all the same; so is a phone's MP4 of a
// second with its index in front, which states its whole length while its frames stop early, and
// short Matroska and FLV clips, whose headers state their whole length and size.
// Raw sound streams (ADTS, MP3 without a length in front) guess their length from their size,
// and the guess shrinks with the copy: they are cut short too; and so are raw picture streams,
// which state no length at all and whose packets carry no times (one of a thousand pictures a
// second among them).
TEST_F(TranscodeFaults, AnInputThatShrankAfterItsTasksWereMadeFailsAndKeepsWhatWasWritten) {
  const auto lavfi = [](int Seconds) {
    const std::string length = std::to_string(Seconds);
    return "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" + length +
           " -f lavfi -i sine=f=440:sample_rate=48000:duration=" + length + " ";
  };
  const std::string sine4 =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:sample_rate=48000:duration=4 ";
  const auto pictures = [](int Seconds) {
    return "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=" +
           std::to_string(Seconds) + " ";
  };
  enum TKind { Both, SoundOnly, PicturesOnly };
  const struct {
    const char* Name;
    std::string Recipe;
    int Seconds;
    TKind Kind = Both;
  } sources[] = {
      {"faults-camera-4s.avi", lavfi(4) + "-c:v mjpeg -q:v 5 -c:a pcm_s16le -f avi {out}", 4},
      {"faults-program-4s.mpg", lavfi(4) + "-c:v mpeg2video -q:v 5 -c:a mp2 -f mpeg {out}", 4},
      {"faults-transport-4s.ts", lavfi(4) + "-c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts {out}", 4},
      {"faults-transport-2s.ts", lavfi(2) + "-c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts {out}", 2},
      {"faults-phone-1s.mp4", lavfi(1) + "-c:v libx264 -c:a aac -movflags +faststart -f mp4 {out}", 1},
      {"faults-short-1s.mkv", lavfi(1) + "-c:v libx264 -c:a aac -f matroska {out}", 1},
      {"faults-short-1s.flv", lavfi(1) + "-c:v libx264 -c:a aac -f flv {out}", 1},
      {"faults-sound-4s.aac", sine4 + "-c:a aac -f adts {out}", 4, SoundOnly},
      {"faults-sound-4s.mp3", sine4 + "-c:a libmp3lame -write_xing 0 -f mp3 {out}", 4, SoundOnly},
      {"faults-raw-4s.h264", pictures(4) + "-c:v libx264 -f h264 {out}", 4, PicturesOnly},
      {"faults-raw-4s.hevc", pictures(4) + "-c:v libx265 -x265-params log-level=none -f hevc {out}", 4, PicturesOnly},
      {"faults-raw-1000fps.h264", pictures(2) + "-r 1000 -c:v libx264 -f h264 {out}", 2, PicturesOnly},
  };
  for (const auto& source : sources) {
    const std::string whole = testsupport::Fixture(source.Name, source.Recipe);
    const std::string length = "00:00:0" + std::to_string(source.Seconds) + ".000";
    const struct {
      const char* Name;
      AnsiString Options;
    } outputs[] = {{"sound.wav", AnsiString(" -y -t " + length + " -vn")},
                   {"clip.mp4", AnsiString(" -y -t " + length + " -c:v mpeg4 -c:a aac")},
                   {"frames-%d.jpg", AnsiString(" -y -q:v 0 -f image2 -t " + length)}};
    for (const int percent : {60, 100}) {
      const std::string folder = testsupport::MakeTempDir("shrunk");
      const std::string input = CutShort(whole, folder, percent);
      for (const auto& output : outputs) {
        const std::string name = output.Name;
        if ((source.Kind == SoundOnly && name != "sound.wav") || (source.Kind == PicturesOnly && name == "sound.wav") ||
            (source.Kind != PicturesOnly && name.find('%') != std::string::npos))
          continue;
        SCOPED_TRACE(std::string(source.Name) + " " + std::to_string(percent) + "% -> " + name);
        const std::string out = folder + "/" + name;
        const TRunResult r = RunTask(input, "", out, output.Options);
        EXPECT_EQ(r.Finished, percent == 100) << r.ExceptionMessage;
        if (percent < 100) {
          EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
          EXPECT_THAT(r.ExceptionMessage, HasSubstr(" of the expected " + length + ": it is cut short or still being written."));
          if (name.find('%') != std::string::npos)
            EXPECT_GT(CountFiles(folder, "^frames-[0-9]+\\.jpg$"), 25 * source.Seconds / 4);
          else
            EXPECT_GT(ProbeDuration(out), source.Seconds / 4.0);
        }
      }
      testsupport::RemoveTree(folder);
    }
  }
}

// Sound files whose length comes with them, shrunk after their tasks were made. An Ogg file's
// length is read from the last page it holds, so a cut copy states its own; a WAV (its RIFF or
// RF64 size) and an MP3 with an Info header (its byte count) state more bytes than a cut copy
// holds, so even a cut of a few hundred milliseconds, less than a stated length is otherwise
// allowed to miss by, is known. Each fails naming the file and keeps what it wrote; the whole
// files (and a WAV written to a pipe, whose sizes are left unknown) are done.
TEST_F(TranscodeFaults, SoundFilesThatShrankAfterTheirTasksWereMadeFailAndKeepWhatWasWritten) {
  const std::string sine = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=10 ";
  const struct {
    const char* Name;
    std::string Recipe;
    const char* Length;  // as the window measured the whole file
    std::vector<int> Percents;
  } sources[] = {
      {"faults-vorbis-10s.ogg", sine + "-c:a libvorbis -f ogg {out}", "00:00:10.000", {60, 100}},
      {"faults-opus-10s.opus", sine + "-c:a libopus -f ogg {out}", "00:00:10.006", {60, 100}},
      {"faults-flac-10s.oga", sine + "-c:a flac -f ogg {out}", "00:00:10.000", {60, 100}},
      {"faults-float-10s.wav", sine + "-c:a pcm_f32le -f wav {out}", "00:00:10.000", {60, 97, 100}},
      {"faults-adpcm-10s.wav", sine + "-c:a adpcm_ima_wav -f wav {out}", "00:00:10.043", {60, 97, 100}},
      {"faults-rf64-10s.wav", sine + "-c:a pcm_s16le -rf64 always -f wav {out}", "00:00:10.000", {60, 97, 100}},
      {"faults-info-10s.mp3", sine + "-c:a libmp3lame -f mp3 {out}", "00:00:10.031", {60, 97, 100}},
      {"faults-piped-10s.wav", sine + "-c:a pcm_s16le -f wav - > {out}", "00:00:10.000", {100}},
  };
  for (const auto& source : sources) {
    const std::string whole = testsupport::Fixture(source.Name, source.Recipe);
    for (const int percent : source.Percents) {
      SCOPED_TRACE(std::string(source.Name) + " " + std::to_string(percent) + "%");
      const std::string folder = testsupport::MakeTempDir("shrunk");
      const std::string input = CutShort(whole, folder, percent);
      const std::string out = folder + "/sound.wav";
      const TRunResult r = RunTask(input, "", out, AnsiString(std::string(" -y -vn -t ") + source.Length));
      EXPECT_EQ(r.Finished, percent == 100) << r.ExceptionMessage;
      if (percent < 100) {
        EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
        EXPECT_THAT(r.ExceptionMessage, HasSubstr(" of the expected 00:00:10.0"));
        EXPECT_THAT(r.ExceptionMessage, HasSubstr(": it is cut short or still being written."));
      }
      EXPECT_GT(ProbeDuration(out), 10.0 * percent / 100 - 1.0);
      testsupport::RemoveTree(folder);
    }
  }
}

// Stretches inside stream files (MPEG-2 and MP2 in a program stream, H.264 and AAC in a transport
// stream) whose tasks were made on the whole file, run over a copy that stopped a little past
// 60 % of the file: the stretch from 1.61 s on lacks most of its last second. The copy stops at a
// byte inside a packet, or on a packet's end (of the program stream's 2048-byte packs, of the
// transport stream's 188-byte packets), where nothing in it shows it was cut: that one shrinks
// after its task opened the whole file, as a file being rewritten does. The sound, the clip and
// the pictures fail naming where the stretch ends in the input, as a whole-file run does; over
// the whole file the same tasks are done. The ffmpeg tool, decoding the copy from its start,
// finds less than the stretch too.
TEST_F(TranscodeFaults, AStretchOfAStreamThatShrankAfterItsTasksWereMadeIsCutShort) {
  const std::string lavfi =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=8 "
      "-f lavfi -i sine=f=440:sample_rate=48000:duration=8 ";
  const struct {
    const char* Name;
    std::string Recipe;
    size_t Packet;
  } sources[] = {
      {"faults-program-8s.vob", lavfi + "-c:v mpeg2video -q:v 5 -c:a mp2 -f vob {out}", 2048},
      {"faults-h264-8s.ts", lavfi + "-c:v libx264 -c:a aac -f mpegts {out}", 188},
  };
  const struct {
    const char* Name;
    AnsiString Options;
  } outputs[] = {{"sound.wav", " -y -t 00:00:04.000 -vn"},
                 {"clip.mp4", " -y -t 00:00:04.000 -c:v mpeg4 -c:a aac"},
                 {"frames-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:04.000"}};
  enum TCut { InsideAPacket, OnAPacketsEnd, Whole };
  for (const auto& source : sources) {
    const std::string bytes = ReadAll(testsupport::Fixture(source.Name, source.Recipe));
    ASSERT_EQ(bytes.size() % source.Packet, 0u) << source.Name;
    for (const TCut cut : {InsideAPacket, OnAPacketsEnd, Whole}) {
      const std::string folder = testsupport::MakeTempDir("shrunk-stretch");
      const std::string input = folder + "/copy-" + source.Name;
      const size_t kept = cut == InsideAPacket   ? bytes.size() * 3 / 5 + 1001
                          : cut == OnAPacketsEnd ? bytes.size() * 3 / 5 / source.Packet * source.Packet
                                                 : bytes.size();
      for (const auto& output : outputs) {
        SCOPED_TRACE(std::string(source.Name) + " cut at " + std::to_string(kept) + " -> " + output.Name);
        WriteAll(input, bytes.substr(0, cut == OnAPacketsEnd ? bytes.size() : kept));
        TCustomFFmpeg task;
        OpenTask(task, input, " -ss 00:00:01.610", folder + "/" + output.Name, output.Options);
        if (HasFatalFailure()) return;
        WriteAll(input, bytes.substr(0, kept));
        const TRunResult r = RunOpenedTask(task);
        EXPECT_EQ(r.Finished, cut == Whole) << r.ExceptionMessage;
        if (cut != Whole) {
          EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
          EXPECT_THAT(r.ExceptionMessage,
                      HasSubstr(" of the expected 00:00:05.610: it is cut short or still being written."));
        }
      }
      if (cut != Whole) {
        const std::string reference = folder + "/reference.wav";
        testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(input) +
                           " -ss 1.610 -t 4 -vn -y " + testsupport::ShellQuote(reference));
        EXPECT_LT(ProbeDuration(reference), 3.8);
      }
      testsupport::RemoveTree(folder);
    }
  }
}

// A stretch from 5.003 s to 15.007 s of a 16 s transport stream, its tasks made on the whole file,
// run over the first 60 % (about 9.6 s) with its speed or tempo changed, as the clip and sound
// pages ask: the output's length is the stretch's at that speed, and the input owes the stretch.
// Every run fails naming the stretch's end in the input; over the whole file each is done.
TEST_F(TranscodeFaults, AStretchRunAtAnotherSpeedOwesTheInputsStretch) {
  const std::string whole = testsupport::Fixture(
      "faults-transport-16s.ts",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=16 "
      "-f lavfi -i sine=f=440:sample_rate=48000:duration=16 -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts {out}");
  const struct {
    const char* Name;
    AnsiString Options;
  } outputs[] = {
      // Sound at three times the tempo.
      {"fast.wav", " -y -t 00:00:03.335 -vn -af atempo=2,atempo=1.5"},
      // Pictures at half and at twice the speed, the sound's tempo following.
      {"slow.mp4", " -y -t 00:00:20.008 -c:v mpeg4 -c:a aac -vf trim=duration=10.004,setpts=2*PTS "
                   "-af atempo=0.5,atrim=duration=20.008"},
      {"quick.mp4", " -y -t 00:00:05.002 -c:v mpeg4 -c:a aac -vf trim=duration=10.004,setpts=0.5*PTS "
                    "-af atempo=2,atrim=duration=5.002"},
      // Pictures at twice the speed, the sound as it is.
      {"quick-pictures.mp4", " -y -t 00:00:05.002 -c:v mpeg4 -an -vf trim=duration=10.004,setpts=0.5*PTS"},
  };
  for (const int percent : {60, 100}) {
    const std::string folder = testsupport::MakeTempDir("shrunk-speed");
    const std::string input = CutShort(whole, folder, percent);
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::to_string(percent) + "% -> " + output.Name);
      const TRunResult r = RunTask(input, " -ss 00:00:05.003", folder + "/" + output.Name, output.Options);
      EXPECT_EQ(r.Finished, percent == 100) << r.ExceptionMessage;
      if (percent < 100) {
        EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
        EXPECT_THAT(r.ExceptionMessage, HasSubstr(" of the expected 00:00:15.00"));
      }
    }
    testsupport::RemoveTree(folder);
  }
}

// The first bytes of File up to the packet that follows the first picture read well ahead of
// its time (its presentation at least half a second past its decoding, which lies from After
// seconds on): a copy that ends just after a picture sent before a long run of pictures shown
// ahead of it.
std::string CutAfterAPictureSentAhead(const std::string& File, const std::string& Folder, double After) {
  const std::string packets = testsupport::RunOk(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time,dts_time,pos -of csv=p=0 " +
      testsupport::ShellQuote(File));
  std::istringstream lines(packets);
  std::string line;
  double start = -1;
  bool ahead = false;
  size_t cut = 0;
  while (std::getline(lines, line)) {
    double pts = 0, dts = 0;
    long long pos = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lld", &pts, &dts, &pos) != 3) continue;
    if (start < 0) start = dts;
    if (ahead) {
      cut = static_cast<size_t>(pos);
      break;
    }
    ahead = dts - start >= After && pts - dts >= 0.5;
  }
  EXPECT_GT(cut, 0u) << packets;
  const std::string cutName = Folder + "/cut-" + File.substr(File.find_last_of('/') + 1);
  WriteAll(cutName, ReadAll(File).substr(0, cut));
  return cutName;
}

// A transport stream shrunk after its tasks were made, cut where the times read so far say more
// than the file holds: just after a picture sent ahead of sixteen pictures shown before it, whose
// late time lies within the length allowed to fall short while the pictures before it are lost.
// The clip, the pictures and the sound of the length measured on the whole file fail, naming the
// file and where what it holds ends (the sound too, though its own end is judged against the
// pictures'); over the whole file the same tasks are done.
TEST_F(TranscodeFaults, AStreamCutAfterAPictureSentAheadOfOthersIsCutShort) {
  const std::string whole = testsupport::Fixture(
      "faults-reordered-sound-4s.ts",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=4 -f lavfi "
      "-i sine=f=440:sample_rate=48000:duration=4 -c:v libx264 -bf 16 -x264-params b-adapt=0:b-pyramid=none "
      "-c:a mp2 -f mpegts {out}");
  const struct {
    const char* Name;
    AnsiString Options;
  } outputs[] = {{"clip.mp4", " -y -t 00:00:04.000 -c:v mpeg4 -c:a aac"},
                 {"frames-%d.jpg", " -y -q:v 0 -f image2 -t 00:00:04.000"},
                 {"sound.wav", " -y -t 00:00:04.000 -vn"}};
  for (const bool cut : {true, false}) {
    const std::string folder = testsupport::MakeTempDir("sentahead");
    const std::string input = cut ? CutAfterAPictureSentAhead(whole, folder, 2.5) : whole;
    for (const auto& output : outputs) {
      SCOPED_TRACE(input + " -> " + output.Name);
      const TRunResult r = RunTask(input, "", folder + "/" + output.Name, output.Options);
      EXPECT_EQ(r.Finished, !cut) << r.ExceptionMessage;
      if (cut) {
        EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:02."));
        EXPECT_THAT(r.ExceptionMessage, HasSubstr(" of the expected 00:00:04.0"));
        EXPECT_THAT(r.ExceptionMessage, HasSubstr(": it is cut short or still being written."));
      }
    }
    testsupport::RemoveTree(folder);
  }
}

// The user's own file in a folder the user may not add files to (mode 0555): a new file cannot
// be made beside it, so a run could only write over it in place, and one that failed would leave
// it emptied or cut. Whatever the run writes (sound from a video without any, a clip, one
// picture, numbered pictures, each from an input cut short), it is refused before anything is
// written, naming the file and the folder's refusal, and the file stays as it was, byte for byte.
TEST_F(TranscodeFaults, AFileInAFolderThatTakesNoNewFileIsRefusedRatherThanWrittenOverInPlace) {
  const testsupport::TOrdinaryUser user = testsupport::OrdinaryUser();
  ASSERT_EQ(::chmod(Dir.c_str(), 0755), 0);  // the way in is open to the other user
  const std::string silent = testsupport::Fixture(
      "faults-silent-2s.mp4", "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x90:rate=25 "
                              "-t 2 -c:v mpeg4 {out}");
  const std::string cut = CutShort(testsupport::Fixture("faults-faststart.mp4", FastStartMp4), Dir, 30);
  const struct {
    std::string Input;
    AnsiString InputOptions;
    std::string Name;  // the file that stands in the folder, and what the run writes
    std::string Pattern;
    AnsiString Options;
  } cases[] = {
      {silent, "", "clip.wav", "clip.wav", " -y -vn -q:a 0"},
      {cut, "", "sound.mp3", "sound.mp3", " -y -vn -q:a 0"},
      {cut, "", "clip.mp4", "clip.mp4", " -y -c:v mpeg4 -c:a aac"},
      {cut, " -ss 00:00:01.000", "clip-1.jpg", "clip-1.jpg", " -y -q:v 0 -f image2 -vframes 1"},
      {cut, "", "clip-1.jpg", "clip-%d.jpg", " -y -q:v 0 -f image2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    const std::string folder = Dir + "/mine";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string target = folder + "/" + c.Name;
    const std::string before = "17 bytes of mine.";
    WriteAll(target, before);
    ASSERT_EQ(::chown(target.c_str(), user.Uid, user.Gid), 0);
    ASSERT_EQ(::chown(folder.c_str(), user.Uid, user.Gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string answer = testsupport::RunAsOrdinaryUser([&] {
      TCustomFFmpeg task;
      if (OpenInput(task, c.Input, c.InputOptions) < 0) return "input refused: " + task.LastErrorMessage;
      if (OpenOutput(task, folder + "/" + c.Pattern, c.Options) < 0) return "output refused: " + task.LastErrorMessage;
      std::string said = "no end";
      task.TerminateProc = [&](TObject*) { said = task.Finished ? "done" : "failed: " + task.ExceptionMessage; };
      task.Start(false);
      return said;
    });
    EXPECT_THAT(answer, HasSubstr("Cannot write \"" + target + "\": its folder \"" + folder +
                                  "\" takes no new file (Permission denied)."));
    EXPECT_THAT(answer, HasSubstr("\"" + target + "\" is left as it was before the run."));
    EXPECT_TRUE(ReadAll(target) == before) << "\"" << target << "\" changed";
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path().string());
    EXPECT_EQ(entries, std::vector<std::string>{target});
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    testsupport::RemoveTree(folder);
  }
}

// A DSD file whose header states no samples: the demuxer reads its first two blocks, then calls
// the last one invalid. The run writes what it read and fails in the program's words, naming the
// file; the libraries' "Invalid data found when processing input" is for the log.
TEST_F(TranscodeFaults, AnInputWhoseDataCannotBeReadOnFailsNamingTheFileInTheProgramsWords) {
  const std::string dsf = testsupport::Fixture(
      "faults-no-samples.dsf",
      "python3 -c 'import struct, sys\n"
      "block = 4096\n"
      "fmt = struct.pack(\"<4sQIIIIIIQI4x\", b\"fmt \", 52, 1, 0, 1, 1, 2822400, 1, 0, block)\n"
      "data = struct.pack(\"<4sQ\", b\"data\", 12 + 3 * block) + bytes([0x69]) * (3 * block)\n"
      "head = struct.pack(\"<4sQQQ\", b\"DSD \", 28, 28 + len(fmt) + len(data), 0)\n"
      "open(sys.argv[1], \"wb\").write(head + fmt + data)' {out}");
  const std::string output = Dir + "/sound.wav";
  const TRunResult r = RunTask(dsf, "", output, " -y");
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  EXPECT_EQ(r.ExceptionMessage, "\"" + dsf + "\" could not be read to its end: its data is damaged.");
  EXPECT_EQ(testsupport::DescriptorsOpenOn(dsf), 0);
}

// Fragments of 8 s under a header that states 3,900 s (an encoder that guessed the length before
// writing): an Express task of one picture, or of the last few, at the end of what the file holds
// reads to its end before its decoder gives the picture. A task that took every picture it asked
// for is done, its pictures the tool's byte for byte; one that wanted more than the file holds
// still says where the input ended.
TEST_F(TranscodeFaults, ATaskThatTookEveryPictureItAskedForIsNotFailedByTheInputsEarlyEnd) {
  const std::string input = testsupport::Fixture(
      "faults-fragments-8s-header-3900s.mp4",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -c:v libx264 "
      "-g 25 -movflags frag_keyframe+empty_moov+default_base_moof {out}.in.mp4 && python3 " +
          testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) + "/tests/media/mp4_stated_length.py") +
          " {out}.in.mp4 {out} 3900 && rm {out}.in.mp4");
  ASSERT_EQ(Probe(input, "format=duration"), "3900.000000");
  const struct {
    const char* Start;
    int Pictures;
    bool Fails;
  } cases[] = {
      {"00:00:07.920", 1, false},  // the last picture
      {"00:00:07.880", 3, false},  // the last three
      {"00:00:07.880", 4, true},   // one more than the file holds from there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " x" + std::to_string(c.Pictures));
    const std::string folder = testsupport::MakeTempDir("limit");
    const std::string options = " -y -q:v 0 -f image2 -vframes " + std::to_string(c.Pictures);
    const TRunResult r = RunTask(input, std::string(" -ss ") + c.Start, folder + "/ours_%03d.jpg", options);
    EXPECT_EQ(r.Finished, !c.Fails) << r.ExceptionMessage;
    if (c.Fails) {
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:08.0"));
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("of the expected 01:04:59."));
      EXPECT_THAT(r.ExceptionMessage, HasSubstr(": it is cut short or still being written."));
    } else {
      testsupport::RunOk("ffmpeg -nostdin -v error -ss " + std::string(c.Start) + " -i " +
                         testsupport::ShellQuote(input) + options + " " +
                         testsupport::ShellQuote(folder + "/theirs_%03d.jpg"));
      ASSERT_EQ(CountFiles(folder, "^theirs_[0-9]{3}\\.jpg$"), c.Pictures);
      EXPECT_EQ(CountFiles(folder, "^ours_[0-9]{3}\\.jpg$"), c.Pictures);
      for (int i = 1; i <= c.Pictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "_%03d.jpg", i);
        EXPECT_TRUE(SameBytes(folder + "/ours" + name, folder + "/theirs" + name)) << name;
      }
    }
    testsupport::RemoveTree(folder);
  }
}

// Inputs whose streams end before the length their header states, yet are not cut short. The
// sound of an AVI whose sound track stops after 0.046 s of its 2 s, the whole file or a stretch
// of it, is the tool's for the same options, byte for byte. A FLAC file of 32-bit samples, whose
// frames this FFmpeg does not find, holds nothing that can be decoded and is called so (the tool
// writes an empty file).
TEST_F(TranscodeFaults, AWholeInputWhoseStreamsEndEarlyIsNotCalledCutShort) {
  const std::string avi = shortstreams::ShortSoundAvi();
  for (const char* options : {" -y -vn", " -y -t 00:00:01.500 -vn -q:a 0"}) {
    SCOPED_TRACE(options);
    const std::string ours = Dir + "/ours.wav", theirs = Dir + "/theirs.wav";
    const TRunResult r = RunTask(avi, " -ss 00:00:00.000", ours, options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_FALSE(r.ExceptionRaised) << r.ExceptionMessage;
    // The input is read through a second time to tell; that reading lets it go too.
    EXPECT_EQ(testsupport::DescriptorsOpenOn(avi), 0);
    testsupport::RunOk("ffmpeg -nostdin -v error -ss 00:00:00.000 -i " + testsupport::ShellQuote(avi) +
                       ShellWords(options) + " " + testsupport::ShellQuote(theirs));
    EXPECT_NEAR(ProbeDuration(theirs), 0.046, 0.001);
    EXPECT_TRUE(SameBytes(ours, theirs));
  }

  const std::string flac = shortstreams::Flac32();
  ASSERT_EQ(Probe(flac, "format=duration"), "1.857596");
  const TRunResult r = RunTask(flac, "", Dir + "/flac.wav", " -y");
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + flac + "\" holds nothing that can be decoded: "));
  EXPECT_THAT(r.ExceptionMessage, Not(HasSubstr("cut short")));
  EXPECT_EQ(testsupport::DescriptorsOpenOn(flac), 0);
  testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(flac) + " -y " +
                     testsupport::ShellQuote(Dir + "/theirs.wav"));
  EXPECT_EQ(testsupport::RunOk("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(Dir + "/theirs.wav") +
                               " -f s16le - | wc -c"),
            "0\n");
}

// A download of an MP4 or M4B with its index first, stopped right after the index, a few bytes
// into the samples' box (the first sample's place lies past the end) or a few kilobytes into the
// samples: its frames are missing, not undecodable. Every run over it says the input is cut short
// and where it ended, as a stretch of a later part of it does.
TEST_F(TranscodeFaults, ADownloadCutAfterItsIndexIsCutShortNotUndecodable) {
  const struct {
    bool Pictures;
    int Extra;
    const char* Output;
    const char* Options;
  } cases[] = {
      {true, 0, "clip.mp4", " -y -c:v libx264 -q:v 0 -q:a 0"},
      {true, 16, "clip.mp4", " -y -c:v libx264 -q:v 0 -q:a 0"},
      {true, 16, "frames_%03d.jpg", " -y -q:v 0 -f image2"},
      {true, 16, "sound.wav", " -y -vn"},
      {true, 4000, "clip.mp4", " -y -c:v libx264 -q:v 0 -q:a 0"},
      {false, 0, "sound.mp3", " -y -q:a 0"},
      {false, 4000, "sound.wav", " -y"},
  };
  for (const auto& c : cases) {
    const std::string input = shortstreams::CutAfterIndex(c.Pictures, c.Extra);
    SCOPED_TRACE(input + " -> " + c.Output);
    for (const char* start : {"", " -ss 00:00:01.000"}) {
      const TRunResult r = RunTask(input, start, Dir + "/" + c.Output, c.Options);
      EXPECT_FALSE(r.Finished);
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("Input file \"" + input + "\" ended at 00:00:0"));
      EXPECT_THAT(r.ExceptionMessage, HasSubstr("of the expected 00:00:0"));
      EXPECT_THAT(r.ExceptionMessage, HasSubstr(": it is cut short or still being written."));
      EXPECT_THAT(r.ExceptionMessage, Not(HasSubstr("nothing that can be decoded")));
    }
  }
}

TEST_F(TranscodeFaults, OutputFolderRemovedDuringTheRunEndsTheTaskWithinMomentsNamingTheFile) {
  struct TRemovedCase {
    const char* Output;
    const char* Options;
    const char* Reason;
    bool Stood;  // a file stood at the output's name before: the new one is written beside it
  };
  const TRemovedCase cases[] = {
      {"clip.mp4", " -y -c:v mpeg4 -c:a aac", "no longer exists: it or its folder was removed while it was written.",
       false},
      {"sound.mp3", " -y -vn -c:a libmp3lame", "no longer exists: it or its folder was removed while it was written.",
       false},
      {"frames_%03d.jpg", " -y -q:v 5 -f image2", "no longer exists: it was removed while the files were written.",
       false},
      // One picture every three seconds, as the application's every-N-frames selection writes
      // them: the next picture's file would be tried too late to tell.
      {"every75_%03d.jpg", " -y -q:v 5 -f image2 -vf select=not(mod(n\\,75)) -vsync vfr",
       "no longer exists: it was removed while the files were written.", false},
      {"clip.mp4", " -y -c:v mpeg4 -c:a aac", "no longer exists: it or its folder was removed while it was written.",
       true},
      {"sound.mp3", " -y -vn -c:a libmp3lame", "no longer exists: it or its folder was removed while it was written.",
       true},
  };
  for (const TRemovedCase& c : cases) {
    SCOPED_TRACE(std::string(c.Output) + (c.Stood ? " over an earlier file" : ""));
    const std::string folder = Dir + "/out";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string output = folder + "/" + c.Output;
    if (c.Stood) WriteAll(output, "an earlier file");
    TCustomFFmpeg task;
    // Read at its own pace, so the removal lands in the middle of a run that would go on for
    // five seconds more.
    OpenTask(task, TenSecondClip(), " -re -ss 00:00:05.000", output, c.Options);
    task.ProgressInterval = 100000;
    // Where the run had come to in the clip (microseconds) when the folder went, and the furthest
    // it came to after.
    std::atomic<bool> removed{false};
    Int64 removedAtUs = 0, reachedUs = 0;
    task.ProgressProc = [&](TObject*, const TTaskProgress& P) {
      reachedUs = std::max(reachedUs, P.CurrentTime);
      if (removed.exchange(true)) return;
      testsupport::RemoveTree(folder);
      removedAtUs = P.CurrentTime;
    };
    TRunResult r;
    task.TerminateProc = [&](TObject*) {
      r.Finished = task.Finished;
      r.ExceptionRaised = task.ExceptionRaised;
      r.ExceptionMessage = task.ExceptionMessage;
    };
    task.Start(false);
    ASSERT_TRUE(removed);
    // The output is looked for every quarter of a second while the clip is read at its own pace:
    // the run ends well within two of the five seconds it had left, however busy the machine.
    EXPECT_LT(reachedUs - removedAtUs, 2000000);
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_THAT(r.ExceptionMessage, HasSubstr("\"" + output + "\""));
    EXPECT_THAT(r.ExceptionMessage, HasSubstr(c.Reason));
    // What stood there went with its folder: it is not said to be kept.
    EXPECT_THAT(r.ExceptionMessage, Not(HasSubstr("is left as it was")));
    EXPECT_NE(access(folder.c_str(), F_OK), 0);
    testsupport::RemoveTree(folder);
  }
}

TEST_F(TranscodeFaults, OutputIntoAFolderThatDoesNotExistIsRefusedBySetOutputNamingTheFolder) {
  struct TMissingCase {
    const char* Folder;  // under the test's folder
    const char* Output;
    const char* Options;
  };
  WriteAll(Dir + "/plain-file", "not a folder");
  const TMissingCase cases[] = {
      {"missing", "frames_%03d.jpg", "-y -q:v 5 -f image2"},
      {"missing", "clip.mp4", "-y -c:v mpeg4 -c:a aac"},
      {"missing/deeper", "sound.mp3", "-y -vn -c:a libmp3lame"},
      {"plain-file", "frames_%03d.png", "-y -f image2"},
  };
  TFFEncoder encoder(nullptr);
  for (const TMissingCase& c : cases) {
    SCOPED_TRACE(std::string(c.Folder) + "/" + c.Output);
    const std::string folder = Dir + "/" + c.Folder;
    const std::string output = folder + "/" + c.Output;
    const int index = encoder.AddTask(UTF8Decode(TenSecondClip()), nullptr);
    ASSERT_GE(index, 0) << encoder.LastErrorMessage;
    TOutputOptions options;
    InitOutputOptions(options);
    options.Options = c.Options;
    EXPECT_LT(encoder.SetOutput(index, UTF8Decode(output), &options), 0);
    EXPECT_EQ(encoder.LastErrorMessage, "Output folder \"" + folder + "\" of \"" + output + "\" does not exist.");
    encoder.RemoveTask(index);
  }
  EXPECT_NE(access((Dir + "/missing").c_str(), F_OK), 0);

  // A folder that is there still takes the same outputs, and the run writes them.
  for (const TMissingCase& c : cases) {
    if (std::string(c.Folder) != "missing") continue;
    SCOPED_TRACE(std::string("present/") + c.Output);
    const std::string folder = testsupport::MakeTempDir("present");
    const TRunResult r = RunTask(TenSecondClip(), " -ss 00:00:09.000", folder + "/" + c.Output, c.Options);
    EXPECT_TRUE(r.Finished) << r.ExceptionMessage;
    EXPECT_FALSE(r.ExceptionRaised) << r.ExceptionMessage;
    EXPECT_GT(CountFiles(folder, "."), 0);
    testsupport::RemoveTree(folder);
  }
}

}  // namespace

namespace {

// The numbered JPEG files of a folder, by number; each must be a whole picture (ending in the
// end-of-image marker).
std::vector<int> WholeJpegNumbers(const std::string& Folder, const std::string& Prefix) {
  std::vector<int> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Prefix, 0) != 0 || !entry.is_regular_file()) continue;
    const std::string bytes = ReadAll(entry.path().string());
    EXPECT_GE(bytes.size(), 4u) << name;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << name;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << name << " is cut short";
    numbers.push_back(std::atoi(name.c_str() + Prefix.size()));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

// Pictures are encoded and written beside the loop, which meanwhile decodes the next one. A
// picture that cannot be written (its name is taken by a folder) still ends the run at that
// picture: the failure is reported, the pictures before it are whole, none after it is written.
TEST_F(TranscodeFaults, PictureThatCannotBeWrittenEndsTheRunThereWithThePicturesBeforeItWhole) {
  const std::string folder = Dir + "/out";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/frames_005.jpg").c_str(), 0700), 0);
  const TRunResult r = RunTask(TenSecondClip(), "", folder + "/frames_%03d.jpg", " -y -q:v 5 -f image2");
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  // The message names the picture and the system's cause.
  EXPECT_EQ(r.ExceptionMessage, folder + "/frames_005.jpg: Is a directory");
  EXPECT_EQ(WholeJpegNumbers(folder, "frames_"), (std::vector<int>{1, 2, 3, 4}));
}

// A stop at any moment of a run of numbered pictures leaves whole pictures only, numbered from
// the first without a gap: the picture the worker holds is finished, not cut.
TEST_F(TranscodeFaults, StopAtARandomMomentLeavesWholePicturesNumberedWithoutAGap) {
  std::random_device seed;
  for (int round = 0; round < 3; ++round) {
    const std::string folder = Dir + "/stop" + std::to_string(round);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const unsigned delayMs = 50 + seed() % 500;
    SCOPED_TRACE("stop after " + std::to_string(delayMs) + " ms");
    TCustomFFmpeg task;
    // Read at its own pace, so the stop lands in the middle of the run.
    OpenTask(task, TenSecondClip(), " -re", folder + "/frames_%03d.jpg", " -y -q:v 2 -f image2");
    TRunResult r;
    task.TerminateProc = [&](TObject*) {
      r.Finished = task.Finished;
      r.ExceptionRaised = task.ExceptionRaised;
    };
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      task.Stop(false);
    });
    const auto start = std::chrono::steady_clock::now();
    task.Start(false);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stopper.join();
    // A hang guard: the run ends within milliseconds of the stop; without it, after ten seconds.
    EXPECT_LT(elapsed, std::chrono::milliseconds(delayMs + 5000));
    const std::vector<int> numbers = WholeJpegNumbers(folder, "frames_");
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
  }
}
