// The subschema parsing over arbitrary text, as a server's subschema entry hands it over.
// The input is up to four parts split at NUL bytes, each one value a line: the
// attributeTypes values, the objectClasses values, and an entry's structuralObjectClass
// and objectClass values. Whatever the text, the schema is built in bounded time (a SUP
// cycle or a class that names its superior many times over included); every type and class
// whose description parses is found again by its OID and by each of its names that is a
// descriptor, with a syntax the client library knows and a spelling that is not empty; and
// an entry's base class is one of the classes it lists, or none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/syntax_ids.h"
#include "ldap/ldap_schema.h"
#include "ldap/schema_descriptions.h"

namespace {

using dsvalcpy::ldap::LdapAttributeType;
using dsvalcpy::ldap::LdapSchema;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsKnownSyntax(std::uint32_t id) {
  using namespace dsvalcpy::client;
  return id == kSyntaxDistinguishedName || id == kSyntaxCaseExactString ||
         id == kSyntaxCaseIgnoreString || id == kSyntaxTelephoneNumber || id == kSyntaxInteger ||
         id == kSyntaxOctetString || id == kSyntaxStream;
}

// A NAME the schema keeps: an ASCII letter, then letters, digits and hyphens.
bool IsDescriptor(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-'; });
}

// The OID and every descriptor NAME of each description that parses, as the schema must
// know them.
std::vector<std::string> TypeKeys(const std::vector<std::string>& descriptions) {
  std::vector<std::string> keys;
  for (const std::string& description : descriptions) {
    dsvalcpy::ldap::AttributeTypeDescription parsed;
    if (!dsvalcpy::ldap::ParseAttributeTypeDescription(description, parsed)) continue;
    keys.push_back(parsed.oid);
    for (const std::string& name : parsed.names) {
      if (IsDescriptor(name)) keys.push_back(name);
    }
  }
  return keys;
}

std::vector<std::string> ClassKeys(const std::vector<std::string>& descriptions) {
  std::vector<std::string> keys;
  for (const std::string& description : descriptions) {
    dsvalcpy::ldap::ObjectClassDescription parsed;
    if (!dsvalcpy::ldap::ParseObjectClassDescription(description, parsed)) continue;
    keys.push_back(parsed.oid);
    for (const std::string& name : parsed.names) {
      if (IsDescriptor(name)) keys.push_back(name);
    }
  }
  return keys;
}

void CheckBaseClass(const LdapSchema& schema, const std::vector<std::string>& structural,
                    const std::vector<std::string>& classes) {
  const std::string base = schema.BaseClass(structural, classes);
  const std::vector<std::string>& listed = structural.empty() ? classes : structural;
  Require(base.empty() || std::find(listed.begin(), listed.end(), base) != listed.end());
  Require(schema.BaseClass(structural, classes) == base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts[4];
  for (std::vector<std::string>& part : parts) {
    const std::size_t end = input.find('\0');
    part = Lines(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  const std::vector<std::string>& typeDescriptions = parts[0];
  const std::vector<std::string>& classDescriptions = parts[1];

  const std::vector<std::string> streams = {"loginScript"};
  LdapSchema schema = LdapSchema::FromAttributeTypes(typeDescriptions, streams);
  for (const std::string& key : TypeKeys(typeDescriptions)) {
    const LdapAttributeType* type = schema.Find(key);
    Require(type != nullptr);
    // Spelt by a descriptor, or by its OID when it has none; never by an empty name.
    Require(!type->name.empty());
    Require(IsKnownSyntax(type->syntaxId));
    // Found by its own spelling too: the success line's name leads back to the type.
    Require(schema.Find(type->name) != nullptr);
  }
  // An empty attribute name finds no type, whatever NAMEs the server wrote.
  Require(schema.Find("") == nullptr);
  if (const LdapAttributeType* stream = schema.Find("loginScript")) {
    Require(stream->syntaxId == dsvalcpy::client::kSyntaxStream);
  }

  schema.AddObjectClasses(classDescriptions);
  for (const std::string& key : ClassKeys(classDescriptions)) {
    Require(schema.FindClass(key) != nullptr);
  }
  Require(schema.FindClass("") == nullptr);
  CheckBaseClass(schema, parts[2], parts[3]);
  // The classes the schema describes, listed as an entry would list them.
  CheckBaseClass(schema, {}, ClassKeys(classDescriptions));
  return 0;
}
