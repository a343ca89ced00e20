#pragma once

#include <ldap.h>

#include <memory>
#include <string>
#include <vector>

namespace dsvalcpy::ldap {

struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

// The attribute list that asks for no attributes at all.
inline constexpr const char* kNoAttributes = "1.1";

// One base-scope search of `dn` for `attributes`; the LDAP result. The message is kept even
// on failure, where libldap may give one.
[[nodiscard]] int SearchBase(LDAP* connection, const std::string& dn, const char* filter,
                             std::vector<std::string> attributes, Message& message);

// The values of `attribute` (a description as the reply spells it) in a returned entry.
[[nodiscard]] std::vector<std::string> ValuesOf(LDAP* connection, LDAPMessage* entry,
                                                const char* attribute);

}  // namespace dsvalcpy::ldap
