#pragma once

#include "platform/memory_pages.h"

namespace dsvalcpy::platform::windows {

// Pages reserved and committed together (VirtualAlloc). The system gives back only whole
// reservations, so a part of one is decommitted: its memory goes, its addresses stay
// reserved until the rest of the mapping goes too. No advice is followed: huge pages need
// a privilege a user rarely has, and committed pages are backed on first use regardless.
class WindowsMemoryPages final : public MemoryPages {
 public:
  [[nodiscard]] std::size_t PageBytes() override;
  [[nodiscard]] std::byte* Map(std::size_t bytes) override;
  void Unmap(std::byte* start, std::size_t bytes) override;
  void Advise(std::byte* start, std::size_t bytes, Advice advice) override;
};

}  // namespace dsvalcpy::platform::windows
