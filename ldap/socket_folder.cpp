/*
 * Cuts a socket path down to its folder and judges that folder by its kind and by who may write to
 * it; the peer variant first asks the socket for the path. Both answer false when the facts or the
 * path cannot be had.
 */
#include "ldap/socket_folder.h"

#include <cstddef>

namespace dsvalcpy::ldap {

bool SocketFolderIsPrivate(platform::FileSystem& files, const std::string& socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  // "ldapi" gives ".", "/ldapi" gives "/", and "/run/ldapi" gives "/run".
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : socketPath.substr(0, slash);
  platform::FileFacts facts;
  return files.FactsOf(folder, platform::Links::kFollow, facts).ok() &&
         facts.kind == platform::EntryKind::kFolder && !facts.othersMayWrite;
}

bool PeerSocketFolderIsPrivate(platform::FileSystem& files, platform::Sockets& sockets,
                               platform::NativeHandle socket) {
  // The peer's address is the connection's, which the client holds: the path its server bound.
  std::string path;
  return sockets.PeerPath(socket, path).ok() && SocketFolderIsPrivate(files, path);
}

}  // namespace dsvalcpy::ldap
