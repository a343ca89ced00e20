// Whose a local socket is, by its folder: real sockets in folders of the test's own, with the
// modes a shared folder and a private one have.

#include "ldap/socket_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_sockets.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::ldap {
namespace {

// A listening local socket at `path` and a connection to it.
class ConnectedSocket {
 public:
  // Binds, listens and connects in one thread. The checks are expectations because a googletest
  // assertion returns from its function, which a constructor does not allow; a failed step is
  // reported and the rest still runs.
  explicit ConnectedSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Cuts a path that does not fit into sun_path and ends it with a zero byte, so the test
    // folder's path has to be short enough for the whole name.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog is all that connect needs: the connection waits in the queue, and nobody has to
    // accept it.
    EXPECT_EQ(::listen(listener_, 1), 0);
    client_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~ConnectedSocket() {
    ::close(client_);
    ::close(listener_);
  }
  // The object owns both descriptors, and a copy would close them a second time.
  ConnectedSocket(const ConnectedSocket&) = delete;
  ConnectedSocket& operator=(const ConnectedSocket&) = delete;

  // Lent to the caller, who must not close it; the destructor does.
  int client() const { return client_; }

 private:
  int listener_ = -1;
  int client_ = -1;
};

// No socket is made here: the path ldapi does not exist, and only the mode of its folder decides.
TEST(SocketFolderTest, OnlyAFolderNoOneButItsOwnerMayWriteIsPrivate) {
  platform::posix::PosixFileSystem files;
  testing_store::TempFolder folder;
  struct Case {
    mode_t mode;
    bool isPrivate;
  };
  // Reading by others does no harm, writing does: 0755 passes, 0775 fails for the group and 0757
  // for the others. The sticky bit in 01777 does not make up for the write permission.
  const Case cases[] = {
      {0700, true},  {0755, true},   {0750, true},  {0775, false},
      {0757, false}, {01777, false}, {0770, false},
  };
  for (const Case& c : cases) {
    // The trace shows the mode in decimal, so 0775 appears as 509.
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(folder.path().c_str(), c.mode), 0);
    EXPECT_EQ(SocketFolderIsPrivate(files, folder / "ldapi"), c.isPrivate);
  }
}

TEST(SocketFolderTest, AMissingFolderOrAFileIsNoPrivateFolder) {
  platform::posix::PosixFileSystem files;
  testing_store::TempFolder folder;
  // With the folder itself private, the refusals below can come only from the missing folder and
  // from the file standing where a folder should be.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  EXPECT_FALSE(SocketFolderIsPrivate(files, folder / "missing/ldapi"));
  std::FILE* file = std::fopen((folder / "file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_FALSE(SocketFolderIsPrivate(files, folder / "file/ldapi"));
  // The counterpart: the same folder passes once the path leads straight into it.
  EXPECT_TRUE(SocketFolderIsPrivate(files, folder / "ldapi"));
}

// A connection to the library's default socket is judged by the path its server bound.
TEST(SocketFolderTest, TheConnectedSocketIsJudgedByTheFolderItsServerBoundItIn) {
  platform::posix::PosixFileSystem files;
  platform::posix::PosixSockets sockets;
  testing_store::TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  ConnectedSocket connected(folder / "ldapi");
  EXPECT_TRUE(PeerSocketFolderIsPrivate(files, sockets, connected.client()));
  // The mode changes while the connection stays open, so the answer must come from the folder as
  // it is at each call.
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  EXPECT_FALSE(PeerSocketFolderIsPrivate(files, sockets, connected.client()));
}

TEST(SocketFolderTest, ASocketWithoutAPathOrNoSocketIsNotPrivate) {
  platform::posix::PosixFileSystem files;
  platform::posix::PosixSockets sockets;
  int pair[2] = {-1, -1};
  // Sockets made as a pair are bound to no path, so there is no folder to judge.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_FALSE(PeerSocketFolderIsPrivate(files, sockets, pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(PeerSocketFolderIsPrivate(files, sockets, -1));
}

}  // namespace
}  // namespace dsvalcpy::ldap
