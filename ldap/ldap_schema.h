#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dsvalcpy::ldap {

// One attribute type of the server's schema, as the client library sees it.
struct LdapAttributeType {
  std::string name;  // the schema's first NAME that is a descriptor (else its OID)
  std::uint32_t syntaxId = 0;
};

// One object class of the server's schema.
struct LdapObjectClass {
  std::string name;                    // the first NAME that is a descriptor (else the OID)
  std::vector<std::string> superiors;  // SUP, by name or OID
  bool structural = false;             // STRUCTURAL, also where no kind is written
};

// The attribute types and object classes of a server's subschema, found by any of their
// names or their OID without regard to ASCII case. A NAME counts only when it is a
// descriptor (an ASCII letter, then letters, digits and hyphens, as RFC 4512 has it): an
// empty name, or one holding blanks, quotes or control bytes, is left out.
class LdapSchema {
 public:
  // Reads the attributeTypes values of a subschema entry. A type takes its syntax, and its
  // equality rule, from the nearest type up its SUP chain that names one. The types that
  // `streamAttributes` names (by any name or OID) are of stream syntax. A description that
  // does not parse, or holds a NUL, is left out, as a type the server does not offer.
  [[nodiscard]] static LdapSchema FromAttributeTypes(
      const std::vector<std::string>& descriptions,
      const std::vector<std::string>& streamAttributes);

  // nullptr for a name the schema does not know.
  [[nodiscard]] const LdapAttributeType* Find(std::string_view nameOrOid) const;

  // Adds the objectClasses values of the subschema entry; a description that does not
  // parse, or holds a NUL, is left out.
  void AddObjectClasses(const std::vector<std::string>& descriptions);
  // nullptr for a class the schema does not describe.
  [[nodiscard]] const LdapObjectClass* FindClass(std::string_view nameOrOid) const;

  // An entry's base class, as the entry spells it: the most specific structural class of
  // the ones the server lists. `structural` is the entry's structuralObjectClass (one class,
  // or the whole chain from top down on some servers, in any order), `classes` its
  // objectClass, used when `structural` is empty. Of the listed classes the schema knows as
  // structural, it is the one that no other of them derives from (by SUP, however far up);
  // should two qualify, the later listed. Where the schema describes none of them: the one
  // structural class given, or else the last listed class other than top.
  [[nodiscard]] std::string BaseClass(const std::vector<std::string>& structural,
                                      const std::vector<std::string>& classes) const;

 private:
  // Whether `derived` is `ancestor` or has it up its SUP chain.
  [[nodiscard]] bool DerivesFrom(const LdapObjectClass& derived,
                                 const LdapObjectClass& ancestor) const;

  std::vector<LdapAttributeType> types_;
  std::unordered_map<std::string, std::size_t> index_;  // folded names and OIDs
  std::vector<LdapObjectClass> classes_;
  std::unordered_map<std::string, std::size_t> classIndex_;  // folded names and OIDs
};

// The client library's syntax id for an LDAP syntax (by OID) and equality rule (by name or
// OID): distinguished names; text, case-exact or case-ignore by the equality rule; telephone
// and facsimile numbers; INTEGER; and octet string for every other syntax, so that values
// the library cannot read as text still pass byte for byte.
[[nodiscard]] std::uint32_t SyntaxIdFor(std::string_view syntaxOid, std::string_view equalityRule);

}  // namespace dsvalcpy::ldap
