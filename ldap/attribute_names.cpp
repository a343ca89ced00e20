/*
 * Translates a typed attribute name to its LDAP name by scanning a small fixed table.
 */
#include "ldap/attribute_names.h"

#include <array>
#include <utility>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

std::string_view LdapAttributeNameFor(std::string_view typedName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kNames = {{
      {"Telephone Number", "telephoneNumber"},
      {"Facsimile Telephone Number", "facsimileTelephoneNumber"},
      {"Email Address", "mail"},
      {"Given Name", "givenName"},
      {"Full Name", "displayName"},
      {"Surname", "sn"},
      {"Description", "description"},
      {"Title", "title"},
      {"Member", "member"},
      {"Login Script", "loginScript"},
  }};
  for (const auto& [name, ldapName] : kNames) {
    // The whole name must match: "email address" gives "mail", but "Email" falls through.
    if (directory::AsciiEqualFold(typedName, name)) return ldapName;
  }
  // This view shares the caller's characters, so it must not outlive them; a table hit views a
  // literal.
  return typedName;
}

}  // namespace dsvalcpy::ldap
