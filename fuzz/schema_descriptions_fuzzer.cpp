// The tree's own subschema description reader over arbitrary text, against libldap's on
// this system (LDAP_SCHEMA_ALLOW_ALL, as the tree read descriptions before): a text one of
// them takes as an attribute type or object class with an OID, the other must take too,
// with the same OID, NAMEs, SUP, EQUALITY, SYNTAX, SINGLE-VALUE, NO-USER-MODIFICATION and
// USAGE, or superiors, kind, MUST and MAY. Left out of the comparison: texts holding a NUL
// (libldap sees only what comes before it; the tree refuses the whole), a SYNTAX that is
// malformed (a numeric OID that breaks off, a brace that holds more than digits or is not
// closed, a quote not closed: libldap's reading of those is followed only roughly), and
// object classes holding an empty list "( )", whose reading in libldap depends on memory
// it has not written.
#include <ldap.h>
#include <ldap_schema.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/schema_descriptions.h"

namespace {

using dsvalcpy::ldap::AttributeTypeDescription;
using dsvalcpy::ldap::ObjectClassDescription;
using dsvalcpy::ldap::ObjectClassKind;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Strings(char** list) {
  std::vector<std::string> strings;
  for (char** item = list; item != nullptr && *item != nullptr; ++item) strings.emplace_back(*item);
  return strings;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether every SYNTAX in `text` is followed by blanks, an optional quote, a numeric OID or
// another word, an optional {digits}, the closing quote if one opened, and then a blank, a
// ')' or a '$'.
bool SyntaxesWellFormed(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  for (std::size_t at = upper.find("SYNTAX"); at != std::string::npos;
       at = upper.find("SYNTAX", at + 1)) {
    std::size_t k = at + 6;
    while (k < upper.size() && IsBlank(upper[k])) ++k;
    const bool quoted = k < upper.size() && upper[k] == '\'';
    if (quoted) ++k;
    const std::size_t start = k;
    while (k < upper.size() &&
           (std::isalnum(static_cast<unsigned char>(upper[k])) || upper[k] == '-' ||
            upper[k] == ';' || upper[k] == ':' || upper[k] == '.')) {
      ++k;
    }
    if (k == start) return false;
    const std::string_view word = std::string_view(upper).substr(start, k - start);
    if (IsDigit(word.front())) {
      if (word.back() == '.' || word.find("..") != std::string_view::npos) return false;
      for (char c : word) {
        if (!IsDigit(c) && c != '.') return false;
      }
    }
    if (k < upper.size() && upper[k] == '{') {
      std::size_t m = k + 1;
      while (m < upper.size() && IsDigit(upper[m])) ++m;
      if (m >= upper.size() || upper[m] != '}') return false;
      k = m + 1;
    }
    if (quoted) {
      if (k >= upper.size() || upper[k] != '\'') return false;
      ++k;
    }
    if (k < upper.size() && !IsBlank(upper[k]) && upper[k] != ')' && upper[k] != '$') {
      return false;
    }
  }
  return true;
}

bool HoldsEmptyList(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '(') continue;
    std::size_t m = k + 1;
    while (m < text.size() && IsBlank(text[m])) ++m;
    if (m < text.size() && text[m] == ')') return true;
  }
  return false;
}

int UsageOf(std::string_view usage) {
  auto is = [&](std::string_view name) {
    if (usage.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (Upper(usage[i]) != Upper(name[i])) return false;
    }
    return true;
  };
  if (usage.empty()) return LDAP_SCHEMA_USER_APPLICATIONS;
  if (is("directoryOperation")) return LDAP_SCHEMA_DIRECTORY_OPERATION;
  if (is("distributedOperation")) return LDAP_SCHEMA_DISTRIBUTED_OPERATION;
  return LDAP_SCHEMA_DSA_OPERATION;
}

void CheckAttributeType(const std::string& text, const std::string& padded) {
  AttributeTypeDescription ours;
  const bool parsed = dsvalcpy::ldap::ParseAttributeTypeDescription(text, ours);
  int code = 0;
  const char* error = nullptr;
  LDAPAttributeType* theirs =
      ldap_str2attributetype(padded.c_str(), &code, &error, LDAP_SCHEMA_ALLOW_ALL);
  Require(parsed == (theirs != nullptr && theirs->at_oid != nullptr));
  if (parsed) {
    Require(ours.oid == theirs->at_oid);
    Require(ours.names == Strings(theirs->at_names));
    Require(ours.superior == Text(theirs->at_sup_oid));
    Require(ours.equality == Text(theirs->at_equality_oid));
    Require(ours.syntax == Text(theirs->at_syntax_oid));
    Require(ours.singleValue == (theirs->at_single_value != 0));
    Require(ours.noUserModification == (theirs->at_no_user_mod != 0));
    Require(UsageOf(ours.usage) == theirs->at_usage);
  }
  if (theirs != nullptr) ldap_attributetype_free(theirs);
}

void CheckObjectClass(const std::string& text, const std::string& padded) {
  ObjectClassDescription ours;
  const bool parsed = dsvalcpy::ldap::ParseObjectClassDescription(text, ours);
  int code = 0;
  const char* error = nullptr;
  LDAPObjectClass* theirs =
      ldap_str2objectclass(padded.c_str(), &code, &error, LDAP_SCHEMA_ALLOW_ALL);
  Require(parsed == (theirs != nullptr && theirs->oc_oid != nullptr));
  if (parsed) {
    Require(ours.oid == theirs->oc_oid);
    Require(ours.names == Strings(theirs->oc_names));
    Require(ours.superiors == Strings(theirs->oc_sup_oids));
    Require(ours.must == Strings(theirs->oc_at_oids_must));
    Require(ours.may == Strings(theirs->oc_at_oids_may));
    const int kind = ours.kind == ObjectClassKind::kAbstract     ? LDAP_SCHEMA_ABSTRACT
                     : ours.kind == ObjectClassKind::kStructural ? LDAP_SCHEMA_STRUCTURAL
                                                                 : LDAP_SCHEMA_AUXILIARY;
    Require(kind == theirs->oc_kind);
  }
  if (theirs != nullptr) ldap_objectclass_free(theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos || !SyntaxesWellFormed(text)) return 0;
  // libldap can read a byte or two past the end of a description that ends inside its
  // SYNTAX: it is given NULs after the end.
  const std::string padded = text + std::string(8, '\0');
  CheckAttributeType(text, padded);
  if (!HoldsEmptyList(text)) CheckObjectClass(text, padded);
  return 0;
}
