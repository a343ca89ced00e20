/*
 * Searches a single entry through the client and picks one attribute's values out of the answer.
 */
#include "ldap/ldap_search.h"

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

int SearchBase(LdapClient& client, const std::string& dn, const std::string& filter,
               const std::vector<std::string>& attributes, std::vector<ReturnedEntry>& entries) {
  // An empty list in an LDAP search would ask for all user attributes, so kNoAttributes replaces
  // it.
  return client.SearchBase(
      dn, filter, attributes.empty() ? std::vector<std::string>{kNoAttributes} : attributes,
      entries);
}

std::vector<std::string> ValuesOf(const ReturnedEntry& entry, std::string_view description) {
  for (const ReturnedAttribute& attribute : entry.attributes) {
    if (directory::AsciiEqualFold(attribute.description, description)) return attribute.values;
  }
  // An attribute returned without values gives this same empty result.
  return {};
}

}  // namespace dsvalcpy::ldap
