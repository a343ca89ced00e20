#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.h"

namespace dsvalcpy::platform {

// Which way a wait on a socket is for: bytes to read, or room to write.
enum class Direction { kRead, kWrite };

// What a wait on a socket came to.
enum class Readiness {
  kReady,     // it can be read or written, or it failed or was closed at the other end,
              // which the next read or write reports
  kTimedOut,  // the limit ran out first
  kFailed,    // the system could not wait on it (no socket there)
};

// Sockets that a client library opened and hands out by their native handle: what this
// system learns of them and how it waits on them, without reading or writing them itself.
class Sockets {
 public:
  virtual ~Sockets() = default;

  // The path of the local socket that the connected local socket `socket` leads to: the
  // path its server bound that socket to. kOk; kMissing when the other end has no path (a
  // socket of another kind, one without a name, one the system names in no folder);
  // kFailed when `socket` is no connected socket.
  [[nodiscard]] virtual Result PeerPath(NativeHandle socket, std::string& path) = 0;

  // Waits until `socket` is ready for `direction`, for at most `limit` (none at all when it
  // is zero or less). A wait the system interrupts goes on for what is left of the limit.
  [[nodiscard]] virtual Readiness WaitReady(NativeHandle socket, Direction direction,
                                            std::chrono::milliseconds limit) = 0;
};

}  // namespace dsvalcpy::platform
