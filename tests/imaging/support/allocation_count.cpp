#include "tests/imaging/support/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The test program's own operator new and delete: malloc and free with a counter beside them.
// Every form a sanitizer's runtime would otherwise supply is replaced together, so a block is
// always freed by the family that allocated it.

namespace {

std::atomic<bool> Counting{false};
std::atomic<std::uint64_t> Counted{0};
std::atomic<std::uint64_t> Budget{UINT64_MAX};

void* Allocate(std::size_t Size) noexcept {
  if (Counting.load(std::memory_order_relaxed) &&
      Counted.fetch_add(Size, std::memory_order_relaxed) + Size > Budget.load(std::memory_order_relaxed))
    return nullptr;
  return std::malloc(Size ? Size : 1);
}

void* AllocateOrThrow(std::size_t Size) {
  void* p = Allocate(Size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace ietest {

void StartCountingAllocations(std::uint64_t Limit) {
  Counted = 0;
  Budget = Limit;
  Counting = true;
}

std::uint64_t StopCountingAllocations() {
  Counting = false;
  return Counted.load();
}

}  // namespace ietest

void* operator new(std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new[](std::size_t Size) { return AllocateOrThrow(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
