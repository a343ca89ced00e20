#include "ldap/ldap_schema.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "client/syntax_ids.h"
#include "directory/ascii_case.h"
#include "ldap/schema_descriptions.h"

namespace dsvalcpy::ldap {

namespace {

// One description as the server wrote it, before SUP is followed.
struct RawType {
  std::string oid;
  std::vector<std::string> names;
  std::string sup;
  std::string syntax;
  std::string equality;
};

// Far more than any real schema nests; it only stops a SUP cycle.
constexpr int kMaxSupDepth = 32;

// Whether a NAME is a descriptor, as RFC 4512 writes one: an ASCII letter, then ASCII
// letters, digits and hyphens. The description's reader takes anything between the quotes,
// an empty name too; any other name is left out, since the type's spelling goes into the requests
// sent to the server and into the lines the command prints, and would make a type named '' the one
// an empty attribute name finds.
bool IsDescriptor(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !digit(c) && c != '-') return false;
  }
  return true;
}

// The descriptors among the NAMEs of a description, in the order written.
std::vector<std::string> Descriptors(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (IsDescriptor(name)) kept.push_back(name);
  }
  return kept;
}

std::string_view SyntaxSuffix(std::string_view oid) {
  constexpr std::string_view kLdapSyntaxes = "1.3.6.1.4.1.1466.115.121.1.";
  if (oid.substr(0, kLdapSyntaxes.size()) != kLdapSyntaxes) return {};
  return oid.substr(kLdapSyntaxes.size());
}

bool IsCaseExactRule(std::string_view rule) {
  constexpr std::array<std::string_view, 4> kCaseExact = {"caseExactMatch", "caseExactIA5Match",
                                                          "2.5.13.5", "1.3.6.1.4.1.1466.109.114.1"};
  for (std::string_view exact : kCaseExact) {
    if (directory::AsciiEqualFold(rule, exact)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t SyntaxIdFor(std::string_view syntaxOid, std::string_view equalityRule) {
  const std::string_view suffix = SyntaxSuffix(syntaxOid);
  if (suffix == "12") return client::kSyntaxDistinguishedName;
  if (suffix == "50" || suffix == "22") return client::kSyntaxTelephoneNumber;
  if (suffix == "27") return client::kSyntaxInteger;
  // Directory, IA5, printable, numeric and country strings, postal addresses, times,
  // booleans and OIDs are text.
  constexpr std::array<std::string_view, 10> kText = {"15", "26", "44", "36", "11",
                                                      "41", "24", "53", "7",  "38"};
  for (std::string_view text : kText) {
    if (suffix == text) {
      return IsCaseExactRule(equalityRule) ? client::kSyntaxCaseExactString
                                           : client::kSyntaxCaseIgnoreString;
    }
  }
  return client::kSyntaxOctetString;
}

LdapSchema LdapSchema::FromAttributeTypes(const std::vector<std::string>& descriptions,
                                          const std::vector<std::string>& streamAttributes) {
  std::vector<RawType> raw;
  raw.reserve(descriptions.size());
  for (const std::string& description : descriptions) {
    AttributeTypeDescription parsed;
    if (!ParseAttributeTypeDescription(description, parsed)) continue;
    raw.push_back({std::move(parsed.oid), Descriptors(parsed.names), std::move(parsed.superior),
                   std::move(parsed.syntax), std::move(parsed.equality)});
  }

  LdapSchema schema;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    schema.index_.emplace(directory::AsciiFold(raw[i].oid), i);
    for (const std::string& name : raw[i].names)
      schema.index_.emplace(directory::AsciiFold(name), i);
  }
  schema.types_.reserve(raw.size());
  for (const RawType& type : raw) {
    std::string syntax = type.syntax;
    std::string equality = type.equality;
    const RawType* up = &type;
    for (int depth = 0;
         depth < kMaxSupDepth && (syntax.empty() || equality.empty()) && !up->sup.empty();
         ++depth) {
      auto found = schema.index_.find(directory::AsciiFold(up->sup));
      if (found == schema.index_.end()) break;
      up = &raw[found->second];
      if (syntax.empty()) syntax = up->syntax;
      if (equality.empty()) equality = up->equality;
    }
    schema.types_.push_back(
        {type.names.empty() ? type.oid : type.names.front(), SyntaxIdFor(syntax, equality)});
  }
  for (const std::string& stream : streamAttributes) {
    auto found = schema.index_.find(directory::AsciiFold(stream));
    if (found != schema.index_.end()) schema.types_[found->second].syntaxId = client::kSyntaxStream;
  }
  return schema;
}

const LdapAttributeType* LdapSchema::Find(std::string_view nameOrOid) const {
  auto found = index_.find(directory::AsciiFold(nameOrOid));
  return found == index_.end() ? nullptr : &types_[found->second];
}

void LdapSchema::AddObjectClasses(const std::vector<std::string>& descriptions) {
  for (const std::string& description : descriptions) {
    ObjectClassDescription parsed;
    if (!ParseObjectClassDescription(description, parsed)) continue;
    const std::vector<std::string> names = Descriptors(parsed.names);
    LdapObjectClass objectClass;
    objectClass.name = names.empty() ? parsed.oid : names.front();
    objectClass.superiors = std::move(parsed.superiors);
    objectClass.structural = parsed.kind == ObjectClassKind::kStructural;
    const std::size_t at = classes_.size();
    classes_.push_back(std::move(objectClass));
    classIndex_.emplace(directory::AsciiFold(parsed.oid), at);
    for (const std::string& name : names) classIndex_.emplace(directory::AsciiFold(name), at);
  }
}

const LdapObjectClass* LdapSchema::FindClass(std::string_view nameOrOid) const {
  auto found = classIndex_.find(directory::AsciiFold(nameOrOid));
  return found == classIndex_.end() ? nullptr : &classes_[found->second];
}

bool LdapSchema::DerivesFrom(const LdapObjectClass& derived,
                             const LdapObjectClass& ancestor) const {
  // Each class is walked once, at its shortest distance up. Classes of a server's that name
  // one superior twice, or each other in a circle, would otherwise double the walk's width
  // at every level, to 2^32 classes at the last.
  std::unordered_set<const LdapObjectClass*> seen{&derived};
  std::vector<const LdapObjectClass*> level{&derived};
  for (int depth = 0; depth <= kMaxSupDepth && !level.empty(); ++depth) {
    std::vector<const LdapObjectClass*> next;
    for (const LdapObjectClass* objectClass : level) {
      if (objectClass == &ancestor) return true;
      for (const std::string& sup : objectClass->superiors) {
        const LdapObjectClass* up = FindClass(sup);
        if (up != nullptr && seen.insert(up).second) next.push_back(up);
      }
    }
    level = std::move(next);
  }
  return false;
}

std::string LdapSchema::BaseClass(const std::vector<std::string>& structural,
                                  const std::vector<std::string>& classes) const {
  const std::vector<std::string>& listed = structural.empty() ? classes : structural;
  struct Candidate {
    const std::string* spelling;
    const LdapObjectClass* objectClass;
  };
  std::vector<Candidate> candidates;
  for (const std::string& name : listed) {
    const LdapObjectClass* objectClass = FindClass(name);
    if (objectClass != nullptr && objectClass->structural) {
      candidates.push_back({&name, objectClass});
    }
  }
  const std::string* chosen = nullptr;
  for (const Candidate& candidate : candidates) {
    bool moreSpecificListed = false;
    for (const Candidate& other : candidates) {
      if (other.objectClass != candidate.objectClass &&
          DerivesFrom(*other.objectClass, *candidate.objectClass)) {
        moreSpecificListed = true;
        break;
      }
    }
    if (!moreSpecificListed) chosen = candidate.spelling;
  }
  if (chosen != nullptr) return *chosen;
  if (structural.size() == 1) return structural.front();
  // Without the schema's word, the list is taken as going from general to specific.
  std::string last;
  for (const std::string& name : listed) {
    if (!directory::AsciiEqualFold(name, "top")) last = name;
  }
  return last;
}

}  // namespace dsvalcpy::ldap
