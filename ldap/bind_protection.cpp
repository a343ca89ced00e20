#include "ldap/bind_protection.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

struct UrlDescFree {
  void operator()(LDAPURLDesc* desc) const { ldap_free_urldesc(desc); }
};

bool IsLoopbackHost(const std::string& host) {
  if (directory::AsciiEqualFold(host, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

Protection ConnectionProtection(std::string_view uri, bool startTlsSucceeded) {
  const std::string text(uri);
  LDAPURLDesc* parsed = nullptr;
  if (ldap_url_parse(text.c_str(), &parsed) != LDAP_URL_SUCCESS || parsed == nullptr) {
    return Protection::kNone;
  }
  std::unique_ptr<LDAPURLDesc, UrlDescFree> desc(parsed);
  const std::string scheme = directory::AsciiFold(desc->lud_scheme ? desc->lud_scheme : "");
  if (scheme == "ldaps") return Protection::kTls;
  if (scheme == "ldapi") return Protection::kLocal;
  if (scheme != "ldap") return Protection::kNone;
  if (startTlsSucceeded) return Protection::kTls;
  // No host means the library's configured default, which may be anywhere.
  if (desc->lud_host != nullptr && IsLoopbackHost(desc->lud_host)) return Protection::kLocal;
  return Protection::kNone;
}

bool PasswordBindAllowed(std::string_view uri, bool startTlsSucceeded) {
  return ConnectionProtection(uri, startTlsSucceeded) != Protection::kNone;
}

}  // namespace dsvalcpy::ldap
