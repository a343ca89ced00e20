#include "platform/posix/posix_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/posix/posix_calls.h"

namespace dsvalcpy::platform::posix {
namespace {

// A native handle out of a descriptor's range names no descriptor, rather than another one.
int Fd(NativeHandle native) {
  return native >= 0 && native <= INT_MAX ? static_cast<int>(native) : -1;
}

}  // namespace

Result PosixSockets::PeerPath(NativeHandle socket, std::string& path) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    return {Status::kFailed, ErrorText(error)};
  }
  if (address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
    return {Status::kMissing, {}};
  }
  // An abstract socket (a leading NUL) is in no folder at all.
  if (address.sun_path[0] == '\0') return {Status::kMissing, {}};
  const std::size_t pathBytes = length - offsetof(sockaddr_un, sun_path);
  path.assign(address.sun_path, strnlen(address.sun_path, pathBytes));
  return {};
}

Readiness PosixSockets::WaitReady(NativeHandle socket, Direction direction,
                                  std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  pollfd ready{Fd(socket), direction == Direction::kRead ? short{POLLIN} : short{POLLOUT}, 0};
  // A negative descriptor is one poll skips; it would wait out the whole limit for nothing.
  if (ready.fd < 0) return Readiness::kFailed;
  for (;;) {
    // Rounded up: a wait is never shorter than its limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ready.revents = 0;
    const int result =
        ::poll(&ready, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX)));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return Readiness::kFailed;
    if (result == 0) return Readiness::kTimedOut;
    // POLLNVAL: the descriptor names nothing open.
    return (ready.revents & POLLNVAL) != 0 ? Readiness::kFailed : Readiness::kReady;
  }
}

}  // namespace dsvalcpy::platform::posix
