#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The attribute type and object class descriptions of a server's subschema entry (RFC 4512
// section 4.1), read by the tree itself. Servers write them less strictly than the RFC: the
// reading takes fields in any order, descriptors and OID macros where OIDs belong, quoted
// OIDs in SYNTAX and in an object class's lists, and no blank before a quote or a
// parenthesis; it passes over extensions (X-...).

namespace dsvalcpy::ldap {

struct AttributeTypeDescription {
  std::string oid;
  std::vector<std::string> names;  // as written between the quotes, empty ones too
  std::string superior;            // SUP; empty when none is given
  std::string equality;            // EQUALITY
  std::string syntax;              // SYNTAX's OID, without the length
  std::uint32_t syntaxLength = 0;  // SYNTAX's {length}; 0 when none is given
  bool singleValue = false;
  bool noUserModification = false;
  std::string usage;  // USAGE as written; empty for the default, userApplications
};

enum class ObjectClassKind { kAbstract, kStructural, kAuxiliary };

struct ObjectClassDescription {
  std::string oid;
  std::vector<std::string> names;
  std::vector<std::string> superiors;                   // SUP
  ObjectClassKind kind = ObjectClassKind::kStructural;  // also where no kind is written
  std::vector<std::string> must;
  std::vector<std::string> may;
};

// Reads one description. False for a text that does not parse: no opening parenthesis, no
// OID first (a keyword or a quoted string there), a numeric OID that is not one, a field
// given twice, a value of the wrong form, no closing parenthesis. What follows the closing
// parenthesis is not read. A text holding a NUL does not parse.
[[nodiscard]] bool ParseAttributeTypeDescription(std::string_view text,
                                                 AttributeTypeDescription& description);
[[nodiscard]] bool ParseObjectClassDescription(std::string_view text,
                                               ObjectClassDescription& description);

}  // namespace dsvalcpy::ldap
