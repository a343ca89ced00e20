#pragma once

#include <string>
#include <string_view>

#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// One LDAP URL as DSVALCPY_TREE gives it: scheme://[host[:port]][/dn], the DN written as
// RFC 4516 writes it (plain commas, any character percent-encoded).
struct LdapUrl {
  std::string scheme;  // "ldap", "ldaps" or "ldapi", in lower case
  std::string host;    // as written (an ldapi socket path stays percent-encoded); may be empty
  std::string port;    // decimal digits, or empty for the scheme's default
  std::string dn;      // decoded; empty when the URL names none
};

// Parses `text` as exactly one LDAP URL. Anything else is kLdapBadUri: a list of URLs
// (blank- or comma-separated), a character a host or port cannot hold, a bad
// percent-escape, an attribute list, scope, filter or extension, or a DN part that is no DN.
[[nodiscard]] ResultCode ParseLdapUrl(std::string_view text, LdapUrl& url);

// The URL of the connection alone, scheme://host[:port]/, built from the parsed parts: what
// the client library connects to, and what the bind rule judges. Holds no character the
// library could read as a separator between URLs.
[[nodiscard]] std::string ConnectionUri(const LdapUrl& url);

}  // namespace dsvalcpy::ldap
