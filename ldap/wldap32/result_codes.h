#pragma once

#include <cstdint>

namespace dsvalcpy::ldap::wldap32 {

// The result of a call of the system's LDAP client as the tree reads it (ldap_client.h's
// ldap_codes): the server's result codes (below 0x51, and 0x62 and up) as they are, and the
// client's own (0x51 to 0x61, LDAP_SERVER_DOWN to LDAP_REFERRAL_LIMIT_EXCEEDED) as the
// negative codes in the same order that libldap gives them: 0x51 is -1, 0x55 (the limit of
// a wait ran out) -5, 0x5b (no connection, TLS included) -11, 0x61 -17. A code that is one of
// those negative codes already (0xffffffff, -1, to 0xffffffef, -17) stays what it is.
[[nodiscard]] int LdapCodeOf(std::uint32_t code);

}  // namespace dsvalcpy::ldap::wldap32
