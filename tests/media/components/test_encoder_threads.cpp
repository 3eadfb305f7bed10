// Tasks running side by side share the cores: five parallel tasks must not each start a codec
// and filter thread per core.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/rtl/sysprobe.h"
#include "tests/media/components/test_encoder_support.h"

using namespace encodertest;

namespace {

int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Two seconds of H.264, so the decoders use frame threads, with a filter chain and JPEG output.
std::string H264Clip() {
  return testsupport::Fixture("encoder-threads-h264.mp4",
                              "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                              "testsrc2=size=640x360:rate=25:duration=2 -c:v libx264 -preset ultrafast "
                              "-pix_fmt yuv420p {out}");
}

// Runs Tasks JPEG tasks on the clip, Parallel at a time, and gives the most threads they had
// running at once beside the process's own; every image must have been written.
int PeakTaskThreads(int Tasks, int Parallel, const std::string& Filters) {
  const std::string input = H264Clip();
  const std::string dir = testsupport::MakeTempDir("enc-threads");
  TFFEncoder encoder(nullptr);
  encoder.TriggerEventInMainThread = false;
  for (int i = 0; i < Tasks; ++i) {
    TInputOptions in;
    InitInputOptions(in);
    const int index = encoder.AddTask(UTF8Decode(input), &in);
    EXPECT_GE(index, 0) << encoder.LastErrorMessage;
    TOutputOptions out;
    InitOutputOptions(out);
    out.Options = " -y -q:v 0 -f image2" + Filters;
    const std::string name = dir + Format("/t%d-%%d.jpg", i);
    EXPECT_GE(encoder.SetOutput(index, UTF8Decode(name), &out), 0) << encoder.LastErrorMessage;
  }
  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) {
    if (Info.TaskIndex == -1)
      done = true;
    else if (!Info.Finished)
      ++failed;
  };
  const int before = ThreadsOfThisProcess();
  std::atomic<int> peak{before};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), ThreadsOfThisProcess());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  encoder.StartTask(Parallel);
  const bool ended = ServeUntil([&] { return done.load(); }, 120000);
  done = true;
  sampler.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(testsupport::RunOk("ls " + testsupport::ShellQuote(dir) + " | wc -l"), std::to_string(Tasks * 50) + "\n");
  testsupport::RemoveTree(dir);
  return peak - before - 1;  // the sampler
}

TEST(EncoderThreads, ParallelTasksShareTheCoresAndStillWriteEveryImage) {
  LoadFFmpegForTest();
  constexpr int kTasks = 5;
  const int started = PeakTaskThreads(kTasks, kTasks, " -vf hflip");
  // Each task: its worker, the thread that encodes and writes its pictures beside it, and a
  // decoder, a filter graph and an encoder with a share of the cores each. A thread per core for
  // each of them would be several per core in all.
  const int share = (ProcessorCount() + kTasks - 1) / kTasks;
  EXPECT_LE(started, kTasks * (2 + 3 * share) + 2) << "cores " << ProcessorCount();
}

// Keeps half the cores busy with threads that are runnable all the time while it lives.
class TBusyMachine {
 public:
  TBusyMachine() {
    for (int i = 0; i < ProcessorCount() / 2; ++i)
      FSpinners.emplace_back([this] {
        while (!FStop) {
        }
      });
  }
  ~TBusyMachine() {
    FStop = true;
    for (std::thread& t : FSpinners) t.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FSpinners;
};

TEST(EncoderThreads, ATaskAloneOnABusyMachineTakesOnlyTheFreeCores) {
  LoadFFmpegForTest();
  const int busy = ProcessorCount() / 2;
  int started;
  {
    TBusyMachine machine;
    started = PeakTaskThreads(1, 1, "");
  }
  // The task's worker and picture writer, and a decoder, a filter graph and an encoder with at
  // most the free cores (a few at least) each; a thread per core for each would be about three
  // per core.
  const int idle = std::max(ProcessorCount() - busy, std::min(4, ProcessorCount()));
  // (Two more, as for parallel tasks: what FFmpeg keeps beside its workers.)
  EXPECT_LE(started, 2 + 3 * idle + 2) << "cores " << ProcessorCount();
}

TEST(EncoderThreads, ATaskAloneOnABusyMachineEncodesH264AsTheToolDoes) {
  LoadFFmpegForTest();
  // x264 lays out its work by its thread count (and names the count in the stream): a count taken
  // from the machine's load would give other bytes on a busy machine than the tool gives.
  const std::string input = H264Clip();
  const std::string dir = testsupport::MakeTempDir("enc-h264");
  const std::string ours = dir + "/ours.h264", theirs = dir + "/tool.h264";
  const AnsiString options = " -y -an -c:v libx264 -preset ultrafast -f h264";
  {
    TBusyMachine busy;
    TFFEncoder encoder(nullptr);
    encoder.TriggerEventInMainThread = false;
    TInputOptions in;
    InitInputOptions(in);
    const int index = encoder.AddTask(UTF8Decode(input), &in);
    ASSERT_GE(index, 0) << encoder.LastErrorMessage;
    TOutputOptions out;
    InitOutputOptions(out);
    out.Options = options;
    ASSERT_GE(encoder.SetOutput(index, UTF8Decode(ours), &out), 0) << encoder.LastErrorMessage;
    std::atomic<bool> done{false}, finished{false};
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) {
      if (Info.TaskIndex == -1)
        done = true;
      else
        finished = Info.Finished;
    };
    encoder.StartTask(1);
    EXPECT_TRUE(ServeUntil([&] { return done.load(); }, 120000));
    EXPECT_TRUE(finished);
  }
  testsupport::RunOk("ffmpeg -hide_banner -loglevel error -i " + testsupport::ShellQuote(input) + " " +
                     options.c_str() + " " + testsupport::ShellQuote(theirs));
  std::string differences;
  EXPECT_EQ(testsupport::Run("cmp " + testsupport::ShellQuote(ours) + " " + testsupport::ShellQuote(theirs),
                             &differences),
            0)
      << differences;
  testsupport::RemoveTree(dir);
}

}  // namespace
