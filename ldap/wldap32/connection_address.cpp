/*
 * Splits a URI into scheme, host and port, working on a local address that is copied out only on
 * success, so a false answer leaves the caller's `address` untouched. The scheme sets the default
 * port, which an explicit one then replaces.
 */
#include "ldap/wldap32/connection_address.h"

namespace dsvalcpy::ldap::wldap32 {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseConnectionUri(std::string_view uri, ConnectionAddress& address) {
  const std::size_t separator = uri.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, separator);
  std::string_view rest = uri.substr(separator + 3);
  ConnectionAddress parsed;
  if (scheme == "ldap") {
    parsed.scheme = ConnectionAddress::Scheme::kLdap;
    parsed.port = 389;
  } else if (scheme == "ldaps") {
    parsed.scheme = ConnectionAddress::Scheme::kLdaps;
    parsed.port = 636;
  } else if (scheme == "ldapi") {
    parsed.scheme = ConnectionAddress::Scheme::kLdapi;
  } else {
    return false;
  }
  // The URI of a connection names no entry: at most the '/' after the host.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // Just one closing slash was dropped, so "host//" and "host/dc=x" are both refused here.
  if (rest.find('/') != std::string_view::npos) return false;
  if (parsed.scheme == ConnectionAddress::Scheme::kLdapi) {
    parsed.host = std::string(rest);
    address = parsed;
    return true;
  }

  std::string_view host = rest;
  std::string_view port;
  // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:390" gives the host
  // "::1" and the port 390.
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    // The split is at the first colon, so an IPv6 address without brackets fails below: "fe80::1"
    // leaves ":1" as its port, which is not all digits.
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (!port.empty()) {
    unsigned number = 0;
    for (char c : port) {
      if (!IsDigit(c)) return false;
      number = number * 10 + static_cast<unsigned>(c - '0');
      // Tested after each digit, so `number` never passes 655359 and cannot overflow, however long
      // the text.
      if (number > 65535) return false;
    }
    if (number == 0) return false;
    parsed.port = number;
  }
  // libldap connects to this machine when the URI names no host; so does this client.
  parsed.host = host.empty() ? "localhost" : std::string(host);
  address = parsed;
  return true;
}

}  // namespace dsvalcpy::ldap::wldap32
