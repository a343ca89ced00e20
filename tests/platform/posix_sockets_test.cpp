// The POSIX sockets on real local sockets: the path a connection leads to, and waits that
// end when the socket is ready or when their limit runs out.

#include "platform/posix/posix_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace dsvalcpy::platform::posix {
namespace {

using std::chrono::milliseconds;
using testing_store::TempFolder;

// A connected pair of local sockets without names.
class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0); }
  ~SocketPair() {
    CloseOther();
    ::close(ends_[0]);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  int one() const { return ends_[0]; }
  int other() const { return ends_[1]; }
  void CloseOther() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// A local socket listening at `address` (a path, or with a leading NUL an abstract name) and
// a connection to it.
class Connection {
 public:
  explicit Connection(const sockaddr_un& address, socklen_t length) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    client_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client_, reinterpret_cast<const sockaddr*>(&address), length), 0);
  }
  ~Connection() {
    ::close(client_);
    ::close(listener_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int client() const { return client_; }

 private:
  int listener_ = -1;
  int client_ = -1;
};

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

TEST(PosixSocketsTest, APeerPathIsThePathTheServerBoundItsSocketTo) {
  PosixSockets sockets;
  TempFolder folder;
  const std::string path = folder / "listening";
  const sockaddr_un address = AddressOf(path);
  const Connection connection(address, sizeof address);
  std::string peer = "left as it was";
  ASSERT_TRUE(sockets.PeerPath(connection.client(), peer).ok());
  EXPECT_EQ(peer, path);
}

TEST(PosixSocketsTest, ASocketWithoutAPathHasNoPeerPathAndNoSocketFails) {
  PosixSockets sockets;
  std::string peer = "left as it was";
  {
    const SocketPair pair;
    EXPECT_EQ(sockets.PeerPath(pair.one(), peer), Status::kMissing);
  }
  {
    // An abstract name: in no folder.
    sockaddr_un address = AddressOf("?dsvalcpy-sockets-test-" + std::to_string(::getpid()));
    address.sun_path[0] = '\0';
    const Connection connection(address, sizeof address);
    EXPECT_EQ(sockets.PeerPath(connection.client(), peer), Status::kMissing);
  }
  TempFolder folder;
  const int file = ::open((folder / "file").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  const Result notSocket = sockets.PeerPath(file, peer);
  EXPECT_EQ(notSocket, Status::kFailed);
  EXPECT_FALSE(notSocket.problem.empty());
  ::close(file);
  EXPECT_EQ(sockets.PeerPath(-1, peer), Status::kFailed);
  EXPECT_EQ(peer, "left as it was");
}

TEST(PosixSocketsTest, AWaitForBytesThatDoNotComeRunsOutAfterItsLimit) {
  PosixSockets sockets;
  const SocketPair pair;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kRead, milliseconds(50)),
            Readiness::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
  // No limit left: a look without waiting.
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kRead, milliseconds(0)), Readiness::kTimedOut);
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kRead, milliseconds(-5)),
            Readiness::kTimedOut);
}

TEST(PosixSocketsTest, AWaitEndsAsSoonAsTheSocketIsReady) {
  PosixSockets sockets;
  SocketPair pair;
  // Room to write at once; bytes to read once the other end wrote some, and an end of the
  // connection once it closed.
  const milliseconds aMinute(60000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kWrite, aMinute), Readiness::kReady);
  ASSERT_EQ(::write(pair.other(), "x", 1), 1);
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kRead, aMinute), Readiness::kReady);
  char byte = 0;
  ASSERT_EQ(::read(pair.one(), &byte, 1), 1);
  pair.CloseOther();
  EXPECT_EQ(sockets.WaitReady(pair.one(), Direction::kRead, aMinute), Readiness::kReady);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(PosixSocketsTest, AWaitOnNoOpenSocketFails) {
  PosixSockets sockets;
  int closed = -1;
  {
    const SocketPair pair;
    closed = pair.other();
  }
  EXPECT_EQ(sockets.WaitReady(closed, Direction::kRead, milliseconds(50)), Readiness::kFailed);
  EXPECT_EQ(sockets.WaitReady(-1, Direction::kWrite, milliseconds(50)), Readiness::kFailed);
}

}  // namespace
}  // namespace dsvalcpy::platform::posix
