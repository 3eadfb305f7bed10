/*
 * Runs the thread, event, critical section and mutex classes against real threads. Thread bodies
 * are lambdas that capture the test's locals by reference; plain locals are read back once the
 * worker has ended or an atomic has announced the result. The test itself runs on the main thread,
 * where Synchronize calls and OnTerminate are carried out, so a worker using them depends on the
 * main thread waiting in a way that serves them.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/mainthread.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

// A thread whose work is a function, started by its creator.
class TLambdaThread : public TThread {
 public:
  // Created suspended, so that a test can set OnTerminate, Destroyed or the priority before Start
  // lets the body run.
  explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : TThread(true), Body(std::move(body)) {}
  ~TLambdaThread() override {
    // Execute uses Body: stop before it goes.
    Terminate();
    // A thread still suspended has no run to wait for, and WaitFor throws EThread under
    // FreeOnTerminate, which must not leave a destructor. Tests that have already waited come
    // through here again, so a second WaitFor on a finished thread must return.
    if (!Suspended() && !FreeOnTerminate) WaitFor();
    if (Destroyed) {
      *Destroyed = true;
      // A main thread waiting for this in ServeMainThreadUntil looks again only when woken.
      WakeMainThreadWaiters();
    }
  }

  using TThread::ReturnValue;
  using TThread::Synchronize;
  // Optional and not owned: the flag must outlive the thread object. It turns true inside the
  // destructor, before Body and the base part are gone.
  std::atomic<bool>* Destroyed = nullptr;

 protected:
  void Execute() override { Body(*this); }

 private:
  std::function<void(TLambdaThread&)> Body;
};

// Polls on the calling thread about once a millisecond, for at most ten seconds. The condition may
// have side effects, and one that already holds returns without a sleep.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    Sleep(1);
  }
  return true;
}

TEST(Thread, WaitForOnTheMainThreadServesTheWorkersHandOvers) {
  std::vector<DWORD> callThreads;
  DWORD terminateThread = 0;
  TObject* terminateSender = nullptr;
  DWORD idInside = 0;
  TThread* currentInside = nullptr;

  TLambdaThread thread([&](TLambdaThread& self) {
    idInside = GetCurrentThreadId();
    currentInside = TThread::CurrentThread();
    // The pushes all run on the main thread, so the vector needs no lock. They are served inside
    // WaitFor below; a wait that did not serve them would leave both threads waiting for each
    // other.
    for (int i = 0; i < 100; ++i) self.Synchronize([&] { callThreads.push_back(GetCurrentThreadId()); });
    self.ReturnValue = 42;
  });
  thread.OnTerminate = [&](TObject* Sender) {
    terminateThread = GetCurrentThreadId();
    terminateSender = Sender;
  };
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(thread.ThreadID(), 0u);
  thread.Start();
  EXPECT_NE(thread.ThreadID(), 0u);

  EXPECT_EQ(thread.WaitFor(), 42);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.FatalException(), nullptr);
  ASSERT_EQ(callThreads.size(), 100u);
  for (DWORD id : callThreads) EXPECT_EQ(id, MainThreadID);
  EXPECT_EQ(terminateThread, MainThreadID);
  EXPECT_EQ(terminateSender, &thread);
  EXPECT_EQ(idInside, thread.ThreadID());
  EXPECT_NE(idInside, MainThreadID);
  EXPECT_EQ(currentInside, &thread);
  // The main thread is not run by a TThread object, so it has no current one.
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
}

TEST(Thread, FreeOnTerminateDeletesAfterOnTerminate) {
  std::atomic<bool> destroyed{false};
  bool terminatedFirst = false;
  auto* thread = new TLambdaThread([](TLambdaThread&) {});
  // Everything is set before Start, because the object may delete itself at any time afterwards
  // and the pointer is not used again.
  thread->Destroyed = &destroyed;
  thread->FreeOnTerminate = true;
  thread->OnTerminate = [&](TObject*) { terminatedFirst = !destroyed; };
  EXPECT_THROW(thread->WaitFor(), EThread);  // it would wait on an object that deletes itself
  thread->Start();
  // OnTerminate runs on the main thread, so this wait has to serve hand-overs while it watches the
  // flag.
  EXPECT_TRUE(ServeMainThreadUntil([&] { return destroyed.load(); }, 10000));
  EXPECT_TRUE(terminatedFirst);
}

TEST(Thread, ExceptionLeavingExecuteIsKept) {
  TLambdaThread typed([](TLambdaThread&) { throw EConvertError("'x' is not a valid integer value"); });
  typed.Start();
  typed.WaitFor();
  ASSERT_NE(typed.FatalException(), nullptr);
  try {
    std::rethrow_exception(typed.FatalException());
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'x' is not a valid integer value");
  }

  // An int is not derived from Exception, so this shows that the thread keeps exceptions of
  // foreign types too.
  TLambdaThread foreign([](TLambdaThread&) { throw 7; });
  foreign.Start();
  foreign.WaitFor();
  EXPECT_NE(foreign.FatalException(), nullptr);
  EXPECT_TRUE(foreign.Finished());
}

// Relies on the base destructor alone to stop it. Its Execute touches no member, since the
// derived part is gone by the time the base destructor asks it to stop.
std::atomic<bool> SpinnerEntered{false};
std::atomic<bool> SpinnerLeft{false};

class TSpinUntilTerminated : public TThread {
 public:
  // Starting here is possible because the base is complete and virtual calls already reach this
  // class's Execute.
  TSpinUntilTerminated() : TThread(true) { Start(); }

 protected:
  void Execute() override {
    SpinnerEntered = true;
    while (!Terminated()) Sleep(1);
    Sleep(20);  // a slow way out: the destructor must still wait for it
    SpinnerLeft = true;
  }
};

class TStartsInBaseConstructor : public TThread {
 public:
  // Asks the base constructor to start at once, when the derived part and its Execute do not exist
  // yet; MisuseRaisesEThread expects a throw.
  TStartsInBaseConstructor() : TThread(false) {}

 protected:
  void Execute() override {}
};

TEST(Thread, DestroyingARunningThreadJoinsIt) {
  SpinnerEntered = false;
  SpinnerLeft = false;
  auto* thread = new TSpinUntilTerminated;
  EXPECT_FALSE(thread->Suspended());
  // Execute must be entered before the delete: once the derived destructor has finished, a virtual
  // call no longer reaches this override.
  ASSERT_TRUE(Eventually([] { return SpinnerEntered.load(); }));
  delete thread;
  EXPECT_TRUE(SpinnerLeft.load());

  // One that never started is simply freed.
  bool ran = false;
  delete new TLambdaThread([&](TLambdaThread&) { ran = true; });
  EXPECT_FALSE(ran);
}

// Terminate ahead of the first Resume leaves Execute uncalled, yet the thread goes through its
// ending: OnTerminate fires and WaitFor returns.
TEST(Thread, TerminatedBeforeStartSkipsExecuteButStillEnds) {
  bool ran = false;
  bool terminated = false;
  TLambdaThread thread([&](TLambdaThread&) { ran = true; });
  thread.OnTerminate = [&](TObject*) { terminated = true; };
  thread.Terminate();
  thread.Resume();
  thread.WaitFor();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(terminated);
  thread.Resume();  // nothing for a thread that has run
}

TEST(Thread, MisuseRaisesEThread) {
  EXPECT_THROW(TStartsInBaseConstructor{}, EThread);

  TLambdaThread idle([](TLambdaThread&) {});
  // A thread that was never started would never end, so the wait is refused instead of hanging.
  EXPECT_THROW(idle.WaitFor(), EThread);

  TLambdaThread done([](TLambdaThread&) {});
  done.Start();
  done.WaitFor();
  EXPECT_THROW(done.Start(), EThread);

  std::string selfWait;
  TLambdaThread self([&](TLambdaThread& me) {
    try {
      // Caught in the body, since an exception leaving Execute would be kept in FatalException and
      // not reach the test.
      me.WaitFor();
    } catch (const EThread& e) {
      selfWait = e.Message;
    }
  });
  self.Start();
  self.WaitFor();
  EXPECT_FALSE(selfWait.empty());
}

TEST(Thread, PriorityBecomesTheThreadsNiceValue) {
  // Outside the nice range of -20 to 19, so a body that never ran cannot pass.
  int niceInside = -100;
  TLambdaThread thread([&](TLambdaThread&) {
    errno = 0;
    // On Linux the nice value belongs to each thread and 0 names the caller, so it has to be read
    // inside the body.
    niceInside = ::getpriority(PRIO_PROCESS, 0);
  });
  thread.SetPriority(tpIdle);
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.Priority(), tpIdle);
  EXPECT_EQ(niceInside, 19);
}

// ---- identity ----

TEST(ThreadIdentity, KernelIdsAndTheMainThread) {
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::syscall(SYS_gettid)));
  EXPECT_TRUE(IsMainThread());
  DWORD other = 0;
  // Starts with the wrong answer, so only a value written by the other thread passes.
  bool otherIsMain = true;
  std::thread t([&] {
    other = GetCurrentThreadId();
    otherIsMain = IsMainThread();
  });
  t.join();
  EXPECT_NE(other, MainThreadID);
  EXPECT_FALSE(otherIsMain);
}

// ---- events ----

TEST(Event, ManualAndAutoResetTable) {
  struct Case {
    bool manual, initial;
    bool setFirst;
    TWaitResult first, second;
  };
  // For example, the last row is an auto-reset event set once: the first wait takes the signal and
  // returns wrSignaled, the second finds none and returns wrTimeout.
  const Case cases[] = {
      {true, false, false, wrTimeout, wrTimeout},
      {true, true, false, wrSignaled, wrSignaled},    // stays signalled
      {true, false, true, wrSignaled, wrSignaled},
      {false, false, false, wrTimeout, wrTimeout},
      {false, true, false, wrSignaled, wrTimeout},    // one wait consumes it
      {false, false, true, wrSignaled, wrTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial << " set " << c.setFirst);
    TEvent event(c.manual, c.initial);
    if (c.setFirst) event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), c.first);
    EXPECT_EQ(event.WaitFor(0), c.second);
    event.SetEvent();
    // A manual event may still be signalled from the waits above, and one reset must clear that as
    // well.
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
  }
  TEvent simple;  // manual reset, not signalled
  EXPECT_EQ(simple.WaitFor(0), wrTimeout);
}

TEST(Event, TimedWaits) {
  TEvent event(false, false);
  auto t0 = Clock::now();
  EXPECT_EQ(event.WaitFor(30), wrTimeout);
  // Five milliseconds of slack below the 30 asked for, to allow for timer rounding.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(25));

  std::thread setter([&] {
    Sleep(15);
    event.SetEvent();
  });
  t0 = Clock::now();
  EXPECT_EQ(event.WaitFor(INFINITE), wrSignaled);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));  // a hang guard: the event comes after 15 ms
  setter.join();
}

TEST(Event, SetReleasesAllWaitersOrOne) {
  for (bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    TEvent event(manual, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        event.WaitFor(INFINITE);
        ++woken;
      });
    // Gives the waiters time to block. A late one still gets through, since the signal stays until
    // it is taken or, for a manual event, until it is reset.
    Sleep(20);
    event.SetEvent();
    if (manual) {
      EXPECT_TRUE(Eventually([&] { return woken.load() == 3; }));
    } else {
      EXPECT_TRUE(Eventually([&] { return woken.load() >= 1; }));
      // Time for a second waiter to show up if one signal had wrongly released more than one.
      Sleep(30);
      EXPECT_EQ(woken.load(), 1);
      // Signals set while no waiter has taken the last one merge, so keep signalling.
      EXPECT_TRUE(Eventually([&] {
        if (woken.load() < 3) event.SetEvent();
        return woken.load() == 3;
      }));
    }
    for (auto& t : waiters) t.join();
  }
}

// ---- locks ----

TEST(CriticalSection, ReentersAndExcludesOtherThreads) {
  TCriticalSection cs;
  // Tries from a new thread, because the owner's own TryEnter succeeds by re-entry.
  auto otherCanEnter = [&] {
    bool entered = false;
    std::thread t([&] {
      entered = cs.TryEnter();
      if (entered) cs.Leave();
    });
    t.join();
    return entered;
  };
  cs.Enter();
  cs.Acquire();
  // The third entry by this thread. Leave and Release bring the depth from 3 to 1, so others are
  // still shut out until the last Leave.
  EXPECT_TRUE(cs.TryEnter());
  EXPECT_FALSE(otherCanEnter());
  cs.Leave();
  cs.Release();
  EXPECT_FALSE(otherCanEnter());
  cs.Leave();
  EXPECT_TRUE(otherCanEnter());

  // A plain long, so that a failure of the lock can show as lost increments: 4 threads times 20000
  // make 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 20000; ++n) {
        cs.Enter();
        ++counter;
        cs.Leave();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(Mutex, OwnedReentrantAndTimed) {
  TMutex mutex;
  mutex.Acquire();
  EXPECT_EQ(mutex.WaitFor(0), wrSignaled);  // the owner again

  TWaitResult otherWait = wrError;
  bool releaseFailed = false;
  std::thread t([&] {
    otherWait = mutex.WaitFor(20);
    // Only the owner may release. The exception is caught here because one leaving a std::thread's
    // function ends the program.
    try {
      mutex.Release();
    } catch (const EOSError&) {
      releaseFailed = true;
    }
  });
  t.join();
  EXPECT_EQ(otherWait, wrTimeout);
  EXPECT_TRUE(releaseFailed);

  mutex.Release();
  mutex.Release();
  // Acquire and WaitFor took the mutex twice and two releases gave it back, so a third has nothing
  // to release.
  EXPECT_THROW(mutex.Release(), EOSError);
  std::thread u([&] {
    otherWait = mutex.WaitFor(1000);
    mutex.Release();
  });
  u.join();
  EXPECT_EQ(otherWait, wrSignaled);
}

}  // namespace
