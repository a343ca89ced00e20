#pragma once

#include "platform/sockets.h"

namespace dsvalcpy::platform::posix {

// Sockets through POSIX calls: a native handle is a socket's file descriptor.
class PosixSockets final : public Sockets {
 public:
  [[nodiscard]] Result PeerPath(NativeHandle socket, std::string& path) override;
  [[nodiscard]] Readiness WaitReady(NativeHandle socket, Direction direction,
                                    std::chrono::milliseconds limit) override;
};

}  // namespace dsvalcpy::platform::posix
