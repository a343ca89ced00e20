#include "ldap/wldap32/result_codes.h"

#include "ldap/ldap_client.h"

namespace dsvalcpy::ldap::wldap32 {
namespace {

// LDAP_SERVER_DOWN and LDAP_REFERRAL_LIMIT_EXCEEDED, the first and the last of the client's
// own codes; LDAP_OTHER (0x50) just below them is the server's.
constexpr std::uint32_t kFirstClientCode = 0x51;
constexpr std::uint32_t kLastClientCode = 0x61;

}  // namespace

int LdapCodeOf(std::uint32_t code) {
  if (code >= kFirstClientCode && code <= kLastClientCode) {
    return -static_cast<int>(code - kFirstClientCode + 1);
  }
  // A server's code is an enumeration value of the protocol, far below INT_MAX; anything
  // larger is no answer of a server and is the client's failure.
  if (code > 0x7fffffffu) return ldap_codes::kLocalError;
  return static_cast<int>(code);
}

}  // namespace dsvalcpy::ldap::wldap32
