#include "ldap/ldap_search.h"

namespace dsvalcpy::ldap {

namespace {

struct ValuesFree {
  void operator()(berval** values) const { ldap_value_free_len(values); }
};
using Values = std::unique_ptr<berval*, ValuesFree>;

}  // namespace

int SearchBase(LDAP* connection, const std::string& dn, const char* filter,
               std::vector<std::string> attributes, Message& message) {
  std::vector<char*> names;
  names.reserve(attributes.size() + 1);
  for (std::string& name : attributes) names.push_back(name.data());
  names.push_back(nullptr);
  LDAPMessage* raw = nullptr;
  const int result = ldap_search_ext_s(connection, dn.c_str(), LDAP_SCOPE_BASE, filter,
                                       names.data(), 0, nullptr, nullptr, nullptr, 0, &raw);
  message.reset(raw);
  return result;
}

std::vector<std::string> ValuesOf(LDAP* connection, LDAPMessage* entry, const char* attribute) {
  std::vector<std::string> values;
  Values raw(ldap_get_values_len(connection, entry, attribute));
  for (berval** value = raw.get(); value != nullptr && *value != nullptr; ++value) {
    values.emplace_back((*value)->bv_val, (*value)->bv_len);
  }
  return values;
}

}  // namespace dsvalcpy::ldap
