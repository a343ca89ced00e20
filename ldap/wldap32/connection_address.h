#pragma once

#include <string>
#include <string_view>

namespace dsvalcpy::ldap::wldap32 {

// Where a connection goes, as the system's LDAP client takes it: a host and a port, and
// whether TLS begins before anything is sent.
struct ConnectionAddress {
  enum class Scheme { kLdap, kLdaps, kLdapi };

  Scheme scheme = Scheme::kLdap;
  std::string host;  // a name or an address, an IPv6 address without its brackets
  unsigned port = 0;
};

// Reads the connection URI the tree hands the client (scheme://host[:port][/], the form
// ldap_url.h's ConnectionUri builds): an empty host is this machine, as libldap takes it,
// and a missing port the scheme's own (389, 636). False for anything else: another scheme,
// a DN, a port that is no number from 1 to 65535. An ldapi URI is read (its host is the
// socket's path, still percent-encoded), so that the caller can say why it refuses it.
[[nodiscard]] bool ParseConnectionUri(std::string_view uri, ConnectionAddress& address);

}  // namespace dsvalcpy::ldap::wldap32
