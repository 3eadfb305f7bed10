// Failures inside the transcode loop end the task as failed, with what was written kept: an
// input whose download breaks off, and a filter whose own source does.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>

#include "media/engine/encode_worker.h"
#include "tests/media/engine/transcode_test_support.h"
#include "tests/support/full_disk.h"

namespace {

// A web server that announces a file whole but sends only the first 40 % of it.
class TShortServer {
 public:
  TShortServer(const std::string& File, const std::string& Dir) : FPidFile(Dir + "/server.pid") {
    const std::string portFile = Dir + "/server.port";
    testsupport::RunOk("python3 " + testsupport::ShellQuote(std::string(CLAVORNE_SOURCE_DIR) +
                                                            "/tests/media/engine/short_http_server.py") +
                       " " + testsupport::ShellQuote(File) + " 0.4 " + testsupport::ShellQuote(portFile) +
                       " >/dev/null 2>&1 & echo $! > " + testsupport::ShellQuote(FPidFile));
    // A loaded machine can take seconds to start the interpreter.
    for (int i = 0; i < 1200 && Port.empty(); ++i) {
      std::ifstream in(portFile);
      std::getline(in, Port);
      if (Port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~TShortServer() { testsupport::Run("kill $(cat " + testsupport::ShellQuote(FPidFile) + ")"); }
  std::string Port;

 private:
  std::string FPidFile;
};

// Matroska, so that the first part of the file can be read on its own.
std::string TenSecondMkv() {
  return testsupport::Fixture("loopfail-10s.mkv", "ffmpeg -hide_banner -loglevel error -y -i " +
                                                      testsupport::ShellQuote(TenSecondClip()) +
                                                      " -c copy -f matroska {out}");
}

class TranscodeLoopFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadFFmpegForTest();
    Dir = testsupport::MakeTempDir("loopfail");
  }
  void TearDown() override { testsupport::RemoveTree(Dir); }
  std::string Dir;
};

TEST_F(TranscodeLoopFailures, AnInputCutOffByAReadErrorFailsTheTaskAndKeepsWhatWasWritten) {
  TShortServer server(TenSecondMkv(), Dir);
  ASSERT_FALSE(server.Port.empty()) << "the server did not start";
  const std::string url = "http://127.0.0.1:" + server.Port + "/clip.mkv";
  const std::string out = Dir + "/cut.mkv";
  const TRunResult r = RunTask(url, "", out, " -y -c:v mpeg4 -an -f matroska");
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  // Names the input and the cause.
  EXPECT_EQ(r.ExceptionMessage, "\"" + url + "\" could not be read to its end: Input/output error.");
  const double seconds = ProbeDuration(out);
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 9.0);
}

TEST_F(TranscodeLoopFailures, AFilterThatFailsEndsTheTaskAsFailed) {
  TShortServer server(TenSecondMkv(), Dir);
  ASSERT_FALSE(server.Port.empty()) << "the server did not start";
  const std::string out = Dir + "/overlaid.mkv";
  // The graph reads the broken download itself (the task's input only opens the task), so the
  // failure comes from asking the graph for a picture.
  // The filter text escapes the colons of the address twice: once for the graph, once for the
  // filter's options.
  const AnsiString options = " -y -filter_complex movie=http\\\\://127.0.0.1\\\\:" + server.Port +
                             "/clip.mkv[m];[m]hflip -c:v mpeg4 -f matroska";
  const TRunResult r = RunTask(TenSecondClip(), "", out, options);
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  EXPECT_EQ(r.ExceptionMessage, "Error while filtering: I/O error");
  const double seconds = ProbeDuration(out);
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 9.0);
}

// A picture size that changes in the middle of a stream rebuilds the filters for the new size;
// a filter that cannot take it (a crop larger than the new picture) ends the task as failed with
// the tool's message, and the pictures filtered before the change (the first 50) are in the file,
// which ends properly.
TEST_F(TranscodeLoopFailures, FiltersThatCannotTakeANewPictureSizeEndTheTaskWithWhatCameBefore) {
  const std::string input = testsupport::Fixture(
      "loopfail-640-then-320.ts",
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=2 "
      "-c:v mpeg2video -f mpegts {out}.a && ffmpeg -hide_banner -loglevel error -y -f lavfi "
      "-i testsrc2=size=320x240:rate=25:duration=2 -c:v mpeg2video -f mpegts {out}.b && cat {out}.a {out}.b > {out} "
      "&& rm {out}.a {out}.b");
  const std::string out = Dir + "/cropped.mkv";
  const TRunResult r = RunTask(input, "", out, " -y -vf crop=600:400 -c:v mpeg4 -f matroska");
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  EXPECT_EQ(r.ExceptionMessage, "Error reinitializing filters!");
  // The tool, given the same options, writes 48 of them.
  const int frames = std::atoi(Probe(out, "stream=nb_read_frames -count_frames", "v:0").c_str());
  EXPECT_GE(frames, 45);
  EXPECT_LE(frames, 50);
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "600\n400");
}

// Failures the framework's exception class does not carry: memory that cannot be had, and the
// system refusing the thread that encodes the pictures beside the loop. The task still ends as
// failed with a message, in its own thread as in a worker thread, and the picture the encoding
// thread holds when the failure comes is written before any encoder closes, with the file's end.
TEST_F(TranscodeLoopFailures, FailuresOfOtherKindsEndTheTaskAsFailedWithTheirMessage) {
  struct TCase {
    const char* Name;
    bool Background;
    bool ThreadRefused;
    const char* Message;
  } cases[] = {
      {"memory", false, false, "Out of memory"},
      {"memory-in-worker", true, false, "Out of memory"},
      {"thread", false, true, "Cannot start the thread that encodes the pictures: Resource temporarily unavailable"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = Dir + "/" + c.Name + ".mp4";
    void (*refuse)() = [] { throw std::system_error(EAGAIN, std::generic_category()); };
    TEncodeWorker::BeforeThreadStart = c.ThreadRefused ? refuse : nullptr;
    std::atomic<int> decoded{0}, encoded{0};
    std::atomic<bool> ended{false};
    TRunResult r;
    {
      TCustomFFmpeg task;
      OpenTask(task, TenSecondClip(), "", out, " -y -an -c:v mpeg4 -q:v 5");
      ASSERT_FALSE(HasFatalFailure());
      // The pictures before the failing one are with the encoder by then, the last of them on
      // the encoding thread.
      task.FrameInputHookProc = [&](TObject*, const TTaskFrame&) {
        if (++decoded == 40) throw std::bad_alloc();
      };
      task.FrameOutputHookProc = [&](TObject*, const TTaskFrame&) { ++encoded; };
      task.TerminateProc = [&](TObject*) {
        r.Finished = task.Finished;
        r.ExceptionRaised = task.ExceptionRaised;
        r.ExceptionMessage = task.ExceptionMessage;
        ended = true;
      };
      if (c.Background) {
        task.Start(true)->Start();
        for (int i = 0; i < 6000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        task.Start(false);
      }
    }
    TEncodeWorker::BeforeThreadStart = nullptr;
    EXPECT_TRUE(ended);
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_EQ(r.ExceptionMessage, c.Message);
    if (!c.ThreadRefused) {
      // Every picture handed to the encoder is in the file, which ends properly.
      EXPECT_GT(encoded.load(), 20);
      EXPECT_EQ(Probe(out, "stream=nb_frames", "v:0"), std::to_string(encoded.load()));
    }
  }
}

// Half a minute of sound whose pictures begin only at 30 s: the sound an output receives before its
// first picture is held until the header can be written, more of it than the muxer keeps back
// for interleaving, so writing what was held is what reaches the disk first.
std::string LatePictures() {
  return testsupport::Fixture("loopfail-late-pictures.mkv",
                              "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:sample_rate=44100:duration=32 "
                              "-itsoffset 30 -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -map 1:v -map 0:a "
                              "-c:v mpeg4 -c:a pcm_s16le -f matroska {out}");
}

// A disk that fills while the held sound is written: the task fails with the writer's own words,
// as when any later packet cannot be written, not as a set-up that never began.
TEST_F(TranscodeLoopFailures, AHeldPacketThatCannotBeWrittenFailsTheTaskWithTheWritersWords) {
  const std::string input = LatePictures();
  const std::string out = Dir + "/full.mkv";
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  // Probed far enough to know the pictures' format before they come.
  const TRunResult r = RunTask(input, " -analyzeduration 60000000", out, " -y -c:v mpeg4 -c:a pcm_s16le -f matroska");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_TRUE(r.Started);
  EXPECT_FALSE(r.Finished);
  EXPECT_TRUE(r.ExceptionRaised);
  EXPECT_EQ(r.ExceptionMessage, "Cannot write \"" + out + "\": File too large.\nThe unfinished file \"" + out +
                                    "\" was removed.");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A step after the filters that fails in the middle of a run ends the task with that step's own
// words, whichever way the packets take: a statistics file that cannot be made, where the output
// written so far is kept with its end; and a disk that fills while the pictures are encoded beside
// the loop, encoded in line with the sound, copied, or while subtitles are encoded, where the
// unfinished file goes.
TEST_F(TranscodeLoopFailures, AnOutputStepThatFailsMidRunEndsTheTaskWithItsOwnWords) {
  // Made before the disk is made small.
  const std::string clip = TenSecondClip();
  const std::string cues = Dir + "/cues.srt";
  testsupport::RunOk("printf '1\\n00:00:00,500 --> 00:00:02,000\\nFirst cue\\n\\n' > " + testsupport::ShellQuote(cues));
  const std::string stats = Dir + "/missing/stats.log";
  const auto tooLarge = [](const std::string& File) { return "Cannot write \"" + File + "\": File too large."; };
  const auto removed = [](const std::string& File) { return "\nThe unfinished file \"" + File + "\" was removed."; };
  const std::string statistics = Dir + "/statistics.mkv", aside = Dir + "/aside.mkv", inLine = Dir + "/in-line.mkv",
                    copied = Dir + "/copied.mkv", subtitles = Dir + "/subtitles.srt";
  struct TCase {
    std::string Input, Output, Options;
    rlim_t Limit;
    AnsiString Message;
  } cases[] = {
      {clip, statistics, " -y -c:v mpeg4 -c:a aac -vstats_file " + stats + " -f matroska", RLIM_INFINITY,
       "fopen fail: " + stats},
      {clip, aside, " -y -an -c:v mpeg4 -q:v 2 -f matroska", 96 * 1024, tooLarge(aside) + removed(aside)},
      {clip, inLine, " -y -c:v mpeg4 -q:v 2 -c:a aac -f matroska", 96 * 1024, tooLarge(inLine) + removed(inLine)},
      {clip, copied, " -y -c copy -f matroska", 96 * 1024, tooLarge(copied) + removed(copied)},
      // Nothing reached the file, which goes without a word; the cue in hand and its packet are
      // freed all the same (the leak-checked runs see to that).
      {cues, subtitles, " -y -c:s srt -flush_packets 1 -f srt", 0, tooLarge(subtitles)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = c.Limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const TRunResult r = RunTask(c.Input, "", c.Output, c.Options.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_EQ(r.ExceptionMessage, c.Message);
    if (c.Limit == RLIM_INFINITY)
      EXPECT_EQ(Probe(c.Output, "stream=codec_name", "v:0"), "mpeg4");
    else
      EXPECT_FALSE(std::filesystem::exists(c.Output));
  }
}

// A disk that fills up in the middle of a run, under a sound file, an MP4 clip and a Matroska
// clip: the task fails in the program's words, naming the file and the cause, as an input that
// cannot be read to its end is said; the library's own words go to the log.
TEST_F(TranscodeLoopFailures, AFullDiskIsSaidInTheProgramsWordsNamingTheFile) {
  const std::string clip = TenSecondClip();  // made before any disk is full
  const struct {
    const char* Name;
    AnsiString Options;
  } cases[] = {{"sound.wav", " -y -vn"}, {"clip.mp4", " -y -c:v mpeg4 -c:a aac"}, {"clip.mkv", " -y -c:v mpeg4 -c:a aac"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TFullDisk disk;
    const std::string out = disk / c.Name;
    disk.Fill(16 * 1024);
    TLogCapture log;
    const TRunResult r = RunTask(clip, "", out, c.Options);
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.ExceptionRaised);
    EXPECT_EQ(r.ExceptionMessage.rfind("Cannot write \"" + out + "\": " + disk.Cause() + ".", 0), 0u)
        << r.ExceptionMessage;
    EXPECT_EQ(r.ExceptionMessage.find("av_"), std::string::npos) << r.ExceptionMessage;
    EXPECT_TRUE(log.Has("(): " + disk.Cause() + ". " + HintSentence));
  }
}

// An MP4 that the tool writes with Making (up to its output), whose first AAC sound track is
// marked as a codec this FFmpeg reads no further than its tag (IAMF, AC-4, float PCM: 'fpcm' with
// its 'pcmC') or knows but has no decoder for (MPEG-H 'mhm1' with its 'mhaC'): the AAC sample
// entry renamed, its configuration box renamed to the codec's own.
std::string RenamedSoundEntry(const std::string& Name, const std::string& Making, const char* Entry,
                              const char* Config) {
  return testsupport::Fixture(Name, Making + " {out} && python3 -c '"
                                             "import sys\n"
                                             "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
                                             "i = d.index(b\"mp4a\")\n"
                                             "d[i:i + 4] = sys.argv[2].encode()\n"
                                             "j = d.index(b\"esds\", i)\n"
                                             "d[j:j + 4] = sys.argv[3].encode()\n"
                                             "open(sys.argv[1], \"wb\").write(d)' {out} " +
                                             Entry + " " + Config);
}

}  // namespace

// Sound this build of FFmpeg cannot decode: a Matroska track whose codec it does not know, AAC
// whose configuration names a kind of AAC its decoder turns down as it opens (the extended kind,
// object type 42), and MP4 sample entries of IAMF and of MPEG-H. The run says once which stream
// of which file is coded in what, instead of FFmpeg's own words, which name neither, and writes
// nothing. The tool fails on all of them too.
TEST_F(TranscodeLoopFailures, SoundThisBuildCannotDecodeIsNamedWithItsStreamAndFile) {
  const std::string base = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -f lavfi "
                           "-i sine=duration=1 -c:v libx264 ";
  const std::string unknown = testsupport::Fixture(
      "undecodable-unknown-codec.mkv", base + "-c:a libvorbis {out} && python3 -c '"
                                             "import sys\n"
                                             "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
                                             "i = d.index(b\"A_VORBIS\")\n"
                                             "d[i:i + 8] = b\"A_XYZABC\"\n"
                                             "open(sys.argv[1], \"wb\").write(d)' {out}");
  const std::string extended = testsupport::Fixture(
      "undecodable-aac-object-type-42.mp4",
      base + "-c:a aac -ac 1 {out} && python3 -c '"
             "import sys\n"
             "d = bytearray(open(sys.argv[1], \"rb\").read())\n"
             "i = d.index(bytes.fromhex(\"0580808005\")) + 5\n"
             "assert d[i] >> 3 == 2\n"
             "d[i:i + 5] = bytes.fromhex(\"f948200000\")\n"
             "open(sys.argv[1], \"wb\").write(d)' {out}");
  const std::string iamf = RenamedSoundEntry("undecodable-iamf.mp4", base + "-c:a aac", "iamf", "iacb");
  const std::string mpegh = RenamedSoundEntry("undecodable-mpegh.mp4", base + "-c:a aac", "mhm1", "mhaC");
  struct TCase {
    std::string File, Coded;
  } cases[] = {
      {unknown, "is coded in a format this build of FFmpeg neither knows nor can decode."},
      {extended, "is coded in a form of AAC (Advanced Audio Coding) (aac) that this build of FFmpeg cannot decode."},
      {iamf, "is coded in a format (tagged \"iamf\") this build of FFmpeg neither knows nor can decode."},
      {mpegh, "is coded in MPEG-H 3D Audio (mpegh_3d_audio), which this build of FFmpeg cannot decode."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    for (const char* target : {"sound.wav", "clip.mp4"}) {
      const std::string out = Dir + "/" + target;
      const TRunResult r = RunTask(c.File, "", out, " -y -q:a 0");
      EXPECT_FALSE(r.Finished);
      EXPECT_TRUE(r.ExceptionRaised);
      EXPECT_EQ(r.ExceptionMessage, "The sound of \"" + c.File + "\" (stream 0:1) " + c.Coded);
      EXPECT_FALSE(std::filesystem::exists(out)) << target;
      EXPECT_NE(testsupport::Run("ffmpeg -nostdin -v quiet -i " + testsupport::ShellQuote(c.File) + " -y " +
                                 testsupport::ShellQuote(Dir + "/theirs-" + target)),
                0);
    }
  }
}

// A broadcast whose first sound track, stereo and marked as the default, is MPEG-H 3D Audio
// (named by FFmpeg, or under a tag it does not know), with mono AAC beside it: the sound and
// the clip take the AAC, where the tool takes the first and fails. Copied as it is, the MPEG-H
// needs no decoder and is taken, as the tool takes it.
TEST_F(TranscodeLoopFailures, SoundThisBuildCannotDecodeGivesWayToSoundItCan) {
  const std::string making = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -f "
                             "lavfi -i sine=duration=1 -f lavfi -i sine=frequency=880:duration=1 -map 0 -map 1 -map 2 "
                             "-c:v libx264 -c:a aac -ac:a:0 2 -ac:a:1 1";
  const auto source = [&](const char* Tag) {
    return RenamedSoundEntry(std::string("undecodable-beside-aac-") + Tag + ".mp4", making, Tag, "mhaC");
  };
  for (const char* tag : {"mhm1", "mha1"}) {
    ASSERT_EQ(Probe(source(tag), "stream=codec_tag_string", "a:0"), tag);
    for (const char* target : {"sound.wav", "clip.mp4"}) {
      SCOPED_TRACE(std::string(tag) + " into " + target);
      const std::string out = Dir + "/" + target;
      const TRunResult r = RunTask(source(tag), "", out, " -y -q:a 0");
      ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
      EXPECT_EQ(Probe(out, "stream=channels", "a"), "1");
      EXPECT_NEAR(ProbeDuration(out, "a:0"), 1.0, 0.05);
      std::filesystem::remove(out);
    }
  }
  const std::string copied = Dir + "/copied.mp4";
  const TRunResult r = RunTask(source("mhm1"), "", copied, " -y -c copy");
  ASSERT_TRUE(r.Finished) << r.ExceptionMessage;
  EXPECT_EQ(Probe(copied, "stream=codec_name,channels", "a"), "mpegh_3d_audio\n2");
}
