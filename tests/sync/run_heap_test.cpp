/*
 * Asks the heap for page blocks over the real POSIX page supply and checks where they start, that
 * their bytes hold what was written and that an impossible size gives null. The recording heap is
 * then run over the same supply, since other tests rely on its count of blocks.
 */
#include "sync/run_heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/posix/posix_memory_pages.h"
#include "tests/sync/recording_heap.h"

namespace dsvalcpy::sync {
namespace {

// A stream's block starts on a page, from a huge page's size on on a huge page, and every
// byte of it can be written and read back.
TEST(RunHeapPages, BlocksStartOnAPageOrAHugePageAndHoldTheirWholeSize) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::vector<std::size_t> sizes = {1,
                                          13,
                                          page - 1,
                                          page,
                                          page + 1,
                                          RunHeap::kHugePageBytes - 1,
                                          RunHeap::kHugePageBytes,
                                          5 * RunHeap::kHugePageBytes + 3};
  platform::posix::PosixMemoryPages pages;
  RunHeap heap(pages);
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    RunHeap::Pages block = heap.AllocatePages(size);
    ASSERT_NE(block, nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(block.get());
    const std::uintptr_t alignment =
        size >= RunHeap::kHugePageBytes ? RunHeap::kHugePageBytes : page;
    EXPECT_EQ(address % alignment, 0u);
    // The step grows with the offset: 0 to 7 one by one, then 9, 11, 13, 15, 18. A block of
    // several huge pages is thus sampled in few writes.
    for (std::size_t i = 0; i < size; i += 1 + i / 7) block[i] = static_cast<std::byte>(i);
    // Written apart because the growing step may jump over the last byte. The check loop stops
    // short of it, as it no longer holds the pattern.
    block[size - 1] = std::byte{0x5a};
    bool same = true;
    for (std::size_t i = 0; i + 1 < size; i += 1 + i / 7) {
      same = same && block[i] == static_cast<std::byte>(i);
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(block[size - 1], std::byte{0x5a});
  }
}

TEST(RunHeapPages, ABlockTheKernelCannotGiveIsNullNotTheEndOfTheProcess) {
  platform::posix::PosixMemoryPages pages;
  RunHeap heap(pages);
  EXPECT_EQ(heap.AllocatePages(0), nullptr);
  // So near the top of the range that adding 4097 bytes wraps to 0; the next size is refused
  // without a wrap.
  EXPECT_EQ(heap.AllocatePages(SIZE_MAX - 4096), nullptr);
  EXPECT_EQ(heap.AllocatePages(std::size_t{1} << 62), nullptr);
}

TEST(RunHeapPages, TheRecordingHeapCountsAndRefusesThemInOneSequenceWithTheOtherBlocks) {
  platform::posix::PosixMemoryPages pages;
  RecordingHeap heap(pages);
  // Blocks 1 and 2 are given, 3 and 4 refused, and refused sizes are recorded too.
  heap.RunOutAt(3);
  EXPECT_NE(heap.Allocate(4), nullptr);
  EXPECT_NE(heap.AllocatePages(5), nullptr);
  EXPECT_EQ(heap.AllocatePages(6), nullptr);
  EXPECT_EQ(heap.Allocate(7), nullptr);
  EXPECT_EQ(heap.Sizes(), (std::vector<std::size_t>{4, 5, 6, 7}));
}

}  // namespace
}  // namespace dsvalcpy::sync
