#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/memory_pages.h"

namespace dsvalcpy::sync {

// The heap blocks that the phases take for single values: a value read out of the reply, a
// stream's content, a copy of the attribute name. Every allocation goes through here so
// that a block the heap cannot give ends the run like any other failed step instead of
// ending the process, and so that a run can be made to meet a full heap.
class RunHeap {
 public:
  // Gives back a block of AllocatePages.
  struct PagesRelease {
    platform::MemoryPages* pages = nullptr;
    std::size_t mappedBytes = 0;
    void operator()(std::byte* block) const;
  };
  using Pages = std::unique_ptr<std::byte[], PagesRelease>;

  // Blocks of this size and more are aligned to it and backed by huge pages where the
  // kernel has them.
  static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

  // Stream blocks are whole pages of `pages`.
  explicit RunHeap(platform::MemoryPages& pages) : pages_(pages) {}
  RunHeap(const RunHeap&) = delete;
  RunHeap& operator=(const RunHeap&) = delete;
  virtual ~RunHeap() = default;

  // A block of exactly `size` bytes that the caller holds, or null when the heap has no
  // room for it.
  [[nodiscard]] virtual std::unique_ptr<std::byte[]> Allocate(std::size_t size);

  // A block of at least `size` bytes (size > 0) for one read and one write of a whole
  // stream, or null when there is no room for it. It starts on a page boundary, which the
  // kernel copies into and out of fastest; from kHugePageBytes on it starts on a huge-page
  // boundary, huge pages are asked for, and the block is backed at once, so that the read
  // into it meets no page faults.
  [[nodiscard]] virtual Pages AllocatePages(std::size_t size);

  // A block of exactly `size` bytes that stays until this heap ends (the end of the run),
  // or null when the heap has no room for it.
  [[nodiscard]] std::byte* Keep(std::size_t size);

 private:
  platform::MemoryPages& pages_;
  std::vector<std::unique_ptr<std::byte[]>> kept_;
};

}  // namespace dsvalcpy::sync
