#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "directory/result_codes.h"
#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// Object names on an LDAP tree.
//
// A name that holds a comma and that parses as an LDAP DN (dn_syntax.h) of two or more RDNs
// ("cn=Tamsk,ou=OU,o=O") is that entry's DN, used as it is.
//
// Every other name is a dotted name, typed or typeless or mixed (".Tamsk.OU.O",
// "CN=Tamsk.OU=OU.O=O", "Tamsk.OU=OU.O"), parsed as the client library parses names: a
// leading dot takes it from the root, otherwise `defaultContext` (an LDAP DN, empty for the
// root) is appended to it.
//
// A component without a type gets the type of the entry it names where that is known: when
// the name's top components, with the default context appended, are one of the server's
// `namingContexts` (their values equal, ASCII case ignored, and each typed component of the
// same type), the typeless ones among them take the context's types, so that
// ".alice.People.example.org" under the context dc=example,dc=org is
// cn=alice,ou=People,dc=example,dc=org. The longest such context counts, the first the
// server lists among equals; a naming context that is no DN is passed over. Every other
// typeless component gets a type by its place in the whole name: cn for the leaf, o for the
// top, ou for those between (a name of one component is a leaf). The DN is then written as
// dn_syntax.h writes one, escaping what the values hold (a value that is no UTF-8 makes the
// name kMalformedName).
//
// kMalformedName and kNameTooLong as the client library gives them; kLdapInvalidDn for a
// default context that is no DN.
[[nodiscard]] ResultCode DistinguishedNameFor(std::string_view objectName,
                                              std::string_view defaultContext,
                                              const std::vector<std::string>& namingContexts,
                                              std::string& dn);

// Whether `text` is an LDAP DN (parses, every RDN typed); an empty text is the root's DN.
[[nodiscard]] bool IsLdapDn(std::string_view text);

// Whether the DNs `a` and `b` name the same entry: both parse, and they hold the same
// RDNs in the same order, each with the same attribute values (in any order within the RDN),
// types and values compared without regard to ASCII case, values as the bytes they stand for
// (so "cn=a\2Cb" is "CN=A\,B", and blanks around separators do not count). A server spells an
// entry's DN its own way; anything beyond spelling counts as another entry. False when either
// does not parse.
[[nodiscard]] bool SameDn(std::string_view a, std::string_view b);

}  // namespace dsvalcpy::ldap
