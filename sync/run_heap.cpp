#include "sync/run_heap.h"

#include <new>

namespace dsvalcpy::sync {

std::unique_ptr<std::byte[]> RunHeap::Allocate(std::size_t size) {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]);
}

std::byte* RunHeap::Keep(std::size_t size) {
  std::unique_ptr<std::byte[]> block = Allocate(size);
  if (!block) return nullptr;
  std::byte* address = block.get();
  kept_.push_back(std::move(block));
  return address;
}

}  // namespace dsvalcpy::sync
