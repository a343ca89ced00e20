#pragma once

#include <string_view>

namespace dsvalcpy::ldap {

// How a connection keeps a password from the network.
enum class Protection {
  kNone,   // plain TCP to a host that may be elsewhere
  kLocal,  // never leaves this machine: ldapi://, or ldap:// to a loopback address
  kTls,    // encrypted: ldaps://, or ldap:// once StartTLS has succeeded
};

// The protection of a connection to `uri`, given whether StartTLS has succeeded on it. Only
// what the URI itself says counts: a loopback address written as such (127.0.0.0/8, ::1,
// ::ffff:127.x.x.x) or the name "localhost"; any other host name is taken to be remote,
// since what it resolves to is not known here. A URI that does not parse is kNone.
[[nodiscard]] Protection ConnectionProtection(std::string_view uri, bool startTlsSucceeded);

// Whether a simple bind may send a password over that connection: never in the clear to a
// host that may be elsewhere.
[[nodiscard]] bool PasswordBindAllowed(std::string_view uri, bool startTlsSucceeded);

}  // namespace dsvalcpy::ldap
