/*
 * Turns dotted object names into component lists and back, and compares such lists. One parser
 * serves both the names callers type and the stored ones: ResolveObjectName appends the default
 * context to its result, and ParseDistinguishedName adds the demand that each component has a
 * type. SelectObject puts candidates through that stricter parse and then through NameMatches. The
 * functions share no state, and a failed parse leaves the output name without components.
 */
#include "client/object_name.h"

#include <utility>

#include "directory/ascii_case.h"

namespace dsvalcpy::client {
namespace {

using directory::kNoSuchObject;
using directory::kSuccess;

[[nodiscard]] bool IsEscapable(char c) { return c == '.' || c == '=' || c == '\\'; }

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (IsEscapable(c)) out += '\\';
    out += c;
  }
}

// Splits a dotted name into components. `fromRoot` tells whether it began with a dot.
[[nodiscard]] ResultCode ParseComponents(std::string_view text, ObjectName& parsed,
                                         bool& fromRoot) {
  parsed.components.clear();
  // The length is taken from the raw text, so a leading dot and escaping backslashes count towards
  // the limit.
  if (text.size() > kMaxNameLength) return kNameTooLong;
  ObjectName name;
  fromRoot = !text.empty() && text.front() == '.';
  // Only one dot is dropped: "..x" goes on as ".x" and fails at its empty first component.
  if (fromRoot) text.remove_prefix(1);
  if (text.empty()) return kMalformedName;

  NameComponent component;
  std::string current;
  // Records that an unescaped '=' was seen. An empty type alone could not tell "=x" from a plain
  // "x".
  bool typed = false;
  auto finish = [&]() {
    if (current.empty()) return false;                  // "CN=", "..", "x." or ""
    if (typed && component.type.empty()) return false;  // "=x"
    component.value = std::move(current);
    name.components.push_back(std::move(component));
    component = NameComponent{};
    current.clear();
    typed = false;
    return true;
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return kMalformedName;
    if (c == '\\') {
      if (i + 1 == text.size() || !IsEscapable(text[i + 1])) return kMalformedName;
      // The escaped character is stepped over as it is added, so it cannot act as a separator:
      // "A\.B.C" gives the values "A.B" and "C".
      current += text[++i];
    } else if (c == '.') {
      if (!finish()) return kMalformedName;
    } else if (c == '=') {
      if (typed) return kMalformedName;
      typed = true;
      component.type = std::move(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // No dot follows the last component, so it is closed here.
  if (!finish()) return kMalformedName;
  parsed = std::move(name);
  return kSuccess;
}

}  // namespace

ResultCode ResolveObjectName(std::string_view text, std::string_view defaultContext,
                             ObjectName& name) {
  bool fromRoot = false;
  ResultCode result = ParseComponents(text, name, fromRoot);
  if (result != kSuccess) return result;
  // The leaf comes first, so the context goes behind: "Tamsk" under "OU=OU.O=O" becomes Tamsk,
  // OU=OU, O=O. A leading dot in the context itself changes nothing.
  if (!fromRoot && !defaultContext.empty()) {
    ObjectName context;
    bool ignored = false;
    result = ParseComponents(defaultContext, context, ignored);
    if (result != kSuccess) {
      name.components.clear();
      return result;
    }
    name.components.insert(name.components.end(), context.components.begin(),
                           context.components.end());
  }
  // Two names that each fit can be too long once joined, and the joined name is measured with its
  // escapes.
  if (FormatName(name).size() > kMaxNameLength) {
    name.components.clear();
    return kNameTooLong;
  }
  return kSuccess;
}

ResultCode ParseDistinguishedName(std::string_view text, ObjectName& name) {
  bool ignored = false;
  const ResultCode result = ParseComponents(text, name, ignored);
  if (result != kSuccess) return result;
  for (const NameComponent& component : name.components) {
    if (component.type.empty()) {
      name.components.clear();
      return kMalformedName;
    }
  }
  return kSuccess;
}

std::string FormatName(const ObjectName& name) {
  std::string out;
  for (const NameComponent& component : name.components) {
    if (!out.empty()) out += '.';
    if (!component.type.empty()) {
      AppendEscaped(out, component.type);
      out += '=';
    }
    AppendEscaped(out, component.value);
  }
  return out;
}

bool NameMatches(const ObjectName& name, const ObjectName& distinguishedName) {
  if (name.components.size() != distinguishedName.components.size()) return false;
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    const NameComponent& wanted = name.components[i];
    const NameComponent& stored = distinguishedName.components[i];
    if (!directory::AsciiEqualFold(wanted.value, stored.value)) return false;
    // A typeless component accepts whatever type is stored: "Tamsk" matches "CN=Tamsk", while
    // "OU=Tamsk" does not.
    if (!wanted.type.empty() && !directory::AsciiEqualFold(wanted.type, stored.type)) return false;
  }
  return true;
}

std::string ValueKey(const ObjectName& name) {
  std::string key;
  for (const NameComponent& component : name.components) {
    if (!key.empty()) key += '.';
    for (char c : component.value) {
      // Escaping keeps component borders apart: the single value "a.b" gives "a\.b", the two
      // values "a" and "b" give "a.b". An '=' needs no escape because types are not part of the
      // key.
      if (c == '.' || c == '\\') key += '\\';
      key += directory::AsciiLower(c);
    }
  }
  return key;
}

ResultCode SelectObject(const ObjectName& name, std::span<const std::string> candidates,
                        std::size_t& index) {
  bool found = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ObjectName stored;
    if (ParseDistinguishedName(candidates[i], stored) != kSuccess) continue;
    if (!NameMatches(name, stored)) continue;
    // The scan goes on after the first match because only a second one shows ambiguity. `index`
    // has been written by then, so it counts only together with kSuccess.
    if (found) return kAmbiguousName;
    found = true;
    index = i;
  }
  return found ? kSuccess : kNoSuchObject;
}

ResultCode FullNameFromRoot(std::string_view text, std::string_view defaultContext,
                            std::string& fullName) {
  ObjectName name;
  const ResultCode code = ResolveObjectName(text, defaultContext, name);
  if (code != kSuccess) return code;
  fullName = "." + FormatName(name);
  return kSuccess;
}

}  // namespace dsvalcpy::client
