#pragma once

#include "platform/sockets.h"

namespace dsvalcpy::platform::windows {

// Sockets through Winsock: a native handle is a SOCKET.
class WindowsSockets final : public Sockets {
 public:
  [[nodiscard]] Result PeerPath(NativeHandle socket, std::string& path) override;
  [[nodiscard]] Readiness WaitReady(NativeHandle socket, Direction direction,
                                    std::chrono::milliseconds limit) override;
};

}  // namespace dsvalcpy::platform::windows
