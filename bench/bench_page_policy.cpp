// What the first memory of a whole picture costs under each way of asking the system for it:
// a block of large-page size is mapped on its own, aligned to a large page, and written through
// as a decoder writes a picture, timed in CPU time (user and system: the kernel clears the pages
// on the process's account) and in wall time. Then it is unmapped and a block of the same size
// is taken and written again, as by the next picture loaded. The driver script,
// page-policy.sh, runs each policy in fresh processes in turn.
//
//   bench_page_policy POLICY [MEGABYTES]       POLICY: populate  large pages, put in at once
//                                                      (MADV_HUGEPAGE + MADV_POPULATE_WRITE)
//                                                      large     large pages, taken by faults
//                                                      plain     4 KB pages, taken by faults
// Prints: POLICY first-cpu-ms first-wall-ms again-cpu-ms again-wall-ms large-pages-kb
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

double Now(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Large pages of the process now, from its memory summary.
long LargePagesKb() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "AnonHugePages:" && in >> value) return value;
    std::getline(in, key);
  }
  return 0;
}

// A block of Size bytes starting on a large page, inside a mapping of Span bytes at Map.
void* Take(const std::string& Policy, size_t Size, void*& Map, size_t& Span) {
  const size_t length = (Size + kLargePage - 1) & ~(kLargePage - 1);
  Span = length + kLargePage;
  void* map = mmap(nullptr, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  Map = map;
  const uintptr_t start = reinterpret_cast<uintptr_t>(map);
  void* block = reinterpret_cast<void*>((start + kLargePage - 1) & ~uintptr_t(kLargePage - 1));
  if (Policy != "plain") madvise(block, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  if (Policy == "populate") madvise(block, length, MADV_POPULATE_WRITE);
#endif
  return block;
}

// Takes a block, writes every byte of it as rows of a picture, and answers the CPU and wall
// milliseconds; the block is given back afterwards.
bool Round(const std::string& Policy, size_t Size, double& Cpu, double& Wall, long& Large) {
  const double c0 = Now(CLOCK_PROCESS_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
  size_t span = 0;
  void* map = nullptr;
  void* block = Take(Policy, Size, map, span);
  if (!block) return false;
  auto* p = static_cast<unsigned char*>(block);
  const size_t row = 12000;
  for (size_t at = 0; at < Size; at += row) std::memset(p + at, int(at / row), std::min(row, Size - at));
  Cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - c0;
  Wall = Now(CLOCK_MONOTONIC) - w0;
  Large = LargePagesKb();
  munmap(map, span);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string policy = argc > 1 ? argv[1] : "";
  if (policy != "populate" && policy != "large" && policy != "plain") {
    std::fprintf(stderr, "bench_page_policy: POLICY is populate, large or plain\n");
    return 2;
  }
  const size_t size = size_t(argc > 2 ? std::atoi(argv[2]) : 36) << 20;
  double c1 = 0, w1 = 0, c2 = 0, w2 = 0;
  long large = 0, unused = 0;
  if (!Round(policy, size, c1, w1, large) || !Round(policy, size, c2, w2, unused)) {
    std::perror("bench_page_policy: mmap");
    return 1;
  }
  std::printf("%s %.2f %.2f %.2f %.2f %ld\n", policy.c_str(), c1, w1, c2, w2, large);
  return 0;
}
