/*
 * Runs two searches, the second aimed by the first: the root DSE, read at the empty base DN, gives
 * the DN of the subschema entry, and that entry gives the attribute types and object classes. Both
 * output parameters are assigned only after both replies have been accepted, so a failure code
 * leaves the caller's schema and naming contexts as they were.
 */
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
  // The bound is <= so that an empty piece after a closing comma ends the loop normally: "a, b,"
  // has starts 0, 2 and 5, and gives "a" and "b". Empty pieces are dropped below.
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

ResultCode ReadServerSchema(LdapClient& client, const LdapEnvironment& environment,
                            LdapSchema& schema, std::vector<std::string>& namingContexts) {
  std::vector<ReturnedEntry> rootDse;
  int result =
      SearchBase(client, "", "(objectClass=*)", {"subschemaSubentry", "namingContexts"}, rootDse);
  if (result == ldap_codes::kServerDown || result == ldap_codes::kConnectError ||
      result == ldap_codes::kTimeout) {
    return CodeForLdapResult(result, LdapCall::kSearch);
  }
  if (result != ldap_codes::kSuccess || rootDse.empty()) return ldap::kLdapSchemaUnreadable;
  const std::vector<std::string> subschema = ValuesOf(rootDse.front(), "subschemaSubentry");
  if (subschema.empty()) return ldap::kLdapSchemaUnreadable;
  // Where the server's trees begin: the names that typeless components take types from.
  std::vector<std::string> contexts = ValuesOf(rootDse.front(), "namingContexts");

  std::vector<ReturnedEntry> types;
  result = SearchBase(client, subschema.front(), "(objectClass=subschema)",
                      {"attributeTypes", "objectClasses"}, types);
  if (result == ldap_codes::kTimeout) return CodeForLdapResult(result, LdapCall::kSearch);
  if (result != ldap_codes::kSuccess || types.empty()) return ldap::kLdapSchemaUnreadable;
  // This assignment replaces the whole schema object, so the object classes can only be added
  // after it.
  schema = LdapSchema::FromAttributeTypes(
      ValuesOf(types.front(), "attributeTypes"),
      SplitStreamAttributes(SettingText(environment.streamAttributes)));
  // The classes tell an entry's base class from the chain the server lists.
  schema.AddObjectClasses(ValuesOf(types.front(), "objectClasses"));
  namingContexts = std::move(contexts);
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
