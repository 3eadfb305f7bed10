// The task object: its start, stop, cancel, run with exception capture, and destruction.
#include "media/engine/transcode_task.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/binding/engine_utils.h"
#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_exception.h"
#include "media/binding/loader.h"
#include "media/engine/encode_worker.h"
#include "media/engine/frame_hook.h"
#include "platform/rtl/sysutils.h"

// Rethrows the exception in flight so that its type picks the text. Outside a catch block there is
// nothing to rethrow and the program would terminate. The bad_alloc handler must stay ahead of
// std::exception, its base class, or it would never be reached.
AnsiString CurrentFailureText() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

TCriticalSection& TranscodePreviewLock() {
  static TCriticalSection lock;
  return lock;
}

namespace {

TCriticalSection& PreviewLock() { return TranscodePreviewLock(); }

// One lock over every task's open-codec lists.
TCriticalSection& CodecListLock() {
  static TCriticalSection lock;
  return lock;
}

// Runs the terminate step of a task that never started, away from the caller's thread.
class TDoTerminateThread : public TThread {
 public:
  // The base is created suspended and started only in the body, so Execute cannot run before Task
  // is set.
  explicit TDoTerminateThread(TCustomFFmpeg* ATask) : TThread(true), Task(ATask) { Start(); }
  ~TDoTerminateThread() override {
    // Joined here, while the derived part still exists, because Execute reads Task.
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    if (!Task) return;
    Task->TerminateEvent->ResetEvent();
    try {
      Task->DoTerminate();
    } catch (...) {
    }
    // Set outside the try, so a DoTerminate that throws still releases a waiting Cancel.
    Task->TerminateEvent->SetEvent();
  }

 private:
  TCustomFFmpeg* Task;
};

// The terminate threads of cancelled tasks, by task, so a task joins its own before it goes.
struct TTerminateThreads {
  std::mutex Lock;
  std::vector<std::pair<TCustomFFmpeg*, TThread*>> Items;
};
TTerminateThreads& TerminateThreads() {
  static TTerminateThreads t;
  return t;
}

// Waits without a time limit, in slices of 20 ms. Only the main thread does work between slices;
// other threads just wait again.
void WaitOnEvent(TEvent* Event) {
  // The main thread keeps serving hand-overs while it waits: a worker may be blocked in one.
  for (;;) {
    if (Event->WaitFor(20) == wrSignaled) return;
    if (GetCurrentThreadId() == MainThreadID) {
      CheckSynchronize();
      ProcessMessages();
    }
  }
}

}  // namespace

TConvertThread::TConvertThread(TCustomFFmpeg* ATask, TThreadPriority Priority) : TThread(true), Task(ATask) {
  SetPriority(Priority);
}

TConvertThread::~TConvertThread() {
  if (!Suspended()) {
    Terminate();
    WaitFor();
  }
}

void TConvertThread::Execute() {
  if (!Task) return;
  Task->FinishedEvent->ResetEvent();
  try {
    Task->Run();
  } catch (...) {
  }
  // Reached even when Run throws; a Stop that waits depends on this signal.
  Task->FinishedEvent->SetEvent();
}

TCustomFFmpeg::TCustomFFmpeg() {
  InitOptionTable();
  EngineAssert(FFLoader()->AllLoaded(AllLibraries), "The FFmpeg library set is not loaded");
  FinishedEvent = new TEvent(true, true);
  TerminateEvent = new TEvent(true, true);
  HookConverter = new TFormatConverter();
  PreviewConverter = new TFormatConverter();
}

// Everything that may still use the task is ended first: the worker, then the terminate threads.
// Only then are the converters and events they touch deleted.
TCustomFFmpeg::~TCustomFFmpeg() {
  const bool onWorker = FThread && FThread->ThreadID() == GetCurrentThreadId();
  if (!onWorker) Stop(true);
  if (FThread && !onWorker) {
    // A worker created but never started is simply dropped; a started one is joined.
    if (!FThread->Suspended()) FThread->WaitFor();
    delete FThread;
    FThread = nullptr;
  }
  {
    std::vector<TThread*> mine;
    {
      std::lock_guard<std::mutex> guard(TerminateThreads().Lock);
      auto& items = TerminateThreads().Items;
      for (auto it = items.begin(); it != items.end();) {
        if (it->first == this) {
          mine.push_back(it->second);
          it = items.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Joined after the list's lock is released: a terminate callback still running may cancel
    // another task, which needs that lock, and joining under it would block both.
    for (TThread* t : mine) delete t;  // joins
  }
  // An exception leaving a destructor would end the program, so a failed clean-up is swallowed and
  // the remaining members are still freed.
  try {
    CloseAll();
  } catch (...) {
  }
  ff::av_packet_free(&FPacket);
  // Freed after CloseAll has released the hook modules, which may point into these texts.
  for (char*& text : FVHookArgs) ff::av_freep(&text);
  delete HookConverter;
  delete PreviewConverter;
  delete FinishedEvent;
  delete TerminateEvent;
}

// Null has three meanings: the task is already running or ended, it was refused for lack of files,
// or it ran to its end on the caller's thread. ExceptionRaised tells a failure apart. A refusal
// still goes through DoTerminate, so the owner gets its callback and the task cannot be started
// again.
TConvertThread* TCustomFFmpeg::Start(bool InThread, TThreadPriority Priority) {
  if (Running || Ended) return nullptr;
  try {
    if (OutputFiles.empty()) {
      CloseAll();
      throw FFmpegException("At least one output file must be specified");
    }
    if (InputFiles.empty()) {
      CloseAll();
      throw FFmpegException("At least one input file must be specified");
    }
  } catch (const Exception& e) {
    FFLogger()->Log(this, llQuiet, e.Message);
    ExceptionRaised = true;
    ExceptionMessage = e.Message;
    DoTerminate();
    return nullptr;
  }
  Running = true;
  IOBroken = false;
  Finished = false;
  Ended = false;
  if (!InThread) {
    Run();
    return nullptr;
  }
  FThread = new TConvertThread(this, Priority);
  WorkerThread = FThread;
  // Non-signalled from here, so a Stop with waiting made before the thread runs still waits.
  FinishedEvent->ResetEvent();
  return FThread;
}

// Raises the IOBroken flag and, if asked, waits for the worker. A foreground run has no worker, so
// only the flag is set.
void TCustomFFmpeg::Stop(bool Wait) {
  IOBroken = true;
  TConvertThread* t = WorkerThread.load();
  // DoTerminate clears WorkerThread before the thread has left Execute; in that interval the
  // worker is still found through FThread.
  if (!t && FThread && !FThread->Finished()) t = FThread;
  if (!t) return;
  // Start has already reset FinishedEvent, so a worker left suspended would never signal it.
  // Resumed, it runs through to its end with IOBroken set.
  if (t->Suspended()) t->Resume();
  // A callback on the worker may call Stop; waiting there would be the thread waiting for itself.
  if (Wait && GetCurrentThreadId() != t->ThreadID()) WaitOnEvent(FinishedEvent);
}

void TCustomFFmpeg::Cancel(bool Wait) {
  if (Running) {
    Stop(Wait);
    return;
  }
  if (Ended) return;
  // Reset before the thread exists, so the wait below cannot return on an old signal before
  // Execute begins.
  TerminateEvent->ResetEvent();
  auto* t = new TDoTerminateThread(this);
  {
    std::lock_guard<std::mutex> guard(TerminateThreads().Lock);
    TerminateThreads().Items.emplace_back(this, t);
  }
  if (Wait) WaitOnEvent(TerminateEvent);
}

// Runs the transcode, then the four closing steps, on whichever thread called it. Exceptions
// become ExceptionRaised and ExceptionMessage. Each failure is logged, but the message kept is the
// latest: if Transcode fails with A and CloseAll with B, the owner reads B.
void TCustomFFmpeg::Run() {
  Finished = false;
  auto record = [this](const AnsiString& Message) {
    FFLogger()->Log(this, llQuiet, Message);
    ExceptionRaised = true;
    ExceptionMessage = Message;
  };
  // Every failure ends the task as failed, whatever raised it: a failed allocation, or a
  // thread the system would not start, as much as the engine's own.
  try {
    Transcode();
  } catch (...) {
    record(CurrentFailureText());
  }
  // The order matters: codecs close before CloseAll cleans up, and DoTerminate comes last so the
  // owner's callback finds the final failure state. Each step has its own try, so one failure does
  // not skip the rest.
  const std::function<void()> steps[] = {[this] { CloseOpenEncoders(); }, [this] { CloseOpenDecoders(); },
                                         [this] { CloseAll(); }, [this] { DoTerminate(); }};
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      record(CurrentFailureText());
    }
  }
}

// The state changes before the callback, which therefore sees a task that has ended. The callback
// runs on the calling thread: the worker, a cancel's terminate thread, or the caller of Start.
void TCustomFFmpeg::DoTerminate() {
  Running = false;
  Ended = true;
  WorkerThread = nullptr;
  if (TerminateProc) TerminateProc(this);
}

// Called from Start, Run and the destructor, so it must bear repetition; Previewer is set to null
// after deletion for that reason.
void TCustomFFmpeg::CloseAll() {
  EngineAssert(FFLoader()->AllLoaded(AllLibraries), "The FFmpeg library set is not loaded");
  Cleanup();
  FrameHookRelease(VHookModules);
  VHookPresent = false;
  TCriticalSection& lock = PreviewLock();
  lock.Acquire();
  delete Previewer;
  Previewer = nullptr;
  LastPreviewTime = 0;
  lock.Release();
}

// The caller holds the preview lock. The window goes only when its bit is switched off: from 3 to
// 2 deletes it, from 1 to 3 keeps it.
void TCustomFFmpeg::ApplyPreviewFlags(int Flags) {
  if (Flags == FPreviewFlags) return;
  if ((FPreviewFlags & PreviewWindowFlag) && !(Flags & PreviewWindowFlag)) {
    delete Previewer;
    Previewer = nullptr;
  }
  FPreviewFlags = Flags;
}

void TCustomFFmpeg::SetPreviewFlags(int Flags) {
  TCriticalSection& lock = PreviewLock();
  // A task showing a frame holds the lock while it waits for the main thread to draw it: the
  // main thread keeps serving those hand-overs until the lock is free.
  if (GetCurrentThreadId() == MainThreadID) {
    while (!lock.TryEnter()) {
      if (!CheckSynchronize(1)) Sleep(1);
    }
  } else {
    lock.Acquire();
  }
  ApplyPreviewFlags(Flags);
  FPreviewFlagsChanged = true;
  lock.Release();
}

void TCustomFFmpeg::SetHookBitsPixel(int BitsPixel) {
  HookConverter->SetBitsPixel(BitsPixel);
  PreviewConverter->SetBitsPixel(BitsPixel);
}

int TCustomFFmpeg::OptVHook(void*, const AnsiString&, const AnsiString& Arg) {
  // A copy that can be written to, since strtok_r puts terminators into it. FVHookArgs takes
  // ownership before anything else can fail, and the destructor frees it.
  char* text = ff::av_strdup(Arg.c_str());
  if (!text) RaiseError("Failed to add video hook function: " + Arg);
  FVHookArgs.push_back(text);
  // With a bar in the text, arguments may contain spaces: "a|b c" gives two, while "a b c" gives
  // three. Repeated separators count as one, so an empty argument cannot be passed.
  const char* separators = std::strchr(text, '|') ? "|" : " ";
  char* args[FrameHookMaxArgIndex + 1] = {};
  int count = 0;
  char* save = nullptr;
  // The bound keeps count within args; tokens beyond FrameHookMaxArgIndex + 1 are ignored.
  for (char* token = strtok_r(text, separators, &save); token && count <= FrameHookMaxArgIndex;
       token = strtok_r(nullptr, separators, &save))
    args[count++] = token;
  if (FrameHookAdd(VHookModules, count, args) != 0) RaiseError("Failed to add video hook function: " + Arg);
  VHookPresent = true;
  return 0;
}

// A bad value is reported as AVERROR(EINVAL), with its text in LastOptionMessage, instead of as an
// exception.
int TCustomFFmpeg::OptVideoHookBitsPixel(void*, const AnsiString&, const AnsiString& Arg) {
  try {
    const int bits = StrToInt(Arg);
    // Check first, so a refused depth leaves both converters as they were.
    TFormatConverter probe;
    probe.SetBitsPixel(bits);
    SetHookBitsPixel(bits);
    return 0;
  } catch (const Exception& e) {
    LastOptionMessage = e.Message;
    Log(llError, e.Message);
    return AVERROR(EINVAL);
  }
}

void TCustomFFmpeg::RegisterOpenCodec(std::vector<void*>& List, void* Stream) {
  TCriticalSection& lock = CodecListLock();
  lock.Acquire();
  // Inserted at the front, so closing goes from the newest to the oldest: streams opened as A, B,
  // C are closed as C, B, A.
  List.insert(List.begin(), Stream);
  lock.Release();
}

void TCustomFFmpeg::UnregisterOpenCodec(std::vector<void*>& List, void* Stream) {
  TCriticalSection& lock = CodecListLock();
  lock.Acquire();
  auto it = std::find(List.begin(), List.end(), Stream);
  // A stream that is not in the list is ignored.
  if (it != List.end()) List.erase(it);
  lock.Release();
}

void TCustomFFmpeg::CloseOpenEncoders() {
  // The encoding worker may still be inside an encoder: it finishes first.
  StopEncodeWorker();
  TCriticalSection& lock = CodecListLock();
  lock.Acquire();
  for (void* p : OpenEncoders) {
    // The list holds untyped pointers, so whatever is registered in OpenEncoders must be a
    // TOutputStream.
    auto* ost = static_cast<TOutputStream*>(p);
    if (ost->EncodingNeeded && ost->EncCtx) {
      // The caller of the library owns stats_in, and avcodec_close does not free it.
      ff::av_freep(&ost->EncCtx->stats_in);
      ff::avcodec_close(ost->EncCtx);
      ost->CodecClosed = 1;
    }
  }
  OpenEncoders.clear();
  lock.Release();
}

void TCustomFFmpeg::CloseOpenDecoders() {
  TCriticalSection& lock = CodecListLock();
  lock.Acquire();
  for (void* p : OpenDecoders) {
    auto* ist = static_cast<TInputStream*>(p);
    if (ist->DecodingNeeded && ist->DecCtx) ff::avcodec_close(ist->DecCtx);
  }
  OpenDecoders.clear();
  lock.Release();
}

// States are matched to streams by position and grow on demand: with two states and three streams,
// a third is added and the first two keep their values. Growth may move the vector, so do not hold
// the reference across the addition of streams.
TCustomFFmpeg::TInputState& TCustomFFmpeg::IState(TInputStream* Ist) {
  if (FInputState.size() < InputStreams.size()) FInputState.resize(InputStreams.size());
  const auto it = std::find(InputStreams.begin(), InputStreams.end(), Ist);
  EngineAssert(it != InputStreams.end(), "Unknown input stream");
  return FInputState[static_cast<size_t>(it - InputStreams.begin())];
}

int TCustomFFmpeg::OutputIndex(TOutputStream* Ost) const {
  const auto it = std::find(OutputStreams.begin(), OutputStreams.end(), Ost);
  EngineAssert(it != OutputStreams.end(), "Unknown output stream");
  return static_cast<int>(it - OutputStreams.begin());
}

// Both calls accept null and reset the pointer, so freeing a state twice does no harm.
void TCustomFFmpeg::FreeInputState(TInputState& State) {
  ff::swr_free(&State.SoundConverter);
  ff::av_frame_free(&State.PictureAtStart);
}

// Works as IState does, including the limit on how long the reference stays valid; OutputIndex
// rejects an unknown stream.
TCustomFFmpeg::TOutputState& TCustomFFmpeg::OState(TOutputStream* Ost) {
  if (FOutputState.size() < OutputStreams.size()) FOutputState.resize(OutputStreams.size());
  return FOutputState[static_cast<size_t>(OutputIndex(Ost))];
}
