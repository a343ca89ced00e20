#include "ldap/socket_folder.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace dsvalcpy::ldap {

bool SocketFolderIsPrivate(platform::FileSystem& files, const std::string& socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : socketPath.substr(0, slash);
  platform::FileFacts facts;
  return files.FactsOf(folder, platform::Links::kFollow, facts).ok() &&
         facts.kind == platform::EntryKind::kFolder && !facts.othersMayWrite;
}

bool PeerSocketFolderIsPrivate(platform::FileSystem& files, int descriptor) {
  // The peer's address is the connection's, which libldap holds; the file system has no
  // call for it.
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
    return false;
  }
  const std::size_t pathBytes = length - offsetof(sockaddr_un, sun_path);
  // An abstract socket (a leading NUL) has no folder at all.
  if (address.sun_path[0] == '\0') return false;
  return SocketFolderIsPrivate(files,
                               std::string(address.sun_path, strnlen(address.sun_path, pathBytes)));
}

}  // namespace dsvalcpy::ldap
