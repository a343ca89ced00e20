#pragma once

#include "platform/file_descriptors.h"

namespace dsvalcpy::platform::windows {

// The C run-time library's descriptors over system handles (_open_osfhandle): a stream
// handle is a HANDLE, and the descriptor the library's own number for it. The open flags
// are the library's own values; a descriptor is binary (bytes pass unchanged) unless
// kOpenText is given, when the library turns CR LF into LF on reading and stops at 0x1A.
class WindowsFileDescriptors final : public FileDescriptors {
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

}  // namespace dsvalcpy::platform::windows
