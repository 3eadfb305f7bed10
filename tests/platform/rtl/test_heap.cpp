#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rtl/heap.h"

namespace {

constexpr size_t HugePage = size_t{2} << 20;

// Whether the kernel gives huge pages to memory marked for them at all.
bool HugePagesOffered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(in, modes) && modes.find("[never]") == std::string::npos;
}

struct TMapping {
  uintptr_t Start = 0, End = 0;
  bool HugePageEligible = false;
  bool Found = false;
};

// The process's mapping that holds Address, as the kernel reports it.
TMapping MappingOf(const void* Address) {
  const auto at = reinterpret_cast<uintptr_t>(Address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  TMapping current;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      if (current.Found) return current;
      if (at >= start && at < end) {
        current.Start = start;
        current.End = end;
        current.Found = true;
      }
    } else if (current.Found && line.rfind("THPeligible:", 0) == 0) {
      current.HugePageEligible = line.find('1') != std::string::npos;
    }
  }
  return current;
}

// Leaves freed memory that held other bytes where the next blocks are likely to come from.
void DirtyFreedMemory(size_t Size) {
  for (int i = 0; i < 2; ++i) {
    void* volatile used = std::malloc(Size);
    if (!used) return;
    std::memset(used, 0xAA, Size);
    std::free(used);
  }
}

}  // namespace

TEST(ClearBlocks, ReadAsZeroAndLargeOnesAreMarkedForHugePages) {
  const bool offered = HugePagesOffered();
  for (const size_t size : {size_t{1}, size_t{4097}, HugePage - 1, HugePage, size_t{3317760}, size_t{13 << 20} + 5}) {
    SCOPED_TRACE(size);
    DirtyFreedMemory(size);
    TClearBlock block(size);
    ASSERT_NE(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), size);
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += block.Data()[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(block.Data(), 0x5A, size);  // all of it is writable
    if (size < HugePage) continue;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % HugePage, 0u);
    const TMapping mapping = MappingOf(block.Data());
    ASSERT_TRUE(mapping.Found);
    EXPECT_GE(mapping.End - reinterpret_cast<uintptr_t>(block.Data()), size);
    if (offered) {
      EXPECT_TRUE(mapping.HugePageEligible);
    }
  }
}

TEST(ClearBlocks, SizesNoMappingCanHoldAreRefused) {
  for (const size_t size : {SIZE_MAX, SIZE_MAX - HugePage, SIZE_MAX - 2 * HugePage, size_t{1} << 62}) {
    SCOPED_TRACE(size);
    TClearBlock block(size);
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), 0u);
  }
}

TEST(HeapInHugePages, TheHeapGrowsIntoHugePagesAgainAfterFreedMemoryIsReturned) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps no heap of the C library's";
#endif
  if (!HugePagesOffered()) GTEST_SKIP() << "the kernel offers no huge pages";
  // Start-up held the heap in huge pages; giving the free top back must not lose that.
  ReturnFreedMemory();
  const TMapping top = MappingOf(static_cast<char*>(sbrk(0)) - 1);
  ASSERT_TRUE(top.Found);
  EXPECT_TRUE(top.HugePageEligible);
  EXPECT_GE(top.End - top.Start, size_t{64} << 20);
  // A decoder's tables and pictures (a 1080p picture is 3.2 MB) come from there.
  for (const size_t size : {size_t{200} << 10, size_t{3317760}, size_t{12} << 20}) {
    SCOPED_TRACE(size);
    void* volatile block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    // (The block's first bytes may lie in the old top's last page.)
    EXPECT_TRUE(MappingOf(static_cast<char*>(block) + size - 1).HugePageEligible);
    std::free(block);
  }
}

TEST(ClearBlocks, WholeHugePagesRoundUpWithoutWrapping) {
  EXPECT_EQ(WholeHugePages(1), HugePage);
  EXPECT_EQ(WholeHugePages(HugePage), HugePage);
  EXPECT_EQ(WholeHugePages(6220854), 3 * HugePage);  // a 1920 x 1080 24-bit BMP
  EXPECT_EQ(WholeHugePages(SIZE_MAX - 1), SIZE_MAX - 1);
}
