#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dsvalcpy::client {

// An attribute the schema knows: its name as the schema spells it (and as read replies spell
// it) and the syntax of its values.
struct AttributeDefinition {
  std::string_view name;
  std::uint32_t syntaxId;
};

// The attributes every tree knows before anything is added to its schema. Trees that keep a
// schema of their own start it from this list, so that a new store and the memory tree
// answer alike.
[[nodiscard]] std::span<const AttributeDefinition> BuiltinSchema();

}  // namespace dsvalcpy::client
