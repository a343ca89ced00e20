#include "sync/run_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace dsvalcpy::sync {
namespace {

std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

void RunHeap::PagesRelease::operator()(std::byte* block) const {
  if (block != nullptr) ::munmap(block, mappedBytes);
}

std::unique_ptr<std::byte[]> RunHeap::Allocate(std::size_t size) {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]);
}

RunHeap::Pages RunHeap::AllocatePages(std::size_t size) {
  const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (size == 0 || size > SIZE_MAX - 2 * kHugePageBytes) return Pages(nullptr, {});
  const bool huge = size >= kHugePageBytes;
  const std::size_t alignment = huge ? kHugePageBytes : pageBytes;
  const std::size_t bytes = RoundUp(size, alignment);
  // A mapping starts on a page; one huge page more leaves room to start on a huge page,
  // and what lies before and after that start is given back at once.
  const std::size_t mapped = huge ? bytes + kHugePageBytes : bytes;
  void* mapping =
      ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return Pages(nullptr, {});
  auto* start = static_cast<std::byte*>(mapping);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    const std::size_t head = RoundUp(address, kHugePageBytes) - address;
    if (head > 0) ::munmap(start, head);
    if (mapped - head - bytes > 0) ::munmap(start + head + bytes, mapped - head - bytes);
    start += head;
    // Both are requests: a kernel without huge pages or without populating leaves the
    // block as it is, and the read faults its pages in instead.
    ::madvise(start, bytes, MADV_HUGEPAGE);
  }
#ifdef MADV_POPULATE_WRITE
  ::madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
  return Pages(start, {bytes});
}

std::byte* RunHeap::Keep(std::size_t size) {
  std::unique_ptr<std::byte[]> block = Allocate(size);
  if (!block) return nullptr;
  std::byte* address = block.get();
  kept_.push_back(std::move(block));
  return address;
}

}  // namespace dsvalcpy::sync
