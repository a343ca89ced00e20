#pragma once

#include "platform/file_descriptors.h"

namespace dsvalcpy::platform::posix {

// Descriptors where a stream handle is a POSIX file descriptor: the descriptor is the
// handle itself, and every operation is the matching system call. Bytes pass unchanged.
class PosixFileDescriptors final : public FileDescriptors {
 public:
  [[nodiscard]] Descriptor OpenOsfHandle(StreamHandle handle, int flags) override;
  [[nodiscard]] std::int32_t FileLength(Descriptor descriptor) override;
  [[nodiscard]] std::int32_t Read(Descriptor descriptor, void* buffer,
                                  std::uint32_t count) override;
  [[nodiscard]] std::int32_t ChangeSize(Descriptor descriptor, std::int32_t size) override;
  [[nodiscard]] std::int32_t Write(Descriptor descriptor, const void* buffer,
                                   std::uint32_t count) override;
  [[nodiscard]] std::int32_t Close(Descriptor descriptor) override;
};

}  // namespace dsvalcpy::platform::posix
