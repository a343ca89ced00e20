// The LDAP URL parser over arbitrary bytes, as DSVALCPY_TREE hands it over. A URL it takes
// must be exactly one URL to libldap as well: the connection URI built from its parts must
// parse there as one URL with the same scheme, host and port, and nothing else (no DN,
// attributes, filter or extensions), since the bind rule judges the parts while libldap
// connects to the URI. The URI must parse back to the same parts, and the DN must serve as
// the default context of a name.
#include <ldap.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"

namespace {

using dsvalcpy::ldap::ConnectionUri;
using dsvalcpy::ldap::LdapUrl;
using dsvalcpy::ldap::ParseLdapUrl;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct UrlDescFree {
  void operator()(LDAPURLDesc* desc) const { ldap_free_urldesc(desc); }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The host as libldap gives it back: percent-escapes decoded, an IPv6 address without its
// brackets.
std::string HostAsLibldapGivesIt(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size()) {
      decoded.push_back(static_cast<char>(HexValue(host[i + 1]) * 16 + HexValue(host[i + 2])));
      i += 2;
    } else {
      decoded.push_back(host[i]);
    }
  }
  return decoded;
}

void CheckConnectionUri(const LdapUrl& url) {
  const std::string uri = ConnectionUri(url);
  // Nothing libldap could take for the end of one URL and the start of the next.
  for (char c : uri) Require(static_cast<unsigned char>(c) > 0x20 && c != ',' && c != 0x7F);

  LdapUrl again;
  Require(ParseLdapUrl(uri, again) == 0);
  Require(again.scheme == url.scheme && again.host == url.host && again.port == url.port);
  Require(again.dn.empty());

  LDAPURLDesc* raw = nullptr;
  Require(ldap_url_parse(uri.c_str(), &raw) == LDAP_URL_SUCCESS && raw != nullptr);
  const std::unique_ptr<LDAPURLDesc, UrlDescFree> desc(raw);
  Require(desc->lud_next == nullptr);
  Require(desc->lud_scheme != nullptr && url.scheme == desc->lud_scheme);
  const std::string host = desc->lud_host ? desc->lud_host : "";
  Require(host == HostAsLibldapGivesIt(url.host));
  if (!url.port.empty()) Require(desc->lud_port == std::stoi(url.port));
  Require(desc->lud_dn == nullptr || *desc->lud_dn == '\0');
  Require(desc->lud_attrs == nullptr && desc->lud_filter == nullptr && desc->lud_exts == nullptr);
}

void CheckDefaultContext(const std::string& dn) {
  Require(dn.find('\0') == std::string::npos);
  Require(dsvalcpy::ldap::IsLdapDn(dn));
  // A relative name gets the DN appended; the result, when there is one, is a DN too, also
  // when the DN is a naming context that gives the name's components their types.
  std::string full;
  auto code = dsvalcpy::ldap::DistinguishedNameFor("Tamsk.OU", dn, {}, full);
  if (code == 0) Require(dsvalcpy::ldap::IsLdapDn(full));
  code = dsvalcpy::ldap::DistinguishedNameFor(".Tamsk.OU", "", {dn}, full);
  if (code == 0) Require(dsvalcpy::ldap::IsLdapDn(full));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LdapUrl url;
  if (ParseLdapUrl(text, url) != 0) {
    Require(url.scheme.empty() && url.host.empty() && url.port.empty() && url.dn.empty());
    return 0;
  }
  Require(url.scheme == "ldap" || url.scheme == "ldaps" || url.scheme == "ldapi");
  Require(url.scheme != "ldapi" || url.port.empty());
  CheckConnectionUri(url);
  CheckDefaultContext(url.dn);
  return 0;
}
