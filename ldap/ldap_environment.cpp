/*
 * Recognises an LDAP URI by its scheme prefix alone, leaving the rest unchecked.
 */
#include "ldap/ldap_environment.h"

#include <array>

#include "client/ascii_case.h"

namespace dsvalcpy::ldap {

bool IsLdapUri(std::string_view treeSetting) {
  // The slashes are part of each scheme, so "ldap:host" matches none.
  constexpr std::array<std::string_view, 3> kSchemes = {"ldap://", "ldaps://", "ldapi://"};
  for (std::string_view scheme : kSchemes) {
    if (treeSetting.size() >= scheme.size() &&
        client::AsciiEqualFold(treeSetting.substr(0, scheme.size()), scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace dsvalcpy::ldap
