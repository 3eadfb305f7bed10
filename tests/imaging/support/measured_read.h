// Runs a read in a forked child that is timed and whose peak memory is measured, so a test can
// show that a hostile file is refused at once and without allocating what it claims; the
// parent ends a child that runs away (past a hang guard or 1 GB), as the readers of old did.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "platform/gui/application.h"
#include "tests/imaging/support/allocation_count.h"

namespace ietest {

// What a read in the child reported, through a pipe.
struct TChildReport {
  bool Refused = false;
  double Seconds = 0;     // wall time of the read
  double CpuSeconds = 0;  // processor time the read took, which other work on the machine leaves alone
  long PeakGrowthKB = 0;    // peak resident memory above what the child started with
  long VirtualGrowthKB = 0;  // peak address space above it: what was allocated, touched or not
  std::uint64_t BytesAllocated = 0;  // what operator new handed out during the read, on every thread
  char Reason[400] = {};
};

struct TMeasuredRead : TChildReport {
  std::string Killed;  // why the watchdog ended the child, if it did
};

inline long StatusKB(const char* Field, pid_t Pid = 0) {
  std::ifstream f(Pid ? "/proc/" + std::to_string(Pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  const size_t n = std::strlen(Field);
  while (std::getline(f, line))
    if (line.compare(0, n, Field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// A sanitized build runs several times slower: its time bounds are five times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kSlowerWhenSanitized = 5;
#else
inline constexpr double kSlowerWhenSanitized = 1;
#endif

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs Read in a forked child: Read answers the failure reason ("" when the image loaded). The
// parent ends a child that grows past 1 GB, which the old readers did, or that runs past 60 s
// (five times that when sanitized): a hang guard, over twenty times the slowest read measured
// here (2.6 s on a machine kept busy by other builds). Prepare runs in the child first, outside
// the measurement: the first touch of what the parent set up (a view's widget machinery) costs a
// fresh process tens of milliseconds that are not the read's. Operator new fails in the child
// once the read has allocated AllocationBudget bytes, and the read is then refused.
inline TMeasuredRead Measure(const std::function<std::string()>& Read, const std::function<void()>& Prepare = {},
                             std::uint64_t AllocationBudget = UINT64_MAX) {
  int fds[2];
  TMeasuredRead out;
  if (pipe(fds) != 0) {
    out.Killed = "no pipe";
    return out;
  }
  // The child must not inherit a count of worker threads it does not have.
  EndSharedWorkerThreads();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (Prepare) Prepare();
    // Resets the peak to the resident size now, so VmHWM afterwards is this read's own peak.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    TChildReport r;
    const long before = StatusKB("VmRSS:"), virtualBefore = StatusKB("VmSize:");
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    StartCountingAllocations(AllocationBudget);
    std::string reason;
    bool overBudget = false;
    try {
      reason = Read();
    } catch (const std::bad_alloc&) {
      overBudget = true;
    }
    r.BytesAllocated = StopCountingAllocations();
    if (overBudget) reason = "the read went past its allocation budget";
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.CpuSeconds = ProcessCpuSeconds() - cpu0;
    r.PeakGrowthKB = StatusKB("VmHWM:") - before;
    r.VirtualGrowthKB = StatusKB("VmPeak:") - virtualBefore;
    r.Refused = !reason.empty();
    std::strncpy(r.Reason, reason.c_str(), sizeof r.Reason - 1);
    const ssize_t written = write(fds[1], &r, sizeof r);
    _exit(written > 0 ? 0 : 1);
  }
  close(fds[1]);
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const long rss = StatusKB("VmRSS:", pid);
    if (rss > 1024 * 1024) out.Killed = "grew past 1 GB";
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > 60 * kSlowerWhenSanitized)
      out.Killed = "ran past its hang guard";
    if (!out.Killed.empty()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (out.Killed.empty()) {
    TChildReport r;
    if (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
      static_cast<TChildReport&>(out) = r;
    else
      out.Killed = "the child reported nothing";
  }
  close(fds[0]);
  return out;
}

// A refusal made at once: the read ended by itself, refused, having touched less than 50 MB and
// taken less than 256 MB of address space: what a refusal must not allocate. Its processor time
// and wall time are held only to hang guards: the slowest refusal measured here took 21 ms of
// processor time (49 ms wall) on a machine kept busy by other builds, over twenty times less
// than the bounds, while a read that does the work a hostile file claims takes seconds.
inline void ExpectRefusedAtOnce(const TMeasuredRead& R) {
  EXPECT_EQ(R.Killed, "");
  if (!R.Killed.empty()) return;
  EXPECT_TRUE(R.Refused);
  EXPECT_LT(R.CpuSeconds, 0.5 * kSlowerWhenSanitized);
  EXPECT_LT(R.Seconds, 5.0 * kSlowerWhenSanitized) << "the read waited on something";
  EXPECT_LT(R.PeakGrowthKB, 50 * 1024);
  EXPECT_LT(R.VirtualGrowthKB, 256 * 1024) << "allocated before the refusal";
}

}  // namespace ietest
