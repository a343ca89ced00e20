#pragma once

#include <cstdint>

namespace dsvalcpy::platform {

// An operating-system file handle on a stream's bytes (a POSIX file descriptor here), as the
// client library hands it out.
using StreamHandle = std::intptr_t;

// A low-level file descriptor that wraps a stream handle. -1 names no descriptor.
using Descriptor = std::intptr_t;

// Open flags that the wrapping looks at; every other bit is ignored, so a descriptor is
// in binary mode unless kOpenText is given.
inline constexpr int kOpenAppend = 0x8;
inline constexpr int kOpenNoInherit = 0x80;
inline constexpr int kOpenText = 0x4000;
// Read-write with truncate, as the stream copy gives for its destination.
inline constexpr int kOpenReadWriteTruncate = 0x202;

// The run-time library's low-level descriptors over stream handles. Where a backend's
// stream handles are not file descriptors, it supplies its own implementation.
class FileDescriptors {
 public:
  virtual ~FileDescriptors() = default;

  // Wraps `handle` in a new descriptor, which takes the handle over. Returns the
  // descriptor, or -1.
  [[nodiscard]] virtual Descriptor OpenOsfHandle(StreamHandle handle, int flags) = 0;

  // Returns the offset of the stream's end and leaves the position where it was; -1 on
  // failure or when the length does not fit 31 bits.
  [[nodiscard]] virtual std::int32_t FileLength(Descriptor descriptor) = 0;

  // One read of up to `count` bytes from the current position. Returns the number of
  // bytes read (0 at the end), or -1.
  [[nodiscard]] virtual std::int32_t Read(Descriptor descriptor, void* buffer,
                                          std::uint32_t count) = 0;

  // Sets the stream's size, leaving the position where it was. Returns 0, or -1.
  [[nodiscard]] virtual std::int32_t ChangeSize(Descriptor descriptor, std::int32_t size) = 0;

  // One write of up to `count` bytes at the current position. Returns the number of bytes
  // written, or -1.
  [[nodiscard]] virtual std::int32_t Write(Descriptor descriptor, const void* buffer,
                                           std::uint32_t count) = 0;

  // Releases the descriptor and its handle. Returns 0, or -1.
  [[nodiscard]] virtual std::int32_t Close(Descriptor descriptor) = 0;
};

}  // namespace dsvalcpy::platform
