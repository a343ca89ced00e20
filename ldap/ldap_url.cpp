#include "ldap/ldap_url.h"

#include "directory/ascii_case.h"
#include "ldap/ascii_characters.h"
#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {
namespace {

// Letters, digits and "-._~": the characters a host name or address is written with.
bool IsHostCharacter(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// A host as written: a name or IPv4 address, an IPv6 address in brackets, or, for ldapi,
// a socket path whose every special character is percent-encoded. No blank, comma or other
// character that could end one URL and begin another, and no escaped NUL: the client decodes
// the path into a C string, where it would cut the path short and name another socket.
bool IsHost(std::string_view host, bool socketPath) {
  if (!socketPath && host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2)) {
      if (HexDigitValue(c) < 0 && c != ':' && c != '.') return false;
    }
    return host.size() > 2;
  }
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%' && socketPath) {
      if (i + 2 >= host.size() || HexDigitValue(host[i + 1]) < 0 ||
          HexDigitValue(host[i + 2]) < 0) {
        return false;
      }
      if (host[i + 1] == '0' && host[i + 2] == '0') return false;
      i += 2;
    } else if (!IsHostCharacter(c)) {
      return false;
    }
  }
  return true;
}

bool IsPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The percent-decoded text; false for a bad escape, a NUL, or a blank written as such (a
// URL holds none: it would be the start of a second URL).
bool Decode(std::string_view text, std::string& decoded) {
  decoded.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || HexDigitValue(text[i + 1]) < 0 ||
          HexDigitValue(text[i + 2]) < 0) {
        return false;
      }
      const char byte =
          static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      if (byte == '\0') return false;
      decoded.push_back(byte);
      i += 2;
    } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return false;
    } else {
      decoded.push_back(c);
    }
  }
  return true;
}

}  // namespace

ResultCode ParseLdapUrl(std::string_view text, LdapUrl& url) {
  url = LdapUrl{};
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return kLdapBadUri;
  const std::string scheme = directory::AsciiFold(text.substr(0, schemeEnd));
  if (scheme != "ldap" && scheme != "ldaps" && scheme != "ldapi") return kLdapBadUri;
  std::string_view rest = text.substr(schemeEnd + 3);

  // Everything up to the first '/' or '?' is the host and port.
  const std::size_t hostEnd = rest.find_first_of("/?");
  std::string_view hostPort = rest.substr(0, hostEnd);
  rest = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
  std::string_view host = hostPort;
  std::string_view port;
  const std::size_t bracketEnd = hostPort.rfind(']');
  const std::size_t colon = hostPort.rfind(':');
  if (colon != std::string_view::npos &&
      (bracketEnd == std::string_view::npos || colon > bracketEnd)) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
    if (!IsPort(port)) return kLdapBadUri;
  }
  const bool socketPath = scheme == "ldapi";
  if (!IsHost(host, socketPath) || (socketPath && !port.empty())) return kLdapBadUri;

  // Then "/dn", and nothing after it: attributes, scope, filter and extensions are
  // refused, even empty ones.
  std::string dn;
  if (!rest.empty()) {
    if (rest.front() != '/') return kLdapBadUri;
    rest.remove_prefix(1);
    if (rest.find('?') != std::string_view::npos) return kLdapBadUri;
    if (!Decode(rest, dn)) return kLdapBadUri;
    if (!IsLdapDn(dn)) return kLdapBadUri;
  }
  url.scheme = scheme;
  url.host = std::string(host);
  url.port = std::string(port);
  url.dn = std::move(dn);
  return directory::kSuccess;
}

std::string ConnectionUri(const LdapUrl& url) {
  std::string uri = url.scheme + "://" + url.host;
  if (!url.port.empty()) uri += ":" + url.port;
  return uri + "/";
}

}  // namespace dsvalcpy::ldap
