#pragma once

#include "platform/memory_pages.h"

namespace dsvalcpy::platform::posix {

// Pages mapped anonymously and privately (mmap), with madvise for the advice.
class PosixMemoryPages final : public MemoryPages {
 public:
  [[nodiscard]] std::size_t PageBytes() override;
  [[nodiscard]] std::byte* Map(std::size_t bytes) override;
  void Unmap(std::byte* start, std::size_t bytes) override;
  void Advise(std::byte* start, std::size_t bytes, Advice advice) override;
};

}  // namespace dsvalcpy::platform::posix
