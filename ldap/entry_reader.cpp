#include "ldap/entry_reader.h"

#include <optional>
#include <string_view>
#include <utility>

#include "directory/ascii_case.h"
#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_search.h"
#include "ldap/value_ranges.h"

namespace dsvalcpy::ldap {

namespace {

using directory::kSuccess;

// The folded name of an attribute description the server returned, or empty when it
// carries options (";binary", ";lang-de"): those are values of another description.
std::string PlainType(const char* description) {
  std::string_view text(description);
  if (text.find(';') != std::string_view::npos) return {};
  return directory::AsciiFold(text);
}

// The DN of a returned entry; empty when it has none.
std::string DnOf(LDAP* connection, LDAPMessage* entry) {
  char* text = ldap_get_dn(connection, entry);
  std::string dn = text != nullptr ? text : "";
  ldap_memfree(text);
  return dn;
}

// Whether `entry`, the first of a base search's answer, is the entry `dn` asked for and the
// only one: otherwise the values are another entry's, and would be taken for this one's.
bool IsTheEntry(LDAP* connection, LDAPMessage* entry, const std::string& dn) {
  return SameDn(DnOf(connection, entry), dn) && ldap_next_entry(connection, entry) == nullptr;
}

}  // namespace

ResultCode ReadEntry(LDAP* connection, const LdapSchema& schema, const std::string& dn,
                     const std::vector<std::string>& attributes, EntryValues& entry) {
  Message message;
  const int result = SearchBase(
      connection, dn, "(objectClass=*)",
      attributes.empty() ? std::vector<std::string>{kNoAttributes} : attributes, message);
  if (result != LDAP_SUCCESS) return CodeForLdapResult(result, LdapCall::kSearch);
  LDAPMessage* found = ldap_first_entry(connection, message.get());
  if (found == nullptr) return directory::kNoSuchObject;
  if (!IsTheEntry(connection, found, dn)) return ldap::kLdapWrongEntry;
  entry.dn = DnOf(connection, found);
  entry.values.clear();
  // The attributes the reply holds, each with its values; a large one may come in parts.
  struct Returned {
    const LdapAttributeType* type;
    std::optional<ValueRange> range;
    std::vector<std::string> values;
  };
  std::vector<Returned> returned;
  BerElement* position = nullptr;
  for (char* description = ldap_first_attribute(connection, found, &position);
       description != nullptr; description = ldap_next_attribute(connection, found, position)) {
    ValueRange range;
    const bool ranged = ParseValueRange(description, range);
    const std::string type = PlainType(ranged ? range.description.c_str() : description);
    const LdapAttributeType* known = type.empty() ? nullptr : schema.Find(type);
    if (known != nullptr) {
      returned.push_back({known, ranged ? std::optional<ValueRange>(range) : std::nullopt,
                          ValuesOf(connection, found, description)});
    }
    ldap_memfree(description);
  }
  if (position != nullptr) ber_free(position, 0);

  // The rest of a large attribute, part by part; a part that does not come refuses the read.
  const RangeFetch fetch = [connection, &dn](const std::string& request,
                                             std::optional<ValueRange>& range,
                                             std::vector<std::string>& values) -> ResultCode {
    Message part;
    const int result = SearchBase(connection, dn, "(objectClass=*)", {request}, part);
    if (result != LDAP_SUCCESS) return CodeForLdapResult(result, LdapCall::kSearch);
    LDAPMessage* partEntry = ldap_first_entry(connection, part.get());
    if (partEntry == nullptr) return directory::kNoSuchObject;
    if (!IsTheEntry(connection, partEntry, dn)) return ldap::kLdapWrongEntry;
    range.reset();
    BerElement* at = nullptr;
    for (char* description = ldap_first_attribute(connection, partEntry, &at);
         description != nullptr; description = ldap_next_attribute(connection, partEntry, at)) {
      ValueRange parsed;
      if (!range && ParseValueRange(description, parsed)) {
        range = std::move(parsed);
        values = ValuesOf(connection, partEntry, description);
      }
      ldap_memfree(description);
    }
    if (at != nullptr) ber_free(at, 0);
    return kSuccess;
  };
  for (Returned& attribute : returned) {
    if (attribute.range) {
      if (ResultCode code =
              CollectRanges(*attribute.range, attribute.values, fetch, attribute.type->syntaxId,
                            ReplyRoomFor(attribute.type->name));
          code != kSuccess) {
        return code;
      }
    }
    std::vector<std::string>& values = entry.values[attribute.type->name];
    for (std::string& value : attribute.values) values.push_back(std::move(value));
  }
  return kSuccess;
}

}  // namespace dsvalcpy::ldap
