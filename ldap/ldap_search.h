#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_client.h"

namespace dsvalcpy::ldap {

// The attribute list that asks for no attributes at all.
inline constexpr const char* kNoAttributes = "1.1";

// One base-scope search of `dn` for `attributes` (none: kNoAttributes, only whether the
// entry is there) through `client`; the LDAP result. The entries are kept even on failure,
// where the client may give some.
[[nodiscard]] int SearchBase(LdapClient& client, const std::string& dn, const std::string& filter,
                             const std::vector<std::string>& attributes,
                             std::vector<ReturnedEntry>& entries);

// The values of the first attribute of `entry` described as `description` (ASCII case not
// counting), as the answer spells descriptions; none when the entry has no such attribute.
[[nodiscard]] std::vector<std::string> ValuesOf(const ReturnedEntry& entry,
                                                std::string_view description);

}  // namespace dsvalcpy::ldap
