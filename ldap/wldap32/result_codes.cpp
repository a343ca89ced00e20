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
  if (code <= 0x7fffffffu) return static_cast<int>(code);
  // Read as a signed number, a code above that is negative. Some clients (wine's, through
  // LDAP_OPT_ERROR_NUMBER) hand their own failures on in the negative numbering already,
  // which is the tree's: those pass as they are. Anything else is no code of a server.
  const std::int32_t negative = static_cast<std::int32_t>(code);
  if (negative >= -static_cast<int>(kLastClientCode - kFirstClientCode + 1)) return negative;
  return ldap_codes::kLocalError;
}

}  // namespace dsvalcpy::ldap::wldap32
