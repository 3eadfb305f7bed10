/*
 * Runs a component's loads and saves in worker threads and passes their events to the main thread.
 * A method first offers itself to InThread; if StartsThread agrees, a Create function packs the
 * method pointer and arguments into a thread, Launch lists and starts it, and Execute makes the
 * same call again from inside. The thread ids in the list, read under its lock, tell that second
 * call from the first. WaitThreads watches the same list until no other worker is left, while
 * PostToView and OnMainThread carry work over to the main thread.
 */
#include "imaging/io/ie_io_threads.h"

#include <algorithm>

#include "imaging/core/ie_view_base.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/rtl/mainthread.h"

namespace {

// Counts the scopes open in this thread, so they can nest: two open give 2, and closing the inner
// one leaves 1, which is still active. Other threads have their own count.
thread_local Integer SynchronousDepth = 0;

}  // namespace

// --- the threads ---------------------------------------------------------------------------

TIEIOThread::TIEIOThread(TZodivErIO* IO, Integer Kind)
    : TThread(true), FIO(IO), FList(IO->FThreads.get()), FKind(Kind) {}

// The thread is listed before it starts, so a WaitThreads that runs in between already counts it:
// its id is still 0, which matches no caller.
TIEIOThread* TIEIOThread::Launch(TIEIOThread* Thread) {
  TIEIOThreadList* List = Thread->FList;
  List->Lock.Enter();
  List->Threads.push_back(Thread);
  List->Lock.Leave();
  // Set before the start because Execute reads FView from the other thread. The
  // BeginBackgroundWrite is matched by one EndBackgroundWrite, in Execute or in the handler below.
  Thread->FView = Thread->FIO->AttachedZodivEr();
  if (Thread->FView) Thread->FView->BeginBackgroundWrite();
  try {
    Thread->Start();
  } catch (...) {
    if (Thread->FView) Thread->FView->EndBackgroundWrite();
    List->Lock.Enter();
    std::erase(List->Threads, Thread);
    List->Lock.Leave();
    // Execute never ran, so FreeOnTerminate is still unset and the object has to be freed here.
    delete Thread;
    throw;
  }
  return Thread;
}

TIEIOThread* TIEIOThread::CreateFile(TZodivErIO* IO, TFileProc Method, const WideString& FileName) {
  auto* T = new TIEIOThread(IO, 0);
  T->FFileProc = Method;
  T->FFileName = FileName;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateStream(TZodivErIO* IO, TStreamProc Method, TStream* Stream) {
  auto* T = new TIEIOThread(IO, 1);
  T->FStreamProc = Method;
  // Only the pointer is kept, so the stream has to live until the worker is done with it.
  T->FStream = Stream;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateFileFunc(TZodivErIO* IO, TFileFunc Method, const WideString& FileName) {
  auto* T = new TIEIOThread(IO, 2);
  T->FFileFunc = Method;
  T->FFileName = FileName;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateStreamFunc(TZodivErIO* IO, TStreamFunc Method, TStream* Stream) {
  auto* T = new TIEIOThread(IO, 4);
  T->FStreamFunc = Method;
  T->FStream = Stream;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateFileInt(TZodivErIO* IO, TFileIntProc Method, const WideString& FileName,
                                        Integer Value) {
  auto* T = new TIEIOThread(IO, 5);
  T->FFileIntProc = Method;
  T->FFileName = FileName;
  T->FInt1 = Value;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateStreamInt(TZodivErIO* IO, TStreamIntProc Method, TStream* Stream, Integer Value) {
  auto* T = new TIEIOThread(IO, 6);
  T->FStreamIntProc = Method;
  T->FStream = Stream;
  T->FInt1 = Value;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateInt(TZodivErIO* IO, TIntProc Method, Integer Value) {
  auto* T = new TIEIOThread(IO, 8);
  T->FIntProc = Method;
  T->FInt1 = Value;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateMetafile(TZodivErIO* IO, TMetafileProc Method, const WideString& FileName,
                                         Integer Width, Integer Height, bool WithAlpha) {
  auto* T = new TIEIOThread(IO, 9);
  T->FMetafileProc = Method;
  T->FFileName = FileName;
  T->FInt1 = Width;
  T->FInt2 = Height;
  T->FBool = WithAlpha;
  return Launch(T);
}

TIEIOThread* TIEIOThread::CreateURL(TZodivErIO* IO, TFileProc Method, const WideString& Address) {
  auto* T = new TIEIOThread(IO, 10);
  T->FFileProc = Method;
  T->FAddress = Address;
  return Launch(T);
}

void TIEIOThread::Execute() {
  // The id has to be in place before the call: the method asks IsInsideAsyncThread again, and with
  // 0 still stored it would start another thread instead of doing the work.
  FList->Lock.Enter();
  FThreadId = GetCurrentThreadId();
  FList->Lock.Leave();
  TZodivErIO* IO = FIO;
  try {
    switch (FKind) {
      case 0: (IO->*FFileProc)(FFileName); break;
      case 1: (IO->*FStreamProc)(FStream); break;
      // The Integer answer is dropped: InThread tells its caller only whether a thread was
      // started.
      case 2: (void)(IO->*FFileFunc)(FFileName); break;
      case 4: (void)(IO->*FStreamFunc)(FStream); break;
      case 5: (IO->*FFileIntProc)(FFileName, FInt1); break;
      case 6: (IO->*FStreamIntProc)(FStream, FInt1); break;
      case 8: (IO->*FIntProc)(FInt1); break;
      case 9: (IO->*FMetafileProc)(FFileName, FInt1, FInt2, FBool); break;
      case 10: (IO->*FFileProc)(FAddress); break;
      default: break;
    }
  } catch (...) {
    // Nobody is there to catch it: the caller learns of the failure from Aborting.
    IO->Aborting = true;
  }
  FreeOnTerminate = true;
  // Has to come before the thread leaves the list: a view being destroyed waits for the listed
  // workers, so once the entry is gone FView may be gone too.
  if (FView) FView->EndBackgroundWrite();
  TIEIOThreadList* List = FList;
  List->Lock.Enter();
  std::erase(List->Threads, this);
  List->Lock.Leave();
  // From here on the component may be gone: only the process-wide queue is touched.
  WakeMainThreadWaiters();
}

// --- the component's side ------------------------------------------------------------------

TIESynchronousScope::TIESynchronousScope() { ++SynchronousDepth; }
TIESynchronousScope::~TIESynchronousScope() { --SynchronousDepth; }
bool TIESynchronousScope::Active() { return SynchronousDepth > 0; }

bool TZodivErIO::IsInsideAsyncThread() const {
  const DWORD Self = GetCurrentThreadId();
  FThreads->Lock.Enter();
  const bool Inside = std::any_of(FThreads->Threads.begin(), FThreads->Threads.end(),
                                  [Self](const TIEIOThread* T) { return T->RunningThreadId() == Self; });
  FThreads->Lock.Leave();
  return Inside;
}

void TZodivErIO::ResumeThreads() {
  FThreads->Lock.Enter();
  for (TIEIOThread* T : FThreads->Threads)
    if (T->Suspended()) T->Resume();
  FThreads->Lock.Leave();
}

// Counts the listed threads except the calling one, including those not yet running. With Abort
// the flag is raised whatever the count turns out to be.
Integer TZodivErIO::OtherThreadsRunning(bool Abort) {
  const DWORD Self = GetCurrentThreadId();
  FThreads->Lock.Enter();
  if (Abort) Aborting = true;
  const auto Count = std::count_if(FThreads->Threads.begin(), FThreads->Threads.end(),
                                   [Self](const TIEIOThread* T) { return T->RunningThreadId() != Self; });
  FThreads->Lock.Leave();
  return Integer(Count);
}

// A worker may be handing a call to the main thread (to make the view's window, or to reach a
// view or a picture control) while the main thread waits here: so the main thread keeps serving
// those calls while it waits, or both would wait for each other for ever. A worker that waits
// for its own component's threads does not count itself.
void TZodivErIO::WaitThreads(bool Abort) {
  for (;;) {
    // A worker left suspended would never leave the list, and the wait would not end.
    ResumeThreads();
    if (OtherThreadsRunning(Abort) == 0) return;
    // Aborting is raised again on each round: a load that had not started yet clears it first.
    if (IsMainThread()) ServeMainThreadUntil([this] { return OtherThreadsRunning(false) == 0; }, 20);
    else Sleep(1);
  }
}

bool TZodivErIO::StartsThread() const {
  const bool NotOwned = FAttachedZodivEr || FAttachedTImage || !FOwnsImage;
  // With AsyncMode on and a view attached, a call from the main thread gives true, the same call
  // under a TIESynchronousScope false, and the repeated call inside the worker false. The thread
  // test comes last, so the lock is taken only when the other conditions hold.
  return AsyncMode && NotOwned && !TIESynchronousScope::Active() && !IsInsideAsyncThread();
}

// True means a worker now has the call and the caller must return without doing the work; false
// means the caller does it itself. The overloads below differ only in the shape of Method and its
// arguments.
bool TZodivErIO::InThread(TIEIOThread::TFileProc Method, const WideString& FileName) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateFile(this, Method, FileName);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TStreamProc Method, TStream* Stream) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateStream(this, Method, Stream);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TFileFunc Method, const WideString& FileName) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateFileFunc(this, Method, FileName);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TStreamFunc Method, TStream* Stream) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateStreamFunc(this, Method, Stream);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TFileIntProc Method, const WideString& FileName, Integer Value) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateFileInt(this, Method, FileName, Value);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TStreamIntProc Method, TStream* Stream, Integer Value) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateStreamInt(this, Method, Stream, Value);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TIntProc Method, Integer Value) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateInt(this, Method, Value);
  return true;
}

bool TZodivErIO::InThread(TIEIOThread::TMetafileProc Method, const WideString& FileName, Integer Width,
                          Integer Height, bool WithAlpha) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateMetafile(this, Method, FileName, Width, Height, WithAlpha);
  return true;
}

// Needs a name of its own: its parameter types are those of the file name overload, so overloading
// could not tell an address from a file name.
bool TZodivErIO::InThreadURL(TIEIOThread::TFileProc Method, const WideString& Address) {
  if (!StartsThread()) return false;
  TIEIOThread::CreateURL(this, Method, Address);
  return true;
}

// --- events from the worker threads --------------------------------------------------------

void TZodivErIO::EnsureViewHandle() {
  if (FAttachedZodivEr) FAttachedZodivEr->MakeWindow();
}

// False means nothing was queued: there is no view, the view has no parent window, or the caller
// is not one of the workers. True means only that the message is queued, not that the view has
// handled it.
bool TZodivErIO::PostToView(Cardinal Msg, Integer WParam) {
  TIEView* View = FAttachedZodivEr;
  if (!View || !View->HasParentWindow() || !IsInsideAsyncThread()) return false;
  // A window belongs to the thread that creates it, so a worker has the main thread make it and
  // waits for that before queueing the message.
  if (!View->HandleAllocated()) Synchronize([this] { EnsureViewHandle(); });
  // The view drops what is still queued for it when it goes; the component may go first.
  QueueInMainThread(
      [View, Msg, WParam] {
        View->HandleViewMessage(Msg, WParam, 0);
        // The image-changed notification reaches the view's user on the main thread as well.
        if (Msg == IEM_UPDATE) View->ImageChange();
      },
      View);
  return true;
}

// A worker waits in Synchronize until Work has run on the main thread; a caller outside the worker
// list runs it directly, in its own thread.
void TZodivErIO::OnMainThread(const std::function<void()>& Work) {
  if (IsInsideAsyncThread()) Synchronize(Work);
  else Work();
}
