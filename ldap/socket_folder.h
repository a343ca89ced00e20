#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/sockets.h"

namespace dsvalcpy::ldap {

// Whether the folder that holds the local socket at `socketPath` lets no one but its owner
// put a socket there: a folder (symbolic links followed), looked at through `files`, that
// neither its group nor others may write. Only then is the socket the one its folder's
// owner made, and not another user's process standing in for the server, as anyone could
// in /tmp. A relative path is taken from the current folder, as the connection takes it.
[[nodiscard]] bool SocketFolderIsPrivate(platform::FileSystem& files,
                                         const std::string& socketPath);

// The same for the socket that the connected local socket `socket` leads to, by the path
// its server bound it to, which `sockets` tells: for a connection made to the client
// library's default socket, whose path the library does not tell. False for a socket
// without a path.
[[nodiscard]] bool PeerSocketFolderIsPrivate(platform::FileSystem& files,
                                             platform::Sockets& sockets,
                                             platform::NativeHandle socket);

}  // namespace dsvalcpy::ldap
