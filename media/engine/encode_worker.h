// A thread beside a task's loop that encodes and writes one picture at a time, so the loop reads,
// decodes and filters the next picture meanwhile. One job at most is in hand: memory stays flat,
// and a stop or a failure waits for one picture only.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TEncodeWorker {
 public:
  TEncodeWorker();
  // Finishes the job in hand, if any; its failure is dropped (the caller is ending anyway).
  ~TEncodeWorker();
  TEncodeWorker(const TEncodeWorker&) = delete;
  TEncodeWorker& operator=(const TEncodeWorker&) = delete;

  // Starts Job on the worker. The job before must have been waited for. The job owns whatever
  // it captured and frees it whether it succeeds, fails or throws. It returns 0 or an error code.
  void Submit(std::function<int()> Job);
  // True from Submit until Wait.
  bool Pending() const { return FPending; }
  // Waits until the job submitted last has run and gives its code (0 when there was none); an
  // exception it threw is raised here.
  int Wait();
  // Whether the caller runs on a worker's thread: a job keeps what it has to say apart from
  // what the thread that submitted it may say meanwhile.
  static bool OnWorkerThread();

  // Called before the thread starts, when set; a test makes it throw as a system out of threads
  // does.
  static inline void (*BeforeThreadStart)() = nullptr;

 private:
  void Loop();

  std::mutex FLock;
  std::condition_variable FWake;
  std::function<int()> FJob;   // waiting for the thread; guarded by FLock
  bool FDone = false;          // the job has run; guarded by FLock
  int FResult = 0;             // what the job returned; guarded by FLock
  bool FQuit = false;          // guarded by FLock
  std::exception_ptr FFailure; // what the job threw; guarded by FLock
  bool FPending = false;       // the caller's side only
  std::thread FThread;
};
