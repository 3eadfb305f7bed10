// How the C allocator holds memory for work done by many threads at once (the frame buffers of
// parallel tasks), and handing freed memory back to the system, so a long-running process does
// not stay at the size of its busiest moment.
#pragma once

#include <cstddef>

// Lets all threads share a few of the allocator's arenas instead of one arena per thread. Each
// arena keeps freed blocks for its own reuse; with dozens of codec threads that is dozens of
// private reserves, which is what raised the peak of many parallel tasks. The allocator's own
// adaptive mmap threshold stays in charge of single blocks, so a frame loop reuses its
// frame-sized buffers instead of mapping and faulting in each one afresh. Once per process;
// later calls do nothing. A heap held in huge pages (below) is shared by all threads already,
// and this leaves it so.
void ShareAllocatorArenas();

// Returns the free memory the allocator holds (all its arenas) to the system. It walks every
// arena, so call it when a batch of work has ended (a task, a run), not per buffer. A heap held
// in huge pages gets a fresh stretch marked afterwards.
void ReturnFreedMemory();

// Sets how the process takes memory from the system, once, before the work starts (start-up
// calls it first). A decoder starting on a video allocates tens of megabytes of tables and
// pictures, and every 4 KB page of it comes in by a fault of its own: on a virtual machine that
// was measured at about 10 us a page, against well under 1 us per 4 KB for a 2 MB huge page, and
// a preview's first pictures spent more time in faults than in decoding. So a 96 MB stretch of
// the heap is marked for huge pages, blocks up to 32 MB come from the heap rather than each from
// a mapping of its own, and all threads share that heap. The stretch is address space only:
// its pages come in as they are used. Later calls do nothing.
void HoldHeapInHugePages();

// Memory for large buffers that read as zero until written (decoded pictures): mapped from the
// system on a huge page boundary and marked for huge pages, so most of a buffer comes in 2 MB
// at a time instead of a fault per 4 KB page (the part past its last whole huge page still
// comes in small pages). Blocks under a huge page come from calloc. Null when no memory is
// left; give the block back with FreeClearBlock and the same size.
void* AllocateClearBlock(size_t Size);
void FreeClearBlock(void* Block, size_t Size);
// Size rounded up to whole huge pages (Size itself where that would overflow): for a block that
// lives briefly, so that all of it comes in huge pages.
size_t WholeHugePages(size_t Size);

// A block from AllocateClearBlock, given back when it goes out of scope.
class TClearBlock {
 public:
  explicit TClearBlock(size_t Size)
      : FData(static_cast<unsigned char*>(AllocateClearBlock(Size))), FSize(FData ? Size : 0) {}
  ~TClearBlock() { FreeClearBlock(FData, FSize); }
  TClearBlock(const TClearBlock&) = delete;
  TClearBlock& operator=(const TClearBlock&) = delete;
  unsigned char* Data() const { return FData; }
  size_t Size() const { return FSize; }

 private:
  unsigned char* FData;
  size_t FSize;
};
