#include "platform/windows/windows_memory_pages.h"

#include <windows.h>

namespace dsvalcpy::platform::windows {
namespace {

// The start of the reservation that `address` lies in.
void* ReservationOf(void* address) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(address, &info, sizeof(info)) == 0) return nullptr;
  return info.AllocationBase;
}

// Whether any page of the reservation at `base` is still committed.
bool AnyCommitted(void* base) {
  auto* at = static_cast<std::byte*>(base);
  for (;;) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(at, &info, sizeof(info)) == 0 || info.AllocationBase != base) return false;
    if (info.State == MEM_COMMIT) return true;
    at += info.RegionSize;
  }
}

}  // namespace

std::size_t WindowsMemoryPages::PageBytes() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

std::byte* WindowsMemoryPages::Map(std::size_t bytes) {
  return static_cast<std::byte*>(
      ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void WindowsMemoryPages::Unmap(std::byte* start, std::size_t bytes) {
  void* base = ReservationOf(start);
  if (base == nullptr) return;
  ::VirtualFree(start, bytes, MEM_DECOMMIT);
  // The reservation goes once none of it is in use.
  if (!AnyCommitted(base)) ::VirtualFree(base, 0, MEM_RELEASE);
}

void WindowsMemoryPages::Advise(std::byte* /*start*/, std::size_t /*bytes*/, Advice /*advice*/) {}

}  // namespace dsvalcpy::platform::windows
