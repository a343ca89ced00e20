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

  // How the tree spells in its answers what the seed and the cases name: a seeded object's
  // distinguished name, a seeded base class, an attribute's name as the schema has it. A
  // tree that keeps the seed's spellings need not say.
  virtual std::string DistinguishedName(const std::string& seeded) const { return seeded; }
  virtual std::string BaseClass(const std::string& seeded) const { return seeded; }
  virtual std::string AttributeName(const std::string& named) const { return named; }
};

// What a tree can hold beyond what every tree holds. A contract case that needs one of them
// runs over the trees whose factory says so, and a factory is never asked for a seed that
// needs what its tree cannot hold.
enum Capability : unsigned {
  // Attributes that a seed adds to the schema, of any name and syntax. A directory server's
  // schema is the server's own.
  kSeededSchema = 1u << 0,
  // Objects that one typeless name fits at once ("Twin.OU.O" for CN=Twin and OU=Twin). A
  // tree that gives each typeless component a type by its place has no such name.
  kAmbiguousNames = 1u << 1,
  // A stream value added but not written yet, which a reader finds without a value rather
  // than empty. A tree that holds a stream as an attribute value holds the empty value.
  kUnwrittenStreams = 1u << 2,
};
using Capabilities = unsigned;
inline constexpr Capabilities kEveryCapability =
    kSeededSchema | kAmbiguousNames | kUnwrittenStreams;

struct TreeFactory {
  std::string name;  // the suffix of the tests' names: letters, digits, underscores
  Capabilities holds = 0;
  std::function<std::unique_ptr<TreeUnderTest>(const TreeSeed&)> make;
};

// Test output names a factory by its name rather than by its bytes.
inline void PrintTo(const TreeFactory& factory, std::ostream* out) { *out << factory.name; }

// One factory for each kind of tree; tree_factories.cpp lists them.
TreeFactory MemoryTreeFactory();
TreeFactory StoreTreeFactory();  // tests/client/store_tree_factory.cpp
TreeFactory LdapTreeFactory();   // tests/client/ldap_tree_factory.cpp

// Every tree the contract suite runs over. A tree joins with its factory function (declared
// above, defined in a source of this test program) and one line in TreeFactories().
std::vector<TreeFactory> TreeFactories();

// The trees of TreeFactories() that hold everything `needed` names.
std::vector<TreeFactory> TreeFactoriesHolding(Capabilities needed);

}  // namespace dsvalcpy::client::testing_trees
