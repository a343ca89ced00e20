#pragma once

#include <cstddef>

namespace dsvalcpy::platform {

// Whole pages of memory straight from the operating system, for the run heap's stream
// blocks.
class MemoryPages {
 public:
  virtual ~MemoryPages() = default;

  // The size of one page, in bytes.
  [[nodiscard]] virtual std::size_t PageBytes() = 0;

  // `bytes` (a whole number of pages) of zeroed memory that this process may read and
  // write, starting on a page; null when the system gives none.
  [[nodiscard]] virtual std::byte* Map(std::size_t bytes) = 0;

  // Gives back whole pages of a mapping: all of it, or a part at its start or end.
  virtual void Unmap(std::byte* start, std::size_t bytes) = 0;

  enum class Advice {
    kHugePages,  // back these pages with huge pages where the system has them
    kPopulate,   // back them now, so that the first use of each meets no page fault
  };
  // Asks for `advice` on whole pages of a mapping. A request only: a system that does not
  // follow it leaves the pages as they are.
  virtual void Advise(std::byte* start, std::size_t bytes, Advice advice) = 0;
};

}  // namespace dsvalcpy::platform
