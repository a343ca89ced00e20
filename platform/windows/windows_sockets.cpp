#include "platform/windows/windows_sockets.h"

#include <winsock2.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace dsvalcpy::platform::windows {

namespace {

// A local socket's address as the system lays it out: the family, then the path, ended by
// a NUL or by the address's length.
constexpr int kLocalFamily = 1;  // AF_UNIX
constexpr std::size_t kFamilyBytes = sizeof(ADDRESS_FAMILY);

SOCKET Socket(NativeHandle native) { return static_cast<SOCKET>(native); }

std::string WinsockError(int error) { return "Winsock error " + std::to_string(error); }

}  // namespace

Result WindowsSockets::PeerPath(NativeHandle socket, std::string& path) {
  path.clear();
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getpeername(Socket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {Status::kFailed, WinsockError(::WSAGetLastError())};
  }
  if (address.ss_family != kLocalFamily || static_cast<std::size_t>(length) <= kFamilyBytes) {
    return {Status::kMissing, "The socket leads to no local path"};
  }
  const char* start = reinterpret_cast<const char*>(&address) + kFamilyBytes;
  const std::size_t room = static_cast<std::size_t>(length) - kFamilyBytes;
  const void* end = std::memchr(start, '\0', room);
  path.assign(start, end != nullptr ? static_cast<const char*>(end) - start : room);
  if (path.empty()) return {Status::kMissing, "The socket has no name"};
  return {};
}

Readiness WindowsSockets::WaitReady(NativeHandle socket, Direction direction,
                                    std::chrono::milliseconds limit) {
  WSAPOLLFD wanted{};
  wanted.fd = Socket(socket);
  wanted.events = direction == Direction::kRead ? POLLRDNORM : POLLWRNORM;
  // Whole milliseconds, rounded neither down to no wait nor past what an INT holds.
  const long long count = limit.count() <= 0 ? 0 : limit.count();
  const INT timeout = count > INT_MAX ? INT_MAX : static_cast<INT>(count);
  const int ready = ::WSAPoll(&wanted, 1, timeout);
  if (ready < 0) return Readiness::kFailed;
  if (ready == 0) return Readiness::kTimedOut;
  if ((wanted.revents & POLLNVAL) != 0) return Readiness::kFailed;
  return Readiness::kReady;
}

}  // namespace dsvalcpy::platform::windows
