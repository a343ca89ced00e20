#include "sync/run_heap.h"

#include <cstdint>
#include <new>

namespace dsvalcpy::sync {
namespace {

std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

void RunHeap::PagesRelease::operator()(std::byte* block) const {
  if (block != nullptr && pages != nullptr) pages->Unmap(block, mappedBytes);
}

std::unique_ptr<std::byte[]> RunHeap::Allocate(std::size_t size) {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]);
}

RunHeap::Pages RunHeap::AllocatePages(std::size_t size) {
  const std::size_t pageBytes = pages_.PageBytes();
  if (size == 0 || size > SIZE_MAX - 2 * kHugePageBytes) return Pages(nullptr, {});
  const bool huge = size >= kHugePageBytes;
  const std::size_t alignment = huge ? kHugePageBytes : pageBytes;
  const std::size_t bytes = RoundUp(size, alignment);
  // A mapping starts on a page; one huge page more leaves room to start on a huge page,
  // and what lies before and after that start is given back at once.
  const std::size_t mapped = huge ? bytes + kHugePageBytes : bytes;
  std::byte* start = pages_.Map(mapped);
  if (start == nullptr) return Pages(nullptr, {});
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = RoundUp(address, kHugePageBytes) - address;
    if (head > 0) pages_.Unmap(start, head);
    if (mapped - head - bytes > 0) pages_.Unmap(start + head + bytes, mapped - head - bytes);
    start += head;
    // Both are requests: a kernel without huge pages or without populating leaves the
    // block as it is, and the read faults its pages in instead.
    pages_.Advise(start, bytes, platform::MemoryPages::Advice::kHugePages);
  }
  pages_.Advise(start, bytes, platform::MemoryPages::Advice::kPopulate);
  return Pages(start, {&pages_, bytes});
}

std::byte* RunHeap::Keep(std::size_t size) {
  std::unique_ptr<std::byte[]> block = Allocate(size);
  if (!block) return nullptr;
  std::byte* address = block.get();
  kept_.push_back(std::move(block));
  return address;
}

}  // namespace dsvalcpy::sync
