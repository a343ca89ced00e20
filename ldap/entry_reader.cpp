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
std::string PlainType(std::string_view description) {
  if (description.find(';') != std::string_view::npos) return {};
  return directory::AsciiFold(description);
}

// The entry of a base search's answer of `dn`, when the answer holds it and only it:
// otherwise the values are another entry's, and would be taken for this one's. nullptr and
// the code to refuse the read with otherwise.
const ReturnedEntry* TheEntry(const std::vector<ReturnedEntry>& entries, const std::string& dn,
                              ResultCode& refusal) {
  if (entries.empty()) {
    refusal = directory::kNoSuchObject;
    return nullptr;
  }
  if (!SameDn(entries.front().dn, dn) || entries.size() > 1) {
    refusal = ldap::kLdapWrongEntry;
    return nullptr;
  }
  return &entries.front();
}

}  // namespace

ResultCode ReadEntry(LdapClient& client, const LdapSchema& schema, const std::string& dn,
                     const std::vector<std::string>& attributes, EntryValues& entry) {
  std::vector<ReturnedEntry> answer;
  const int result = SearchBase(client, dn, "(objectClass=*)", attributes, answer);
  if (result != ldap_codes::kSuccess) return CodeForLdapResult(result, LdapCall::kSearch);
  ResultCode refusal = kSuccess;
  const ReturnedEntry* found = TheEntry(answer, dn, refusal);
  if (found == nullptr) return refusal;
  entry.dn = found->dn;
  entry.values.clear();
  // The attributes the reply holds, each with its values; a large one may come in parts.
  struct Returned {
    const LdapAttributeType* type;
    std::optional<ValueRange> range;
    std::vector<std::string> values;
  };
  std::vector<Returned> returned;
  for (const ReturnedAttribute& attribute : found->attributes) {
    ValueRange range;
    const bool ranged = ParseValueRange(attribute.description, range);
    const std::string type = PlainType(ranged ? range.description : attribute.description);
    const LdapAttributeType* known = type.empty() ? nullptr : schema.Find(type);
    if (known != nullptr) {
      returned.push_back({known, ranged ? std::optional<ValueRange>(range) : std::nullopt,
                          ValuesOf(*found, attribute.description)});
    }
  }

  // The rest of a large attribute, part by part; a part that does not come refuses the read.
  const RangeFetch fetch = [&client, &dn](const std::string& request,
                                          std::optional<ValueRange>& range,
                                          std::vector<std::string>& values) -> ResultCode {
    std::vector<ReturnedEntry> part;
    const int result = SearchBase(client, dn, "(objectClass=*)", {request}, part);
    if (result != ldap_codes::kSuccess) return CodeForLdapResult(result, LdapCall::kSearch);
    ResultCode refusal = kSuccess;
    const ReturnedEntry* partEntry = TheEntry(part, dn, refusal);
    if (partEntry == nullptr) return refusal;
    range.reset();
    for (const ReturnedAttribute& attribute : partEntry->attributes) {
      ValueRange parsed;
      if (ParseValueRange(attribute.description, parsed)) {
        range = std::move(parsed);
        values = ValuesOf(*partEntry, attribute.description);
        break;
      }
    }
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
