#include "ldap/server_schema.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_search.h"

namespace dsvalcpy::ldap {

namespace {

std::vector<std::string> SplitStreamAttributes(std::string_view setting) {
  if (setting.empty()) setting = kDefaultStreamAttributes;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= setting.size()) {
    std::size_t end = setting.find(',', start);
    if (end == std::string_view::npos) end = setting.size();
    std::string_view name = setting.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

ResultCode ReadServerSchema(LDAP* connection, const LdapEnvironment& environment,
                            LdapSchema& schema, std::vector<std::string>& namingContexts) {
  Message rootDse;
  int result = SearchBase(connection, "", "(objectClass=*)",
                          {"subschemaSubentry", "namingContexts"}, rootDse);
  if (result == LDAP_SERVER_DOWN || result == LDAP_CONNECT_ERROR || result == LDAP_TIMEOUT) {
    return CodeForLdapResult(result, LdapCall::kSearch);
  }
  LDAPMessage* entry = rootDse ? ldap_first_entry(connection, rootDse.get()) : nullptr;
  if (result != LDAP_SUCCESS || entry == nullptr) return ldap::kLdapSchemaUnreadable;
  const std::vector<std::string> subschema = ValuesOf(connection, entry, "subschemaSubentry");
  if (subschema.empty()) return ldap::kLdapSchemaUnreadable;
  // Where the server's trees begin: the names that typeless components take types from.
  std::vector<std::string> contexts = ValuesOf(connection, entry, "namingContexts");

  Message types;
  result = SearchBase(connection, subschema.front(), "(objectClass=subschema)",
                      {"attributeTypes", "objectClasses"}, types);
  if (result == LDAP_TIMEOUT) return CodeForLdapResult(result, LdapCall::kSearch);
  entry = types ? ldap_first_entry(connection, types.get()) : nullptr;
  if (result != LDAP_SUCCESS || entry == nullptr) return ldap::kLdapSchemaUnreadable;
  schema = LdapSchema::FromAttributeTypes(
      ValuesOf(connection, entry, "attributeTypes"),
      SplitStreamAttributes(SettingText(environment.streamAttributes)));
  // The classes tell an entry's base class from the chain the server lists.
  schema.AddObjectClasses(ValuesOf(connection, entry, "objectClasses"));
  namingContexts = std::move(contexts);
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
