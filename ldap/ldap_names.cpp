#include "ldap/ldap_names.h"

#include <ldap.h>

#include <array>
#include <memory>
#include <utility>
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

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view ViewOf(const berval& text) { return {text.bv_val, text.bv_len}; }

// One attribute value assertion of the DN being made: a component's type (empty while it
// has none) and value, or one of the default context's.
struct Assertion {
  std::string_view type;
  std::string_view value;
};
using Rdn = std::vector<Assertion>;

// Whether a naming context's RDN names what `rdn` names: the same values in the same
// order, ASCII case ignored, and a typed assertion of the context's type.
bool Names(LDAPRDN contextRdn, const Rdn& rdn) {
  std::size_t i = 0;
  for (; contextRdn[i] != nullptr; ++i) {
    if (i == rdn.size()) return false;
    const LDAPAVA& ava = *contextRdn[i];
    if (!rdn[i].type.empty() && !EqualIgnoringAsciiCase(rdn[i].type, ViewOf(ava.la_attr))) {
      return false;
    }
    if (!EqualIgnoringAsciiCase(rdn[i].value, ViewOf(ava.la_value))) return false;
  }
  return i == rdn.size();
}

// The index in `contexts` of the longest one that is the top of `rdns` (leaf first), the
// first among equals; contexts.size() when none is.
std::size_t ContextHolding(const std::vector<ParsedDn>& contexts, const std::vector<Rdn>& rdns) {
  std::size_t found = contexts.size();
  std::size_t foundRdns = 0;
  for (std::size_t c = 0; c < contexts.size(); ++c) {
    const std::size_t count = RdnCount(contexts[c]);
    if (count <= foundRdns || count > rdns.size()) continue;
    const std::size_t below = rdns.size() - count;
    bool holds = true;
    for (std::size_t i = 0; i < count && holds; ++i) {
      holds = Names(contexts[c].get()[i], rdns[below + i]);
    }
    if (holds) {
      found = c;
      foundRdns = count;
    }
  }
  return found;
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
                                const std::vector<std::string>& namingContexts, std::string& dn) {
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

  // The DN's RDNs as the naming contexts are compared with them, leaf first.
  const std::size_t count = name.components.size();
  std::vector<Rdn> wholeName;
  wholeName.reserve(count + contextRdns);
  for (const client::NameComponent& component : name.components) {
    if (!component.type.empty() && !IsAttributeType(component.type)) return client::kMalformedName;
    wholeName.push_back({{component.type, component.value}});
  }
  for (std::size_t i = 0; i < contextRdns; ++i) {
    Rdn& rdn = wholeName.emplace_back();
    for (LDAPAVA** ava = context.get()[i]; *ava != nullptr; ++ava) {
      rdn.push_back({ViewOf((*ava)->la_attr), ViewOf((*ava)->la_value)});
    }
  }
  std::vector<ParsedDn> contexts;
  for (const std::string& text : namingContexts) {
    ParsedDn parsed;
    if (ParseDn(text, parsed) && EveryAvaTyped(parsed)) contexts.push_back(std::move(parsed));
  }
  const std::size_t holding = ContextHolding(contexts, wholeName);
  // The first of the whole name's RDNs that the naming context holds.
  const std::size_t firstHeld =
      holding < contexts.size() ? wholeName.size() - RdnCount(contexts[holding]) : count;

  // libldap reads the DN as arrays of pointers; the components and their AVAs stay in
  // these vectors, which do not grow once the pointers are taken.
  std::vector<std::string> types(count);
  std::vector<LDAPAVA> avas(count);
  std::vector<std::array<LDAPAVA*, 2>> relativeRdns(count);
  std::vector<LDAPRDN> rdns;
  rdns.reserve(count + contextRdns + 1);
  for (std::size_t i = 0; i < count; ++i) {
    client::NameComponent& component = name.components[i];
    types[i] = component.type;
    if (types[i].empty() && i >= firstHeld) {
      types[i] = ViewOf(contexts[holding].get()[i - firstHeld][0]->la_attr);
    } else if (types[i].empty()) {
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
