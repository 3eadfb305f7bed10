/*
 * Jobs pass one at a time through FJob to a dedicated thread, which runs them unlocked and leaves
 * a code or exception for Wait. Both sides sleep on FWake, each with its own predicate. FPending
 * is unlocked, so Submit and Wait belong to one thread.
 */
#include "media/engine/encode_worker.h"

#include <utility>

namespace {
thread_local bool tOnWorkerThread = false;
}

bool TEncodeWorker::OnWorkerThread() { return tOnWorkerThread; }

TEncodeWorker::TEncodeWorker() {
  if (BeforeThreadStart) BeforeThreadStart();
  FThread = std::thread([this] { Loop(); });
}

TEncodeWorker::~TEncodeWorker() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TEncodeWorker::Submit(std::function<int()> Job) {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FJob = std::move(Job);
    FDone = false;
    FResult = 0;
    FFailure = nullptr;
  }
  FPending = true;
  FWake.notify_all();
}

int TEncodeWorker::Wait() {
  if (!FPending) return 0;
  std::exception_ptr failure;
  int result;
  {
    std::unique_lock<std::mutex> hold(FLock);
    FWake.wait(hold, [this] { return FDone; });
    // Cleared before the rethrow, so a failed job doesn't leave the worker pending.
    FPending = false;
    failure = std::exchange(FFailure, nullptr);
    result = std::exchange(FResult, 0);
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

void TEncodeWorker::Loop() {
  tOnWorkerThread = true;
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    // A job handed over before the quit still runs: it owns what it captured.
    FWake.wait(hold, [this] { return FJob || FQuit; });
    if (!FJob) return;
    std::function<int()> job = std::move(FJob);
    // A moved-from std::function may still test non-empty, which would defeat the wait's check.
    FJob = nullptr;
    hold.unlock();
    std::exception_ptr failure;
    int result = 0;
    try {
      result = job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Frees the captures before FDone is set, so they are gone when Wait returns.
    job = nullptr;
    hold.lock();
    FResult = result;
    FFailure = failure;
    FDone = true;
    FWake.notify_all();
  }
}
