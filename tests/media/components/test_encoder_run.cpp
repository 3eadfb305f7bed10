// Task lists run by the encoder: how many run at once, the order and thread of the termination
// events, the outputs, stopping in a modal loop and destroying the encoder during a run.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "media/binding/unicode_protocol.h"
#include "media/components/encoder_task.h"
#include "platform/gui/forms.h"
#include "platform/gui/timers.h"
#include "platform/rtl/sync.h"
#include "tests/media/components/test_encoder_support.h"

using namespace encodertest;

namespace {

struct TRunRecord {
  std::vector<int> TaskEvents;  // TaskIndex of each event, in arrival order
  int OffMainThread = 0;
  int ListEvents = 0;
  int EventsAfterList = 0;
  bool AllFinished = true;
  bool AnyException = false;
};

void Record(TCustomEncoder& Encoder, TRunRecord& R) {
  Encoder.OnTerminate = [&R](TObject*, const TTerminateInfo& Info) {
    if (!IsMainThread()) ++R.OffMainThread;
    if (R.ListEvents > 0) ++R.EventsAfterList;
    if (Info.TaskIndex == -1) {
      ++R.ListEvents;
      return;
    }
    R.TaskEvents.push_back(Info.TaskIndex);
    R.AllFinished = R.AllFinished && Info.Finished;
    R.AnyException = R.AnyException || Info.ExceptionRaised;
  };
}

int CountRunning(TCustomEncoder& Encoder) {
  int n = 0;
  for (int i = 0; i < Encoder.TaskCount(); ++i) n += Encoder.Tasks.Items(i)->Running ? 1 : 0;
  return n;
}

struct TListCase {
  int Tasks;
  int Count;
};

class EncoderRunList : public ::testing::TestWithParam<TListCase> {};

TEST_P(EncoderRunList, AtMostCountAtOnceEveryEventThenTheListsLastAndRightOutputs) {
  LoadFFmpegForTest();
  const TListCase c = GetParam();
  const std::string input = ShortClip();
  const std::string dir = testsupport::MakeTempDir("enc-run");
  TFFEncoder encoder(nullptr);
  for (int i = 0; i < c.Tasks; ++i) AddFrameTask(encoder, input, dir, i);
  TRunRecord r;
  Record(encoder, r);
  int maxRunning = 0;
  encoder.StartTask(c.Count);
  if (c.Count <= 0) {
    // In the caller's thread: everything happened inside StartTask.
    EXPECT_EQ(r.ListEvents, 1);
  }
  ASSERT_TRUE(ServeUntil([&] { return r.ListEvents > 0 && encoder.TerminateDelivered(); }, 60000,
                         [&] { maxRunning = std::max(maxRunning, CountRunning(encoder)); }));
  CheckSynchronize(20);

  EXPECT_LE(maxRunning, std::max(c.Count, 1));
  std::vector<int> seen = r.TaskEvents;
  std::sort(seen.begin(), seen.end());
  std::vector<int> expected(static_cast<size_t>(c.Tasks));
  for (int i = 0; i < c.Tasks; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(r.ListEvents, 1);
  EXPECT_EQ(r.EventsAfterList, 0);
  EXPECT_EQ(r.OffMainThread, 0);
  EXPECT_TRUE(r.AllFinished);
  EXPECT_FALSE(r.AnyException);
  EXPECT_TRUE(encoder.Finished());

  std::string sizes;
  for (int i = 0; i < 3 * c.Tasks; ++i) sizes += "96 72\n";
  EXPECT_EQ(Identify(dir + "/t*.bmp"), sizes);
  testsupport::RemoveTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Lists, EncoderRunList,
                         ::testing::Values(TListCase{1, 0}, TListCase{5, 0}, TListCase{1, 2}, TListCase{5, 2},
                                           TListCase{20, 2}, TListCase{1, 5}, TListCase{5, 5}, TListCase{20, 5}));

// Many runs of the same list: the event for the whole list never overtakes a task's event.
TEST(EncoderRunRepeat, TwentyTasksManyTimesKeepTheListEventLast) {
  LoadFFmpegForTest();
  const std::string input = ShortClip();
  const char* env = getenv("ENCODER_REPEAT");
  const int repeats = env ? atoi(env) : 20;
  const std::string dir = testsupport::MakeTempDir("enc-rep");
  TFFEncoder encoder(nullptr);
  for (int round = 0; round < repeats; ++round) {
    encoder.ClearTasks();
    for (int i = 0; i < 20; ++i) AddFrameTask(encoder, input, dir, i);
    // Events off the main thread interleave most freely.
    encoder.TriggerEventInMainThread = (round % 2) == 0;
    std::mutex lock;
    TRunRecord r;
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) {
      std::lock_guard<std::mutex> guard(lock);
      if (r.ListEvents > 0) ++r.EventsAfterList;
      if (Info.TaskIndex == -1)
        ++r.ListEvents;
      else
        r.TaskEvents.push_back(Info.TaskIndex);
    };
    encoder.StartTask(5);
    ASSERT_TRUE(ServeUntil(
        [&] {
          std::lock_guard<std::mutex> guard(lock);
          return r.ListEvents > 0;
        },
        60000));
    CheckSynchronize(20);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(r.TaskEvents.size(), 20u) << "round " << round;
    EXPECT_EQ(r.ListEvents, 1) << "round " << round;
    EXPECT_EQ(r.EventsAfterList, 0) << "round " << round;
  }
  testsupport::RemoveTree(dir);
}

// A frame loop frees and asks again for buffers of one size. Once an encoder exists and has run a
// list, such a buffer must come back from the allocator's pool: a fresh mapping for each one is a
// munmap and a page fault per 4 KB on every frame of every run.
TEST(EncoderMemory, AFrameSizedBufferFreedAndAskedForAgainIsReusedNotMappedAfresh) {
  LoadFFmpegForTest();
  const std::string input = ShortClip();
  const std::string dir = testsupport::MakeTempDir("enc-mem");
  TFFEncoder encoder(nullptr);
  for (int i = 0; i < 2; ++i) AddFrameTask(encoder, input, dir, i);
  bool ended = false;
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) { ended = ended || Info.TaskIndex == -1; };
  encoder.StartTask(2);
  ASSERT_TRUE(ServeUntil([&] { return ended && encoder.TerminateDelivered(); }, 60000));

  constexpr size_t FrameBytes = 1920 * 1080 * 4;  // one 32-bit 1080p picture
  auto frame = [] {
    void* p = std::malloc(FrameBytes);
    std::memset(p, 1, FrameBytes);
    asm volatile("" : : "r"(p) : "memory");  // a real allocation, not one the compiler may drop
    return p;
  };
  std::free(frame());
  const size_t mappedBefore = mallinfo2().hblks;
  void* again = frame();
  EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "the second frame-sized buffer got a mapping of its own";
  std::free(again);
  testsupport::RemoveTree(dir);
}

// Express lists a hundred tasks of one file. A task waiting in the list holds no open input (its
// demuxer, probe buffers and parsers): the inputs open at once are those of the task being set up,
// then those of the tasks running, however long the list. A task whose file is gone by the time
// it starts fails naming it; the others write every picture of their stretch.
TEST(EncoderMemory, OnlyTheTaskBeingSetUpOrRunningHoldsItsInputOpen) {
  LoadFFmpegForTest();
  const std::string input = ShortClip();
  const std::string dir = testsupport::MakeTempDir("enc-open");
  const std::string gone = dir + "/gone.mkv";
  std::filesystem::copy_file(input, gone);
  constexpr int Count = 12;
  constexpr int Gone = 7;
  const int openBefore = OpenInputCount();
  ResetOpenInputPeak();
  TFFEncoder encoder(nullptr);
  // A file replaced by another of as many streams, coded otherwise, before its task starts.
  const std::string swapped = dir + "/swapped.mkv";
  constexpr int Swapped = 9;
  std::filesystem::copy_file(input, swapped);
  for (int i = 0; i < Count; ++i)
    AddFrameTask(encoder, i == Gone ? gone : i == Swapped ? swapped : input, dir, i, i % 2 ? "-ss 0.1" : "");
  EXPECT_LE(OpenInputPeak() - openBefore, 1) << "while the tasks were added";
  std::filesystem::remove(gone);
  ASSERT_EQ(testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=0.3 "
                             "-c:v mjpeg -f matroska '" + swapped + "'"), 0);

  std::map<int, TTerminateInfo> ends;
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) { ends[Info.TaskIndex] = Info; };
  encoder.StartTask(2);
  ASSERT_TRUE(ServeUntil([&] { return ends.count(-1) && encoder.TerminateDelivered(); }, 60000));
  EXPECT_LE(OpenInputPeak() - openBefore, 2) << "while two tasks ran at a time";
  EXPECT_EQ(OpenInputCount(), openBefore);

  for (int i = 0; i < Count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ends.count(i));
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      written += entry.path().filename().string().rfind(Format("t%.2d_", i), 0) == 0 ? 1 : 0;
    if (i == Gone) {
      EXPECT_TRUE(ends[i].ExceptionRaised);
      EXPECT_NE(ends[i].ExceptionMessage.find("gone.mkv"), std::string::npos) << ends[i].ExceptionMessage;
      EXPECT_EQ(written, 0);
    } else if (i == Swapped) {
      EXPECT_TRUE(ends[i].ExceptionRaised);
      EXPECT_NE(ends[i].ExceptionMessage.find("swapped.mkv: the file changed after its task was added"),
                std::string::npos)
          << ends[i].ExceptionMessage;
      EXPECT_EQ(written, 0);
    } else {
      EXPECT_FALSE(ends[i].ExceptionRaised) << ends[i].ExceptionMessage;
      // Three pictures at 10 a second; from 0.1 s, the last two.
      EXPECT_EQ(written, i % 2 ? 2 : 3);
    }
  }
  testsupport::RemoveTree(dir);
}

// A file changed after its tasks were added and before they start, under the tasks of each run
// kind: a picture of each second (as Express takes them), the sound of the fourth second (as a
// sound run takes it), the whole file as one clip, and all its pictures as numbered images. A
// task fails, naming the file and the change, when what it relies on changed: the size of the
// pictures, the rate and channels of the sound, the length where it reads past the new end. A
// task whose part of the file is still there as it was runs as before.
TEST(EncoderChangedInput, AFileChangedWhileItsTasksWaitFailsTheTasksItTouches) {
  LoadFFmpegForTest();
  const auto source = [](const std::string& Picture, const std::string& Sound, int Seconds) {
    return "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + Picture +
           ":rate=10:duration=" + std::to_string(Seconds) + " -f lavfi -i sine=duration=" + std::to_string(Seconds) +
           ":" + Sound + " -c:v mpeg4 -c:a mp2 -f mpegts ";
  };
  const std::string original =
      testsupport::Fixture("encoder-changed-input.ts", source("160x120", "sample_rate=44100 -ac 2", 4) + "{out}");
  const std::string dir = testsupport::MakeTempDir("enc-changed");
  const std::string input = dir + "/input.ts";
  const std::string pictures = "stream #0 holds mpeg4 pictures of 320x240 now, mpeg4 pictures of 160x120 before.";
  const std::string sound = "stream #1 holds mp2 sound at 22050 Hz, mono now, mp2 sound at 44100 Hz, stereo before.";
  // The tasks: where each starts (empty: the whole file), its output and options, and the file
  // whose presence shows it wrote something.
  const struct {
    const char* Start;
    const char* Output;
    const char* Options;
    const char* Shows;
  } tasks[] = {
      {"-ss 0.5", "picture0.bmp", "-vframes 1 -f image2", "picture0.bmp"},
      {"-ss 1.5", "picture1.bmp", "-vframes 1 -f image2", "picture1.bmp"},
      {"-ss 2.5", "picture2.bmp", "-vframes 1 -f image2", "picture2.bmp"},
      {"-ss 3.5", "picture3.bmp", "-vframes 1 -f image2", "picture3.bmp"},
      {"-ss 2.5", "sound.wav", "-t 1 -vn", "sound.wav"},
      {"", "clip.mp4", "-c:v mpeg4 -c:a aac", "clip.mp4"},
      {"", "frame%03d.bmp", "-f image2", "frame001.bmp"},
  };
  const std::string shorter = "it lasts ";
  const struct {
    const char* Change;
    std::string Command;
    std::vector<std::string> Said;  // each task's failure, in the order above; empty where it is done
  } cases[] = {
      {"bigger pictures", source("320x240", "sample_rate=44100 -ac 2", 4) + "'" + input + "'",
       {pictures, pictures, pictures, pictures, "", pictures, pictures}},
      {"other sound", source("160x120", "sample_rate=22050 -ac 1", 4) + "'" + input + "'",
       {"", "", "", "", sound, sound, ""}},
      {"cut to half", "truncate -s $(( $(stat -c%s '" + input + "') / 2 )) '" + input + "'",
       {"", "", shorter, shorter, shorter, shorter, shorter}},
      {"replaced by 2 s", source("160x120", "sample_rate=44100 -ac 2", 2) + "'" + input + "'",
       {"", "", shorter, shorter, shorter, shorter, shorter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
    std::filesystem::copy_file(original, input);
    TFFEncoder encoder(nullptr);
    for (const auto& t : tasks) {
      TInputOptions in;
      InitInputOptions(in);
      in.Options = t.Start;
      const int index = encoder.AddTask(UTF8Decode(input), &in);
      ASSERT_GE(index, 0) << encoder.LastErrorMessage;
      TOutputOptions out;
      InitOutputOptions(out);
      out.Options = t.Options;
      ASSERT_GE(encoder.SetOutput(index, UTF8Decode(dir + "/" + t.Output), &out), 0) << encoder.LastErrorMessage;
    }
    ASSERT_EQ(testsupport::Run(c.Command), 0);
    std::map<int, TTerminateInfo> ends;
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) { ends[Info.TaskIndex] = Info; };
    encoder.StartTask(2);
    ASSERT_TRUE(ServeUntil([&] { return ends.count(-1) && encoder.TerminateDelivered(); }, 60000));
    for (size_t k = 0; k < std::size(tasks); ++k) {
      SCOPED_TRACE(tasks[k].Output);
      const TTerminateInfo& end = ends[static_cast<int>(k)];
      const bool wrote = std::filesystem::exists(dir + "/" + tasks[k].Shows);
      if (c.Said[k].empty()) {
        EXPECT_FALSE(end.ExceptionRaised) << end.ExceptionMessage;
        EXPECT_TRUE(wrote);
        continue;
      }
      EXPECT_TRUE(end.ExceptionRaised);
      EXPECT_EQ(end.ExceptionMessage.rfind(input + ": the file changed after its task was added: ", 0), 0u)
          << end.ExceptionMessage;
      EXPECT_NE(end.ExceptionMessage.find(c.Said[k]), std::string::npos) << end.ExceptionMessage;
      EXPECT_FALSE(wrote);
    }
  }
  testsupport::RemoveTree(dir);
}

// The application's Cancel button: Stop(True) while the run's dialog is modal. A termination
// handler that calls Stop(True) again while the first one waits must not disturb it.
TEST(EncoderStop, StopWithWaitInAModalLoopStartsNoWaitingTaskAndEndsTheList) {
  LoadFFmpegForTest();
  const std::string input = LongClip();
  const std::string dir = testsupport::MakeTempDir("enc-stop");
  TFFEncoder encoder(nullptr);
  for (int i = 0; i < 5; ++i) AddFrameTask(encoder, input, dir, i, "-re");
  TRunRecord r;
  std::vector<TTerminateInfo> infos;
  bool stopReturned = false;
  int nestedStops = 0;
  TForm dialog(nullptr);
  encoder.OnTerminate = [&](TObject*, const TTerminateInfo& Info) {
    if (!IsMainThread()) ++r.OffMainThread;
    if (Info.TaskIndex == -1) {
      ++r.ListEvents;
      dialog.SetModalResult(mrOk);
      return;
    }
    infos.push_back(Info);
    if (!stopReturned) {
      ++nestedStops;
      encoder.Stop(true);
    }
  };
  TTimer timer(nullptr);
  timer.SetInterval(300);
  timer.OnTimer = [&](TObject*) {
    timer.SetEnabled(false);
    EXPECT_EQ(CountRunning(encoder), 2);
    encoder.Stop(true);
    stopReturned = true;
    EXPECT_EQ(CountRunning(encoder), 0);
  };
  encoder.StartTask(2);
  timer.SetEnabled(true);
  dialog.ShowModal();

  EXPECT_TRUE(stopReturned);
  EXPECT_EQ(r.ListEvents, 1);
  EXPECT_EQ(r.OffMainThread, 0);
  ASSERT_EQ(infos.size(), 5u);
  for (const TTerminateInfo& info : infos) {
    EXPECT_FALSE(info.Finished) << info.TaskIndex;
    EXPECT_FALSE(info.ExceptionRaised) << info.ExceptionMessage;
  }
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(encoder.Tasks.Items(i)->StartRequested) << i;
  RecordProperty("nested_stops", nestedStops);
  EXPECT_TRUE(encoder.Finished());
  encoder.ClearTasks();
  EXPECT_FALSE(encoder.Working());
  testsupport::RemoveTree(dir);
}

TEST(EncoderDestroy, DestroyingDuringARunStopsEverythingAndCallsNoHandlerAfterwards) {
  LoadFFmpegForTest();
  const std::string input = LongClip();
  const std::string dir = testsupport::MakeTempDir("enc-destroy");
  for (const bool inMain : {true, false}) {
    auto encoder = std::make_unique<TFFEncoder>(nullptr);
    for (int i = 0; i < 5; ++i) AddFrameTask(*encoder, input, dir, i, "-re");
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> progress{0};
    encoder->TriggerEventInMainThread = inMain;
    encoder->SetProgressInterval(100);
    encoder->OnProgress = [&](TObject*, PProgressInfo) {
      if (destroyed) ++lateCalls;
      ++progress;
    };
    encoder->OnTerminate = [&](TObject*, const TTerminateInfo&) {
      if (destroyed) ++lateCalls;
    };
    encoder->StartTask(3);
    ServeUntil([&] { return progress >= 3; }, 5000);
    encoder.reset();
    destroyed = true;
    ServeUntil([] { return false; }, 300);
    EXPECT_EQ(lateCalls, 0) << "in main thread: " << inMain;
  }
  testsupport::RemoveTree(dir);
}

}  // namespace
