#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_result_codes.h"
#include "directory/client_library.h"

namespace dsvalcpy::client {

using directory::ResultCode;

// Object names.
//
// A name is a list of components separated by dots, the leaf first. A component is typed,
// "CN=Tamsk", or typeless, "Tamsk"; one name may mix both ("Tamsk.OU=OU.O=O"). Objects are
// stored under typed distinguished names ("CN=Tamsk.OU=OU.O=O").
//
// A name that begins with a dot is taken from the root of the tree. Any other name is taken
// from the tree's default context, a name of the same form whose components are appended
// to it; a tree without a default context takes every name from the root.
//
// A backslash makes the character after it part of a type or value: "\." a dot, "\=" an
// equals sign, "\\" a backslash. A backslash before any other character, or at the end, is
// malformed, so that every name has one spelling. Nothing is trimmed: blanks belong to the
// type or value they stand in.
//
// Refused as kMalformedName: an empty name, a name of dots only, an empty component (two
// dots in a row, a dot at the end), a type without a value ("CN="), a value without a type
// ("=x"), a second unescaped '=' in one component, a NUL byte. Refused as kNameTooLong: a
// name longer than kMaxNameLength, as given or once the default context is appended.

// The longest name, in bytes without its terminator, that fits the distinguished-name field
// of NWDSReadObjectInfo.
inline constexpr std::size_t kMaxNameLength = directory::kDistinguishedNameBytes - 1;

struct NameComponent {
  std::string type;  // empty for a typeless component
  std::string value;

  [[nodiscard]] bool operator==(const NameComponent&) const = default;
};

struct ObjectName {
  std::vector<NameComponent> components;  // leaf first; never empty once parsed

  [[nodiscard]] bool operator==(const ObjectName&) const = default;
};

// Parses `text` as a caller typed it and appends `defaultContext` unless `text` begins with
// a dot. An empty `defaultContext` stands for the root.
[[nodiscard]] ResultCode ResolveObjectName(std::string_view text, std::string_view defaultContext,
                                           ObjectName& name);

// The name `text` stands for under `defaultContext`, written from the root: a leading dot,
// then the components as FormatName writes them, so that it means the same object under any
// context. Typeless components stay typeless. The codes of ResolveObjectName.
[[nodiscard]] ResultCode FullNameFromRoot(std::string_view text, std::string_view defaultContext,
                                          std::string& fullName);

// Parses a stored distinguished name: every component typed, always taken from the root
// (a leading dot is allowed and changes nothing).
[[nodiscard]] ResultCode ParseDistinguishedName(std::string_view text, ObjectName& name);

// The name in dotted form, without a leading dot, escaped so that parsing it gives `name`
// back.
[[nodiscard]] std::string FormatName(const ObjectName& name);

// Whether `name` names the object stored under `distinguishedName`: the same number of
// components, each value equal without regard to ASCII case, and, where `name`'s component
// is typed, its type equal too (also without regard to ASCII case).
[[nodiscard]] bool NameMatches(const ObjectName& name, const ObjectName& distinguishedName);

// The values of `name`, ASCII lower-cased and joined by dots (a dot or backslash in a value
// escaped with a backslash). A typed name and every typeless or mixed name that can match it
// have the same key, so a store can index objects by it and match only the few that share
// the key.
[[nodiscard]] std::string ValueKey(const ObjectName& name);

// Picks the one candidate that `name` matches. Candidates that do not parse as
// distinguished names match nothing. kNoSuchObject when none matches, kAmbiguousName when
// two or more do.
[[nodiscard]] ResultCode SelectObject(const ObjectName& name,
                                      std::span<const std::string> candidates, std::size_t& index);

}  // namespace dsvalcpy::client
