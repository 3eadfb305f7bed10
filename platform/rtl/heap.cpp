#include "platform/rtl/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
// Few enough that freed frame buffers are found again by the next task's threads; the codecs
// allocate per picture, not per pixel, so threads seldom wait on an arena's lock.
constexpr int SharedArenas = 2;
constexpr size_t HugePage = size_t{2} << 20;
constexpr size_t SmallPage = 4096;
// Set once the heap is held in huge pages: all threads share one arena then.
std::atomic<bool> HeapHeld{false};
}  // namespace

void ShareAllocatorArenas() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!HeapHeld.load()) mallopt(M_ARENA_MAX, SharedArenas);
  });
}

namespace {
// Blocks up to this size come from the heap; a fixed threshold also stops the allocator from
// moving it on its own.
constexpr int LargestHeapBlock = 32 << 20;
// The stretch marked for huge pages, and the free top the heap keeps rather than give back after
// each block (more than the stretch, or freeing the block that grew it would give it back).
constexpr int HugeStretch = 96 << 20;
constexpr int KeptTop = 128 << 20;
constexpr int DefaultTopPad = 128 << 10;

// Grows the heap by the stretch at once (a block under the threshold, with the rest asked for as
// padding on top), marks what it grew by for huge pages and frees the block again: address space
// only, its pages come in as they are used. The heap may not grow in place (no room beside it,
// or another allocator in charge): then nothing is marked.
void MarkHeapStretch() {
  mallopt(M_TOP_PAD, HugeStretch - (LargestHeapBlock - (1 << 20)));
  auto* const before = static_cast<char*>(sbrk(0));
  void* volatile block = std::malloc(LargestHeapBlock - (1 << 20));
  auto* const after = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, DefaultTopPad);
  if (block && before != reinterpret_cast<char*>(-1) && after > before) {
    // From the huge page the old top lies in, so the first blocks placed there get huge pages
    // too; but not below where the heap stood the first time, which may be another mapping.
    static const uintptr_t lowest = reinterpret_cast<uintptr_t>(before);
    const uintptr_t start = std::max(reinterpret_cast<uintptr_t>(before) & ~(uintptr_t{HugePage} - 1), lowest);
    const uintptr_t pageStart = (start + SmallPage - 1) & ~(uintptr_t{SmallPage} - 1);
    const auto end = reinterpret_cast<uintptr_t>(after);
    if (end > pageStart) madvise(reinterpret_cast<void*>(pageStart), end - pageStart, MADV_HUGEPAGE);
  }
  std::free(block);
}
}  // namespace

void ReturnFreedMemory() {
  malloc_trim(0);
  // The trim gave the marked stretch back with the rest of the free top; what the heap grows by
  // next would come in small pages.
  if (HeapHeld.load()) MarkHeapStretch();
}

void HoldHeapInHugePages() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, LargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, KeptTop);
    MarkHeapStretch();
    HeapHeld.store(true);
  });
}

namespace {
// Whole small pages: the block's last huge page is often mostly unused (a 1080p picture is 3.2
// MB), and taken as a huge page it would stay in memory whole.
size_t MappedSize(size_t Size) { return (Size + SmallPage - 1) & ~(SmallPage - 1); }
}  // namespace

void* AllocateClearBlock(size_t Size) {
  if (Size < HugePage) return std::calloc(Size, 1);
  if (Size > SIZE_MAX - 2 * HugePage) return nullptr;
  const size_t size = MappedSize(Size);
  // Mapped one huge page larger, then trimmed so the block starts on a huge page boundary.
  void* mapped = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + HugePage - 1) & ~(uintptr_t{HugePage} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + size, end = start + size + HugePage;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

size_t WholeHugePages(size_t Size) {
  if (Size > SIZE_MAX - HugePage) return Size;
  return (Size + HugePage - 1) & ~(HugePage - 1);
}

void FreeClearBlock(void* Block, size_t Size) {
  if (!Block) return;
  if (Size < HugePage) {
    std::free(Block);
    return;
  }
  munmap(Block, MappedSize(Size));
}
