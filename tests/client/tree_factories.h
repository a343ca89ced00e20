#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/tree.h"

namespace dsvalcpy::client::testing_trees {

// What a contract test asks of a fresh tree before it starts: a default context, attributes
// beyond the built-in schema, and objects without values. Tests add values through
// Tree::Modify and stream contents through the tree's descriptors, so every tree is seeded
// the same way.
struct SeedAttribute {
  std::string name;
  std::uint32_t syntaxId = 0;
};
struct SeedObject {
  std::string distinguishedName;
  std::string baseClass;
};
struct TreeSeed {
  std::string defaultContext;  // empty: the root
  std::vector<SeedAttribute> schema;
  std::vector<SeedObject> objects;
};

// A tree made for one test, with whatever it needs around it (a store file and its folder,
// a server connection) for as long as the test runs.
class TreeUnderTest {
 public:
  virtual ~TreeUnderTest() = default;
  virtual Tree& tree() = 0;
};

struct TreeFactory {
  std::string name;  // the suffix of the tests' names: letters, digits, underscores
  std::function<std::unique_ptr<TreeUnderTest>(const TreeSeed&)> make;
};

// Test output names a factory by its name rather than by its bytes.
inline void PrintTo(const TreeFactory& factory, std::ostream* out) { *out << factory.name; }

// One factory for each kind of tree; tree_factories.cpp lists them.
TreeFactory MemoryTreeFactory();
TreeFactory StoreTreeFactory();  // tests/client/store_tree_factory.cpp

// Every tree the contract suite runs over. A tree joins with its factory function (declared
// above, defined in a source of this test program) and one line in TreeFactories().
std::vector<TreeFactory> TreeFactories();

}  // namespace dsvalcpy::client::testing_trees
