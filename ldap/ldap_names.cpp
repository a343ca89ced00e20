#include "ldap/ldap_names.h"

#include <ldap.h>

#include <array>
#include <memory>
#include <vector>

#include "client/object_name.h"
#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

struct DnFree {
  void operator()(LDAPRDN* dn) const { ldap_dnfree(dn); }
};
using ParsedDn = std::unique_ptr<LDAPRDN, DnFree>;

// Parses an LDAPv3 DN; an empty text gives an empty DN (no RDNs, a null pointer).
bool ParseDn(std::string_view text, ParsedDn& parsed) {
  parsed.reset();
  if (text.empty()) return true;
  // The text may hold bytes after an embedded NUL that a C string would hide.
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  LDAPDN dn = nullptr;
  if (ldap_str2dn(copy.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return false;
  parsed.reset(dn);
  return true;
}

std::size_t RdnCount(const ParsedDn& dn) {
  std::size_t count = 0;
  if (dn) {
    while (dn.get()[count] != nullptr) ++count;
  }
  return count;
}

bool EveryAvaTyped(const ParsedDn& dn) {
  for (std::size_t i = 0; i < RdnCount(dn); ++i) {
    for (LDAPAVA** ava = dn.get()[i]; *ava != nullptr; ++ava) {
      if ((*ava)->la_attr.bv_len == 0) return false;
    }
  }
  return true;
}

berval BervalOf(std::string& text) { return berval{text.size(), text.data()}; }

// An attribute type as a DN names it: a descriptor (a letter, then letters, digits and
// hyphens) or a numeric OID. Any other text, written into a DN, could change its structure.
bool IsAttributeType(std::string_view type) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (type.empty()) return false;
  if (letter(type.front())) {
    for (char c : type) {
      if (!letter(c) && !digit(c) && c != '-') return false;
    }
    return true;
  }
  bool previousDigit = false;
  for (char c : type) {
    if (digit(c)) {
      previousDigit = true;
    } else if (c == '.' && previousDigit) {
      previousDigit = false;
    } else {
      return false;
    }
  }
  return previousDigit;
}

}  // namespace

bool IsLdapDn(std::string_view text) {
  ParsedDn dn;
  return ParseDn(text, dn) && EveryAvaTyped(dn);
}

namespace {

std::string_view TextOf(const berval& value) { return {value.bv_val, value.bv_len}; }

bool SameAva(const LDAPAVA& a, const LDAPAVA& b) {
  return directory::AsciiEqualFold(TextOf(a.la_attr), TextOf(b.la_attr)) &&
         directory::AsciiEqualFold(TextOf(a.la_value), TextOf(b.la_value));
}

std::size_t AvaCount(LDAPRDN rdn) {
  std::size_t count = 0;
  while (rdn[count] != nullptr) ++count;
  return count;
}

}  // namespace

bool SameDn(std::string_view a, std::string_view b) {
  ParsedDn left;
  ParsedDn right;
  if (!ParseDn(a, left) || !ParseDn(b, right)) return false;
  const std::size_t rdns = RdnCount(left);
  if (RdnCount(right) != rdns) return false;
  for (std::size_t i = 0; i < rdns; ++i) {
    LDAPRDN leftRdn = left.get()[i];
    LDAPRDN rightRdn = right.get()[i];
    const std::size_t avas = AvaCount(leftRdn);
    if (AvaCount(rightRdn) != avas) return false;
    // Each of the left's values has its own match on the right.
    std::vector<bool> matched(avas, false);
    for (std::size_t j = 0; j < avas; ++j) {
      bool found = false;
      for (std::size_t k = 0; k < avas && !found; ++k) {
        if (!matched[k] && SameAva(*leftRdn[j], *rightRdn[k])) matched[k] = found = true;
      }
      if (!found) return false;
    }
  }
  return true;
}

ResultCode DistinguishedNameFor(std::string_view objectName, std::string_view defaultContext,
                                std::string& dn) {
  if (objectName.size() > client::kMaxNameLength) return client::kNameTooLong;

  ParsedDn parsed;
  if (!objectName.empty() && objectName.front() != '.' &&
      objectName.find(',') != std::string_view::npos && ParseDn(objectName, parsed) &&
      RdnCount(parsed) >= 2 && EveryAvaTyped(parsed)) {
    dn.assign(objectName);
    return directory::kSuccess;
  }

  client::ObjectName name;
  if (ResultCode code = client::ResolveObjectName(objectName, "", name); code != 0) return code;

  ParsedDn context;
  const bool fromRoot = objectName.front() == '.';
  if (!fromRoot && (!ParseDn(defaultContext, context) || !EveryAvaTyped(context))) {
    return ldap::kLdapInvalidDn;
  }
  const std::size_t contextRdns = fromRoot ? 0 : RdnCount(context);

  // libldap reads the DN as arrays of pointers; the components and their AVAs stay in
  // these vectors, which do not grow once the pointers are taken.
  const std::size_t count = name.components.size();
  std::vector<std::string> types(count);
  std::vector<LDAPAVA> avas(count);
  std::vector<std::array<LDAPAVA*, 2>> relativeRdns(count);
  std::vector<LDAPRDN> rdns;
  rdns.reserve(count + contextRdns + 1);
  for (std::size_t i = 0; i < count; ++i) {
    client::NameComponent& component = name.components[i];
    types[i] = component.type;
    if (!types[i].empty() && !IsAttributeType(types[i])) return client::kMalformedName;
    if (types[i].empty()) {
      const bool top = contextRdns == 0 && i + 1 == count;
      types[i] = i == 0 ? "cn" : top ? "o" : "ou";
    }
    avas[i] = LDAPAVA{BervalOf(types[i]), BervalOf(component.value), LDAP_AVA_STRING, nullptr};
    relativeRdns[i] = {&avas[i], nullptr};
    rdns.push_back(relativeRdns[i].data());
  }
  for (std::size_t i = 0; i < contextRdns; ++i) rdns.push_back(context.get()[i]);
  rdns.push_back(nullptr);

  char* text = nullptr;
  if (ldap_dn2str(rdns.data(), &text, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || text == nullptr) {
    return client::kMalformedName;
  }
  dn.assign(text);
  ldap_memfree(text);
  if (dn.size() > client::kMaxNameLength) return client::kNameTooLong;
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
