#pragma once

#include <cassert>
#include <utility>

#include "directory/client_library.h"

namespace dsvalcpy::directory {

// A directory buffer that the run holds until it is released, once. Move-only, so that no
// two owners can release the same buffer. Releasing is explicit (through the client
// library, in the fixed order of the directory context), never a side effect of scope.
class HeldBuffer {
 public:
  HeldBuffer() = default;
  explicit HeldBuffer(BufferHandle handle) : handle_(handle) {}
  HeldBuffer(HeldBuffer&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  // Only into a buffer that holds nothing: overwriting a held handle would lose it unreleased.
  HeldBuffer& operator=(HeldBuffer&& other) noexcept {
    assert(!held() && "a held buffer must be released before it is replaced");
    handle_ = std::exchange(other.handle_, 0);
    return *this;
  }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;

  [[nodiscard]] bool held() const { return handle_ != 0; }
  [[nodiscard]] BufferHandle get() const { return handle_; }

  // Releases the buffer through `client` if it is still held; from then on it is not. Its
  // result is not looked at: the buffer is given up either way.
  void Release(ClientLibrary& client) {
    if (held()) (void)client.NWDSReleaseBuf(std::exchange(handle_, 0));
  }

 private:
  BufferHandle handle_ = 0;
};

}  // namespace dsvalcpy::directory
