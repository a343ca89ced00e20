#include "ldap/bind_protection.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

// Ports below this one may be bound by privileged processes only.
constexpr int kFirstUnprivilegedPort = 1024;
constexpr int kLdapPort = 389;

struct UrlDescFree {
  void operator()(LDAPURLDesc* desc) const { ldap_free_urldesc(desc); }
};
using UrlDesc = std::unique_ptr<LDAPURLDesc, UrlDescFree>;

UrlDesc ParseUri(std::string_view uri) {
  const std::string text(uri);
  LDAPURLDesc* parsed = nullptr;
  if (ldap_url_parse(text.c_str(), &parsed) != LDAP_URL_SUCCESS) return UrlDesc();
  return UrlDesc(parsed);
}

std::string SchemeOf(const LDAPURLDesc& desc) {
  return directory::AsciiFold(desc.lud_scheme ? desc.lud_scheme : "");
}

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
  const UrlDesc desc = ParseUri(uri);
  if (!desc) return Protection::kNone;
  const std::string scheme = SchemeOf(*desc);
  if (scheme == "ldaps") return Protection::kTls;
  if (scheme == "ldapi") return Protection::kSocket;
  if (scheme != "ldap") return Protection::kNone;
  if (startTlsSucceeded) return Protection::kTls;
  // No host means the library's configured default, which may be anywhere.
  if (desc->lud_host == nullptr || !IsLoopbackHost(desc->lud_host)) return Protection::kNone;
  const int port = desc->lud_port != 0 ? desc->lud_port : kLdapPort;
  return port < kFirstUnprivilegedPort ? Protection::kLocal : Protection::kNone;
}

std::string SocketPath(std::string_view uri) {
  const UrlDesc desc = ParseUri(uri);
  if (!desc || SchemeOf(*desc) != "ldapi" || desc->lud_host == nullptr) return {};
  return desc->lud_host;
}

}  // namespace dsvalcpy::ldap
