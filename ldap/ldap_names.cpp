#include "ldap/ldap_names.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "client/object_name.h"
#include "directory/ascii_case.h"
#include "ldap/dn_syntax.h"

namespace dsvalcpy::ldap {

namespace {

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

// One attribute value assertion of the DN being made: a component's type (empty while it
// has none) and value, or one of the default context's.
struct Assertion {
  std::string_view type;
  std::string_view value;
};
using Rdn = std::vector<Assertion>;

// Whether a naming context's RDN names what `rdn` names: the same values in the same
// order, ASCII case ignored, and a typed assertion of the context's type.
bool Names(const DnRdn& contextRdn, const Rdn& rdn) {
  if (contextRdn.size() != rdn.size()) return false;
  for (std::size_t i = 0; i < rdn.size(); ++i) {
    const DnAva& ava = contextRdn[i];
    if (!rdn[i].type.empty() && !EqualIgnoringAsciiCase(rdn[i].type, ava.type)) return false;
    if (!EqualIgnoringAsciiCase(rdn[i].value, ava.value)) return false;
  }
  return true;
}

// The index in `contexts` of the longest one that is the top of `rdns` (leaf first), the
// first among equals; contexts.size() when none is.
std::size_t ContextHolding(const std::vector<DnRdns>& contexts, const std::vector<Rdn>& rdns) {
  std::size_t found = contexts.size();
  std::size_t foundRdns = 0;
  for (std::size_t c = 0; c < contexts.size(); ++c) {
    const std::size_t count = contexts[c].size();
    if (count <= foundRdns || count > rdns.size()) continue;
    const std::size_t below = rdns.size() - count;
    bool holds = true;
    for (std::size_t i = 0; i < count && holds; ++i) {
      holds = Names(contexts[c][i], rdns[below + i]);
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
  DnRdns dn;
  return ParseDn(text, dn);
}

namespace {

bool SameAva(const DnAva& a, const DnAva& b) {
  return directory::AsciiEqualFold(a.type, b.type) && directory::AsciiEqualFold(a.value, b.value);
}

}  // namespace

bool SameDn(std::string_view a, std::string_view b) {
  DnRdns left;
  DnRdns right;
  if (!ParseDn(a, left) || !ParseDn(b, right)) return false;
  if (right.size() != left.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const DnRdn& leftRdn = left[i];
    const DnRdn& rightRdn = right[i];
    const std::size_t avas = leftRdn.size();
    if (rightRdn.size() != avas) return false;
    // Each of the left's values has its own match on the right.
    std::vector<bool> matched(avas, false);
    for (std::size_t j = 0; j < avas; ++j) {
      bool found = false;
      for (std::size_t k = 0; k < avas && !found; ++k) {
        if (!matched[k] && SameAva(leftRdn[j], rightRdn[k])) matched[k] = found = true;
      }
      if (!found) return false;
    }
  }
  return true;
}

ResultCode DistinguishedNameFor(std::string_view objectName, std::string_view defaultContext,
                                const std::vector<std::string>& namingContexts, std::string& dn) {
  if (objectName.size() > client::kMaxNameLength) return client::kNameTooLong;

  DnRdns parsed;
  if (!objectName.empty() && objectName.front() != '.' &&
      objectName.find(',') != std::string_view::npos && ParseDn(objectName, parsed) &&
      parsed.size() >= 2) {
    dn.assign(objectName);
    return directory::kSuccess;
  }

  client::ObjectName name;
  if (ResultCode code = client::ResolveObjectName(objectName, "", name); code != 0) return code;

  DnRdns context;
  const bool fromRoot = objectName.front() == '.';
  if (!fromRoot && !ParseDn(defaultContext, context)) return ldap::kLdapInvalidDn;
  const std::size_t contextRdns = fromRoot ? 0 : context.size();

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
    for (const DnAva& ava : context[i]) rdn.push_back({ava.type, ava.value});
  }
  std::vector<DnRdns> contexts;
  for (const std::string& text : namingContexts) {
    DnRdns parsedContext;
    if (ParseDn(text, parsedContext)) contexts.push_back(std::move(parsedContext));
  }
  const std::size_t holding = ContextHolding(contexts, wholeName);
  // The first of the whole name's RDNs that the naming context holds.
  const std::size_t firstHeld =
      holding < contexts.size() ? wholeName.size() - contexts[holding].size() : count;

  DnRdns rdns;
  rdns.reserve(count + contextRdns);
  for (std::size_t i = 0; i < count; ++i) {
    const client::NameComponent& component = name.components[i];
    std::string type = component.type;
    if (type.empty() && i >= firstHeld) {
      type = contexts[holding][i - firstHeld][0].type;
    } else if (type.empty()) {
      const bool top = contextRdns == 0 && i + 1 == count;
      type = i == 0 ? "cn" : top ? "o" : "ou";
    }
    rdns.push_back({DnAva{std::move(type), component.value, false}});
  }
  for (std::size_t i = 0; i < contextRdns; ++i) rdns.push_back(std::move(context[i]));

  if (!WriteDn(rdns, dn)) return client::kMalformedName;
  if (dn.size() > client::kMaxNameLength) return client::kNameTooLong;
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
