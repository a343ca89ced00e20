#pragma once

#include <string_view>

namespace dsvalcpy::ldap {

// The attribute names that the command's usage text and users of the command's own
// directories write with blanks, and the LDAP attribute that holds the same thing:
//
//   Telephone Number            telephoneNumber
//   Facsimile Telephone Number  facsimileTelephoneNumber
//   Email Address               mail
//   Given Name                  givenName
//   Full Name                   displayName
//   Surname                     sn
//   Description                 description
//   Title                       title
//   Member                      member
//   Login Script                loginScript
//
// A name is looked up without regard to ASCII case; any other name is used as typed.
[[nodiscard]] std::string_view LdapAttributeNameFor(std::string_view typedName);

}  // namespace dsvalcpy::ldap
