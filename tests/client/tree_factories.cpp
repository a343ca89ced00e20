/*
 * Lists the trees that the contract cases run over and picks from that list by capability.
 * Building the list makes no tree; a factory carries a function that makes one when a case seeds.
 * The memory tree is filled while its wrapper is constructed, schema before objects, and a refused
 * entry is reported as a test failure.
 */
#include "tests/client/tree_factories.h"

#include <gtest/gtest.h>

#include "tests/support/memory_tree.h"

namespace dsvalcpy::client::testing_trees {
namespace {

class MemoryTreeUnderTest final : public TreeUnderTest {
 public:
  explicit MemoryTreeUnderTest(const TreeSeed& seed) : tree_(seed.defaultContext) {
    for (const SeedAttribute& attribute : seed.schema) {
      EXPECT_EQ(tree_.DefineAttribute(attribute.name, attribute.syntaxId), 0) << attribute.name;
    }
    for (const SeedObject& object : seed.objects) {
      EXPECT_EQ(tree_.AddObject(object.distinguishedName, object.baseClass), 0)
          << object.distinguishedName;
    }
  }
  Tree& tree() override { return tree_; }

 private:
  MemoryTree tree_;
};

}  // namespace

TreeFactory MemoryTreeFactory() {
  return {"Memory", kEveryCapability, [](const TreeSeed& seed) -> std::unique_ptr<TreeUnderTest> {
            return std::make_unique<MemoryTreeUnderTest>(seed);
          }};
}

std::vector<TreeFactory> TreeFactories() {
  return {
      MemoryTreeFactory(),
      StoreTreeFactory(),
      LdapTreeFactory(),
  };
}

std::vector<TreeFactory> TreeFactoriesHolding(Capabilities needed) {
  std::vector<TreeFactory> holding;
  for (TreeFactory& factory : TreeFactories()) {
    // All needed bits must be held, not just one: needing 1 and 4 from a factory that holds 1
    // gives 1, not 5, and leaves it out. Needing 0 takes every factory.
    if ((factory.holds & needed) == needed) holding.push_back(std::move(factory));
  }
  return holding;
}

}  // namespace dsvalcpy::client::testing_trees
