#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsvalcpy::store {

// A store's content in a neutral form, as a tree file holds it: what dstree loads into a
// store and what it dumps out of one. Values keep the kind they were written in, so that
// the store can tell a value that is not of its attribute's syntax.

struct ContentValue {
  enum class Kind { kText, kInteger, kBytes, kStream };
  Kind kind = Kind::kText;
  std::string bytes;         // text, octets, or a stream's content
  std::int64_t integer = 0;  // kInteger only

  bool operator==(const ContentValue&) const = default;
};

struct ContentAttribute {
  std::string name;
  std::vector<ContentValue> values;

  bool operator==(const ContentAttribute&) const = default;
};

struct ContentObject {
  std::string name;  // typed distinguished name
  std::string baseClass;
  std::vector<ContentAttribute> attributes;

  bool operator==(const ContentObject&) const = default;
};

struct ContentSchemaEntry {
  std::string name;
  std::uint32_t syntaxId = 0;

  bool operator==(const ContentSchemaEntry&) const = default;
};

struct TreeContent {
  std::string context;                     // empty: the root
  std::vector<ContentSchemaEntry> schema;  // additions to the built-in schema
  std::vector<ContentObject> objects;

  bool operator==(const TreeContent&) const = default;
};

}  // namespace dsvalcpy::store
