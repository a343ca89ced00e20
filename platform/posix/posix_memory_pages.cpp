/*
 * Gets, gives back and advises memory pages through mmap, munmap and madvise, keeping no record of
 * mappings: the caller holds each address and size.
 */
#include "platform/posix/posix_memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace dsvalcpy::platform::posix {

std::size_t PosixMemoryPages::PageBytes() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::byte* PosixMemoryPages::Map(std::size_t bytes) {
  void* mapping =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null.
  return mapping == MAP_FAILED ? nullptr : static_cast<std::byte*>(mapping);
}

void PosixMemoryPages::Unmap(std::byte* start, std::size_t bytes) { ::munmap(start, bytes); }

void PosixMemoryPages::Advise(std::byte* start, std::size_t bytes, Advice advice) {
  // Advice is only a hint, so madvise's result is dropped; without MADV_POPULATE_WRITE in the
  // headers, kPopulate does nothing.
  switch (advice) {
    case Advice::kHugePages:
      ::madvise(start, bytes, MADV_HUGEPAGE);
      return;
    case Advice::kPopulate:
#ifdef MADV_POPULATE_WRITE
      ::madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
      return;
  }
}

}  // namespace dsvalcpy::platform::posix
