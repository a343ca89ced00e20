#include "ldap/socket_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace dsvalcpy::ldap {

bool SocketFolderIsPrivate(const std::string& socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : socketPath.substr(0, slash);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool PeerSocketFolderIsPrivate(int descriptor) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
    return false;
  }
  const std::size_t pathBytes = length - offsetof(sockaddr_un, sun_path);
  // An abstract socket (a leading NUL) has no folder at all.
  if (address.sun_path[0] == '\0') return false;
  return SocketFolderIsPrivate(std::string(address.sun_path, strnlen(address.sun_path, pathBytes)));
}

}  // namespace dsvalcpy::ldap
