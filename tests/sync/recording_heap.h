#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sync/run_heap.h"

namespace dsvalcpy::sync {

// A run heap that records the size of every block asked of it and can be made to run out
// of room from one request on.
class RecordingHeap final : public RunHeap {
 public:
  explicit RecordingHeap(platform::MemoryPages& pages) : RunHeap(pages) {}

  // The nth request (1 for the first) and every later one get no block.
  void RunOutAt(int nth) { runOutAt_ = nth; }
  const std::vector<std::size_t>& Sizes() const { return sizes_; }

  std::unique_ptr<std::byte[]> Allocate(std::size_t size) override {
    sizes_.push_back(size);
    if (runOutAt_ != 0 && static_cast<int>(sizes_.size()) >= runOutAt_) return nullptr;
    return RunHeap::Allocate(size);
  }
  Pages AllocatePages(std::size_t size) override {
    sizes_.push_back(size);
    if (runOutAt_ != 0 && static_cast<int>(sizes_.size()) >= runOutAt_) return Pages(nullptr, {});
    return RunHeap::AllocatePages(size);
  }

 private:
  int runOutAt_ = 0;
  std::vector<std::size_t> sizes_;
};

}  // namespace dsvalcpy::sync
