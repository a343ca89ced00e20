#pragma once

#include <string>
#include <string_view>

namespace dsvalcpy::ldap {

// How a connection keeps a password from anyone but the server it was meant for.
enum class Protection {
  kNone,    // plain TCP to a host that may be elsewhere, or to a loopback port that any local
            // user may listen on
  kLocal,   // ldap:// to a loopback port below 1024: never leaves this machine, and only the
            // system's own services may listen there
  kSocket,  // ldapi://: never leaves this machine; whose socket it is depends on its folder
  kTls,     // encrypted: ldaps://, or ldap:// once StartTLS has succeeded
};

// The protection of a connection to `uri`, given whether StartTLS has succeeded on it. Only
// what the URI itself says counts: a loopback address written as such (127.0.0.0/8, ::1,
// ::ffff:127.x.x.x) or the name "localhost", with a port below 1024 (389 when none is
// given); any other host name is taken to be remote, since what it resolves to is not known
// here. A port of 1024 or above on loopback is open to every local user: a process of
// anyone's could be listening there in the server's place; so is every port where
// `lowPortsNeedPrivilege` is false (platform::LowPortsNeedPrivilege: Windows), and no
// loopback port is then kLocal. A URI that does not parse is kNone.
[[nodiscard]] Protection ConnectionProtection(std::string_view uri, bool startTlsSucceeded,
                                              bool lowPortsNeedPrivilege);

// The socket path an ldapi:// URI names, decoded; empty for the library's default socket
// (and for any other URI).
[[nodiscard]] std::string SocketPath(std::string_view uri);

}  // namespace dsvalcpy::ldap
